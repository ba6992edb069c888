/*
 * Small painted widgets and a label for the run views. Apart from RunLabel, which keeps its colour
 * in the widget palette and rewrites it on an appearance change, they look up the current
 * appearance in paintEvent and store no resolved colour. Sizes come from font metrics or the
 * symbol size, so whatever changes a text must also announce the new size.
 */
#include "ReviewRunPresentation/RunWidgetKit.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemComponents/PlainText.h"
#include "DesignSystemComponents/Symbols.h"
#include "DesignSystemTokens/Palette.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace quorvex {

RunLabel::RunLabel(const QString& text, const FontDescriptor& fontDescriptor, DynamicColor ink, QWidget* parent)
    : QLabel(text, parent), ink_(ink) {
  // The qualified name is needed: inside a widget's member, plain font would find QWidget::font().
  setFont(quorvex::font(fontDescriptor));
  // QLabel's default format detects rich text, so text that looks like markup would be rendered
  // instead of shown literally.
  setTextFormat(Qt::PlainText);
  AppearanceSource::shared().follow(this, [this](Appearance appearance) { applyInk(appearance); });
}

void RunLabel::setInk(DynamicColor ink) {
  if (ink == ink_) return;
  // Must be stored first, as applyInk reads ink_. Later appearance changes then also use the new
  // colour.
  ink_ = ink;
  applyInk(AppearanceSource::shared().appearance());
}

void RunLabel::applyInk(Appearance appearance) {
  // Starts from the current palette so that the other roles keep their colours.
  QPalette colours = palette();
  colours.setColor(QPalette::WindowText, toQColor(ink_, appearance));
  colours.setColor(QPalette::Text, toQColor(ink_, appearance));
  setPalette(colours);
}

RunSymbol::RunSymbol(std::string name, double pointSize, DynamicColor ink, FontWeight weight, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), pointSize_(pointSize), ink_(ink), weight_(weight) {
  // The size depends only on pointSize_, which setSymbol leaves alone, so fixing it once here is
  // enough.
  setFixedSize(sizeHint());
}

void RunSymbol::setSymbol(std::string name, DynamicColor ink) {
  if (name == name_ && ink == ink_) return;
  name_ = std::move(name);
  ink_ = ink;
  update();
}

QSize RunSymbol::sizeHint() const {
  const int side = static_cast<int>(std::ceil(symbolSide(pointSize_)));
  return {side, side};
}

void RunSymbol::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintSymbol(painter, QRectF(rect()), name_, toQColor(ink_, AppearanceSource::shared().appearance()), weight_);
}

namespace {
// Shared by sizeHint and paintEvent, so the capsule is measured with the font it is drawn in.
QFont gatewayFont() { return font(Typography::code(10).withWeight(FontWeight::medium)); }
}  // namespace

GatewayTag::GatewayTag(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setPlainToolTip(*this, text);
}

QSize GatewayTag::sizeHint() const {
  const QFontMetricsF metrics(gatewayFont());
  // 12 is 6 of padding on each side and 2 is 1 above and below. Rounding up keeps the text from
  // being cut: a text 40.3 wide gives 53.
  return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text_) + 12)), static_cast<int>(std::ceil(metrics.height() + 2))};
}

void GatewayTag::paintEvent(QPaintEvent*) {
  const Appearance appearance = AppearanceSource::shared().appearance();
  const Palette& palette = Palette::standard();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds(rect());
  QPainterPath capsule;
  // A radius of half the height turns the ends into half circles.
  capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
  painter.fillPath(capsule, toQColor(palette.surfaceMuted, appearance));
  painter.setFont(gatewayFont());
  painter.setPen(toQColor(palette.textTertiary, appearance));
  painter.drawText(bounds, Qt::AlignCenter, text_);
}

ElidedText::ElidedText(const QString& text, const FontDescriptor& fontDescriptor, DynamicColor ink,
                       Qt::TextElideMode mode, QWidget* parent)
    : QWidget(parent), text_(text), font_(quorvex::font(fontDescriptor)), ink_(ink), mode_(mode) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedText::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  // The size hint depends on the text, so the layout has to ask for it again. The tooltip below is
  // judged at the present width; if the layout then changes that width, resizeEvent judges it
  // anew.
  updateGeometry();
  setPlainToolTip(*this, shownText() == text_ ? QString() : text_);
  update();
}

QString ElidedText::shownText() const {
  return QFontMetricsF(font_).elidedText(text_, mode_, width());
}

QSize ElidedText::sizeHint() const {
  const QFontMetricsF metrics(font_);
  // Rounded up plus one spare pixel, so the text fits whole at its hinted width: 40.3 gives 42.
  return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text_))) + 1, static_cast<int>(std::ceil(metrics.height()))};
}

QSize ElidedText::minimumSizeHint() const {
  const QFontMetricsF metrics(font_);
  // A text shorter than "M…M" asks only for its own width, so the minimum never exceeds the size
  // hint.
  return {std::min(sizeHint().width(), static_cast<int>(std::ceil(metrics.horizontalAdvance(QStringLiteral("M…M"))))),
          sizeHint().height()};
}

void ElidedText::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The width decides whether the text is cut, so the tooltip is set or cleared on each resize.
  setPlainToolTip(*this, shownText() == text_ ? QString() : text_);
}

void ElidedText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(font_);
  painter.setPen(toQColor(ink_, AppearanceSource::shared().appearance()));
  painter.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

SeparatorDot::SeparatorDot(QWidget* parent) : QWidget(parent) { setFixedSize(3, 3); }

void SeparatorDot::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(toQColor(Palette::standard().inlineSeparator, AppearanceSource::shared().appearance()));
  painter.drawEllipse(QRectF(0, 0, 3, 3));
}

}  // namespace quorvex
