#include "PlatformFoundation/TextUnits.h"

#include "PlatformFoundation/Text.h"

#include <unicode/uchar.h>

namespace quorvex::textunits {

namespace {

bool isContinuationByte(unsigned char b) { return (b & 0xC0) == 0x80; }

int graphemeClusterBreak(char32_t scalar) {
  return u_getIntPropertyValue(static_cast<UChar32>(scalar), UCHAR_GRAPHEME_CLUSTER_BREAK);
}

}  // namespace

std::int64_t characterCount(std::string_view utf8) { return static_cast<std::int64_t>(text::graphemeCount(utf8)); }

std::int64_t scalarCount(std::string_view utf8) { return static_cast<std::int64_t>(text::scalarCount(utf8)); }

bool isStandaloneCharacter(std::string_view utf8, std::size_t offset) {
  const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
  const unsigned char c = byteAt(offset);
  const bool hasPrevious = offset > 0;
  const bool hasNext = offset + 1 < utf8.size();
  // CR LF is the one cluster made of ASCII scalars only.
  if (c == '\n' && hasPrevious && byteAt(offset - 1) == '\r') return false;
  if (c == '\r' && hasNext && byteAt(offset + 1) == '\n') return false;
  // Controls break on both sides (they outrank the Prepend and Extend rules).
  if (c < 0x20 || c == 0x7F) return true;
  // For an ASCII scalar the only rules that join it to a neighbour are "Prepend ×" before it and
  // "× (Extend | ZWJ | SpacingMark)" after it; every other rule needs a non-ASCII scalar on the side
  // of the ASCII one.
  if (hasPrevious && byteAt(offset - 1) >= 0x80) {
    std::size_t start = offset - 1;
    while (start > 0 && offset - start < 4 && isContinuationByte(byteAt(start))) --start;
    const text::DecodedScalar previous = text::decodeScalar(utf8, start);
    if (previous.wellFormed && start + previous.length == offset &&
        graphemeClusterBreak(previous.scalar) == U_GCB_PREPEND)
      return false;
  }
  if (hasNext && byteAt(offset + 1) >= 0x80) {
    const text::DecodedScalar next = text::decodeScalar(utf8, offset + 1);
    if (next.wellFormed) {
      const int gcb = graphemeClusterBreak(next.scalar);
      if (gcb == U_GCB_EXTEND || gcb == U_GCB_ZWJ || gcb == U_GCB_SPACING_MARK) return false;
    }
  }
  return true;
}

std::size_t nextScalarOffset(std::string_view utf8, std::size_t offset) {
  if (static_cast<unsigned char>(utf8[offset]) < 0x80) return offset + 1;
  return offset + text::decodeScalar(utf8, offset).length;
}

std::string_view trimWhitespaceAndNewlines(std::string_view utf8) {
  return text::trim(utf8, text::TrimSet::whitespacesAndNewlines);
}

std::string_view trimBlanks(std::string_view utf8) { return text::trim(utf8, text::TrimSet::spacesAndTab); }

}  // namespace quorvex::textunits
