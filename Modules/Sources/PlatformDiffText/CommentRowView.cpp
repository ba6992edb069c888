/*
 * Hosts one replaceable widget inside a pooled row view and tells the owner when that widget
 * outgrows the row. Configuring swaps the widget in and fits it to the current rectangle. Resizes
 * and layout requests then meet in one overflow check, which measures the widget at the current
 * width and calls the callback if the row is too short. The last reported height is kept so that
 * repeated checks stay quiet.
 */
#include "PlatformDiffText/CommentRowView.h"

#include "PlatformDiffText/DiffTextGeometry.h"

#include <QCoreApplication>
#include <QEvent>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace quorvex {

CommentRowView::CommentRowView(QWidget* parent) : QWidget(parent) {}

CommentRowView::~CommentRowView() = default;

void CommentRowView::dropHost() {
  if (host_ == nullptr) return;
  QWidget* old = host_;
  // Cleared before hiding, so code that runs while the old widget hides already finds no host.
  host_ = nullptr;
  // Later, not now: the hosted widget may be inside one of its own event handlers (a focused editor).
  old->hide();
  old->deleteLater();
}

void CommentRowView::configure(std::int64_t rowIndex, const PlatformDiffText::CommentRow& row, const Host& host) {
  rowIndex_ = rowIndex;
  commentRow_ = row;
  dropHost();
  if (host) {
    QWidget* hosted = host(row.payload);
    if (hosted != nullptr) {
      // Changing the parent hides a Qt widget, so the later `show()` is needed even if the factory
      // returned a visible one.
      hosted->setParent(this);
      hosted->setGeometry(rect());
      hosted->show();
      host_ = hosted;
    }
  }
  lastReportedOverflowHeight_ = 0;
  update();
}

double CommentRowView::measureHeight(double width) const {
  if (host_ == nullptr) return 0;
  const double w = std::max(width, 0.0);
  if (const auto* measuring = dynamic_cast<const CommentRowMeasuringView*>(host_.data())) {
    return measuring->measureHeight(w);
  }
  // Rounded down so the widget is never measured wider than the space it gets: 300.7 is measured
  // at 300.
  const int pixels = static_cast<int>(std::floor(w));
  const int fitting = host_->hasHeightForWidth() ? host_->heightForWidth(pixels) : host_->sizeHint().height();
  // Qt reports an invalid size hint as -1; the 0 in the list keeps the result from going negative.
  return std::ceil(std::max({fitting, host_->minimumSizeHint().height(), host_->minimumHeight(), 0}));
}

void CommentRowView::prepareForReuse() {
  dropHost();
  rowIndex_ = -1;
  commentRow_.reset();
  onHeightInvalidated = nullptr;
  lastReportedOverflowHeight_ = 0;
}

void CommentRowView::checkOverflow() {
  if (host_ == nullptr) return;
  const double needed = measureHeight(width());
  const double tolerance = DiffTextMetrics::heightTolerance;
  if (needed > height() + tolerance && std::abs(needed - lastReportedOverflowHeight_) > tolerance) {
    // Recorded before the callback, so a check started from inside it does not report the same
    // height again.
    lastReportedOverflowHeight_ = needed;
    if (onHeightInvalidated) onHeightInvalidated(needed);
  }
}

void CommentRowView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (host_ != nullptr) host_->setGeometry(rect());
  // Checked once the resize is over: a report lays the document out again, which resizes this view.
  QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
}

bool CommentRowView::event(QEvent* event) {
  // Qt also posts this event to the parent when a child without a layout around it calls
  // `updateGeometry()`, so both causes end in the same check.
  if (event->type() == QEvent::LayoutRequest) {
    checkOverflow();
    return true;
  }
  return QWidget::event(event);
}

}  // namespace quorvex
