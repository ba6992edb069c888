// Qt fonts from the type scale's descriptions: "Inter" for UI text and "JetBrains Mono" for code, each
// falling back to the system's general or fixed-pitch font when the family is not installed.
//
// Sizes are pixels (one point of the scale is one device-independent pixel); QFont takes whole pixel
// sizes, so a fractional size is rounded to the nearest pixel.
//
//   label->setFont(font(Typography::size11().withWeight(FontWeight::semibold)));
#pragma once

#include "DesignSystemTokens/Metrics.h"

#include <QFont>

namespace quorvex {

[[nodiscard]] QFont font(const FontDescriptor& descriptor);

/// The Qt weight of a scale weight: 400, 500, 600, 700.
[[nodiscard]] QFont::Weight qtWeight(FontWeight weight) noexcept;

/// The family a font of this role is drawn in on this machine: the role's family when installed,
/// else the system font's.
[[nodiscard]] QString resolvedFamily(FontFamily family);

}  // namespace quorvex
