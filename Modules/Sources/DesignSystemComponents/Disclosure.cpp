/*
 * Provides a clickable header that leaves its look to its layout, and an animation that resizes a
 * band while reporting its progress. The caller keeps the header and the motion together; neither
 * refers to the other here.
 */
#include "DesignSystemComponents/Disclosure.h"

#include <QEasingCurve>
#include <QLayout>

#include <utility>

namespace quorvex {

DisclosureHeader::DisclosureHeader(QWidget* parent) : QAbstractButton(parent) {
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize DisclosureHeader::sizeHint() const { return layout() ? layout()->sizeHint() : QSize(); }

// Needed although empty: `QAbstractButton` leaves `paintEvent` pure virtual.
void DisclosureHeader::paintEvent(QPaintEvent*) {}

QVariantAnimation* runDisclosure(QObject* owner, bool opening, QPointer<QWidget> band, int fullHeight,
                                 std::function<void(double)> turn) {
  auto* motion = new QVariantAnimation(owner);
  motion->setDuration(150);
  motion->setEasingCurve(QEasingCurve::InOutQuad);
  motion->setStartValue(opening ? 0.0 : 1.0);
  motion->setEndValue(opening ? 1.0 : 0.0);
  // The band is held by `QPointer`, so if it is destroyed mid-motion `turn` still runs and the
  // resizing is skipped.
  QObject::connect(motion, &QVariantAnimation::valueChanged, owner,
                   [band, fullHeight, turn = std::move(turn)](const QVariant& value) {
                     const double progress = value.toDouble();
                     turn(progress);
                     if (band) band->setMaximumHeight(static_cast<int>(progress * fullHeight));
                   });
  QObject::connect(motion, &QVariantAnimation::finished, owner, [band, opening, fullHeight] {
    if (!band) return;
    if (opening) {
      band->setMaximumHeight(fullHeight);
    } else {
      band->hide();
      band->deleteLater();
    }
  });
  // The animation deletes itself when it stops, so the returned pointer must not be used after
  // that.
  motion->start(QAbstractAnimation::DeleteWhenStopped);
  return motion;
}

}  // namespace quorvex
