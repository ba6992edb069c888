#include "CoreReviewEngine/StreamingReviewDecoder.h"

#include "PlatformFoundation/Json.h"
#include "PlatformFoundation/Logger.h"

#include <tuple>
#include <utility>

namespace quorvex {

namespace {

const Logger& runnerLog() {
  static const Logger log(std::string(kLogSubsystem), "ReviewEngine.Runner");
  return log;
}

}  // namespace

const StreamingReviewDecoder::Output& StreamingReviewDecoder::Output::empty() {
  static const Output none;
  return none;
}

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
  if (!skipped.empty()) {
    auto root = tryParseJson(*repaired);
    if (root && root->is_object() && root->contains("findings") && (*root)["findings"].is_array() &&
        !(*root)["findings"].empty())
      provisional = (*root)["findings"].size() - 1;
  }
  logSkipped(skipped, provisional);
  return apply(*envelope);
}

StreamingReviewDecoder::Output StreamingReviewDecoder::finish() {
  for (const auto& candidate : ReviewJSONEnvelope::candidateJSONTexts(incremental_.text())) {
    std::vector<SkippedFinding> skipped;
    auto envelope = decodeSkippingBadFindings(candidate, skipped);
    if (!envelope || !envelope->hasContent()) continue;
    logSkipped(skipped, std::nullopt);
    return apply(*envelope);
  }
  return Output::empty();
}

void StreamingReviewDecoder::reset() {
  incremental_.reset();
  emittedFindings_ = 0;
  latestTitle_.reset();
  latestSummary_.reset();
  latestReadiness_.reset();
  loggedSkips_.clear();
}

StreamingReviewDecoder::Output StreamingReviewDecoder::apply(const ReviewJSONEnvelope& envelope) {
  if (auto title = envelope.normalizedTitle()) latestTitle_ = std::move(title);
  if (auto summary = envelope.normalizedSummary()) latestSummary_ = std::move(summary);
  if (auto readiness = envelope.normalizedReadiness()) latestReadiness_ = std::move(readiness);
  Output output;
  const auto count = static_cast<std::int64_t>(envelope.findings ? envelope.findings->size() : 0);
  if (emittedFindings_ < count) {
    output.findings.assign(envelope.findings->begin() + emittedFindings_, envelope.findings->end());
  }
  emittedFindings_ = count;
  return output;
}

void StreamingReviewDecoder::logSkipped(const std::vector<SkippedFinding>& skipped,
                                        std::optional<std::size_t> provisionalIndex) {
  for (const auto& skip : skipped) {
    if (provisionalIndex && skip.index == *provisionalIndex) continue;
    if (!loggedSkips_.insert(skip.index).second) continue;
    runnerLog().notice("decode skipped finding: index={} error={}", skip.index, skip.error);
  }
}

std::optional<ToolCall> ToolCallAccumulator::toolCall() const {
  if (id.empty() || !name) return std::nullopt;
  return ToolCall{id, *name, arguments};
}

}  // namespace quorvex
