// Appearance-aware colours as plain values: a light and a dark sRGB colour, resolved by an
// `Appearance`.
//
// A `DynamicColor` holds two `SRGBColor`s (24-bit 0xRRGGBB plus an opacity); `resolve` picks the dark
// one for `Appearance::dark` and the light one otherwise. The widget layer turns the resolved value
// into its own colour type and resolves again when the appearance changes; nothing here caches a
// resolution. `SystemColors` are the toolkit-independent stand-ins for the platform's named colours
// that the palette and the diff surface draw with; a colour marked `followsAccent` is the desktop's
// accent colour where the widget layer knows one, and its pair otherwise.
//
//   DynamicColor c = DynamicColor::dynamic(0xFFFFFF, 0x1E1E1E);
//   SRGBColor drawn = c.resolve(Appearance::dark);   // 0x1E1E1E, opacity 1
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace quorvex {

/// The appearance a colour is drawn in.
enum class Appearance { light, dark };

/// One sRGB colour: 0xRRGGBB (only the low 24 bits are kept) and an opacity from 0 to 1.
struct SRGBColor {
  std::uint32_t rgb = 0;
  double opacity = 1.0;

  constexpr SRGBColor() = default;
  constexpr SRGBColor(std::uint32_t rgb, double opacity = 1.0) : rgb(rgb & 0xFFFFFFu), opacity(opacity) {}

  [[nodiscard]] constexpr std::uint8_t red() const noexcept { return static_cast<std::uint8_t>(rgb >> 16); }
  [[nodiscard]] constexpr std::uint8_t green() const noexcept { return static_cast<std::uint8_t>(rgb >> 8); }
  [[nodiscard]] constexpr std::uint8_t blue() const noexcept { return static_cast<std::uint8_t>(rgb); }
  /// The same colour at another opacity.
  [[nodiscard]] constexpr SRGBColor withOpacity(double value) const noexcept { return SRGBColor(rgb, value); }

  friend constexpr bool operator==(const SRGBColor&, const SRGBColor&) = default;
};

struct DynamicColor {
  SRGBColor light;
  SRGBColor dark;
  /// True for the accent colour: the widget layer may replace the pair by the desktop's accent.
  bool followsAccent = false;

  constexpr DynamicColor() = default;
  constexpr DynamicColor(SRGBColor light, SRGBColor dark, bool followsAccent = false)
      : light(light), dark(dark), followsAccent(followsAccent) {}

  /// The colour of two 0xRRGGBB values, light first, opaque; bits above bit 23 are ignored.
  [[nodiscard]] static constexpr DynamicColor dynamic(std::uint32_t light, std::uint32_t dark) noexcept {
    return DynamicColor(SRGBColor(light), SRGBColor(dark));
  }

  /// The dark value for the dark appearance, the light value for every other.
  [[nodiscard]] constexpr SRGBColor resolve(Appearance appearance) const noexcept {
    return appearance == Appearance::dark ? dark : light;
  }
  /// The same pair at another opacity (both values).
  [[nodiscard]] constexpr DynamicColor withOpacity(double value) const noexcept {
    return DynamicColor(light.withOpacity(value), dark.withOpacity(value), followsAccent);
  }

  friend constexpr bool operator==(const DynamicColor&, const DynamicColor&) = default;
};

[[nodiscard]] std::size_t hashValue(const SRGBColor& color);
[[nodiscard]] std::size_t hashValue(const DynamicColor& color);

/// The platform's named colours as light/dark pairs: the values of the macOS Human Interface
/// Guidelines' system colours, which the palette's fixed pairs were picked against. Built once on
/// first use (thread-safe) and never changed.
struct SystemColors {
  DynamicColor green;                        // #28CD41 / #32D74B
  DynamicColor red;                          // #FF3B30 / #FF453A
  DynamicColor orange;                       // #FF9500 / #FF9F0A
  DynamicColor blue;                         // #007AFF / #0A84FF
  DynamicColor indigo;                       // #5856D6 / #5E5CE6
  DynamicColor gray;                         // #8E8E93 / #98989D
  DynamicColor white;                        // #FFFFFF / #FFFFFF
  DynamicColor accent;                       // #007AFF / #0A84FF, follows the desktop accent
  DynamicColor label;                        // black at 0.85 / white at 0.85
  DynamicColor secondaryLabel;               // black at 0.50 / white at 0.55
  DynamicColor selectedTextBackground;       // #B3D7FF / #3F638B

  [[nodiscard]] static const SystemColors& standard();
};

}  // namespace quorvex

template <>
struct std::hash<quorvex::SRGBColor> {
  std::size_t operator()(const quorvex::SRGBColor& v) const { return quorvex::hashValue(v); }
};
template <>
struct std::hash<quorvex::DynamicColor> {
  std::size_t operator()(const quorvex::DynamicColor& v) const { return quorvex::hashValue(v); }
};
