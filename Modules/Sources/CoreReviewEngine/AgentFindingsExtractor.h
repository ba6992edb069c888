// Reads an external agent's final reply: the first candidate JSON text of the reply (the last fenced
// json block, then the last brace-balanced object) that decodes as the review envelope gives the
// title, summary and readiness (trimmed, absent when blank) and the findings.
//
// Pure; never fails. A reply without a decodable envelope gives absent texts and no findings.
#pragma once

#include "CoreReviewPromptSupport/ReviewJSONEnvelope.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

struct AgentFindingsExtractor {
  AgentFindingsExtractor() = delete;

  struct DecodedEnvelope {
    std::optional<std::string> title;
    std::optional<std::string> summary;
    std::vector<RawFinding> findings;
    std::optional<std::string> readiness;
  };

  [[nodiscard]] static DecodedEnvelope decodeEnvelope(std::string_view reply);
};

}  // namespace quorvex
