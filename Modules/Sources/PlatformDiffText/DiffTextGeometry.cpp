/*
 * Pure functions for widths, rectangles and text offsets. Body text is measured in three units:
 * bytes limit what is drawn, grapheme clusters count characters, and UTF-16 units serve the text
 * layout. The conversions walk the text from its start on each call, so their cost grows with its
 * length.
 */
#include "PlatformDiffText/DiffTextGeometry.h"

#include "PlatformFoundation/Text.h"

#include <algorithm>
#include <cmath>

namespace quorvex {
namespace {

// UTF-16 units of the scalars in a byte range.
std::int64_t utf16Length(std::string_view utf8) {
  std::int64_t units = 0;
  // Scalars above 0xFFFF take a surrogate pair: "a" followed by U+1F600 gives 1 + 2 = 3 units.
  for (auto element : text::ScalarView(utf8)) units += element.scalar > 0xFFFF ? 2 : 1;
  return units;
}

}  // namespace

double quantizedWidth(double width) noexcept {
  // The negated test also catches NaN, for which every ordered comparison is false.
  if (!(width > 0)) return 0;
  return std::floor(width * 0.25) * 4;
}

double textColumnWidth(double rowWidth) noexcept {
  // A row width of 403 quantises to 400 and leaves 346; a width of 50 would give 48 − 54, which is
  // raised to 0.
  return std::max(quantizedWidth(rowWidth) - DiffTextMetrics::gutterWidth, 0.0);
}

Rect addCommentAffordanceRect(double rowHeight) noexcept { return Rect{4, rowHeight * 0.5 - 7, 16, 14}; }

std::optional<std::int64_t> displayedLineNumber(const AlignmentRow::Side& side, DiffSide column,
                                                DiffRenderMode mode) noexcept {
  switch (mode) {
    case DiffRenderMode::split: return column == DiffSide::old ? side.oldLine : side.newLine;
    case DiffRenderMode::unified: return side.newLine ? side.newLine : side.oldLine;
  }
  return std::nullopt;
}

std::string_view drawnBodyBytes(std::string_view utf8) {
  constexpr std::size_t bound = DiffTextMetrics::maxDrawnBodyBytes;
  if (utf8.size() <= bound) return utf8;
  const auto isContinuation = [&](std::size_t i) { return (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80; };
  // Clusters are found in a window a little past the bound, so the cluster that ends at the bound is
  // known to end there; the cut is the last cluster end within the bound.
  std::size_t window = std::min(utf8.size(), bound + 64);
  while (window < utf8.size() && window > bound && isContinuation(window)) --window;
  std::size_t cut = 0;
  for (const auto& cluster : text::graphemes(utf8.substr(0, window))) {
    // Clusters come in text order, so the first one ending past the bound stops the search. The
    // cut stays 0 only if the very first cluster is too long.
    if (cluster.offset + cluster.length > bound) break;
    cut = cluster.offset + cluster.length;
  }
  // One cluster longer than the bound is cut between its scalars.
  if (cut == 0) {
    cut = bound;
    while (cut > 0 && isContinuation(cut)) --cut;
  }
  return utf8.substr(0, cut);
}

UTF16Range utf16Range(std::string_view utf8, CharacterRange range) {
  const auto clusters = text::graphemes(utf8);
  const auto count = static_cast<std::int64_t>(clusters.size());
  const std::int64_t lower = std::clamp(range.lowerBound, std::int64_t{0}, count);
  // Using lower as the floor turns crossed bounds into an empty range: 5..2 in a ten-character
  // text becomes 5..5.
  const std::int64_t upper = std::clamp(range.upperBound, lower, count);
  const auto byteAt = [&](std::int64_t index) {
    // The index just past the last cluster has no offset of its own and maps to the end of the
    // text.
    return index < count ? clusters[static_cast<std::size_t>(index)].offset : utf8.size();
  };
  const std::size_t lowerByte = byteAt(lower);
  const std::size_t upperByte = byteAt(upper);
  return UTF16Range{utf16Length(utf8.substr(0, lowerByte)), utf16Length(utf8.substr(lowerByte, upperByte - lowerByte))};
}

std::int64_t characterOffset(std::string_view utf8, std::int64_t utf16Position) {
  std::int64_t characters = 0;
  std::int64_t units = 0;
  std::size_t consumed = 0;
  for (const auto& cluster : text::graphemes(utf8)) {
    // A position inside a cluster counts that cluster: in "a", U+1F600, "b", position 2 falls
    // within the surrogate pair and gives 2. Positions at or below 0 give 0, those past the end
    // the full count.
    if (units >= utf16Position) break;
    units += utf16Length(utf8.substr(consumed, cluster.offset + cluster.length - consumed));
    consumed = cluster.offset + cluster.length;
    ++characters;
  }
  return characters;
}

}  // namespace quorvex
