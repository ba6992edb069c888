// The contrast of a text colour on a background as WCAG 2 measures it: (L1 + 0.05) / (L2 + 0.05) of
// the two relative luminances, lighter over darker, from 1 (none) to 21 (black on white). A colour
// that is not opaque is first laid over the one below it.
//
//   EXPECT_GE(contrastRatio(ink, surface), 4.5);
#pragma once

#include <QColor>

namespace quorvex::testing {

/// `top` drawn over the opaque `below`, by its alpha.
[[nodiscard]] QColor composited(const QColor& top, const QColor& below);

/// The contrast of `text` (laid over `background` when it is translucent) on the opaque `background`.
[[nodiscard]] double contrastRatio(const QColor& text, const QColor& background);

}  // namespace quorvex::testing
