// Token colours as Qt colours: an sRGB value with its opacity, or an appearance-aware pair resolved
// for one appearance. The accent pair is used as it is (the desktop's accent is not read), so every
// machine draws the same colours.
#pragma once

#include "DesignSystemTokens/DynamicColor.h"

#include <QColor>

namespace quorvex {

[[nodiscard]] QColor toQColor(SRGBColor color);
[[nodiscard]] QColor toQColor(const DynamicColor& color, Appearance appearance);

}  // namespace quorvex
