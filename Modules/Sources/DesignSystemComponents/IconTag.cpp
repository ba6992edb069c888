/*
 * Draws a capsule holding a symbol and a word. The colour trio is chosen once at construction,
 * then resolved against the shared appearance at each paint. sizeHint and paintEvent pass
 * chipGeometry the same icon side, shown label and font; if those inputs differed, the widget's
 * fixed size would no longer match what is painted in it.
 */
#include "DesignSystemComponents/IconTag.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/ChipGeometry.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemComponents/Surfaces.h"
#include "DesignSystemComponents/Symbols.h"

#include <QPainter>

#include <cmath>

namespace quorvex {

namespace {

constexpr double iconTagIconSide = 11;

QFont tagFont() { return quorvex::font(Typography::code(10).withWeight(FontWeight::semibold)); }

}  // namespace

IconTagColors iconTagColors(const std::optional<ChipTone>& tone, const Palette& palette) {
  if (tone) {
    return {tone->text, tone->background, tone->border};
  }
  return {palette.textSecondary, palette.surfaceMuted, palette.border};
}

IconTag::IconTag(std::string icon, QString label, std::optional<ChipTone> tone, const Palette& palette, QWidget* parent)
    : QWidget(parent), icon_(std::move(icon)), label_(std::move(label)), colors_(iconTagColors(tone, palette)) {
  // Needs label_ to be initialised already, since the size is measured from it.
  setFixedSize(sizeHint());
}

// Measuring must use this form too: upper-casing can widen a word or even lengthen it, as "ß"
// becomes "SS".
QString IconTag::shownLabel() const { return label_.toUpper(); }

QSize IconTag::sizeHint() const {
  const QSizeF size = chipGeometry(iconTagIconSide, shownLabel(), tagFont()).size;
  // Rounded up so the capsule's edge is not cut off: 52.3 by 18 gives 53 by 18.
  return {static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height()))};
}

void IconTag::paintEvent(QPaintEvent*) {
  const Appearance appearance = AppearanceSource::shared().appearance();
  const QFont textFont = tagFont();
  const ChipGeometry g = chipGeometry(iconTagIconSide, shownLabel(), textFont);
  const QColor ink = toQColor(colors_.ink, appearance);
  QPainter painter(this);
  paintInsetCapsule(painter, QRectF(QPointF(0, 0), g.size), toQColor(colors_.fill, appearance),
                    toQColor(colors_.outline, appearance));
  paintSymbol(painter, g.mark, icon_, ink);
  painter.setFont(textFont);
  painter.setPen(ink);
  // TextDontClip lets a glyph overrun the text rectangle slightly instead of being cut.
  painter.drawText(g.text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, shownLabel());
}

}  // namespace quorvex
