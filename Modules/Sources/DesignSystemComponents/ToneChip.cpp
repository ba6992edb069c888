/*
 * Draws one capsule chip from a tone fixed at construction. The size and the painting both come
 * from `chipGeometry` given the same dot side, upper-cased label and font, so the widget is as
 * large as what it draws. Colours are resolved on each paint from the shared appearance, and
 * nothing is stored between paints.
 */
#include "DesignSystemComponents/ToneChip.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/ChipGeometry.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemComponents/Surfaces.h"

#include <QPainter>

#include <cmath>

namespace quorvex {

namespace {

constexpr double dotSide = 6;

QFont chipFont() { return quorvex::font(Typography::code(10).withWeight(FontWeight::semibold)); }

}  // namespace

ToneChip::ToneChip(ChipTone tone, QWidget* parent) : QWidget(parent), tone_(std::move(tone)) {
  // Needs `tone_` set first, as the label helps decide the size.
  setFixedSize(sizeHint());
}

QString ToneChip::shownLabel() const { return QString::fromStdString(tone_.label).toUpper(); }

QSize ToneChip::sizeHint() const {
  const QSizeF size = chipGeometry(dotSide, shownLabel(), chipFont()).size;
  // Rounding up keeps a fractional edge inside the widget: a width of 41.2 becomes 42.
  return {static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height()))};
}

void ToneChip::paintEvent(QPaintEvent*) {
  const Appearance appearance = AppearanceSource::shared().appearance();
  const QFont textFont = chipFont();
  const ChipGeometry g = chipGeometry(dotSide, shownLabel(), textFont);
  QPainter painter(this);
  paintInsetCapsule(painter, QRectF(QPointF(0, 0), g.size), toQColor(tone_.background, appearance),
                    toQColor(tone_.border, appearance));
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(toQColor(tone_.dot, appearance));
  painter.drawEllipse(g.mark);
  painter.setFont(textFont);
  // Replaces the NoPen of the dot, under which the text would not show.
  painter.setPen(toQColor(tone_.text, appearance));
  painter.drawText(g.text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, shownLabel());
}

}  // namespace quorvex
