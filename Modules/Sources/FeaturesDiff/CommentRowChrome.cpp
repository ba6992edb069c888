/*
 * Paints the tinted panel and the symbol badge, and keeps a widget's text colour in step with the
 * shared appearance. The two painted widgets store DynamicColor values and resolve them inside
 * each paintEvent, so no resolved colour is kept between paints. followInk works through the
 * widget's palette instead, which holds resolved colours and therefore has to be rewritten by a
 * callback.
 */
#include "FeaturesDiff/CommentRowChrome.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/Symbols.h"
#include "DesignSystemTokens/Metrics.h"

#include <QPainter>
#include <QPainterPath>

namespace quorvex {

TintedPanel::TintedPanel(DynamicColor fill, DynamicColor bar, QWidget* parent)
    : QWidget(parent), fill_(fill), bar_(bar) {}

void TintedPanel::paintEvent(QPaintEvent*) {
  const Appearance appearance = AppearanceSource::shared().appearance();
  QPainter painter(this);
  painter.fillRect(rect(), toQColor(fill_, appearance));
  painter.fillRect(QRect(0, 0, barWidth, height()), toQColor(bar_, appearance));
}

SymbolBadge::SymbolBadge(std::string symbol, DynamicColor tint, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), tint_(tint) {
  setFixedSize(side, side);
}

void SymbolBadge::paintEvent(QPaintEvent*) {
  const Appearance appearance = AppearanceSource::shared().appearance();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(0, 0, side, side), 4, 4);
  painter.fillPath(shape, toQColor(tint_, appearance));
  // The space left over from the badge's side is halved on both axes: a symbol side of 12 would
  // start at (18 - 12) / 2 = 3.
  const double symbol = symbolSide(Typography::pointSize10);
  paintSymbol(painter, QRectF((side - symbol) / 2, (side - symbol) / 2, symbol, symbol), symbol_,
              toQColor(SystemColors::standard().white, appearance), FontWeight::bold);
}

}  // namespace quorvex

namespace quorvex {

void followInk(QWidget* widget, DynamicColor ink) {
  AppearanceSource::shared().follow(widget, [widget, ink](Appearance appearance) {
    // Starting from the widget's current palette keeps its other roles; only the two text roles
    // are replaced.
    QPalette palette = widget->palette();
    const QColor color = toQColor(ink, appearance);
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
  });
}

}  // namespace quorvex
