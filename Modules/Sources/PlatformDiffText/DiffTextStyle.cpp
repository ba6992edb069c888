/*
 * Resolves design tokens into the concrete QColor and QFont values that painting needs.
 * DiffTextStyle::make gathers the colours for one appearance with the fonts, which do not depend
 * on the appearance. Fonts pass through withFallback, so a family that is not installed is
 * replaced before text is measured or drawn. lineMetrics turns a resolved font into the numbers
 * from which row heights are computed.
 */
#include "PlatformDiffText/DiffTextStyle.h"

#include "DesignSystemTokens/Metrics.h"
#include "DesignSystemTokens/Palette.h"
#include "PlatformDiffText/DiffTextGeometry.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QString>

#include <algorithm>
#include <cmath>

namespace quorvex {
namespace {

// QFontInfo reports the family Qt really matched, so a different name means the wanted one is
// missing. The replacement takes over only pixel size and weight; other settings, such as the
// style hint, are lost.
QFont withFallback(const QFont& wanted, QFontDatabase::SystemFont fallback) {
  if (QFontInfo(wanted).family().compare(wanted.family(), Qt::CaseInsensitive) == 0) return wanted;
  QFont font = QFontDatabase::systemFont(fallback);
  font.setPixelSize(wanted.pixelSize());
  font.setWeight(wanted.weight());
  return font;
}

// Rounds to whole pixels, so 12.5 gives 13. The minimum of 1 matters because QFont does not accept
// a pixel size of 0 or less.
int pixels(double size) { return std::max(1, static_cast<int>(std::lround(size))); }

}  // namespace

QColor toQColor(const HighlightColor& color) {
  const auto component = [](double v) { return static_cast<float>(std::clamp(v, 0.0, 1.0)); };
  return QColor::fromRgbF(component(color.red), component(color.green), component(color.blue), component(color.opacity));
}

DiffTextColors DiffTextColors::resolve(Appearance appearance) {
  const SystemColors& system = SystemColors::standard();
  // The factor multiplies the token's own opacity instead of replacing it: a token at 0.5 with
  // factor 0.18 ends at 0.09.
  const auto c = [&](const DynamicColor& color, double opacity = 1.0) {
    return toQColor(color.resolve(appearance).withOpacity(color.resolve(appearance).opacity * opacity));
  };
  DiffTextColors colors;
  colors.canvas = c(Palette::standard().canvas);
  colors.addedRow = c(system.green, 0.18);
  colors.removedRow = c(system.red, 0.18);
  colors.selectedRowTint = c(system.accent, 0.18);
  colors.gutterMarker = c(system.accent);
  colors.addComment = c(system.accent);
  colors.lineNumber = c(system.secondaryLabel);
  colors.bodyText = c(system.label);
  colors.addedIntraLine = c(system.green, 0.35);
  colors.removedIntraLine = c(system.red, 0.35);
  colors.textSelection = c(system.selectedTextBackground, 0.55);
  colors.splitDivider = c(Palette::standard().border);
  return colors;
}

QFont codeFont(double pixelSize) {
  QFont font(QString::fromUtf8(familyName(FontFamily::code)));
  font.setStyleHint(QFont::Monospace);
  font.setPixelSize(pixels(pixelSize));
  return withFallback(font, QFontDatabase::FixedFont);
}

QFont uiFont(double pixelSize, QFont::Weight weight) {
  QFont font(QString::fromUtf8(familyName(FontFamily::ui)));
  font.setPixelSize(pixels(pixelSize));
  font.setWeight(weight);
  return withFallback(font, QFontDatabase::GeneralFont);
}

DiffTextFonts DiffTextFonts::standard() {
  return DiffTextFonts{codeFont(DiffTextMetrics::bodyFontSize), codeFont(DiffTextMetrics::lineNumberFontSize),
                       uiFont(DiffTextMetrics::addCommentGlyphSize, QFont::DemiBold)};
}

DiffTextStyle DiffTextStyle::make(Appearance appearance) {
  return DiffTextStyle{appearance, DiffTextColors::resolve(appearance), DiffTextFonts::standard()};
}

LineMetrics lineMetrics(const QFont& font) {
  // Qt reports the descent as a positive number, while LineMetrics expects it negative, hence the
  // sign change.
  const QFontMetricsF metrics(font);
  // Text lines count a positive leading only, so the estimate matches a measured one-line row.
  return LineMetrics{metrics.ascent(), -metrics.descent(), std::max(metrics.leading(), 0.0)};
}

}  // namespace quorvex
