/*
 * Paints check boxes by hand and leaves every other primitive to Fusion. The colours come from the
 * palette in the style option, so a box follows palette changes and the widget's current colour
 * group without any state kept here.
 */
#include "DesignSystemComponents/ApplicationStyle.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>

namespace quorvex {

namespace {

QColor blend(const QColor& from, const QColor& to, double t) {
  return QColor::fromRgbF(static_cast<float>(from.redF() + (to.redF() - from.redF()) * t),
                          static_cast<float>(from.greenF() + (to.greenF() - from.greenF()) * t),
                          static_cast<float>(from.blueF() + (to.blueF() - from.blueF()) * t));
}

void drawCheckBox(const QStyleOption& option, QPainter& painter) {
  const QPalette& palette = option.palette;
  const bool on = (option.state & QStyle::State_On) != 0;
  const bool partly = (option.state & QStyle::State_NoChange) != 0;
  const bool filled = on || partly;
  // The inset leaves room for the focus ring and puts the outline on half pixels: a 1-pixel pen
  // centred at 1.5 covers exactly the pixel from 1 to 2. A 16-pixel indicator gives a 13-pixel
  // box.
  const QRectF box = QRectF(option.rect).adjusted(1.5, 1.5, -1.5, -1.5);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(box, 3, 3);
  const QColor base = palette.color(QPalette::Base);
  QColor fill = filled ? palette.color(QPalette::Highlight) : base;
  if ((option.state & QStyle::State_Sunken) != 0) fill = blend(fill, palette.color(QPalette::Text), 0.15);
  painter.fillPath(shape, fill);
  if (!filled) {
    painter.setPen(QPen(blend(base, palette.color(QPalette::Text), 0.6), 1));
    painter.drawPath(shape);
  }
  // The ring appears only when focus is shown for keyboard use, not after a mouse click. One pixel
  // outside the box its centre lies at 0.5, so it still fits within the option's rectangle.
  if ((option.state & QStyle::State_HasFocus) != 0 && (option.state & QStyle::State_KeyboardFocusChange) != 0) {
    painter.setPen(QPen(palette.color(QPalette::Highlight), 1));
    painter.drawRoundedRect(box.adjusted(-1, -1, 1, 1), 4, 4);
  }
  QPen mark(palette.color(QPalette::HighlightedText), 1.8);
  mark.setCapStyle(Qt::RoundCap);
  mark.setJoinStyle(Qt::RoundJoin);
  painter.setPen(mark);
  painter.setBrush(Qt::NoBrush);
  const double w = box.width();
  const double h = box.height();
  // A box flagged both on and partly on gets the tick, not the dash.
  if (partly && !on) {
    painter.drawLine(QPointF(box.left() + w * 0.25, box.center().y()), QPointF(box.right() - w * 0.25, box.center().y()));
  } else if (on) {
    QPainterPath check;
    // The points are fractions of the box, so the tick scales with it: at 13 pixels it runs from
    // (2.86, 6.76) down to (5.46, 9.36) and up to (10.14, 3.9), relative to the box's corner.
    check.moveTo(box.left() + w * 0.22, box.top() + h * 0.52);
    check.lineTo(box.left() + w * 0.42, box.top() + h * 0.72);
    check.lineTo(box.left() + w * 0.78, box.top() + h * 0.30);
    painter.drawPath(check);
  }
  painter.restore();
}

}  // namespace

// The proxy style takes ownership of the Fusion style created here.
ApplicationStyle::ApplicationStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void ApplicationStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                     const QWidget* widget) const {
  if (element == PE_IndicatorCheckBox && option != nullptr && painter != nullptr) {
    drawCheckBox(*option, *painter);
    return;
  }
  QProxyStyle::drawPrimitive(element, option, painter, widget);
}

}  // namespace quorvex
