// Private helpers of the answer scans: ASCII marks that count only where they stand as characters
// of their own, the code-fence mark, and the cut-back-and-close rule of the repair. Not part of the
// module's interface.
#pragma once

#include "PlatformFoundation/TextUnits.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex::answerscan {

/// Cuts the envelope's title, summary and readiness to their limits (capAnswerText).
void capEnvelopeTexts(std::optional<std::string>& title, std::optional<std::string>& summary,
                      std::optional<std::string>& readiness);

/// The byte at `i` is `mark` and stands as a character of its own.
[[nodiscard]] inline bool isMark(std::string_view text, std::size_t i, char mark) {
  return text[i] == mark && textunits::isStandaloneCharacter(text, i);
}

/// Three backticks as three characters starting at `i` (the inner ones are flanked by ASCII, so only
/// the outer two can be glued to a neighbour).
[[nodiscard]] inline bool isFenceMarkAt(std::string_view text, std::size_t i) {
  return i + 3 <= text.size() && text.compare(i, 3, "```") == 0 && textunits::isStandaloneCharacter(text, i) &&
         textunits::isStandaloneCharacter(text, i + 2);
}

/// Offset of the first fence mark at or after `from`, or npos.
[[nodiscard]] inline std::size_t findFenceMark(std::string_view text, std::size_t from) {
  for (std::size_t i = text.find("```", from); i != std::string_view::npos; i = text.find("```", i + 1)) {
    if (isFenceMarkAt(text, i)) return i;
  }
  return std::string_view::npos;
}

/// Offset of the last fence mark at or after `from`, or npos.
[[nodiscard]] inline std::size_t findLastFenceMark(std::string_view text, std::size_t from) {
  for (std::size_t i = text.rfind("```"); i != std::string_view::npos && i >= from; i = i == 0 ? std::string_view::npos : text.rfind("```", i - 1)) {
    if (isFenceMarkAt(text, i)) return i;
  }
  return std::string_view::npos;
}

/// Closers for the brackets in `open` (innermost last): "}" for "{", "]" for "[", innermost first.
inline void appendClosers(std::string& out, std::string_view open) {
  for (auto it = open.rbegin(); it != open.rend(); ++it) out += *it == '{' ? '}' : ']';
}

/// The part of a reply that the repair walks: trimmed; for a fenced reply without the opening fence
/// mark, its info string, and the last fence mark after them with everything after it; trimmed again.
[[nodiscard]] std::string_view fenceStrippedView(std::string_view reply);

/// End of the info string that follows an opening fence mark: the characters up to the first white
/// space, line break or "{".
[[nodiscard]] std::size_t infoStringEnd(std::string_view text, std::size_t from);

}  // namespace quorvex::answerscan
