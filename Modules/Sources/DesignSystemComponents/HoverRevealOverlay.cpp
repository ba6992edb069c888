/*
 * Stacks two child widgets without a layout: the content fills the rectangle and the overlay is
 * pinned to the top-right corner. Size queries go to the content, and resizeEvent passes the
 * resulting size on to both children. Enter and leave events meet in setHovering, which drives one
 * reused animation on the overlay's opacity effect.
 */
#include "DesignSystemComponents/HoverRevealOverlay.h"

#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>

namespace quorvex {

HoverRevealOverlay::HoverRevealOverlay(QWidget* content, QWidget* overlay, QWidget* parent)
    : QWidget(parent), content_(content), overlay_(overlay) {
  content_->setParent(this);
  overlay_->setParent(this);
  overlay_->raise();
  opacity_ = new QGraphicsOpacityEffect(overlay_);
  opacity_->setOpacity(0);
  overlay_->setGraphicsEffect(opacity_);
  overlay_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
  fade_ = new QPropertyAnimation(opacity_, "opacity", this);
  fade_->setDuration(120);
  fade_->setEasingCurve(QEasingCurve::OutCubic);
  setAttribute(Qt::WA_Hover, true);
  resize(sizeHint());
  placeOverlay();
}

double HoverRevealOverlay::overlayOpacity() const { return opacity_->opacity(); }

QSize HoverRevealOverlay::sizeHint() const { return content_->sizeHint(); }

QSize HoverRevealOverlay::minimumSizeHint() const { return content_->minimumSizeHint(); }

bool HoverRevealOverlay::hasHeightForWidth() const { return content_->hasHeightForWidth(); }

int HoverRevealOverlay::heightForWidth(int width) const {
  // -1 is Qt's answer for a widget whose height does not depend on its width.
  return content_->hasHeightForWidth() ? content_->heightForWidth(width) : -1;
}

bool HoverRevealOverlay::event(QEvent* event) {
  if (event->type() == QEvent::LayoutRequest) updateGeometry();
  return QWidget::event(event);
}

void HoverRevealOverlay::enterEvent(QEnterEvent*) { setHovering(true); }

void HoverRevealOverlay::leaveEvent(QEvent*) { setHovering(false); }

void HoverRevealOverlay::resizeEvent(QResizeEvent*) {
  content_->setGeometry(rect());
  placeOverlay();
}

void HoverRevealOverlay::setHovering(bool hovering) {
  // A repeated state must not restart a fade that is already running.
  if (hovering == hovering_) {
    return;
  }
  hovering_ = hovering;
  overlay_->setAttribute(Qt::WA_TransparentForMouseEvents, !hovering);
  fade_->stop();
  // Starts from the opacity reached so far, so leaving at 0.4 fades from 0.4 to 0 without a jump.
  fade_->setStartValue(opacity_->opacity());
  fade_->setEndValue(hovering ? 1.0 : 0.0);
  fade_->start();
}

void HoverRevealOverlay::placeOverlay() {
  // The minimum is applied last, so it wins over a smaller hint. An 80-pixel overlay in a
  // 300-pixel widget starts at x = 220.
  const QSize size = overlay_->sizeHint().boundedTo(overlay_->maximumSize()).expandedTo(overlay_->minimumSize());
  overlay_->setGeometry(width() - size.width(), 0, size.width(), size.height());
}

}  // namespace quorvex
