/*
 * Connects the diff's layout widget to its host: it forwards row events, wraps comment threads so
 * that they can be measured, and repeats a scroll request until the layout accepts it. An update
 * pushes selection, mode and items into the layout before the scroll request, so the request is
 * tried against the new rows. A refused request waits in the coordinator, and the layout's two
 * change callbacks try it again. The host's callbacks are looked up when an event arrives, so they
 * may be set after construction.
 */
#include "FeaturesDiff/VirtualizedDiffView.h"

#include "PlatformDiffText/MinimapView.h"
#include "PlatformDiffText/RowLayoutView.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace quorvex {

// Example: once A is carried out, A handed in again returns early, while B is stored and tried. B
// handed in again while it waits keeps the stored copy and is merely retried. Passing none clears
// the waiting request but not lastAppliedId_, so A is still ignored afterwards.
void DiffScrollRequestCoordinator::take(const std::optional<DiffScrollRequest>& request, const Apply& apply) {
  if (!request) {
    pending_.reset();
    return;
  }
  if (lastAppliedId_ && request->id == *lastAppliedId_) return;
  if (!pending_ || pending_->id != request->id) pending_ = request;
  applyPending(apply);
}

void DiffScrollRequestCoordinator::applyPending(const Apply& apply) {
  if (!pending_ || (lastAppliedId_ && pending_->id == *lastAppliedId_) || !apply) return;
  // A copy, because pending_ is reset before the id is reported. Both fields are updated ahead of
  // onApplied, so a handler that calls back in finds this request already done.
  const DiffScrollRequest request = *pending_;
  if (!apply(request)) return;
  pending_.reset();
  lastAppliedId_ = request.id;
  if (onApplied) onApplied(request.id);
}

CommentThreadHostingView::CommentThreadHostingView(QWidget* content, QWidget* parent)
    : QWidget(parent), content_(content) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Adding the content to the layout makes it a child of this widget, which is how ownership
  // passes.
  layout->addWidget(content_);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

int CommentThreadHostingView::heightForWidth(int width) const {
  return static_cast<int>(measureHeight(static_cast<double>(width)));
}

// Negative and NaN widths count as 0 and return before the content is asked. Content that can
// measure itself gets the exact width, other content the width rounded down: 300.7 is passed as
// 300.7 or as 300. A measured 41.2 comes back as 42, so the last line is not cut off.
double CommentThreadHostingView::measureHeight(double width) const {
  const double w = std::isnan(width) || width < 0 ? 0 : width;
  if (w == 0) return 0;
  const int pixels = static_cast<int>(std::floor(w));
  int height = 0;
  if (const auto* measuring = dynamic_cast<const CommentRowMeasuringView*>(content_)) {
    return std::ceil(std::max(0.0, measuring->measureHeight(w)));
  }
  if (content_->hasHeightForWidth()) {
    height = content_->heightForWidth(pixels);
  } else {
    height = content_->sizeHint().height();
  }
  // Qt reports -1 for a missing hint, so the 0 keeps the result from going negative: a bare
  // QWidget without a layout has hints of -1 and a minimum height of 0, which gives 0.
  height = std::max({height, content_->minimumSizeHint().height(), content_->minimumHeight(), 0});
  return std::ceil(static_cast<double>(height));
}

// The base class handles the event first, so this widget's own layout is up to date before the
// parent measures. A parent with a layout hears of size changes through Qt; one that places its
// children itself has to be sent the request.
bool CommentThreadHostingView::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  if (event->type() == QEvent::LayoutRequest && parentWidget() != nullptr && parentWidget()->layout() == nullptr) {
    QCoreApplication::postEvent(parentWidget(), new QEvent(QEvent::LayoutRequest));
  }
  return handled;
}

VirtualizedDiffView::VirtualizedDiffView(DiffRenderMode mode, Appearance appearance, QWidget* parent)
    : QWidget(parent), layout_(new RowLayoutView(DiffRenderedItems::empty(), mode, appearance, this)) {
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(0);
  box->addWidget(layout_);

  layout_->commentThreadHost = [this](const DiffCommentAttachmentPayload& payload) -> QWidget* {
    QWidget* thread = commentThreadHost ? commentThreadHost(payload) : nullptr;
    // The wrapper dereferences its content when measuring, so a blank widget stands in when the
    // host has no callback or returns null.
    return new CommentThreadHostingView(thread != nullptr ? thread : new QWidget);
  };
  layout_->onAddComment = [this](std::int64_t index, DiffSide side, QRect anchor) {
    if (onAddComment) onAddComment(index, side, layout_->viewport(), anchor);
  };
  layout_->onRowClick = [this](std::int64_t index, DiffSide side, bool shift) {
    if (onRowClick) onRowClick(index, side, shift);
  };
  // The layout view keeps its minimap's height and marks; here the pending request is retried.
  QPointer<VirtualizedDiffView> self(this);
  layout_->onLayoutChanged = [self] {
    if (self) self->applyPendingScrollRequest();
  };
  layout_->onScrollReadinessChanged = [self] {
    if (self) self->applyPendingScrollRequest();
  };
  coordinator_.onApplied = [this](const Uuid& id) {
    if (onScrollRequestApplied) onScrollRequestApplied(id);
  };
  layout_->minimap()->setColors(MinimapView::Colors::standard(appearance));
}

// The layout view is a child, deleted by the QWidget base after coordinator_ is already destroyed.
// Clearing these callbacks keeps a late layout pass from reaching the coordinator.
VirtualizedDiffView::~VirtualizedDiffView() {
  layout_->onLayoutChanged = nullptr;
  layout_->onScrollReadinessChanged = nullptr;
}

const DiffRenderedItems& VirtualizedDiffView::items() const noexcept { return layout_->items(); }

void VirtualizedDiffView::update(std::optional<DiffRenderedItems> items, DiffRenderMode mode,
                                 std::set<std::int64_t> selectedRows,
                                 const std::optional<DiffScrollRequest>& scrollRequest) {
  layout_->setSelectedRowIndices(std::move(selectedRows));
  layout_->setMode(mode);
  if (items) layout_->setItems(std::move(*items));
  layout_->minimap()->setColors(MinimapView::Colors::standard(layout_->appearance()));
  coordinator_.take(scrollRequest, [this](const DiffScrollRequest& request) { return layout_->applyScrollRequest(request); });
}

void VirtualizedDiffView::setAppearance(Appearance appearance) { layout_->setAppearance(appearance); }

void VirtualizedDiffView::applyPendingScrollRequest() {
  coordinator_.applyPending([this](const DiffScrollRequest& request) { return layout_->applyScrollRequest(request); });
}

}  // namespace quorvex
