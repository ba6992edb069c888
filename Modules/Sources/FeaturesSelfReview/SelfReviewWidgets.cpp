/*
 * Draws the small widgets by hand with QPainter. InkText and Chip measure their text with the
 * widget's own font for the size hints and paint with that same font, so the room they ask for
 * matches what they draw. TypeBadge and SymbolButton centre a symbol in a square instead. The
 * painting code keeps palette tokens and turns them into concrete colours only while drawing,
 * whereas followInk has to push colours into a QLabel's palette, because the label paints itself.
 */
#include "FeaturesSelfReview/SelfReviewWidgets.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemComponents/Symbols.h"
#include "DesignSystemTokens/Palette.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quorvex::selfreview {

namespace {

// Reads the shared appearance at the moment of the call, so the result belongs to the current
// paint only; a stored copy would go stale when the appearance changes.
QColor resolved(const DynamicColor& colour) { return toQColor(colour, AppearanceSource::shared().appearance()); }

constexpr double chipPaddingX = 6;
constexpr double chipPaddingY = 1;

}  // namespace

InkText::InkText(QString text, const FontDescriptor& descriptor, DynamicColor ink, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), ink_(ink) {
  setFont(quorvex::font(descriptor));
  // The width may shrink towards minimumSizeHint(), where the text is elided; the height stays at
  // the hint, which includes the top inset.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void InkText::setText(QString text) {
  if (text == text_) return;
  text_ = std::move(text);
  // The hint depends on the text, so the layout has to measure again; update() alone would repaint
  // at the old width.
  updateGeometry();
  update();
}

double InkText::baseline() const { return topInset_ + QFontMetricsF(font()).ascent(); }

void InkText::setTopInset(double inset) {
  topInset_ = inset;
  updateGeometry();
  update();
}

QSize InkText::sizeHint() const {
  const QFontMetricsF metrics(font());
  // Rounding up keeps the natural width from eliding: a text 57.2 wide asks for 58, not 57.
  return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text_))),
          static_cast<int>(std::ceil(topInset_ + metrics.height()))};
}

QSize InkText::minimumSizeHint() const {
  const QFontMetricsF metrics(font());
  // The floor is three times the width of "M…", but never more than the text itself. If "M…"
  // measures 20, a text of 200 can shrink to 60, while one of 45 keeps 45.
  const double few = metrics.horizontalAdvance(QStringLiteral("M…")) * 3;
  return {static_cast<int>(std::ceil(std::min(few, metrics.horizontalAdvance(text_)))), sizeHint().height()};
}

void InkText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(font());
  painter.setPen(resolved(ink_));
  const QFontMetricsF metrics(font());
  // Only the painted string is shortened; text_ stays whole, so text() and the size hints are
  // unaffected.
  const QString shown = metrics.elidedText(text_, Qt::ElideRight, width());
  painter.drawText(QPointF(0, baseline()), shown);
}

Chip::Chip(QString text, QWidget* parent) : QWidget(parent), text_(std::move(text)) {
  setFont(quorvex::font(Typography::size11()));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize Chip::sizeHint() const {
  const QFontMetricsF metrics(font());
  return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text_) + 2 * chipPaddingX)),
          static_cast<int>(std::ceil(metrics.height() + 2 * chipPaddingY))};
}

void Chip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), Radius::xSmall, Radius::xSmall);
  painter.fillPath(shape, resolved(Palette::standard().surfaceMuted));
  painter.setFont(font());
  painter.setPen(resolved(Palette::standard().textSecondary));
  painter.drawText(QRectF(rect()), Qt::AlignCenter, text_);
}

TypeBadge::TypeBadge(std::string symbol, QWidget* parent) : QWidget(parent), symbol_(std::move(symbol)) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TypeBadge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  QColor fill = resolved(Palette::standard().accentSoft);
  // Scales the token's own alpha instead of replacing it: an opaque colour ends at 0.45, one at
  // 0.8 ends at 0.36.
  fill.setAlphaF(fill.alphaF() * 0.45F);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawEllipse(QRectF(rect()));
  const double side = symbolSide(Typography::pointSize12);
  // Half the side is taken off the centre to get the top left corner: in the 28-pixel badge a side
  // of 16 would start at 6.
  paintSymbol(painter, QRectF(QRectF(rect()).center() - QPointF(side / 2, side / 2), QSizeF(side, side)), symbol_,
              resolved(Palette::standard().accentInk), FontWeight::semibold);
}

SymbolButton::SymbolButton(std::string symbol, const QString& help, QWidget* parent)
    : QAbstractButton(parent), symbol_(std::move(symbol)) {
  setToolTip(help);
  setAccessibleName(help);
  // The button takes focus from the Tab key but not from a click, so clicking it leaves the focus
  // where it was.
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setCursor(Qt::ArrowCursor);
}

void SymbolButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  if (isDown()) painter.setOpacity(0.6);
  const double side = symbolSide(Typography::pointSize12);
  paintSymbol(painter, QRectF(QRectF(rect()).center() - QPointF(side / 2, side / 2), QSizeF(side, side)), symbol_,
              resolved(Palette::standard().textTertiary), FontWeight::regular);
}

void followInk(QLabel* label, DynamicColor ink) {
  AppearanceSource::shared().follow(label, [label, ink](Appearance appearance) {
    // Starts from the label's present palette so that the roles not set here keep their colours.
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, toQColor(ink, appearance));
    colours.setColor(QPalette::Text, toQColor(ink, appearance));
    label->setPalette(colours);
  });
}

}  // namespace quorvex::selfreview
