/*
 * Paints the window's small icon buttons and its backdrop. Both resolve their palette colours
 * through ink inside paintEvent and store none, so a repaint uses the appearance of that moment.
 * The button's event handlers only record hovering and ask for a repaint; paintEvent then picks
 * the look from hovered_ and isEnabled().
 */
#include "App/Windows/WindowChrome.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/Symbols.h"
#include "DesignSystemTokens/Metrics.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>

namespace quorvex {

QColor ink(const DynamicColor& color) { return toQColor(color, AppearanceSource::shared().appearance()); }

ChromeToolbarButton::ChromeToolbarButton(const QString& label, std::string symbolName, QWidget* parent)
    : QAbstractButton(parent), symbol_(std::move(symbolName)) {
  setFixedSize(28, 28);
  // Clicking the button leaves the keyboard focus where it was.
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::ArrowCursor);
  setAccessibleName(label);
  setToolTip(label);
  setAttribute(Qt::WA_Hover);
}

void ChromeToolbarButton::paintEvent(QPaintEvent*) {
  const Palette& palette = Palette::standard();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Disabling the button does not reset hovered_, so enabling it under the pointer brings the
  // background back without a new enter event.
  if (hovered_ && isEnabled()) {
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(background, ink(palette.surfaceMuted));
  }
  const double side = symbolSide(Typography::size13().pointSize);
  // Centred in the button: a side of 16 in the 28-wide button would start at 6.
  const QRectF symbol((width() - side) / 2.0, (height() - side) / 2.0, side, side);
  paintSymbol(painter, symbol, symbol_, ink(isEnabled() ? palette.textSecondary : palette.textQuaternary));
}

void ChromeToolbarButton::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void ChromeToolbarButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void ChromeToolbarButton::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) update();
  QAbstractButton::changeEvent(event);
}

WindowBackdrop::WindowBackdrop(QWidget* parent) : QWidget(parent) {}

void WindowBackdrop::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ink(Palette::standard().surface));
}

}  // namespace quorvex
