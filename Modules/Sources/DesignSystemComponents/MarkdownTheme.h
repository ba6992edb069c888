// The look of Markdown prose as plain values: sizes, margins and colours derived from a base size,
// an optional primary ink and a palette.
//
// Sizes are points; margins named `...Em` are multiples of the body size (a heading's margins wrap
// the styled heading, so they resolve against the text around the block, not the heading's own
// size); `codeLineSpacingEm` is a multiple of the code's own size. The converter to a text document
// and the widget's painter of code-block boxes and quote bars read everything from here.
//
//   MarkdownTheme t = MarkdownTheme::make(13, std::nullopt, Palette::standard());
//   t.heading(1).fontSize;   // 19
#pragma once

#include "DesignSystemTokens/DynamicColor.h"

#include <optional>

namespace quorvex {

struct Palette;

struct MarkdownTheme {
  struct Heading {
    double fontSize = 0;
    /// Heading 6 is drawn in textSecondary; the others inherit the ink around them.
    bool secondaryInk = false;
    double marginTopEm = 0;
    double marginBottomEm = 0;

    friend bool operator==(const Heading&, const Heading&) = default;
  };

  double baseSize = 13;
  /// Body text and inline code: the primary colour if given, else the palette's textPrimary.
  DynamicColor text;
  DynamicColor textSecondary;
  DynamicColor surfaceMuted;
  DynamicColor border;
  DynamicColor tint;

  static constexpr double inlineCodeScale = 0.92;
  static constexpr double paragraphLineSpacing = 3;
  static constexpr double paragraphMarginBottomEm = 0.6;
  static constexpr double codeLineSpacingEm = 0.2;
  static constexpr double codeBlockPadding = 12;
  static constexpr double codeBlockRadius = 6;
  static constexpr double codeBlockMarginEm = 0.6;
  static constexpr double listItemMarginEm = 0.2;
  /// The indentation of one list level (the renderer's own choice; the markers sit inside it).
  static constexpr double listIndent = 24;
  static constexpr double quotePadding = 12;
  static constexpr double quoteBarWidth = 2;
  static constexpr double outlineWidth = 1;

  [[nodiscard]] static MarkdownTheme make(double baseSize, std::optional<DynamicColor> primaryColor,
                                          const Palette& palette);

  /// Levels 1 to 6; a level outside is clamped into that range.
  [[nodiscard]] Heading heading(int level) const noexcept;
  /// The size of inline code inside text of `surroundingSize`.
  [[nodiscard]] static double inlineCodeSize(double surroundingSize) noexcept { return surroundingSize * inlineCodeScale; }
};

}  // namespace quorvex
