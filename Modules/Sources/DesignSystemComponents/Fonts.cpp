/*
 * Turns font descriptors into Qt fonts. `font` takes the family from `resolvedFamily`, which falls
 * back to a system font when the wanted one is not installed, and the weight from `qtWeight`.
 */
#include "DesignSystemComponents/Fonts.h"

#include <QFontDatabase>

#include <algorithm>
#include <cmath>

namespace quorvex {

QFont::Weight qtWeight(FontWeight weight) noexcept {
  switch (weight) {
    case FontWeight::regular:
      return QFont::Normal;
    case FontWeight::medium:
      return QFont::Medium;
    case FontWeight::semibold:
      return QFont::DemiBold;
    case FontWeight::bold:
      return QFont::Bold;
  }
  return QFont::Normal;
}

QString resolvedFamily(FontFamily family) {
  const std::string_view name = familyName(family);
  const QString wanted = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  if (QFontDatabase::hasFamily(wanted)) {
    return wanted;
  }
  // The fallback keeps the role: code text still gets the system's fixed-width font.
  switch (family) {
    case FontFamily::ui:
      return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    case FontFamily::code:
      return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
  }
  return wanted;
}

QFont font(const FontDescriptor& descriptor) {
  // Resolved once per role: the font database does not change while the app runs.
  static const QString ui = resolvedFamily(FontFamily::ui);
  // Both families are resolved on the first call, so the application object must exist by then.
  static const QString code = resolvedFamily(FontFamily::code);
  QFont result(descriptor.family == FontFamily::code ? code : ui);
  result.setStyleHint(descriptor.family == FontFamily::code ? QFont::Monospace : QFont::SansSerif);
  // Pixel sizes are whole and must be above 0: 12.5 becomes 13, and 0 becomes 1.
  result.setPixelSize(std::max(1, static_cast<int>(std::lround(descriptor.pointSize))));
  result.setWeight(qtWeight(descriptor.weight));
  return result;
}

}  // namespace quorvex
