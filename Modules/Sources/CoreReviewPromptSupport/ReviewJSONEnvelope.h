// The reviewer's answer: one JSON object (the envelope) with an optional title, summary, findings
// list and readiness verdict; each finding as the model wrote it (`RawFinding`). Also how the JSON
// text is found in a reply wrapped in prose or a code fence (`candidateJSONTexts`) and how an answer
// cut off while streaming is made parsable (`ReviewJSONEnvelopeRepair`).
//
// Decoding follows Codable: keys matched exactly, strict types ("line" must be a JSON integer; a
// quoted number fails), absent and null optionals alike, unknown keys ignored. One finding that
// fails fails the whole envelope. "targetCode" falls back to "target_code" only when it is absent
// or null. Nothing is trimmed or checked against a list here; a text longer than its limit in
// ReviewAnswerTextLimit is cut to fit, and its end says so (capAnswerText).
//
// The scans count characters (grapheme clusters): "{", "}", "[", "]", the double quote, the
// backslash and the backtick count only where they stand as characters of their own.
//
//   for (const std::string& candidate : ReviewJSONEnvelope::candidateJSONTexts(reply)) {
//     if (auto envelope = ReviewJSONEnvelope::decodeIfValid(candidate); envelope) ...
//   }
//
// All functions are pure and safe from any thread.
#pragma once

#include "PlatformFoundation/Json.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvex {

/// The most characters (Unicode scalars) a text of a model's answer is kept with, by JSON key: the
/// limits of the review tools' stored texts, and of their labels for the short values.
namespace ReviewAnswerTextLimit {
inline constexpr std::size_t body = 20000;
inline constexpr std::size_t summary = 20000;
inline constexpr std::size_t impact = 20000;
inline constexpr std::size_t targetCode = 20000;
inline constexpr std::size_t title = 200;
inline constexpr std::size_t section = 200;
inline constexpr std::size_t path = 4096;
/// "kind", "severity", "readiness" and "respondsTo".
inline constexpr std::size_t label = 100;
}  // namespace ReviewAnswerTextLimit

/// The text when it has at most `limit` characters; otherwise its beginning, an ellipsis and the
/// note "(The model's <key> is longer than <limit> characters; the rest of it is left out.)", in
/// `limit` characters together (the note on a paragraph of its own when the limit is a body's, so it
/// shows as one in Markdown). A text that was cut is not cut again.
[[nodiscard]] std::string capAnswerText(std::string text, std::string_view key, std::size_t limit);

/// One finding exactly as the model wrote it, its texts cut to their limits.
struct RawFinding {
  std::string kind{};
  std::optional<std::string> path{};
  std::optional<std::int64_t> line{};
  std::optional<std::string> severity{};
  std::optional<std::string> section{};
  std::optional<std::string> title{};
  std::string body{};
  std::optional<std::string> impact{};
  std::optional<std::string> targetCode{};
  std::optional<std::string> respondsTo{};

  /// True when path, line and severity are all present.
  [[nodiscard]] bool hasPathLineAndSeverity() const noexcept {
    return path.has_value() && line.has_value() && severity.has_value();
  }
  /// A copy placed on the given path and line; every other field unchanged.
  [[nodiscard]] RawFinding withAnchor(std::string newPath, std::int64_t newLine) const;

  /// Every field, texts by canonical equivalence.
  friend bool operator==(const RawFinding& a, const RawFinding& b);
};

/// The decoded answer. Only ever decoded, never encoded.
struct ReviewJSONEnvelope {
  std::optional<std::string> title;
  std::optional<std::string> summary;
  std::optional<std::vector<RawFinding>> findings;
  std::optional<std::string> readiness;

  /// `title` trimmed of white space and line breaks; absent when absent or empty after trimming.
  [[nodiscard]] std::optional<std::string> normalizedTitle() const;
  [[nodiscard]] std::optional<std::string> normalizedSummary() const;
  [[nodiscard]] std::optional<std::string> normalizedReadiness() const;
  /// Findings present and non-empty, or a normalised title or summary. A readiness alone is none.
  [[nodiscard]] bool hasContent() const;

  /// Decodes JSON text (bytes); throws JsonError when it is no JSON, not an object, or a member has
  /// the wrong type.
  [[nodiscard]] static ReviewJSONEnvelope decode(std::string_view json);
  /// decode(), or nothing instead of the error.
  [[nodiscard]] static std::optional<ReviewJSONEnvelope> decodeIfValid(std::string_view json);

  /// The JSON texts worth decoding in a complete reply, in the order to try them: the last complete
  /// fenced block opened by "```json" (any letter case), then the last brace-balanced object. Zero,
  /// one or two texts; duplicates are kept.
  [[nodiscard]] static std::vector<std::string> candidateJSONTexts(std::string_view reply);
  /// The last brace-balanced object of the text (strings respected inside an object, not outside).
  /// One pass: linear in the text's length, also for many unclosed "{".
  [[nodiscard]] static std::optional<std::string> lastBalancedObject(std::string_view text);
  /// Every object of the walk that finds the last brace-balanced one, in the order of the text, as
  /// byte ranges [first, second): objects of their own, none inside another. Linear as that walk.
  [[nodiscard]] static std::vector<std::pair<std::size_t, std::size_t>> balancedObjects(std::string_view text);

  friend bool operator==(const ReviewJSONEnvelope& a, const ReviewJSONEnvelope& b);
};

/// Repair of an answer cut off while it streams.
class ReviewJSONEnvelopeRepair {
 public:
  ReviewJSONEnvelopeRepair() = delete;

  /// The reply from its first "{" through the close of that object when it is complete (trailing
  /// text dropped); otherwise cut back to the end of the last object or list that closed inside it,
  /// with one closer appended per bracket still open. Nothing when there is no "{" or nothing inside
  /// the envelope was complete yet. A surrounding code fence is stripped first.
  [[nodiscard]] static std::optional<std::string> repair(std::string_view reply);

  /// The reply trimmed of white space and line breaks; when it opens with a code fence, without the
  /// fence mark and the info string that follows it on that line ("json"), and without the last
  /// fence mark after them and everything after that mark, trimmed again.
  [[nodiscard]] static std::string stripCodeFence(std::string_view reply);
};

[[nodiscard]] std::size_t hashValue(const RawFinding& value);

/// Decodes with the key rules above (kind and body required); encodes kind and body always and the
/// others when present, targetCode always under "targetCode".
template <>
struct JsonCoding<RawFinding> {
  static RawFinding decode(const Json& value, std::string_view path);
  static Json encode(const RawFinding& finding);
};

}  // namespace quorvex

template <>
struct std::hash<quorvex::RawFinding> {
  std::size_t operator()(const quorvex::RawFinding& v) const { return quorvex::hashValue(v); }
};
