/*
 * Draws a severity as one filled, borderless circle, resolving the tone against the held palette
 * and the current appearance at each paint.
 */
#include "DesignSystemComponents/SeverityDot.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"

#include <QPainter>

#include <cmath>

namespace quorvex {

SeverityDot::SeverityDot(SeverityTone tone, Size size, const Palette& palette, QWidget* parent)
    : QWidget(parent), tone_(tone), size_(size), palette_(palette) {
  setFixedSize(sizeHint());
}

QSize SeverityDot::sizeHint() const {
  // Rounds up so a fractional diameter still fits: 6.5 gives a 7-pixel side, and paintEvent
  // centres the circle with 0.25 free at each edge.
  const int side = static_cast<int>(std::ceil(size_.diameter()));
  return {side, side};
}

void SeverityDot::paintEvent(QPaintEvent*) {
  const double d = size_.diameter();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(toQColor(palette_.color(tone_), AppearanceSource::shared().appearance()));
  painter.drawEllipse(QRectF((width() - d) / 2, (height() - d) / 2, d, d));
}

}  // namespace quorvex
