/*
 * Supplies the hashes of the colour types, which cover the same fields that equality compares, and
 * the one shared table of system colours.
 */
#include "DesignSystemTokens/DynamicColor.h"

#include "PlatformFoundation/ValueHashing.h"

namespace quorvex {

std::size_t hashValue(const SRGBColor& color) { return Hasher().add(color.rgb).add(color.opacity).finish(); }

// `followsAccent` counts too, so the system accent and the system blue, equal in both values, feed
// the hasher differently.
std::size_t hashValue(const DynamicColor& color) {
  return Hasher().add(color.light).add(color.dark).add(color.followsAccent).finish();
}

const SystemColors& SystemColors::standard() {
  // Designated initializers must keep the order in which the header declares the fields.
  static const SystemColors colors{
      .green = DynamicColor::dynamic(0x28CD41, 0x32D74B),
      .red = DynamicColor::dynamic(0xFF3B30, 0xFF453A),
      .orange = DynamicColor::dynamic(0xFF9500, 0xFF9F0A),
      .blue = DynamicColor::dynamic(0x007AFF, 0x0A84FF),
      .indigo = DynamicColor::dynamic(0x5856D6, 0x5E5CE6),
      .gray = DynamicColor::dynamic(0x8E8E93, 0x98989D),
      .white = DynamicColor::dynamic(0xFFFFFF, 0xFFFFFF),
      .accent = DynamicColor(SRGBColor(0x007AFF), SRGBColor(0x0A84FF), true),
      .label = DynamicColor(SRGBColor(0x000000, 0.85), SRGBColor(0xFFFFFF, 0.85)),
      .secondaryLabel = DynamicColor(SRGBColor(0x000000, 0.5), SRGBColor(0xFFFFFF, 0.55)),
      .selectedTextBackground = DynamicColor::dynamic(0xB3D7FF, 0x3F638B),
  };
  return colors;
}

}  // namespace quorvex
