#include "PlatformDiffText/DiffTextGeometry.h"

#include "PlatformFoundation/Text.h"

#include <algorithm>
#include <cmath>

namespace quorvex {
namespace {

// UTF-16 units of the scalars in a byte range.
std::int64_t utf16Length(std::string_view utf8) {
  std::int64_t units = 0;
  for (auto element : text::ScalarView(utf8)) units += element.scalar > 0xFFFF ? 2 : 1;
  return units;
}

}  // namespace

double quantizedWidth(double width) noexcept {
  if (!(width > 0)) return 0;
  return std::floor(width * 0.25) * 4;
}

double textColumnWidth(double rowWidth) noexcept {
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

UTF16Range utf16Range(std::string_view utf8, CharacterRange range) {
  const auto clusters = text::graphemes(utf8);
  const auto count = static_cast<std::int64_t>(clusters.size());
  const std::int64_t lower = std::clamp(range.lowerBound, std::int64_t{0}, count);
  const std::int64_t upper = std::clamp(range.upperBound, lower, count);
  const auto byteAt = [&](std::int64_t index) {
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
    if (units >= utf16Position) break;
    units += utf16Length(utf8.substr(consumed, cluster.offset + cluster.length - consumed));
    consumed = cluster.offset + cluster.length;
    ++characters;
  }
  return characters;
}

}  // namespace quorvex
