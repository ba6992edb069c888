/*
 * Paints the small widgets of the review panels by hand and decides whether a key press belongs to
 * another widget. Colours taken from the design palette are resolved through currentInk inside
 * each paintEvent, so an appearance change needs no more than the update() that the widgets
 * request through AppearanceSource. The menu button takes its ink from the Qt palette instead.
 * Sizes derive from symbolSide and font metrics, and painting uses the same figures as the size
 * hints.
 */
#include "FeaturesAIReview/AIReviewViewParts.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/Symbols.h"
#include "DesignSystemTokens/Palette.h"

#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <QTimer>

#include <cmath>

namespace quorvex {

QColor currentInk(const DynamicColor& color) { return toQColor(color, AppearanceSource::shared().appearance()); }

namespace {

constexpr double menuPadding = 4;
constexpr double chevronPointSize = 9;
constexpr double chevronSpacing = 4;

}  // namespace

MenuTextButton::MenuTextButton(QWidget* parent) : QToolButton(parent) {
  setAutoRaise(true);
  setPopupMode(QToolButton::InstantPopup);
  setToolButtonStyle(Qt::ToolButtonTextOnly);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Adds up the same offsets that chevronRect uses, so the two must change together. Rounding up
// keeps a fractional text width from cutting into the right padding.
QSize MenuTextButton::sizeHint() const {
  const QFontMetricsF metrics(font());
  const double width =
      menuPadding + metrics.horizontalAdvance(text()) + chevronSpacing + symbolSide(chevronPointSize) + menuPadding;
  return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(metrics.height() + 2 * menuPadding))};
}

// For a text 50 wide the chevron starts at 4 + 50 + 4 = 58, whatever the button's width.
QRectF MenuTextButton::chevronRect() const {
  const double side = symbolSide(chevronPointSize);
  const double textRight = menuPadding + QFontMetricsF(font()).horizontalAdvance(text());
  return {textRight + chevronSpacing, (height() - side) / 2.0, side, side};
}

void MenuTextButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Only the active and disabled groups are used, so the text keeps its colour when the window
  // loses focus.
  const QColor ink = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
  // The visible menu counts as pressed too, which keeps the background for as long as the menu is
  // open.
  if (isDown() || (menu() != nullptr && menu()->isVisible())) {
    QColor pressed = ink;
    pressed.setAlphaF(0.12F);
    painter.setPen(Qt::NoPen);
    painter.setBrush(pressed);
    painter.drawRoundedRect(QRectF(rect()), 5, 5);
  }
  painter.setFont(font());
  painter.setPen(ink);
  painter.drawText(QRectF(menuPadding, 0, width() - 2 * menuPadding, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
  paintSymbol(painter, chevronRect(), "chevron.down", ink, FontWeight::semibold);
}

PanelRule::PanelRule(QWidget* parent) : QWidget(parent) {
  setFixedHeight(1);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  AppearanceSource::shared().follow(this, [this](Appearance) { update(); });
}

void PanelRule::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), currentInk(Palette::standard().border));
}

TurningSymbol::TurningSymbol(std::string name, double pointSize, DynamicColor ink, FontWeight weight, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), pointSize_(pointSize), ink_(std::move(ink)), weight_(weight) {
  // Lets clicks fall through to the widget underneath, such as a header row that holds the symbol.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  AppearanceSource::shared().follow(this, [this](Appearance) { update(); });
}

void TurningSymbol::setRotation(double degrees) {
  rotation_ = degrees;
  update();
}

QSize TurningSymbol::sizeHint() const {
  const int side = static_cast<int>(std::ceil(symbolSide(pointSize_)));
  return {side, side};
}

void TurningSymbol::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box(0, 0, symbolSide(pointSize_), symbolSide(pointSize_));
  // Painter transforms apply to the drawing in reverse order: the box centre moves to the origin,
  // turns there, then moves to the widget's centre. QRect::center() is a whole pixel, hence the
  // added half: a side of 13 gives 6 + 0.5 = 6.5.
  painter.translate(rect().center() + QPointF(0.5, 0.5));
  painter.rotate(rotation_);
  painter.translate(-box.center());
  paintSymbol(painter, box, name_, currentInk(ink_), weight_);
}

LargeSpinner::LargeSpinner(QWidget* parent) : QWidget(parent), clock_(new QTimer(this)) {
  setFixedSize(32, 32);
  clock_->setInterval(33);
  connect(clock_, &QTimer::timeout, this, [this] {
    // Each 33 ms tick adds 11.88 degrees, about 30 ticks a turn; fmod keeps the angle below 360.
    angle_ = std::fmod(angle_ + 360.0 * 33 / 1000, 360.0);
    update();
  });
  AppearanceSource::shared().follow(this, [this](Appearance) { update(); });
}

// The timer runs only while the widget is shown, so a hidden spinner causes no wakeups; angle_ is
// kept and the turn resumes from there.
void LargeSpinner::showEvent(QShowEvent*) { clock_->start(); }
void LargeSpinner::hideEvent(QHideEvent*) { clock_->stop(); }

void LargeSpinner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(currentInk(Palette::standard().textSecondary), 3);
  pen.setCapStyle(Qt::RoundCap);
  painter.setPen(pen);
  // The inset leaves room for the 3-pixel pen, which reaches 1.5 pixels beyond the arc. drawArc
  // counts sixteenths of a degree counter-clockwise, so the negated start angle turns the ring
  // clockwise, and the span is 0.7 * 360 * 16 = 4032.
  const QRectF ring = QRectF(rect()).adjusted(3, 3, -3, -3);
  // An open ring: 70 % of the circle, turning clockwise.
  painter.drawArc(ring, static_cast<int>(-angle_ * 16), static_cast<int>(0.7 * 360 * 16));
}

}  // namespace quorvex

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace quorvex {

bool keyBelongsElsewhere() {
  if (QApplication::activePopupWidget() || QApplication::activeModalWidget()) return true;
  QWidget* focus = QApplication::focusWidget();
  // qobject_cast also accepts subclasses and yields null for a null focus widget, so the answer is
  // false when nothing has the focus.
  return qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus) ||
         qobject_cast<QAbstractSpinBox*>(focus) || qobject_cast<QComboBox*>(focus);
}

}  // namespace quorvex
