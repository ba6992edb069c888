// The geometry and text sizes of every screen: corner radii, spacing, the type scale with its shared
// fonts, and the reading-column width. Lengths are points, and a point is one device-independent
// pixel (the widget layer sets fonts with QFont::setPixelSize and lays out in logical pixels).
//
// A font here is a description, not a loaded font: a family role, a size and a weight. UI text uses
// the family "Inter" and code the family "JetBrains Mono"; the widget layer builds its font from the
// description and falls back to the system font when a family is missing. Each shared font is built
// on first read, independently of the others (thread-safe), and never changes; a weighted variant is
// a new value.
//
//   QFont f = toQFont(Typography::size11().withWeight(FontWeight::semibold));   // in the widget layer
//   layout->setSpacing(Spacing::medium);
#pragma once

#include <string_view>

namespace quorvex {

namespace Radius {
inline constexpr double xSmall = 4;
inline constexpr double small = 6;
inline constexpr double medium = 8;
inline constexpr double large = 10;
inline constexpr double xLarge = 12;
inline constexpr double xxLarge = 14;
}  // namespace Radius

/// There is no 10 and no 20.
namespace Spacing {
inline constexpr double xxSmall = 2;
inline constexpr double xSmall = 4;
inline constexpr double small = 6;
inline constexpr double medium = 8;
inline constexpr double large = 12;
inline constexpr double xLarge = 16;
inline constexpr double xxLarge = 24;
}  // namespace Spacing

/// Which family a font is drawn in.
enum class FontFamily {
  /// UI text: "Inter".
  ui,
  /// Code and monospaced labels: "JetBrains Mono".
  code,
};

[[nodiscard]] std::string_view familyName(FontFamily family) noexcept;

enum class FontWeight { regular, medium, semibold, bold };

struct FontDescriptor {
  FontFamily family = FontFamily::ui;
  double pointSize = 13;
  FontWeight weight = FontWeight::regular;

  /// The same family and size in another weight.
  [[nodiscard]] constexpr FontDescriptor withWeight(FontWeight w) const noexcept { return FontDescriptor{family, pointSize, w}; }

  friend constexpr bool operator==(const FontDescriptor&, const FontDescriptor&) = default;
};

namespace Typography {
inline constexpr double pointSize8 = 8;
inline constexpr double pointSize9 = 9;
inline constexpr double pointSize10 = 10;
inline constexpr double pointSize11 = 11;
inline constexpr double pointSize12 = 12;
inline constexpr double pointSize13 = 13;
inline constexpr double pointSize14 = 14;
inline constexpr double pointSize15 = 15;
inline constexpr double pointSize16 = 16;
inline constexpr double pointSize17 = 17;
inline constexpr double pointSize22 = 22;
inline constexpr double pointSize24 = 24;
inline constexpr double settingsPointSize16 = 16;
inline constexpr double settingsPointSize15 = 15;
inline constexpr double settingsPointSize13 = 13;

/// The largest width of a reading column.
inline constexpr double readableWidth = 840;

/// The shared UI fonts of the scale: the UI family at each size, regular weight.
[[nodiscard]] const FontDescriptor& size8();
[[nodiscard]] const FontDescriptor& size9();
[[nodiscard]] const FontDescriptor& size10();
[[nodiscard]] const FontDescriptor& size11();
[[nodiscard]] const FontDescriptor& size12();
[[nodiscard]] const FontDescriptor& size13();
[[nodiscard]] const FontDescriptor& size14();
[[nodiscard]] const FontDescriptor& size15();
[[nodiscard]] const FontDescriptor& size16();
[[nodiscard]] const FontDescriptor& size17();
[[nodiscard]] const FontDescriptor& size22();
[[nodiscard]] const FontDescriptor& size24();
/// The second set the settings and agent screens use: equal to size16, size15 and size13 but
/// separate members.
[[nodiscard]] const FontDescriptor& settings16();
[[nodiscard]] const FontDescriptor& settings15();
[[nodiscard]] const FontDescriptor& settings13();

/// The code family at a size, regular weight (the diff text draws in `code(13)`, its line numbers
/// in `code(11)`).
[[nodiscard]] constexpr FontDescriptor code(double pointSize) noexcept {
  return FontDescriptor{FontFamily::code, pointSize, FontWeight::regular};
}
}  // namespace Typography

}  // namespace quorvex
