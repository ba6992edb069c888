/*
 * Turns an agent's reply into comments and annotations in two stages: decodeEnvelope reads the
 * review out of the text, and extract walks its findings once, in order. A finding has to pass up
 * to three gates: it needs a path, a line and a severity, its anchor must resolve when a diff was
 * given, and it must not need demotion. One that passes becomes a comment; one that fails leaves
 * an annotation instead, so no decoded finding vanishes silently.
 */
#include "CoreReviewEngine/AgentFindingsExtractor.h"

#include "CoreReviewEngine/FindingMaterialization.h"
#include "CoreReviewEngine/StreamingReviewDecoder.h"
#include "PlatformFoundation/Logger.h"
#include "PlatformFoundation/Time.h"

#include <utility>

namespace quorvex {

namespace {

const Logger& extractorLog() {
  static const Logger log(std::string(kLogSubsystem), "ReviewEngine.AgentFindings");
  return log;
}

// Path, line and severity are not passed on here, only the section; a missing title becomes an
// empty one. The identifier is random, so extracting one reply twice gives annotations with
// different ids.
ReviewAnnotation architectural(const RawFinding& finding, const ReviewID& reviewId, const ReviewerID& reviewer) {
  // The extractor knows no earlier findings, so a reply handle never resolves.
  return ReviewAnnotation(ReviewAnnotationID::random(), reviewId, annotationKind(finding.kind, false),
                          finding.title.value_or(""), finding.body, finding.section, std::nullopt, reviewer, now());
}

}  // namespace

// Title and readiness do not count: a reply that gives only those two is still empty.
bool AgentFindingsExtractor::Result::isEmpty() const {
  return comments.empty() && annotations.empty() && (!summary || summary->empty());
}

AgentFindingsExtractor::DecodedEnvelope AgentFindingsExtractor::decodeEnvelope(std::string_view reply) {
  // One finding of the wrong shape must not cost the reply its other findings and its verdict.
  std::vector<StreamingReviewDecoder::SkippedFinding> skipped;
  if (auto envelope = StreamingReviewDecoder::lastWholeReview(reply, skipped)) {
    for (const auto& skip : skipped) {
      extractorLog().notice("agent reply skipped finding: index={} error={}", skip.index, skip.error);
    }
    DecodedEnvelope decoded;
    decoded.title = envelope->normalizedTitle();
    decoded.summary = envelope->normalizedSummary();
    decoded.readiness = envelope->normalizedReadiness();
    if (envelope->findings) decoded.findings = std::move(*envelope->findings);
    return decoded;
  }
  // No whole review was found, so every field is absent and extract has no findings to place.
  return {};
}

AgentFindingsExtractor::Result AgentFindingsExtractor::extract(std::string_view reply, const ReviewID& reviewId,
                                                               const ReviewerID& reviewer, const Diff* diff,
                                                               const ReviewedDiffIdentity& identity,
                                                               const PostChangeLines& postChangeLines) {
  auto envelope = decodeEnvelope(reply);
  // Built once, since all findings are resolved against the same diff.
  std::optional<ReviewedDiffCommentAnchors> anchors;
  if (diff != nullptr) {
    anchors.emplace(*diff, identity, ReviewedDiffCommentAnchoringPolicy::localPrePushContextLines(), postChangeLines,
                    std::nullopt);
  }
  Result result;
  result.title = envelope.title;
  result.summary = envelope.summary;
  result.readiness = reviewReadinessFromLenient(envelope.readiness);
  for (const auto& finding : envelope.findings) {
    // Without all three there is nothing to anchor, so the finding skips both the resolver and the
    // demotion test.
    if (!finding.hasPathLineAndSeverity()) {
      result.annotations.push_back(architectural(finding, reviewId, reviewer));
      continue;
    }
    // A copy, because the diagnostics below must still be given the finding with the place the
    // agent named.
    RawFinding anchored = finding;
    if (anchors) {
      const auto resolution = ReviewCommentAnchorResolver::resolve(finding, *anchors, std::nullopt);
      switch (resolution.which()) {
        case ReviewCommentAnchorResolution::Case::rejected:
          result.annotations.push_back(annotation(*resolution.diagnostic(), finding, reviewId, reviewer));
          // Continues the for loop, not the switch: the diagnostic replaces the finding.
          continue;
        case ReviewCommentAnchorResolution::Case::relocated:
          result.annotations.push_back(annotation(*resolution.diagnostic(), finding, reviewId, reviewer));
          anchored = finding.withAnchor(resolution.anchor()->path, resolution.anchor()->line);
          break;
        case ReviewCommentAnchorResolution::Case::accepted:
          anchored = finding.withAnchor(resolution.anchor()->path, resolution.anchor()->line);
          break;
      }
    }
    // Tested after anchoring, so that demotedToNote gets the resolved path and line.
    if (needsDemotion(anchored)) {
      result.annotations.push_back(architectural(demotedToNote(anchored), reviewId, reviewer));
    } else {
      result.comments.push_back(comment(anchored, reviewId, reviewer, FindingHandles{}));
    }
  }
  return result;
}

}  // namespace quorvex
