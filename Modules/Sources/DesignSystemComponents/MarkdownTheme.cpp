/*
 * Derives the inks and heading metrics used to render Markdown from a base text size and a
 * palette.
 */
#include "DesignSystemComponents/MarkdownTheme.h"

#include "DesignSystemTokens/Palette.h"

#include <algorithm>
#include <array>

namespace quorvex {

MarkdownTheme MarkdownTheme::make(double baseSize, std::optional<DynamicColor> primaryColor, const Palette& palette) {
  MarkdownTheme theme;
  theme.baseSize = baseSize;
  // A caller's colour replaces the main ink only; quotes and level 6 headings keep the palette's
  // secondary ink.
  theme.text = primaryColor.value_or(palette.textPrimary);
  theme.textSecondary = palette.textSecondary;
  theme.surfaceMuted = palette.surfaceMuted;
  theme.border = palette.border;
  theme.tint = palette.tint;
  return theme;
}

MarkdownTheme::Heading MarkdownTheme::heading(int level) const noexcept {
  struct Row {
    double sizeAboveBase;
    bool secondaryInk;
    double top;
    double bottom;
  };
  // Margins are multiples of the base size, not the heading's: at base 14, level 2 is 18 with 12.6
  // above.
  static constexpr std::array<Row, 6> rows{{
      {6, false, 1.0, 0.4},
      {4, false, 0.9, 0.35},
      {2, false, 0.8, 0.3},
      {1, false, 0.7, 0.25},
      {0, false, 0.6, 0.2},
      {0, true, 0.5, 0.2},
  }};
  // Clamping keeps the index within 0 to 5, so level 0 takes the first row.
  const Row& row = rows[static_cast<std::size_t>(std::clamp(level, 1, 6) - 1)];
  return Heading{baseSize + row.sizeAboveBase, row.secondaryInk, row.top, row.bottom};
}

}  // namespace quorvex
