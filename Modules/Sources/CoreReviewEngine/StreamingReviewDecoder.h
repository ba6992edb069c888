// Decodes a model reviewer's answer while it streams, so each finding can be stored as soon as its
// JSON object closes. The decoder buffers every chunk; when the harvest scanner reports that a finding
// object (or the whole envelope) closed, it decodes the repaired answer so far and hands out only the
// findings it has not handed out before. It remembers the latest non-blank title, summary and
// readiness. At the end settle() reads the complete answer once more and takes its review: the last
// complete object that reads as a whole review (lastWholeReview), which may not be the object the
// stream decoded first (a draft, or the format quoted in a sentence, before the review).
//
//   StreamingReviewDecoder decoder;
//   for (chunk : stream) store(decoder.append(chunk).findings);
//   store(decoder.decode().findings);
//   auto settled = decoder.settle();
//   if (settled.replaced) withdrawStored();
//   store(settled.findings);
//
// One finding object that does not decode (a quoted line number, a missing body) is skipped and
// logged once; the findings around it, the title, summary and readiness are still decoded. Any other
// undecodable text yields no findings and leaves the state unchanged. Nothing throws. Not
// synchronised: one pass uses it from its own thread.
//
// Decoding is linear in the answer's length while the answer keeps the usual shape (incremental
// decoder of CoreReviewPromptSupport); an answer with an undecodable finding is re-read whole at each
// completed object.
#pragma once

#include "CoreReviewPromptSupport/ReviewJSONEnvelope.h"
#include "CoreReviewPromptSupport/ReviewJSONEnvelopeIncrementalDecoder.h"
#include "ProviderKit/ChatTypes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

class StreamingReviewDecoder {
 public:
  struct Output {
    std::vector<RawFinding> findings;
    /// The shared output with no findings.
    [[nodiscard]] static const Output& empty();
  };

  StreamingReviewDecoder() = default;

  /// Buffers the chunk; decodes when a finding object or the envelope closed in it.
  [[nodiscard]] Output append(std::string_view chunk);
  /// The findings of the repaired buffer not handed out before.
  [[nodiscard]] Output decode();
  /// The findings of the answer's review (lastWholeReview) not handed out before; no repair.
  [[nodiscard]] Output finish();
  struct Settled {
    /// The review is not the answer handed out so far: every finding handed out before gives way
    /// to `findings`, which are then all of the review's.
    bool replaced = false;
    std::vector<RawFinding> findings;
  };
  /// Takes the complete answer's review (lastWholeReview) as the decoded answer: its title, summary
  /// and readiness, and its findings not handed out before, or all of them when those handed out
  /// are not the first of its findings. Once something was decoded only a whole review counts (an
  /// object of a cut answer's findings must not take its place). Without such a review nothing
  /// changes.
  [[nodiscard]] Settled settle();
  /// Back to the initial state.
  void reset();

  /// The number of findings of the last decoded answer (also when lower than before).
  [[nodiscard]] std::int64_t emittedFindings() const noexcept { return emittedFindings_; }
  [[nodiscard]] const std::optional<std::string>& latestTitle() const noexcept { return latestTitle_; }
  [[nodiscard]] const std::optional<std::string>& latestSummary() const noexcept { return latestSummary_; }
  [[nodiscard]] const std::optional<std::string>& latestReadiness() const noexcept { return latestReadiness_; }
  /// Every chunk appended so far.
  [[nodiscard]] const std::string& buffer() const noexcept { return incremental_.text(); }

  /// The envelope of JSON text with each undecodable finding left out (their indices and errors in
  /// `skipped`); nothing when the text is no JSON object or another member has the wrong type. Its
  /// title, summary and readiness are cut to their limits as ReviewJSONEnvelope::decode cuts them.
  struct SkippedFinding {
    std::size_t index = 0;
    std::string error;
  };
  [[nodiscard]] static std::optional<ReviewJSONEnvelope> decodeSkippingBadFindings(std::string_view json,
                                                                                   std::vector<SkippedFinding>& skipped);
  /// The review of a complete answer: outside its reasoning (AnswerReasoningFilter), the last
  /// brace-balanced object that decodes with content and reads as a whole review (it has a
  /// "findings" list or a "readiness" text); failing that, and unless `wholeOnly`, the last one that
  /// decodes with content. A bare object and one in a fenced block count alike. Nothing when no
  /// object decodes so.
  [[nodiscard]] static std::optional<ReviewJSONEnvelope> lastWholeReview(std::string_view answer,
                                                                         std::vector<SkippedFinding>& skipped,
                                                                         bool wholeOnly = false);

 private:
  Output apply(const ReviewJSONEnvelope& envelope);
  void logSkipped(const std::vector<SkippedFinding>& skipped, std::optional<std::size_t> provisionalIndex);

  ReviewJSONEnvelopeIncrementalDecoder incremental_;
  std::int64_t emittedFindings_ = 0;
  /// Every finding handed out since the last reset, in order.
  std::vector<RawFinding> handedOut_;
  std::optional<std::string> latestTitle_;
  std::optional<std::string> latestSummary_;
  std::optional<std::string> latestReadiness_;
  std::set<std::size_t> loggedSkips_;
};

/// The partial tool call of one stream index while a turn streams.
struct ToolCallAccumulator {
  /// From the first fragment that brings a non-empty one.
  std::string id;
  /// From the first fragment that brings one.
  std::optional<std::string> name;
  /// The argument fragments concatenated in arrival order.
  std::string arguments;

  /// The call, when the id is not empty and a name (possibly empty) is present.
  [[nodiscard]] std::optional<ToolCall> toolCall() const;
};

}  // namespace quorvex
