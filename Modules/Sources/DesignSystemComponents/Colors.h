// Token colours as Qt colours: an sRGB value with its opacity, or an appearance-aware pair resolved
// for one appearance. The accent pair is used as it is (the desktop's accent is not read), so every
// machine draws the same colours.
//
// Text contrast as WCAG 2 measures it: (L1 + 0.05) / (L2 + 0.05) of the two relative luminances,
// lighter over darker, from 1 (none) to 21 (black on white); a translucent text colour is first laid
// over its background. `readableInk` keeps a colour that reaches the wanted contrast and otherwise
// moves it just far enough towards white or black.
//
//   const QColor ink = readableInk(tokenColour, composited(markFill, rowFill));   // at least 4.5:1
#pragma once

#include "DesignSystemTokens/DynamicColor.h"

#include <QColor>

namespace quorvex {

[[nodiscard]] QColor toQColor(SRGBColor color);
[[nodiscard]] QColor toQColor(const DynamicColor& color, Appearance appearance);

/// `top` drawn over the opaque `below`, by its alpha.
[[nodiscard]] QColor composited(const QColor& top, const QColor& below);

/// The contrast of `text` (laid over `background` when it is translucent) on the opaque `background`.
[[nodiscard]] double contrastRatio(const QColor& text, const QColor& background);

/// The contrast that body text needs.
inline constexpr double readableContrast = 4.5;

/// `ink` when it reaches `minimum` on the opaque `background`; else the opaque colour nearest to it
/// on the way to white or to black (whichever the background leaves more contrast to) that does.
[[nodiscard]] QColor readableInk(const QColor& ink, const QColor& background, double minimum = readableContrast);

}  // namespace quorvex
