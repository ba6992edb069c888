// The three length units of text, kept apart by name: user-perceived characters (extended grapheme
// clusters, "characters" below; CR LF is one), Unicode scalars and UTF-8 bytes.
//
// Prompt texts, names, previews and the reviewer tools' limits are measured in characters; the answer scans look for ASCII
// marks ("{", the double quote, the backtick, …) that count only where they stand as characters of
// their own, not as the first or last scalar of a longer cluster (a quote followed by a combining
// accent is no quote). The streaming harvest counts bytes and the precision gate counts scalars;
// those use the byte and scalar helpers here so that the unit is visible at the call.
#pragma once

#include <cstdint>
#include <string_view>

namespace quorvex::textunits {

/// Length in characters (extended grapheme clusters).
[[nodiscard]] std::int64_t characterCount(std::string_view utf8);
/// Length in Unicode scalars (ill-formed bytes read as U+FFFD, one per maximal subpart).
[[nodiscard]] std::int64_t scalarCount(std::string_view utf8);
/// Length in UTF-8 bytes.
[[nodiscard]] inline std::int64_t byteCount(std::string_view utf8) noexcept {
  return static_cast<std::int64_t>(utf8.size());
}

/// True when the ASCII byte at `offset` is a character on its own: no cluster boundary is missing
/// before or after it (a Prepend scalar before it, or an Extend, ZWJ or SpacingMark scalar after it,
/// would glue it to its neighbour; CR LF is one character). The byte must be ASCII. The text ends
/// where the view ends, so a byte at the very end is judged without what may follow later.
[[nodiscard]] bool isStandaloneCharacter(std::string_view utf8, std::size_t offset);

/// Byte offset just past the scalar that starts at `offset` (which must be inside the text).
[[nodiscard]] std::size_t nextScalarOffset(std::string_view utf8, std::size_t offset);

/// Trims white space and line breaks (general category Z*, U+0009–U+000D, U+0085) from both ends.
[[nodiscard]] std::string_view trimWhitespaceAndNewlines(std::string_view utf8);
/// Trims blanks (the tab and the space separators, Zs) from both ends; line breaks stay.
[[nodiscard]] std::string_view trimBlanks(std::string_view utf8);

}  // namespace quorvex::textunits
