// Reads an external agent's final reply: its review (StreamingReviewDecoder::lastWholeReview: outside
// its reasoning, the last object, bare or fenced, that reads as a whole review) gives the title,
// summary and readiness (trimmed, absent when blank) and the findings. A finding that does not
// decode is left out with one log line; the others and the verdict are kept.
//
// `extract` turns the reply into what is stored: line findings anchored against the reviewed diff
// (relocated and rejected anchors leave a diagnostic annotation), unexplained warnings and errors
// demoted to notes, everything else architectural annotations.
//
// Pure apart from new identifiers, the current time and the log; never fails.
#pragma once

#include "CoreDomain/Findings.h"
#include "CoreDomain/Identifiers.h"
#include "CoreDomain/Review.h"
#include "CoreDomain/Reviewer.h"
#include "CoreReviewPromptSupport/ReviewJSONEnvelope.h"
#include "CoreReviewPromptSupport/ReviewedDiffCommentAnchors.h"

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

  struct Result {
    std::optional<std::string> title;
    std::optional<std::string> summary;
    /// In the order of the findings they come from.
    std::vector<Comment> comments;
    /// In finding order; a diagnostic stands at the finding that caused it.
    std::vector<ReviewAnnotation> annotations;
    std::optional<ReviewReadiness> readiness;

    /// No comments, no annotations, and the summary absent or empty.
    [[nodiscard]] bool isEmpty() const;
  };

  [[nodiscard]] static DecodedEnvelope decodeEnvelope(std::string_view reply);

  /// Anchors against `diff` (context lines allowed) when one is given; without a diff line findings
  /// keep their own path and line.
  [[nodiscard]] static Result extract(std::string_view reply, const ReviewID& reviewId, const ReviewerID& reviewer,
                                      const Diff* diff, const ReviewedDiffIdentity& identity,
                                      const PostChangeLines& postChangeLines);
};

}  // namespace quorvex
