/*
 * Defines the family names and the shared UI fonts, with one macro expansion for each font
 * accessor.
 */
#include "DesignSystemTokens/Metrics.h"

namespace quorvex {

std::string_view familyName(FontFamily family) noexcept {
  switch (family) {
    case FontFamily::ui: return "Inter";
    case FontFamily::code: return "JetBrains Mono";
  }
  // Reached only by a value outside the enumerators, which then gets the UI family.
  return "Inter";
}

namespace Typography {

// Each expansion has its own static, so `size16()` and `settings16()` compare equal yet return
// different objects. `withWeight` makes a new value and leaves the shared one alone.
#define QUORVEX_SHARED_FONT(name, size)                                              \
  const FontDescriptor& name() {                                                           \
    static const FontDescriptor font{FontFamily::ui, size, FontWeight::regular};           \
    return font;                                                                     \
  }

QUORVEX_SHARED_FONT(size8, pointSize8)
QUORVEX_SHARED_FONT(size9, pointSize9)
QUORVEX_SHARED_FONT(size10, pointSize10)
QUORVEX_SHARED_FONT(size11, pointSize11)
QUORVEX_SHARED_FONT(size12, pointSize12)
QUORVEX_SHARED_FONT(size13, pointSize13)
QUORVEX_SHARED_FONT(size14, pointSize14)
QUORVEX_SHARED_FONT(size15, pointSize15)
QUORVEX_SHARED_FONT(size16, pointSize16)
QUORVEX_SHARED_FONT(size17, pointSize17)
QUORVEX_SHARED_FONT(size22, pointSize22)
QUORVEX_SHARED_FONT(size24, pointSize24)
QUORVEX_SHARED_FONT(settings16, settingsPointSize16)
QUORVEX_SHARED_FONT(settings15, settingsPointSize15)
QUORVEX_SHARED_FONT(settings13, settingsPointSize13)

#undef QUORVEX_SHARED_FONT

}  // namespace Typography
}  // namespace quorvex
