/*
 * Draws a button in one of two looks, with an optional symbol, and dims it as a whole while it is
 * pressed. The constructor's connections request a repaint on press and release; `paintEvent` then
 * draws everything opaque into an image and applies `currentOpacity` once when copying it to the
 * widget. `sizeHint` and `paintEvent` both measure title, spacing and symbol in the same way, so a
 * change to one needs the same change in the other.
 */
#include "DesignSystemComponents/FillButtons.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemComponents/Surfaces.h"
#include "DesignSystemComponents/Symbols.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <utility>

namespace quorvex {

FillButton::FillButton(Look look, const QString& text, const Palette& palette, QWidget* parent)
    : QAbstractButton(parent), look_(look), palette_(palette) {
  setText(text);
  setFont(quorvex::font(Typography::size13()));
  setContentsMargins(0, 0, 0, 0);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(this, &QAbstractButton::pressed, this, qOverload<>(&QWidget::update));
  connect(this, &QAbstractButton::released, this, qOverload<>(&QWidget::update));
}

double FillButton::currentOpacity() const noexcept {
  if (!isDown()) {
    return 1.0;
  }
  switch (look_) {
    case Look::bordered:
      return 0.65;
    case Look::primary:
      return 0.85;
  }
  return 1.0;
}

// A symbol alters both the wanted size and the picture, so the layout is asked again as well as
// the repaint.
void FillButton::setSymbol(std::optional<Symbol> symbol) {
  symbol_ = std::move(symbol);
  updateGeometry();
  update();
}

QSize FillButton::sizeHint() const {
  const QFontMetricsF metrics(font());
  const QMargins m = contentsMargins();
  double width = metrics.horizontalAdvance(text());
  double height = metrics.height();
  if (symbol_) {
    width += symbol_->spacing + symbolSide(symbol_->pointSize);
    height = std::max(height, symbolSide(symbol_->pointSize));
  }
  // Title 70, spacing 8, symbol side 16 and side margins of 12 give a width of 118.
  return {static_cast<int>(std::ceil(width)) + m.left() + m.right(),
          static_cast<int>(std::ceil(height)) + m.top() + m.bottom()};
}

void FillButton::paintEvent(QPaintEvent*) {
  const Appearance appearance = AppearanceSource::shared().appearance();
  const double ratio = devicePixelRatioF();
  // The whole button is drawn into a layer and dimmed once, so outline and fill fade together.
  QImage layer(size() * ratio, QImage::Format_ARGB32_Premultiplied);
  // With the ratio set, painting into the layer uses the widget's logical coordinates and the
  // image is drawn back at the widget's size.
  layer.setDevicePixelRatio(ratio);
  // A new `QImage` has uninitialised pixels, so it must be cleared before painting.
  layer.fill(Qt::transparent);
  {
    // This painter lives in its own block so that it has finished with the layer before the layer
    // is drawn.
    QPainter p(&layer);
    p.setRenderHint(QPainter::Antialiasing);
    QColor ink;
    switch (look_) {
      case Look::bordered:
        paintCardSurface(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5),
                         CardSurfaceStyle{8, palette_.cardBackground, std::nullopt, 1}, palette_, appearance);
        ink = toQColor(palette_.textPrimary, appearance);
        break;
      case Look::primary: {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        p.fillPath(path, toQColor(palette_.tint, appearance));
        ink = toQColor(palette_.selectionInk, appearance);
        break;
      }
    }
    p.setFont(font());
    p.setPen(ink);
    if (!symbol_) {
      p.drawText(contentsRect(), Qt::AlignCenter | Qt::TextDontClip, text());
    } else {
      const QRectF content(contentsRect());
      const double side = symbolSide(symbol_->pointSize);
      const double title = QFontMetricsF(font()).horizontalAdvance(text());
      // Left edge of title and symbol taken together. With centre 60, title 70, spacing 8 and side
      // 16 it is 13: a leading symbol sits at 13 and its title at 37, a trailing symbol at 91
      // after a title at 13.
      const double left = content.center().x() - (title + symbol_->spacing + side) / 2;
      const bool trailing = symbol_->place == Symbol::Place::trailing;
      const double titleX = trailing ? left : left + side + symbol_->spacing;
      const double symbolX = trailing ? left + title + symbol_->spacing : left;
      p.drawText(QRectF(titleX, content.top(), title, content.height()),
                 Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, text());
      paintSymbol(p, QRectF(symbolX, content.center().y() - side / 2, side, side), symbol_->name, ink,
                  symbol_->weight);
    }
  }
  QPainter painter(this);
  painter.setOpacity(currentOpacity());
  painter.drawImage(QPointF(0, 0), layer);
}

}  // namespace quorvex
