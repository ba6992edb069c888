/*
 * Shows a diff in a scrolling viewport, keeping live views only for rows near it and leaving
 * geometry, selection and scroll rules to the model. Item, mode, width and scroll changes lead to
 * layoutPass, which asks the model for the visible rows and lets follow move views between the
 * active maps, the ahead maps and the pools. Line views keep document coordinates and are painted
 * by paintEvent, while comment rows are child widgets placed in viewport coordinates. Idle time
 * goes to shapeAhead, which prepares text and pictures for rows that may scroll in soon. The model
 * holds its own copy of the viewport, so syncViewport has to run before queries that depend on the
 * offset.
 */
#include "PlatformDiffText/RowLayoutView.h"

#include "PlatformDiffText/MinimapView.h"
#include "PlatformDiffText/PictureScrollBar.h"

#include <QClipboard>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <utility>

namespace quorvex {
namespace {

// Integer division gives 16 ms, so a drag past the edge scrolls a little over 60 times a second.
constexpr int kAutoscrollIntervalMs = 1000 / 60;
// One slice of shaping ahead, so that input and frames wait at most this long for it.
constexpr qint64 kShapeSliceMs = 3;

// Default comment factory. It returns an empty widget, so comment rows can be measured and hosted
// before the owner sets a factory of its own.
QWidget* emptyHost(const DiffCommentAttachmentPayload& /*payload*/) { return new QWidget; }

}  // namespace

RowLayoutView::RowLayoutView(DiffRenderedItems items, DiffRenderMode mode, Appearance appearance, QWidget* parent)
    : QAbstractScrollArea(parent),
      style_(DiffTextStyle::make(appearance)),
      measurer_(style_.fonts.body),
      model_(std::move(items), mode, lineMetrics(style_.fonts.body),
             [this](const PlatformDiffText::CommentRow& row, double width) { return measureCommentRow(row, width); },
             [this](const AlignmentRow::Side& side, double width) { return measurer_(side, width); }) {
  // Set before the first layoutPass below, because both measuring and hosting a comment row hand
  // this factory to the row's view.
  commentThreadHost = emptyHost;
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::ClickFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The scroll area takes ownership of the bar in setVerticalScrollBar. The typed pointer is kept
  // because shapeAhead calls prepareAt on it, which the plain QScrollBar interface does not offer.
  scrollBar_ = new PictureScrollBar(Qt::Vertical);
  setVerticalScrollBar(scrollBar_);
  // Always shown, so the column width does not change with the document's height.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  viewport()->setAutoFillBackground(false);
  // Tells Qt not to clear the viewport before painting. This holds only while paintEvent fills the
  // whole exposed area itself; without that fill, old pixels would stay on screen.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  // Without tracking, move events arrive only while a button is held, and neither the hover state
  // nor the cursor shape would follow the pointer.
  viewport()->setMouseTracking(true);

  // A child of the scroll area and not of the viewport, so it overlays the right edge at a fixed
  // place and has to be raised above the viewport.
  minimap_ = new MinimapView(this);
  minimap_->setColors(MinimapView::Colors::standard(appearance));
  minimap_->raise();

  autoscrollTimer_.setInterval(kAutoscrollIntervalMs);
  autoscrollTimer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&autoscrollTimer_, &QTimer::timeout, this, [this] { autoscrollTick(); });
  // A single shot with a zero interval fires once the event loop has dealt with what is waiting.
  // shapeAhead arms it again for as long as work remains.
  shapeTimer_.setSingleShot(true);
  shapeTimer_.setInterval(0);
  QObject::connect(&shapeTimer_, &QTimer::timeout, this, [this] { shapeAhead(); });

  // The model learns the viewport's width only in runLayout, so this first pass works with the
  // width the model starts with; a resize event brings the real one.
  updateScrollRange();
  layoutPass();
  layoutChanged();
}

RowLayoutView::~RowLayoutView() {
  // Comment views are children of the viewport; their callbacks must not reach a half-destroyed view.
  for (auto& [index, view] : activeComments_) view->onHeightInvalidated = nullptr;
}

// --- Inputs ---

void RowLayoutView::setItems(DiffRenderedItems items, DocumentChange change) {
  // An empty result means there is nothing to follow, and the views, the scroll range and the
  // minimap stay as they are.
  const auto reload = model_.setItems(std::move(items), change);
  if (reload) followReload(*reload);
}

void RowLayoutView::setMode(DiffRenderMode mode) {
  const auto reload = model_.setMode(mode);
  if (reload) followReload(*reload);
}

// Repaints only rows that are in exactly one of the two sets: going from {2, 3} to {3, 4} touches
// 2 and 4 but not 3. The difference has to be taken before the new set is moved in. Views in the
// ahead maps are not updated here, as they get the selected flag again when they are next
// configured.
void RowLayoutView::setSelectedRowIndices(std::set<std::int64_t> indices) {
  if (indices == selectedRows_) return;
  std::vector<std::int64_t> changed;
  std::set_symmetric_difference(indices.begin(), indices.end(), selectedRows_.begin(), selectedRows_.end(),
                                std::back_inserter(changed));
  selectedRows_ = std::move(indices);
  for (const std::int64_t index : changed) {
    for (LineViews* views : {&activeLeft_, &activeRight_}) {
      auto found = views->find(index);
      if (found != views->end() && found->second->setSelected(selectedRows_.contains(index))) {
        viewport()->update(toViewport(found->second->frame));
      }
    }
  }
}

// Only colors change and the fonts stay, so row heights hold and no layout pass is needed. A
// repaint and another round of shapeAhead with the new style are enough.
void RowLayoutView::setAppearance(Appearance appearance) {
  if (appearance == style_.appearance) return;
  style_.appearance = appearance;
  style_.colors = DiffTextColors::resolve(appearance);
  minimap_->setColors(MinimapView::Colors::standard(appearance));
  viewport()->update();
  scheduleShaping();
}

// --- Layout ---

void RowLayoutView::syncViewport() {
  model_.setViewport(Viewport{scrollOffset(), static_cast<double>(viewport()->height())});
}

// The scroll bar is the one source of the offset, so the offset is a whole number of pixels even
// though document heights are fractional.
double RowLayoutView::scrollOffset() const { return verticalScrollBar()->value(); }

void RowLayoutView::updateScrollRange() {
  const int visible = viewport()->height();
  // Rounding up keeps the last partial pixel reachable: a height of 1000.4 in a viewport of 600
  // gives 1001 - 600 = 401. A document shorter than the viewport gives 0 instead of a negative
  // maximum.
  const int maximum = std::max(0, static_cast<int>(std::ceil(model_.totalHeight())) - visible);
  QScrollBar* bar = verticalScrollBar();
  bar->setPageStep(std::max(visible, 1));
  bar->setSingleStep(static_cast<int>(std::ceil(lineMetrics(style_.fonts.body).lineHeight() + DiffTextMetrics::verticalPadding)));
  // A smaller range may move the value, which scrolls and runs a layout pass.
  bar->setRange(0, maximum);
}

void RowLayoutView::placeMinimap() {
  const QRect area = viewport()->geometry();
  const int width = static_cast<int>(MinimapMetrics::stripWidth);
  // QRect::right() is the last column inside the rectangle, hence the + 1. With a viewport 800
  // wide starting at 0 and a strip of 50, this is 799 + 1 - 50 = 750.
  minimap_->setGeometry(area.right() + 1 - width, area.top(), width, area.height());
  minimap_->raise();
}

// The order matters: the model gets the viewport and the width first, since a new width can change
// row heights, then the scroll range follows the new total, and only then are rows placed. The
// flag is cleared at the start, so a request made during the run can queue another one.
void RowLayoutView::runLayout() {
  layoutScheduled_ = false;
  syncViewport();
  const bool widthChanged = model_.setBoundsWidth(viewport()->width());
  updateScrollRange();
  layoutPass();
  if (widthChanged) layoutChanged();
  if (model_.scrollReadinessStep() && onScrollReadinessChanged) onScrollReadinessChanged();
}

// Several requests before control returns to the event loop end in one runLayout. With this view
// as the context object, Qt drops the queued call if the view is destroyed first.
void RowLayoutView::scheduleLayout() {
  if (layoutScheduled_) return;
  layoutScheduled_ = true;
  QMetaObject::invokeMethod(this, [this] { runLayout(); }, Qt::QueuedConnection);
}

void RowLayoutView::layoutPass() {
  // A pass can change the document's height, and so the scroll range and the offset: that scroll asks
  // for another pass, which runs here once this one is done.
  if (inLayoutPass_) {
    passPending_ = true;
    return;
  }
  inLayoutPass_ = true;
  // Example of a second round: measuring shrinks the document from 2000 to 1700 in a viewport of
  // 600, so the maximum falls from 1400 to 1100. An offset of 1300 is clamped to 1100,
  // scrollContentsBy calls layoutPass again, that call only sets passPending_, and the loop lays
  // out once more at 1100.
  do {
    passPending_ = false;
    syncViewport();
    const LayoutPass pass = model_.layoutVisibleRows();
    follow(pass);
    // Without newly measured rows the pass leaves the total height alone, so the range needs no
    // update.
    if (pass.measuredCount > 0) updateScrollRange();
  } while (passPending_);
  inLayoutPass_ = false;
  // Rows can move under a cursor that stands still. No mouse event reports that, so the hover
  // state is worked out again from the cursor's position.
  refreshHoverFromCursor();
  viewport()->update();
  scheduleShaping();
}

void RowLayoutView::followReload(const Reload& reload) {
  // Counts as not scrolled again, which holds back pictures until the user next scrolls the new
  // content.
  scrolled_ = false;
  applySelection(reload.selection);
  // The model has already computed this pass, so follow is called directly with the guard raised
  // by hand. A layoutPass requested meanwhile only marks itself pending, and the explicit one
  // below covers it. The guard is down before updateScrollRange, so an offset moved by the new
  // range is laid out at once.
  inLayoutPass_ = true;
  follow(reload.pass);
  inLayoutPass_ = false;
  updateScrollRange();
  layoutPass();
  layoutChanged();
  if (reload.scrollReadinessChanged && onScrollReadinessChanged) onScrollReadinessChanged();
  // In split mode readiness waits for the next layout of the widget.
  if (model_.mode() == DiffRenderMode::split) scheduleLayout();
}

// Brings the live views in line with a pass. Rows that left the visible range go first, to the
// ahead maps or the pool, then ahead rows and pictures outside their windows are let go, and last
// the visible rows are placed. Comments are hosted before the placement loop because that loop
// looks up their widgets and skips a row without one.
void RowLayoutView::follow(const LayoutPass& pass) {
  if (pass.recycleAll) recycleAll();
  const ItemRange window = aheadWindow();
  for (auto [views, ahead] : {std::pair(&activeLeft_, &aheadLeft_), std::pair(&activeRight_, &aheadRight_)}) {
    for (auto it = views->begin(); it != views->end();) {
      // Taken before the body runs, because both branches below erase the current entry and
      // invalidate its iterator.
      auto next = std::next(it);
      if (!pass.visible.contains(it->first)) {
        // A shaped row that scrolled out stays aside while it may scroll back in soon.
        if (window.contains(it->first) && it->second->holdsTextLayout() && !ahead->contains(it->first)) {
          (*ahead)[it->first] = std::move(it->second);
          views->erase(it);
        } else {
          recycleLine(*views, it->first);
        }
      }
      it = next;
    }
  }
  trimAhead(window);
  dropPicturesOutside(pictureWindow());
  for (const auto& decision : pass.commentHosts) hostComment(decision.index, decision.action);
  const auto& items = model_.items().items;
  for (const RowPlacement& placement : pass.rows) {
    const auto& item = items[static_cast<std::size_t>(placement.index)];
    if (const auto* row = alignmentRow(item)) {
      // After a reload an index may have changed from a comment to a line or back, so placing one
      // kind first recycles what the other kind left at that index.
      recycleComment(placement.index);
      placeLine(placement.index, row->left, DiffSide::old, placement.left);
      placeLine(placement.index, row->right, DiffSide::new_, placement.right);
      continue;
    }
    recycleLine(activeLeft_, placement.index);
    recycleLine(activeRight_, placement.index);
    auto found = activeComments_.find(placement.index);
    if (found == activeComments_.end() || !placement.comment) continue;
    const QRect frame = toViewport(QRectF(placement.comment->x, placement.comment->y, placement.comment->width,
                                          placement.comment->height));
    // Comment frames depend on the scroll offset and are computed on each pass. Setting them only
    // when they differ spares the widget needless geometry work.
    if (found->second->geometry() != frame) found->second->setGeometry(frame);
    found->second->show();
  }
}

// Binds one side of a row to a view, taken from the active map, then the ahead map, then the pool.
// A side with no content or no frame gives up its views in both maps.
void RowLayoutView::placeLine(std::int64_t index, const std::optional<AlignmentRow::Side>& side, DiffSide diffSide,
                              const std::optional<Rect>& frame) {
  LineViews& views = diffSide == DiffSide::old ? activeLeft_ : activeRight_;
  LineViews& ahead = diffSide == DiffSide::old ? aheadLeft_ : aheadRight_;
  if (!side || !frame) {
    recycleLine(views, index);
    recycleLine(ahead, index);
    return;
  }
  // Inserts an empty entry for a new index, which is filled before use below. The reference stays
  // good because recycleView touches only the pool, not this map.
  auto& view = views[index];
  // A row shaped ahead comes in with its layout (configure keeps it for the same side).
  if (auto found = ahead.find(index); found != ahead.end()) {
    if (view == nullptr) {
      view = std::move(found->second);
    } else {
      // The row already has an active view, so the prepared one returns to the pool. Either way
      // the side ends up in one map only.
      recycleView(std::move(found->second));
    }
    ahead.erase(found);
  }
  if (view == nullptr) view = dequeueLine();
  (void)view->configure(index, side, diffSide, model_.mode(), selectedRows_.contains(index),
                        model_.selectedRanges(index, diffSide));
  (void)view->setSize(QSizeF(frame->width, frame->height));
  // Kept in document coordinates, so scrolling leaves it valid; paintEvent subtracts the offset.
  view->frame = QRectF(frame->x, frame->y, frame->width, frame->height);
}

// Carries out the model's decision for one comment row. A row to keep is left alone if it has a
// widget and is otherwise built like a new one. A rebuild configures the existing widget again
// instead of swapping it.
void RowLayoutView::hostComment(std::int64_t index, CommentHostAction action) {
  switch (action) {
    case CommentHostAction::drop: recycleComment(index); return;
    case CommentHostAction::keep:
      if (activeComments_.contains(index)) return;
      break;
    case CommentHostAction::build:
    case CommentHostAction::rebuild: break;
  }
  const auto* row = commentRow(model_.items().items[static_cast<std::size_t>(index)]);
  if (row == nullptr) return;
  // A new index starts out as a null pointer, which the next lines replace from the pool or with a
  // new child of the viewport.
  CommentRowView*& view = activeComments_[index];
  if (view == nullptr) {
    if (commentPool_.empty()) {
      view = new CommentRowView(viewport());
    } else {
      view = commentPool_.back();
      commentPool_.pop_back();
    }
  }
  view->configure(index, *row, commentThreadHost);
  // The callback holds the widget and asks it for its row index when a height arrives, so the
  // index is the one the widget is bound to at that moment.
  CommentRowView* target = view;
  view->onHeightInvalidated = [this, target](double height) { commentHeightChanged(target->rowIndex(), height); };
}

// Updates what depends on the document as a whole. It is called after changes to items, mode,
// width or a comment's height, but not for each scroll step.
void RowLayoutView::layoutChanged() {
  minimap_->setDocumentHeight(model_.totalHeight());
  minimap_->setMarks(model_.changeMarks());
  if (onLayoutChanged) onLayoutChanged();
}

// --- Pools ---

std::unique_ptr<AlignmentRowView> RowLayoutView::dequeueLine() {
  // A pooled view was bound to another row before, so the caller has to configure it, size it and
  // set its frame before it is painted.
  if (linePool_.empty()) return std::make_unique<AlignmentRowView>();
  auto view = std::move(linePool_.back());
  linePool_.pop_back();
  return view;
}

// Does nothing for an index without a view, so callers need not check first.
void RowLayoutView::recycleLine(LineViews& views, std::int64_t index) {
  auto found = views.find(index);
  if (found == views.end()) return;
  recycleView(std::move(found->second));
  views.erase(found);
}

void RowLayoutView::recycleView(std::unique_ptr<AlignmentRowView> view) {
  // Layouts and pictures are freed in idle time, not in the frame that scrolled them out.
  view->prepareForReuse(&retired_);
  linePool_.push_back(std::move(view));
  boundRetired();
}

// shapeAhead normally empties this list in idle time. When scrolling leaves no idle time, passing
// the limit frees everything at once, so memory stays bounded at the cost of some work in that
// frame.
void RowLayoutView::boundRetired() {
  if (retired_.layouts.size() + retired_.images.size() > maxRetiredItems) retired_ = {};
}

// The entry leaves the map before the widget is hidden and reset, so a lookup made during those
// calls no longer finds it. The widget remains a child of the viewport, which owns it; the pool
// holds plain pointers.
void RowLayoutView::recycleComment(std::int64_t index) {
  auto found = activeComments_.find(index);
  if (found == activeComments_.end()) return;
  CommentRowView* view = found->second;
  activeComments_.erase(found);
  view->hide();
  view->prepareForReuse();
  commentPool_.push_back(view);
}

// Takes the first entry each time, since recycling erases it. The ahead maps are emptied too,
// because their indices may name other rows after a reload.
void RowLayoutView::recycleAll() {
  for (LineViews* views : {&activeLeft_, &activeRight_, &aheadLeft_, &aheadRight_}) {
    while (!views->empty()) recycleLine(*views, views->begin()->first);
  }
  while (!activeComments_.empty()) recycleComment(activeComments_.begin()->first);
}

// Measures a comment by configuring a spare widget with it, under index -1 so that it stands for
// no row. The widget is out of the pool while in use, so a nested call cannot pick the same one.
double RowLayoutView::measureCommentRow(const PlatformDiffText::CommentRow& row, double columnWidth) {
  CommentRowView* view = nullptr;
  if (commentPool_.empty()) {
    view = new CommentRowView(viewport());
    // Qt shows children along with their parent unless they were hidden explicitly, so a spare
    // made before the viewport appears would otherwise show up with it.
    view->hide();
  } else {
    view = commentPool_.back();
    commentPool_.pop_back();
  }
  view->configure(-1, row, commentThreadHost);
  const double height = view->measureHeight(columnWidth);
  view->prepareForReuse();
  commentPool_.push_back(view);
  return height;
}

// Reached from the callback set in hostComment. If it fires in the middle of a layout pass,
// layoutPass only marks itself pending and the running loop picks up the new height.
void RowLayoutView::commentHeightChanged(std::int64_t index, double height) {
  if (!model_.commentHeightChanged(index, height)) return;
  updateScrollRange();
  layoutPass();
  layoutChanged();
}

// --- Scroll requests ---

bool RowLayoutView::applyScrollRequest(const std::optional<DiffScrollRequest>& request) {
  syncViewport();
  const auto top = model_.applyScrollRequest(request);
  if (!top) return false;
  // The range comes first, since the bar would clamp the target to an outdated maximum.
  updateScrollRange();
  // Setting the value the bar already has emits no signal and so runs no pass, which is why
  // layoutPass is called explicitly afterwards.
  verticalScrollBar()->setValue(static_cast<int>(std::lround(*top)));
  layoutPass();
  return true;
}

// --- Painting ---

QRect RowLayoutView::toViewport(const QRectF& documentRect) const {
  // Rounds outwards to whole pixels, so an update covers partly touched ones: a top of 10.4 and a
  // height of 20.2 become rows 10 to 30, 21 pixels high.
  return documentRect.translated(0, -scrollOffset()).toAlignedRect();
}

QPointF RowLayoutView::toDocument(QPointF viewportPoint) const { return viewportPoint + QPointF(0, scrollOffset()); }

// Paints the active rows that meet the exposed area, from their pictures where these are known to
// match the target and as text otherwise. An unknown match counts as no match.
void RowLayoutView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const QRect exposed = event->rect();
  painter.fillRect(exposed, style_.colors.canvas);
  const double top = scrollOffset();
  const QRectF document = QRectF(exposed).translated(0, top);
  const QImage* target = AlignmentRowView::pictureTarget(painter);
  std::optional<bool> pictures;
  if (target != nullptr) {
    // Remembered for pictureRow, which renders between paints and needs the format, ratio and
    // origin of the real target.
    pictureFormat_ = target->format();
    pictureRatio_ = target->devicePixelRatio();
    pictureOrigin_ = QPointF(painter.deviceTransform().dx(), painter.deviceTransform().dy());
    pictures = picturesMatch(pictureFormat_, pictureRatio_);
  }
  // With several rectangles, rect() is only their bounding box, and a row inside it could be
  // partly clipped. Such a row would be a false basis for the picture comparison.
  const bool wholeExposed = event->region().rectCount() == 1;
  for (LineViews* views : {&activeLeft_, &activeRight_}) {
    for (const auto& [index, view] : *views) {
      if (!view->frame.intersects(document)) continue;
      painter.save();
      painter.translate(view->frame.x(), view->frame.y() - top);
      // Pictures are drawn in idle time: a row without one is drawn as it is.
      if (pictures != true || !view->paintPicture(painter, style_, false)) {
        shareWithOtherSide(index, *view);
        view->paint(painter, style_);
        // The first row with text drawn whole on this kind of target decides whether pictures draw
        // the same there.
        if (target != nullptr && !pictures && wholeExposed && view->side() && !view->side()->body.text().empty() &&
            exposed.contains(toViewport(view->frame))) {
          pictures = view->pictureMatchesTarget(painter, style_);
          // The verdict is stored per format and ratio, and a comparison runs only when none is
          // stored yet, so each kind of target is compared once.
          pictureChecks_.push_back(PictureCheck{pictureFormat_, pictureRatio_, *pictures});
          // The picture made for the comparison is of no use when pictures do not match, nor
          // before the first scroll.
          if (!*pictures || !scrolled_) view->dropPicture();
        }
      }
      painter.restore();
    }
  }
  if (model_.mode() == DiffRenderMode::split) {
    const double divider = model_.columnWidth();
    painter.fillRect(QRectF(divider, exposed.top(), DiffTextMetrics::splitDivider, exposed.height()), style_.colors.splitDivider);
  }
}

// Lays out at once and not through scheduleLayout, so the paint after the resize already uses the
// new width.
void RowLayoutView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  placeMinimap();
  runLayout();
}

// Qt passes the old offset minus the new one: moving from 300 to 260 gives 40, so a positive dy
// means scrolling towards the top. The direction decides which page shapeAhead prepares first.
void RowLayoutView::scrollContentsBy(int /*dx*/, int dy) {
  if (dy != 0) {
    scrolledUp_ = dy > 0;
    scrolled_ = true;
  }
  layoutPass();
}

// --- Shaping ahead of the scroll ---

ItemRange RowLayoutView::aheadWindow() const {
  // The overscan plus one viewport height of margin, so about a page on either side can be held
  // ready.
  return model_.rangeAround(DiffTextMetrics::overscan + std::max(viewport()->height(), 0));
}

void RowLayoutView::trimAhead(const ItemRange& window) {
  for (LineViews* ahead : {&aheadLeft_, &aheadRight_}) {
    for (auto it = ahead->begin(); it != ahead->end();) {
      if (window.contains(it->first)) {
        ++it;
        continue;
      }
      recycleView(std::move(it->second));
      it = ahead->erase(it);
    }
  }
}

// Two pages, the current one and the next in the scroll direction. At offset 1000 with a page of
// 600 this covers 1000 to 2200 going down and 400 to 1600 going up. The width is at least 1
// because an empty rectangle intersects nothing.
QRectF RowLayoutView::pictureWindow() const {
  const double page = std::max(viewport()->height(), 0);
  const double top = scrollOffset() - (scrolledUp_ ? page : 0);
  return QRectF(0, top, std::max(viewport()->width(), 1), 2 * page);
}

// Limits picture memory to rows in the window. The dropped images go to the retired list, to be
// freed later.
void RowLayoutView::dropPicturesOutside(const QRectF& window) {
  for (LineViews* views : {&activeLeft_, &activeRight_, &aheadLeft_, &aheadRight_}) {
    for (auto& [index, view] : *views) {
      if (view->holdsPicture() && !view->frame.intersects(window)) view->dropPicture(&retired_);
    }
  }
  boundRetired();
}

// An empty result means this kind of target has not been compared yet, which callers must tell
// apart from a known mismatch.
std::optional<bool> RowLayoutView::picturesMatch(QImage::Format format, qreal ratio) const {
  for (const PictureCheck& check : pictureChecks_) {
    if (check.format == format && check.ratio == ratio) return check.matches;
  }
  return std::nullopt;
}

// Renders the pictures of a row's sides and says whether one was drawn. The row needs a view in an
// active or ahead map, so rows outside the visible range go through shapeRowAhead first.
bool RowLayoutView::pictureRow(std::int64_t index) {
  if (!scrolled_ || pictureRatio_ <= 0 || picturesMatch(pictureFormat_, pictureRatio_) != true) return false;
  bool drawn = false;
  for (auto [views, ahead] : {std::pair(&activeLeft_, &aheadLeft_), std::pair(&activeRight_, &aheadRight_)}) {
    auto found = views->find(index);
    if (found == views->end()) {
      found = ahead->find(index);
      if (found == ahead->end()) continue;
    }
    // Where the next paint puts the row, as the last one put the viewport.
    const QRectF& frame = found->second->frame;
    const QPointF origin = pictureOrigin_ + QPointF(frame.x(), frame.y() - scrollOffset()) * pictureRatio_;
    // Antialiased text depends on where it falls within a device pixel, so only that fraction is
    // passed on. With a ratio of 1.5, an origin of 0 and a row 1 below the viewport's top, the
    // position 1.5 leaves 0.5. Using floor keeps it in range above the top as well: -0.25 gives
    // 0.75.
    const QPointF offset(origin.x() - std::floor(origin.x()), origin.y() - std::floor(origin.y()));
    // The call stands before the || so that the second side is rendered even when the first was
    // drawn.
    drawn = found->second->renderPicture(style_, pictureFormat_, pictureRatio_, offset) || drawn;
  }
  return drawn;
}

void RowLayoutView::scheduleShaping() {
  if (!shapeTimer_.isActive()) shapeTimer_.start();
}

// Prepares views in the ahead maps. Call it only for rows outside the visible range, because a
// visible row would get a second view beside its active one. It returns false for comment rows and
// when no side needed shaping, so callers can tell real work from a row passed over.
bool RowLayoutView::shapeRowAhead(std::int64_t index) {
  const auto* row = alignmentRow(model_.items().items[static_cast<std::size_t>(index)]);
  if (row == nullptr) return false;
  const RowPlacement placement = model_.placement(index);
  bool shaped = false;
  for (const DiffSide side : {DiffSide::old, DiffSide::new_}) {
    const auto& rowSide = side == DiffSide::old ? row->left : row->right;
    const auto& frame = side == DiffSide::old ? placement.left : placement.right;
    if (!rowSide || !frame) continue;
    auto& view = (side == DiffSide::old ? aheadLeft_ : aheadRight_)[index];
    if (view == nullptr) view = dequeueLine();
    (void)view->configure(index, rowSide, side, model_.mode(), selectedRows_.contains(index),
                          model_.selectedRanges(index, side));
    (void)view->setSize(QSizeF(frame->width, frame->height));
    view->frame = QRectF(frame->x, frame->y, frame->width, frame->height);
    shareWithOtherSide(index, *view);
    shaped = view->shapeText(style_) || shaped;
  }
  return shaped;
}

// Offers the view the text layout of the same row on the other side, looking among the active rows
// before the ahead ones. The first view found is the only one tried.
void RowLayoutView::shareWithOtherSide(std::int64_t index, AlignmentRowView& view) {
  if (model_.mode() != DiffRenderMode::split) return;
  const bool left = view.diffSide() == DiffSide::old;
  for (const LineViews* views : left ? std::array{&activeRight_, &aheadRight_} : std::array{&activeLeft_, &aheadLeft_}) {
    const auto found = views->find(index);
    if (found != views->end() && found->second.get() != &view) {
      (void)view.shareTextLayout(*found->second, style_);
      return;
    }
  }
}

// Does background work in short slices, the most urgent first: retired objects, rows on screen,
// pictures of the next page, then the remaining ahead rows. Each slice starts from the top again,
// but rows that need nothing do not consult the clock, so it soon gets to the unfinished ones. A
// hidden view stops here without arming the timer again.
void RowLayoutView::shapeAhead() {
  retired_ = {};
  if (!isVisible() || inLayoutPass_) return;
  QElapsedTimer clock;
  clock.start();
  // The scroll bar as the next page in the same direction will show it.
  scrollBar_->prepareAt(scrollBar_->value() + (scrolledUp_ ? -1 : 1) * scrollBar_->pageStep());
  // Has a side effect: once 3 ms have passed it arms the timer for another slice, so a caller that
  // gets true must return.
  const auto sliceUsed = [&] {
    if (clock.elapsed() < kShapeSliceMs) return false;
    scheduleShaping();
    return true;
  };
  // The rows laid out around the viewport, on screen first.
  const ItemRange visible = model_.visibleRange();
  const ItemRange onScreen = model_.rangeAround(0);
  for (const ItemRange& range : {onScreen, visible}) {
    for (std::int64_t i = range.lower; i < range.upper; ++i) {
      bool shaped = false;
      for (LineViews* views : {&activeLeft_, &activeRight_}) {
        auto found = views->find(i);
        if (found == views->end()) continue;
        shareWithOtherSide(i, *found->second);
        shaped = found->second->shapeText(style_) || shaped;
      }
      // The clock is asked only after a row was shaped, so each slice finishes at least one and
      // progress is certain even if the earlier steps used up the time.
      if (shaped && sliceUsed()) return;
    }
  }
  // Then the pictures of the next page in the direction of the last scroll, nearest rows first.
  const QRectF pictures = pictureWindow();
  if (scrolled_ && picturesMatch(pictureFormat_, pictureRatio_) == true && model_.itemCount() > 0) {
    const std::int64_t first = model_.itemIndexAt(pictures.top());
    // An exclusive bound: the row at the window's bottom is included, hence the + 1, capped at the
    // number of items.
    const std::int64_t last = std::min(model_.itemIndexAt(pictures.bottom()) + 1, model_.itemCount());
    const auto pictureAt = [&](std::int64_t i) {
      const bool shaped = !visible.contains(i) && shapeRowAhead(i);
      // pictureRow comes first so that it runs for a row shaped just now too; the other order
      // would skip it.
      return (pictureRow(i) || shaped) && sliceUsed();
    };
    if (scrolledUp_) {
      for (std::int64_t i = last - 1; i >= first; --i) {
        if (pictureAt(i)) return;
      }
    } else {
      for (std::int64_t i = first; i < last; ++i) {
        if (pictureAt(i)) return;
      }
    }
  }
  // Then the rest of the next page, nearest rows first, then the one behind.
  const ItemRange window = aheadWindow();
  // Both helpers return false when the slice ran out, which tells the code below not to start on
  // the other direction.
  const auto below = [&]() {
    for (std::int64_t i = visible.upper; i < window.upper; ++i) {
      if (shapeRowAhead(i) && sliceUsed()) return false;
    }
    return true;
  };
  const auto above = [&]() {
    for (std::int64_t i = visible.lower - 1; i >= window.lower; --i) {
      if (shapeRowAhead(i) && sliceUsed()) return false;
    }
    return true;
  };
  if (scrolledUp_) {
    if (above()) (void)below();
  } else {
    if (below()) (void)above();
  }
}

// --- Hover and clicks ---

const AlignmentRowView* RowLayoutView::lineViewAt(std::int64_t index, DiffSide side) const {
  // Looks only at rows that are laid out; views waiting in the ahead maps are not reported. The
  // pointer is good until a later pass recycles the view.
  const LineViews& views = side == DiffSide::old ? activeLeft_ : activeRight_;
  auto found = views.find(index);
  return found != views.end() ? found->second.get() : nullptr;
}

CommentRowView* RowLayoutView::commentViewAt(std::int64_t index) const {
  auto found = activeComments_.find(index);
  return found != activeComments_.end() ? found->second : nullptr;
}

RowLayoutView::Counters RowLayoutView::counters() const {
  std::size_t pictureBytes = 0;
  for (const LineViews* views : {&activeLeft_, &activeRight_, &aheadLeft_, &aheadRight_}) {
    for (const auto& [index, view] : *views) pictureBytes += view->pictureBytes();
  }
  // Line views are counted per side, so a row with both sides counts twice.
  return Counters{activeLeft_.size() + activeRight_.size(), activeComments_.size(), linePool_.size(),
                  commentPool_.size(), model_.cache().entryCount(), model_.offsetRebuildCount(),
                  aheadLeft_.size() + aheadRight_.size(), pictureBytes,
                  retired_.layouts.size() + retired_.images.size()};
}

AlignmentRowView* RowLayoutView::lineViewUnder(QPointF documentPoint) const {
  const std::int64_t count = model_.itemCount();
  if (count == 0) return nullptr;
  // itemIndexAt answers the row above for a point exactly on a row's top.
  std::int64_t index = model_.itemIndexAt(documentPoint.y());
  // With a row starting at 20, a point at y = 20 is answered with the row before it and moved on
  // by one here. The bound check keeps the last row from looking past the end.
  if (index + 1 < count && model_.offset(index + 1) <= documentPoint.y()) ++index;
  for (const LineViews* views : {&activeLeft_, &activeRight_}) {
    auto found = views->find(index);
    if (found != views->end() && found->second->frame.contains(documentPoint)) return found->second.get();
  }
  return nullptr;
}

// Visits all active views because the hovered one is not remembered: one view may turn on while
// another turns off. An empty point clears the hover everywhere.
void RowLayoutView::refreshHover(std::optional<QPointF> viewportPoint) {
  const std::optional<QPointF> document = viewportPoint ? std::optional(toDocument(*viewportPoint)) : std::nullopt;
  for (LineViews* views : {&activeLeft_, &activeRight_}) {
    for (auto& [index, view] : *views) {
      if (view->setHovered(document && view->frame.contains(*document))) viewport()->update(toViewport(view->frame));
    }
  }
}

void RowLayoutView::refreshHoverFromCursor() {
  if (!viewport()->isVisible() || !viewport()->underMouse()) {
    refreshHover(std::nullopt);
    return;
  }
  const QPointF point = viewport()->mapFromGlobal(QCursor::pos());
  refreshHover(viewport()->rect().contains(point.toPoint()) ? std::optional(point) : std::nullopt);
}

bool RowLayoutView::viewportEvent(QEvent* event) {
  // Qt delivers the viewport's leave event here, not to the scroll area's own handlers.
  if (event->type() == QEvent::Leave) refreshHover(std::nullopt);
  return QAbstractScrollArea::viewportEvent(event);
}

void RowLayoutView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QAbstractScrollArea::mousePressEvent(event);
    return;
  }
  const QPointF document = toDocument(event->position());
  AlignmentRowView* view = lineViewUnder(document);
  if (view == nullptr) {
    // Comment rows and empty space have no line view, so the press is left for the parent widgets.
    event->ignore();
    return;
  }
  event->accept();
  const std::int64_t index = view->rowIndex();
  const DiffSide side = view->diffSide();
  const QPointF inRow = document - view->frame.topLeft();
  const ClickRoute route = model_.routeClick(index, side, Point{inRow.x(), inRow.y()});
  switch (route.action) {
    case ClickRoute::Action::ignore: return;
    case ClickRoute::Action::addComment:
      if (onAddComment) {
        // The model answers relative to the row, so the row's origin is added to reach document
        // coordinates before converting to the viewport.
        const QRectF anchor(view->frame.x() + route.anchorRect.x, view->frame.y() + route.anchorRect.y,
                            route.anchorRect.width, route.anchorRect.height);
        onAddComment(index, side, toViewport(anchor));
      }
      return;
    case ClickRoute::Action::rowClick:
      if (onRowClick) onRowClick(index, side, event->modifiers().testFlag(Qt::ShiftModifier));
      return;
    case ClickRoute::Action::beginTextSelection: {
      const auto offset = view->characterOffset(inRow, style_);
      if (!offset) return;
      // applySelection can clear dragging_, so the flag is raised after it. Focus is taken so that
      // the copy shortcut reaches keyPressEvent.
      applySelection(model_.beginTextSelection(index, side, *offset));
      dragging_ = true;
      setFocus(Qt::MouseFocusReason);
      return;
    }
  }
}

void RowLayoutView::mouseMoveEvent(QMouseEvent* event) {
  // Checks the button as well as the flag: if the release never arrived, the move is treated as
  // plain hovering.
  if (dragging_ && event->buttons().testFlag(Qt::LeftButton)) {
    dragUpdate(toDocument(event->position()));
    return;
  }
  refreshHover(event->position());
  const QPointF document = toDocument(event->position());
  const AlignmentRowView* view = lineViewUnder(document);
  const bool overText = view != nullptr && view->side() && !view->side()->body.text().empty() &&
                        view->textColumnRect().contains(document - view->frame.topLeft());
  viewport()->setCursor(overText ? Qt::IBeamCursor : Qt::ArrowCursor);
}

void RowLayoutView::mouseReleaseEvent(QMouseEvent* event) {
  if (!dragging_ || event->button() != Qt::LeftButton) {
    QAbstractScrollArea::mouseReleaseEvent(event);
    return;
  }
  // Takes in the release point as the end of the selection. This may start autoscrolling, so the
  // stop has to come after it.
  dragUpdate(toDocument(event->position()));
  stopAutoscroll();
  dragging_ = false;
}

// --- Selection, autoscroll and copy ---

RowLayoutModel::CharacterOffsetAt RowLayoutView::offsetAt() const {
  // The model passes points measured from the row's top, while the text starts textTop below it.
  // The function captures this view and must not outlive it.
  return [this](const AlignmentRow::Side& side, double textWidth, Point local) {
    return sideCharacterOffset(side, style_.fonts.body, textWidth, Point{local.x, local.y - AlignmentRowView::textTop});
  };
}

// Carries a selection change, already made in the model, over to the active views and repaints
// those whose ranges changed. Rows without an active view need nothing, as they read their ranges
// from the model when configured.
void RowLayoutView::applySelection(const SelectionUpdate& update) {
  if (!update.changed) return;
  for (const auto& key : update.repaint) {
    LineViews& views = key.side == DiffSide::old ? activeLeft_ : activeRight_;
    auto found = views.find(key.rowIndex);
    if (found != views.end() && found->second->setSelectedBodyRanges(model_.selectedRanges(key.rowIndex, key.side))) {
      viewport()->update(toViewport(found->second->frame));
    }
  }
  const auto& selection = model_.textSelection();
  // A selection that lost either end cannot be extended, so a drag in progress ends with it.
  if (!selection.anchor || !selection.extent) {
    stopAutoscroll();
    dragging_ = false;
  }
}

void RowLayoutView::dragUpdate(QPointF documentPoint) {
  const auto& selection = model_.textSelection();
  if (!selection.anchor || !selection.extent) return;
  // Kept in document coordinates so that timer ticks can go on extending the selection while the
  // mouse stands still and sends no events.
  autoscrollPoint_ = documentPoint;
  applySelection(model_.dragTo(Point{documentPoint.x(), documentPoint.y()}, offsetAt()));
  syncViewport();
  const Viewport visible{scrollOffset(), static_cast<double>(viewport()->height())};
  if (RowLayoutModel::autoscrollStep(visible, documentPoint.y())) {
    startAutoscroll();
  } else {
    stopAutoscroll();
  }
}

void RowLayoutView::startAutoscroll() {
  if (!autoscrollTimer_.isActive()) autoscrollTimer_.start();
}

void RowLayoutView::stopAutoscroll() {
  autoscrollTimer_.stop();
  autoscrollPoint_.reset();
}

void RowLayoutView::autoscrollTick() {
  // Asks for the button state on each tick, since the release may not reach this view. When set,
  // buttonOverride_ takes the place of the real state.
  const bool pressed = buttonOverride_.value_or(QGuiApplication::mouseButtons().testFlag(Qt::LeftButton));
  if (!pressed) {
    stopAutoscroll();
    dragging_ = false;
    return;
  }
  if (!autoscrollPoint_) {
    stopAutoscroll();
    return;
  }
  syncViewport();
  const auto move = model_.autoscrollTick(Point{autoscrollPoint_->x(), autoscrollPoint_->y()});
  if (!move) {
    stopAutoscroll();
    return;
  }
  const int before = verticalScrollBar()->value();
  verticalScrollBar()->setValue(static_cast<int>(std::lround(move->newTop)));
  // Uses the distance really moved, because the bar rounds and clamps the requested top. A result
  // of 0 means the end of the document was reached, and the timer stops.
  const int moved = verticalScrollBar()->value() - before;
  if (moved == 0) {
    stopAutoscroll();
    return;
  }
  // The pointer stays put on screen while the document moves beneath it, so its document position
  // shifts by the same amount: y = 1590 after a move of 8 becomes 1598.
  const QPointF point = *autoscrollPoint_ + QPointF(0, moved);
  autoscrollPoint_ = point;
  applySelection(model_.dragTo(Point{point.x(), point.y()}, offsetAt()));
  const Viewport visible{scrollOffset(), static_cast<double>(viewport()->height())};
  if (!RowLayoutModel::autoscrollStep(visible, point.y())) stopAutoscroll();
}

void RowLayoutView::copy() {
  const std::string text = model_.selectedText();
  // With nothing selected, the clipboard keeps what it holds.
  if (text.empty()) return;
  QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

void RowLayoutView::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    copy();
    event->accept();
    return;
  }
  QAbstractScrollArea::keyPressEvent(event);
}

}  // namespace quorvex
