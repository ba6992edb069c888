/*
 * Reads a review out of a JSON answer while it is still arriving, and again once it is complete.
 * append() feeds the incremental text and decode() tries the exact envelope first, then a repaired
 * copy with unreadable findings left out; apply() turns the result into the findings not yet
 * handed out. At the end, finish() or settle() searches the whole text for the last complete
 * review object. emittedFindings_, handedOut_ and the latest title, summary and readiness carry
 * over between calls until reset().
 */
#include "CoreReviewEngine/StreamingReviewDecoder.h"

#include "CoreReviewPromptSupport/AnswerReasoning.h"
#include "PlatformFoundation/Json.h"
#include "PlatformFoundation/Logger.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace quorvex {

namespace {

// Created on first use; initialisation of a function-local static is thread-safe.
const Logger& runnerLog() {
  static const Logger log(std::string(kLogSubsystem), "ReviewEngine.Runner");
  return log;
}

}  // namespace

const StreamingReviewDecoder::Output& StreamingReviewDecoder::Output::empty() {
  static const Output none;
  return none;
}

// Returns nothing when the text does not parse, a top-level field cannot be read or findings is
// not an array. A bad element inside the array costs only that element: of [good, bad, good] two
// findings are decoded and index 1 is added to skipped. Absent or null findings leave
// envelope.findings unset, which differs from an empty list.
std::optional<ReviewJSONEnvelope> StreamingReviewDecoder::decodeSkippingBadFindings(std::string_view json,
                                                                                    std::vector<SkippedFinding>& skipped) {
  auto root = tryParseJson(json);
  if (!root) return std::nullopt;
  try {
    const JsonObjectReader reader(*root);
    ReviewJSONEnvelope envelope;
    envelope.title = reader.optional<std::string>("title");
    envelope.summary = reader.optional<std::string>("summary");
    envelope.readiness = reader.optional<std::string>("readiness");
    // Cut to the limits the exact decode applies, whichever way the answer was read.
    for (auto [text, key, limit] : {std::tuple{&envelope.title, "title", ReviewAnswerTextLimit::title},
                                    std::tuple{&envelope.summary, "summary", ReviewAnswerTextLimit::summary},
                                    std::tuple{&envelope.readiness, "readiness", ReviewAnswerTextLimit::label}}) {
      if (*text) *text = capAnswerText(std::move(**text), key, limit);
    }
    if (const Json* findings = reader.find("findings"); findings != nullptr && !findings->is_null()) {
      if (!findings->is_array()) return std::nullopt;
      std::vector<RawFinding> decoded;
      decoded.reserve(findings->size());
      for (std::size_t i = 0; i < findings->size(); ++i) {
        // The inner try confines the error to one element. The recorded index is the position in
        // the source array, not in the shortened decoded list, and the JSON path lets the error
        // name that element.
        try {
          decoded.push_back(decodeJson<RawFinding>((*findings)[i], jsonPathIndex("findings", i)));
        } catch (const JsonError& error) {
          skipped.push_back(SkippedFinding{i, error.what()});
        }
      }
      envelope.findings = std::move(decoded);
    }
    return envelope;
  } catch (const JsonError&) {
    return std::nullopt;
  }
}

// When consume() returns false nothing is decoded, and the caller gets an output without findings.
StreamingReviewDecoder::Output StreamingReviewDecoder::append(std::string_view chunk) {
  if (!incremental_.consume(chunk)) return Output::empty();
  return decode();
}

StreamingReviewDecoder::Output StreamingReviewDecoder::decode() {
  if (const auto& envelope = incremental_.envelope()) return apply(*envelope);
  // The exact decode failed. When only some finding objects are at fault, decode the rest: a single
  // bad finding must not hide every later finding and the verdict.
  auto repaired = ReviewJSONEnvelopeRepair::repair(incremental_.text());
  if (!repaired) return Output::empty();
  std::vector<SkippedFinding> skipped;
  auto envelope = decodeSkippingBadFindings(*repaired, skipped);
  if (!envelope) return Output::empty();
  // The last element of a repaired answer may still be incomplete; it is only reported once later
  // elements follow it.
  std::optional<std::size_t> provisional;
  // The repaired text is parsed a second time only when something was skipped, to find the index
  // of the last element. With three elements that is 2, so a failure at 2 stays unlogged until a
  // fourth element has arrived.
  if (!skipped.empty()) {
    auto root = tryParseJson(*repaired);
    if (root && root->is_object() && root->contains("findings") && (*root)["findings"].is_array() &&
        !(*root)["findings"].empty())
      provisional = (*root)["findings"].size() - 1;
  }
  logSkipped(skipped, provisional);
  return apply(*envelope);
}

// Walks the JSON objects from last to first, so a final review wins over earlier drafts. An object
// with a findings array or a text readiness ends the search at once. Otherwise the last object
// with any content is the fallback, unless wholeOnly forbids it. skipped is overwritten only with
// the entries of the object returned, so errors from rejected objects do not leak out.
std::optional<ReviewJSONEnvelope> StreamingReviewDecoder::lastWholeReview(std::string_view answer,
                                                                          std::vector<SkippedFinding>& skipped,
                                                                          bool wholeOnly) {
  const std::string text = AnswerReasoningFilter::answerOf(answer);
  const auto objects = ReviewJSONEnvelope::balancedObjects(text);
  std::optional<ReviewJSONEnvelope> partial;
  std::vector<SkippedFinding> partialSkipped;
  for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
    // The pair holds start and end offsets, hence the subtraction for the length. The view points
    // into the local text, which lives until the function returns.
    const std::string_view json = std::string_view(text).substr(it->first, it->second - it->first);
    std::vector<SkippedFinding> objectSkipped;
    auto envelope = decodeSkippingBadFindings(json, objectSkipped);
    if (!envelope || !envelope->hasContent()) continue;
    // A sentence quoting the format (like {"title": "..."}) holds no list of findings and no verdict.
    const auto root = tryParseJson(json);
    const bool whole = root && root->is_object() &&
                       ((root->contains("findings") && (*root)["findings"].is_array()) ||
                        (root->contains("readiness") && (*root)["readiness"].is_string()));
    if (whole) {
      skipped = std::move(objectSkipped);
      return envelope;
    }
    if (!partial && !wholeOnly) {
      partial = std::move(envelope);
      partialSkipped = std::move(objectSkipped);
    }
  }
  if (partial) skipped = std::move(partialSkipped);
  return partial;
}

// Goes through apply(), so it returns only findings beyond those already counted; settle() instead
// compares against what was handed out and can replace it.
StreamingReviewDecoder::Output StreamingReviewDecoder::finish() {
  std::vector<SkippedFinding> skipped;
  auto envelope = lastWholeReview(incremental_.text(), skipped);
  if (!envelope) return Output::empty();
  logSkipped(skipped, std::nullopt);
  return apply(*envelope);
}

StreamingReviewDecoder::Settled StreamingReviewDecoder::settle() {
  std::vector<SkippedFinding> skipped;
  // Once streaming has produced a finding, title or summary, a mere fragment of a review must not
  // displace it, so only a whole object is accepted then.
  const bool decodedSomething = emittedFindings_ > 0 || latestTitle_ || latestSummary_;
  auto envelope = lastWholeReview(incremental_.text(), skipped, decodedSomething);
  if (!envelope) return {};
  logSkipped(skipped, std::nullopt);
  // The review's own title, summary and readiness: a draft's must not outlive it.
  latestTitle_ = envelope->normalizedTitle();
  latestSummary_ = envelope->normalizedSummary();
  latestReadiness_ = envelope->normalizedReadiness();
  std::vector<RawFinding> findings = envelope->findings ? std::move(*envelope->findings) : std::vector<RawFinding>{};
  // The final list continues the stream only if everything handed out is its exact prefix. After
  // [A, B], a final [A, B, C] gives replaced = false and just C, while [A, C] gives replaced =
  // true and the full list, which the caller must take instead of the earlier findings. A final
  // review without findings after [A] also counts as a replacement, with an empty list.
  const bool continues = handedOut_.size() <= findings.size() &&
                         std::equal(handedOut_.begin(), handedOut_.end(), findings.begin());
  Settled settled;
  settled.replaced = !continues;
  settled.findings.assign(findings.begin() + static_cast<std::ptrdiff_t>(continues ? handedOut_.size() : 0),
                          findings.end());
  // Moved only after the result has been copied out of findings, and the count is then taken from
  // the new list so both stay in step.
  handedOut_ = std::move(findings);
  emittedFindings_ = static_cast<std::int64_t>(handedOut_.size());
  return settled;
}

void StreamingReviewDecoder::reset() {
  incremental_.reset();
  emittedFindings_ = 0;
  handedOut_.clear();
  latestTitle_.reset();
  latestSummary_.reset();
  latestReadiness_.reset();
  loggedSkips_.clear();
}

StreamingReviewDecoder::Output StreamingReviewDecoder::apply(const ReviewJSONEnvelope& envelope) {
  // A value missing from this envelope keeps the earlier one, whereas settle() overwrites all
  // three even with nothing.
  if (auto title = envelope.normalizedTitle()) latestTitle_ = std::move(title);
  if (auto summary = envelope.normalizedSummary()) latestSummary_ = std::move(summary);
  if (auto readiness = envelope.normalizedReadiness()) latestReadiness_ = std::move(readiness);
  Output output;
  const auto count = static_cast<std::int64_t>(envelope.findings ? envelope.findings->size() : 0);
  // Each envelope covers the whole answer so far, so only the tail is new: with 2 emitted and 5
  // decoded, indices 2 to 4 are returned and appended to handedOut_.
  if (emittedFindings_ < count) {
    output.findings.assign(envelope.findings->begin() + emittedFindings_, envelope.findings->end());
    handedOut_.insert(handedOut_.end(), output.findings.begin(), output.findings.end());
  }
  emittedFindings_ = count;
  return output;
}

void StreamingReviewDecoder::logSkipped(const std::vector<SkippedFinding>& skipped,
                                        std::optional<std::size_t> provisionalIndex) {
  for (const auto& skip : skipped) {
    // Skipped without being recorded in loggedSkips_, so the same index can still be logged once
    // it is no longer the last.
    if (provisionalIndex && skip.index == *provisionalIndex) continue;
    // Decoding starts over on the whole text with later chunks and meets the same bad finding
    // again; the set keeps it to one log line per index.
    if (!loggedSkips_.insert(skip.index).second) continue;
    runnerLog().notice("decode skipped finding: index={} error={}", skip.index, skip.error);
  }
}

// A call needs a non-empty id and a name before it can be built. The arguments are passed on as
// gathered, without checking that they are complete JSON.
std::optional<ToolCall> ToolCallAccumulator::toolCall() const {
  if (id.empty() || !name) return std::nullopt;
  return ToolCall{id, *name, arguments};
}

}  // namespace quorvex
