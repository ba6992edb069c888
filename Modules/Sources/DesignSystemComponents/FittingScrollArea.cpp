/*
 * Reports the content's height as the area's own, so that a layout can show it whole, and a small
 * minimum so that it can also be squeezed. `heightForWidth` does the measuring; both size hints
 * build on it, and `eventFilter` has them asked again when the content changes.
 */
#include "DesignSystemComponents/FittingScrollArea.h"

#include <QEvent>
#include <QLayout>

#include <algorithm>

namespace quorvex {

FittingScrollArea::FittingScrollArea(QWidget* parent) : QScrollArea(parent) {
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

int FittingScrollArea::heightForWidth(int width) const {
  const QWidget* content = widget();
  if (content == nullptr) return 0;
  // The frame is taken off the width before the content is measured and added back to the height.
  const int inner = width - 2 * frameWidth();
  const int height = content->hasHeightForWidth() ? content->heightForWidth(inner) : content->sizeHint().height();
  return std::max(height, content->minimumSizeHint().height()) + 2 * frameWidth();
}

QSize FittingScrollArea::sizeHint() const {
  const QWidget* content = widget();
  if (content == nullptr) return QScrollArea::sizeHint();
  return {content->sizeHint().width() + 2 * frameWidth(), heightForWidth(width() > 0 ? width() : content->sizeHint().width())};
}

QSize FittingScrollArea::minimumSizeHint() const {
  // Squeezed, it scrolls: a line of its content is the least it shows.
  const QWidget* content = widget();
  const int least = fontMetrics().height() + 2 * frameWidth();
  if (content == nullptr) return {0, least};
  // Content shorter than one text line lowers the minimum to its own height.
  return {content->minimumSizeHint().width() + 2 * frameWidth(), std::min(least, heightForWidth(width()))};
}

bool FittingScrollArea::eventFilter(QObject* watched, QEvent* event) {
  // The content asked for another height (it changed): the layout asks this area again.
  if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
  // The base class still needs the event to resize the content and update its scroll bars.
  return QScrollArea::eventFilter(watched, event);
}

}  // namespace quorvex
