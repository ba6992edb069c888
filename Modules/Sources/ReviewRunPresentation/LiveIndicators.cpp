/*
 * Paints the spinner and the pulse outline from the time read at each paint, with no animation
 * state kept between frames. Both widgets make a FrameClock in their constructor; it watches the
 * widget's events, and its timer calls update() from Show until Hide. A late or dropped tick
 * therefore makes the picture jump but never lag behind the clock.
 */
#include "ReviewRunPresentation/LiveIndicators.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemTokens/Palette.h"
#include "ReviewRunPresentation/LiveIndicatorRules.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace quorvex {

FrameClock::FrameClock(QWidget* owner) : QObject(owner), timer_(new QTimer(this)) {
  timer_->setInterval(16);
  timer_->setTimerType(Qt::PreciseTimer);
  connect(timer_, &QTimer::timeout, owner, qOverload<>(&QWidget::update));
  // The timer starts only on a Show event, so the clock has to exist before its owner is shown.
  owner->installEventFilter(this);
}

bool FrameClock::isRunning() const { return timer_->isActive(); }

bool FrameClock::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show) timer_->start();
  if (event->type() == QEvent::Hide) timer_->stop();
  return QObject::eventFilter(watched, event);
}

LiveSpinner::LiveSpinner(QWidget* parent) : QWidget(parent) {
  setFixedSize(13, 13);
  // No pointer is kept: the clock is a child of the widget and is deleted with it.
  new FrameClock(this);
}

void LiveSpinner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(toQColor(Palette::standard().runningIndicator, AppearanceSource::shared().appearance()), 2);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::MiterJoin);
  pen.setMiterLimit(10);
  painter.setPen(pen);
  // Puts the origin at the centre, so the rotation turns the ring in place. Radius 5.5 plus half
  // the pen, 1, just fills the 6.5 available.
  painter.translate(6.5, 6.5);
  painter.rotate(spinnerAngle(frameTime()));
  // Qt angles run counter-clockwise from three o'clock; the ring spans 70 % of the turn from there,
  // drawn clockwise like the rotation.
  painter.drawArc(QRectF(-5.5, -5.5, 11, 11), 0, static_cast<int>(-0.7 * 360 * 16));
}

LivePulse::LivePulse(Shape shape, double cornerRadius, QWidget* parent)
    : QWidget(parent), shape_(shape), cornerRadius_(cornerRadius) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  new FrameClock(this);
}

void LivePulse::paintEvent(QPaintEvent*) {
  // Read once, so that width and opacity belong to the same moment.
  const double t = frameTime();
  const double width = pulseLineWidth(t);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(pulseOpacity(t));
  QPen pen(toQColor(Palette::standard().runningIndicator, AppearanceSource::shared().appearance()), width);
  pen.setCapStyle(Qt::FlatCap);
  pen.setJoinStyle(Qt::MiterJoin);
  pen.setMiterLimit(10);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  // Stroked on the inside: the outline is inset by half the line width.
  const QRectF inner = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
  if (shape_ == Shape::circle) {
    painter.drawEllipse(inner);
  } else {
    // Keeps the stroke's outer edge at cornerRadius_: 6 with a width of 1.8 gives 5.1, and half
    // the stroke adds 0.9 back. The max stops a small radius from going negative.
    const double radius = std::max(0.0, cornerRadius_ - width / 2);
    painter.drawRoundedRect(inner, radius, radius);
  }
}

}  // namespace quorvex
