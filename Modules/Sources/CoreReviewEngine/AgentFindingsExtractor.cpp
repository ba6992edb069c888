#include "CoreReviewEngine/AgentFindingsExtractor.h"

#include <utility>

namespace quorvex {

AgentFindingsExtractor::DecodedEnvelope AgentFindingsExtractor::decodeEnvelope(std::string_view reply) {
  for (const auto& candidate : ReviewJSONEnvelope::candidateJSONTexts(reply)) {
    auto envelope = ReviewJSONEnvelope::decodeIfValid(candidate);
    if (!envelope) continue;
    DecodedEnvelope decoded;
    decoded.title = envelope->normalizedTitle();
    decoded.summary = envelope->normalizedSummary();
    decoded.readiness = envelope->normalizedReadiness();
    if (envelope->findings) decoded.findings = std::move(*envelope->findings);
    return decoded;
  }
  return {};
}

}  // namespace quorvex
