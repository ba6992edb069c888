/*
 * Keeps parallel vectors of inputs, heights and top edges for each node, and builds row widgets
 * for a contiguous window of them. A change runs through the same steps: measure the rows it
 * touches, restack the tops from the lowest such index, then update the window against the
 * viewport. Two queued passes correct heights later: one works through rows still stale after a
 * width change, within a time budget, the other compares built rows with their stored heights.
 * Restacking must come before the window update, which searches the tops.
 */
#include "ReviewRunPresentation/ActivityRowsView.h"

#include "DesignSystemTokens/Palette.h"
#include "ReviewRunPresentation/ReasoningProse.h"

#include <QElapsedTimer>
#include <QEvent>

#include <algorithm>
#include <climits>

namespace quorvex {

namespace {

// How far beyond each edge of the visible area rows are built, so a short scroll finds them ready.
constexpr int overscan = 120;
// How long one turn of the event loop may measure rows at a new width.
constexpr qint64 remeasureBudgetNs = 4'000'000;

int heightAt(ActivityNodeRow& row, int width) {
  return row.hasHeightForWidth() ? row.heightForWidth(width) : row.sizeHint().height();
}

}  // namespace

// The vertical policy is fixed because restack() sets the height itself; it stays 0 until nodes
// arrive.
ActivityRowsView::ActivityRowsView(QWidget* viewport, QWidget* parent) : QWidget(parent), viewport_(viewport) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setFixedHeight(0);
}

// Built rows are child widgets and are deleted by QWidget; measurer_ has no parent and goes with
// its unique_ptr.
ActivityRowsView::~ActivityRowsView() = default;

void ActivityRowsView::setNodes(const std::vector<ReviewActivityNode>& nodes, const std::vector<std::size_t>& changed,
                                bool isActive, bool showRawThoughts, bool everything) {
  const std::size_t count = nodes.size();
  const std::size_t before = std::min(inputs_.size(), count);
  const bool activeMoved = isActive != isActive_;
  if (showRawThoughts != showRawThoughts_ || count < inputs_.size()) everything = true;
  isActive_ = isActive;
  showRawThoughts_ = showRawThoughts;
  if (count < inputs_.size()) {
    inputs_.resize(count);
    heights_.resize(count);
    tops_.resize(count);
    staleRows_.resize(count);
    // Dropped rows may have been stale, so the count is taken anew. It has to match the flags, as
    // remeasureSome() keeps rescheduling itself until it reaches 0.
    stale_ = static_cast<std::size_t>(std::count(staleRows_.begin(), staleRows_.end(), true));
  }

  std::vector<std::size_t> touched;
  if (everything) {
    touched.resize(count);
    for (std::size_t i = 0; i < count; ++i) touched[i] = i;
  } else {
    for (std::size_t i : changed) {
      if (i < count) touched.push_back(i);
    }
    // The row that was last is last no more; the last row follows the group's activity.
    if (before > 0 && count > before) touched.push_back(before - 1);
    for (std::size_t i = before; i < count; ++i) touched.push_back(i);
    if (activeMoved && count > 0) touched.push_back(count - 1);
    // Ascending order without duplicates matters: the loop below appends a row just when its index
    // equals inputs_.size(). With 5 rows held, 7 nodes given and position 2 changed, the touched
    // rows are 2, 4, 5 and 6.
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
  }

  std::size_t lowest = count;
  for (std::size_t i : touched) {
    ActivityNodeRowInput input{i, count, nodes[i], isActive, showRawThoughts};
    if (i == inputs_.size()) {
      inputs_.push_back(std::move(input));
      heights_.push_back(0);
      tops_.push_back(0);
      staleRows_.push_back(true);
      // Counted as stale for a moment; remeasure() below clears the flag and takes the count back
      // down.
      ++stale_;
    } else if (inputs_[i].looksLike(input)) {
      // The drawing is unchanged, so the height stands and the row does not lower the restacking
      // start.
      inputs_[i].count = count;
      continue;
    } else {
      inputs_[i] = std::move(input);
      // The widget takes the new input before remeasure(), since measure() asks a built row for
      // its own height.
      if (ActivityNodeRow* row = builtRow(i)) row->setInput(inputs_[i]);
    }
    remeasure(i);
    lowest = std::min(lowest, i);
  }
  if (lowest < count) restack(lowest);
  updateWindow();
}

void ActivityRowsView::setRowWidth(int width) {
  // Also ends the loop through restack(): setting a new height triggers resizeEvent(), which calls
  // back here with the current width.
  if (width == rowWidth_) return;
  rowWidth_ = width;
  if (inputs_.empty()) return;
  staleRows_.assign(inputs_.size(), true);
  stale_ = inputs_.size();
  staleCursor_ = 0;
  // The rows near the screen now; the others in later turns.
  const auto [from, to] = windowRange();
  // The range is found from tops of the earlier width, so it is an estimate; updateWindow() below
  // settles it on the new ones.
  for (std::size_t i = from; i < to; ++i) remeasure(i);
  restack(0);
  updateWindow();
  scheduleRemeasure();
}

void ActivityRowsView::remeasure(std::size_t index) {
  heights_[index] = measure(index);
  if (staleRows_[index]) {
    staleRows_[index] = false;
    --stale_;
  }
}

void ActivityRowsView::scheduleRemeasure() {
  if (remeasurePending_ || stale_ == 0) return;
  remeasurePending_ = true;
  // With this object as context, Qt drops the queued call if the view is destroyed first.
  QMetaObject::invokeMethod(this, [this] { remeasureSome(); }, Qt::QueuedConnection);
}

void ActivityRowsView::remeasureSome() {
  remeasurePending_ = false;
  if (stale_ == 0) return;
  const std::size_t count = inputs_.size();
  // The viewport's top edge in column coordinates: a column at y -300 in the viewport gives 300.
  // Without a viewport, INT_MIN lets no row count as above.
  const int anchor = viewport_ ? -mapTo(viewport_, QPoint(0, 0)).y() : INT_MIN;
  QElapsedTimer clock;
  clock.start();
  std::size_t lowest = count;
  int grewAbove = 0;
  // Time is checked between rows, so a single slow row can overrun the budget.
  while (stale_ > 0 && clock.nsecsElapsed() < remeasureBudgetNs) {
    while (staleCursor_ < count && !staleRows_[staleCursor_]) ++staleCursor_;
    if (staleCursor_ == count) {
      staleCursor_ = 0;
      continue;
    }
    const std::size_t i = staleCursor_;
    const int before = heights_[i];
    remeasure(i);
    // Still the old places: a row that ended above the viewport's top moves what is on screen.
    if (tops_[i] + before <= anchor) grewAbove += heights_[i] - before;
    lowest = std::min(lowest, i);
  }
  if (lowest < count) {
    // Done once after the loop, as the test above needs the tops from before this turn.
    restack(lowest);
    updateWindow();
    if (onHeightsCorrected) onHeightsCorrected(grewAbove);
  }
  scheduleRemeasure();
}

int ActivityRowsView::measure(std::size_t index) {
  if (ActivityNodeRow* row = builtRow(index)) return heightAt(*row, rowWidth_);
  const ActivityNodeRowInput& node = inputs_[index];
  if (node.node.kind == ReviewActivityNode::Kind::reasoning && node.showRawThoughts) {
    // A shown reasoning text is measured from its document, without the widgets that draw it.
    const int prose = reasoningProseHeight(QString::fromStdString(node.node.text).trimmed(),
                                           Palette::standard().textSecondary, ActivityNodeRow::proseWidth(rowWidth_));
    return ActivityNodeRow::heightAround(prose, node.isLast());
  }
  ActivityNodeRowInput input = node;
  input.count = inputs_.size();
  // One hidden row serves for measuring all others that have no widget, sparing a construction per
  // measurement.
  if (!measurer_) {
    measurer_ = std::make_unique<ActivityNodeRow>(input);
  } else {
    measurer_->setInput(input);
  }
  return heightAt(*measurer_, rowWidth_);
}

void ActivityRowsView::restack(std::size_t from) {
  // Running sum: heights 30, 50 and 20 give tops 0, 30 and 80, and a total of 100. Tops before
  // `from` must already be right.
  for (std::size_t i = from; i < tops_.size(); ++i) tops_[i] = i == 0 ? 0 : tops_[i - 1] + heights_[i - 1];
  setFixedHeight(total());
  placeBuiltRows();
}

std::optional<std::size_t> ActivityRowsView::rowAt(int y) const {
  if (tops_.empty() || y < 0) return std::nullopt;
  // The row sought is the one before the first top greater than y. With tops 0, 30 and 80, y 30
  // gives row 1. The first top is 0, so a y of 0 or more has a row before that point.
  const auto after = std::upper_bound(tops_.begin(), tops_.end(), y);
  const auto index = static_cast<std::size_t>(after - tops_.begin()) - 1;
  if (y >= tops_[index] + heights_[index]) return std::nullopt;
  return index;
}

ActivityNodeRow* ActivityRowsView::builtRow(std::size_t index) const {
  if (index < first_ || index >= first_ + built_.size()) return nullptr;
  return built_[index - first_];
}

std::pair<std::size_t, std::size_t> ActivityRowsView::windowRange() const {
  const std::size_t count = inputs_.size();
  if (!viewport_ || count == 0) return {0, count};
  const int top = mapTo(viewport_, QPoint(0, 0)).y();
  const int visibleTop = -top - overscan;
  const int visibleBottom = viewport_->height() - top + overscan;
  // The first row that ends below the area's top, and the first that starts below its bottom.
  auto from = static_cast<std::size_t>(std::upper_bound(tops_.begin(), tops_.end(), visibleTop) - tops_.begin());
  // One step back is enough because rows are stacked without gaps. With rows 100 tall, the column
  // at y -300 and a viewport 400 high, the area runs from 180 to 820: the search gives row 2, row
  // 1 ends at 200 and is taken in, and the range is [1, 9).
  if (from > 0 && tops_[from - 1] + heights_[from - 1] > visibleTop) --from;
  auto to = static_cast<std::size_t>(std::lower_bound(tops_.begin(), tops_.end(), visibleBottom) - tops_.begin());
  return {from, std::max(from, to)};
}

void ActivityRowsView::updateWindow() {
  const std::size_t count = inputs_.size();
  const auto [from, to] = windowRange();
  // Most scroll steps that cross no row edge end here, without touching a widget.
  if (from == first_ && to == first_ + built_.size()) return;

  std::vector<ActivityNodeRow*> next;
  next.reserve(to - from);
  bool built = false;
  for (std::size_t i = from; i < to; ++i) {
    // builtRow() reads first_ and built_, so both keep describing the old window until the new one
    // is complete.
    if (ActivityNodeRow* row = builtRow(i)) {
      next.push_back(row);
      continue;
    }
    ActivityNodeRowInput input = inputs_[i];
    // The stored count may date from before later rows were appended, as untouched rows are not
    // updated.
    input.count = count;
    auto* row = new ActivityNodeRow(input, this);
    row->installEventFilter(this);
    row->setGeometry(0, tops_[i], width(), heights_[i]);
    // A child created after its parent became visible stays hidden until shown.
    row->show();
    next.push_back(row);
    built = true;
  }
  for (std::size_t k = 0; k < built_.size(); ++k) {
    const std::size_t i = first_ + k;
    if (i < from || i >= to) delete built_[k];
  }
  first_ = from;
  built_ = std::move(next);
  // A row built here is laid out by its own layout; its height is checked against the measure then.
  if (built) scheduleRecheck();
}

void ActivityRowsView::placeBuiltRows() {
  for (std::size_t k = 0; k < built_.size(); ++k) {
    const std::size_t i = first_ + k;
    built_[k]->setGeometry(0, tops_[i], width(), heights_[i]);
  }
}

bool ActivityRowsView::eventFilter(QObject*, QEvent* event) {
  // A row gets this event when something inside it asks for a new layout, so its height may have
  // changed. The check is queued, which merges a burst of requests into one pass.
  if (event->type() == QEvent::LayoutRequest) scheduleRecheck();
  return false;
}

void ActivityRowsView::scheduleRecheck() {
  if (recheckPending_) return;
  recheckPending_ = true;
  QMetaObject::invokeMethod(this, [this] { recheckBuiltHeights(); }, Qt::QueuedConnection);
}

void ActivityRowsView::recheckBuiltHeights() {
  // Cleared first, so that updateWindow() below can queue another pass for rows it builds.
  recheckPending_ = false;
  std::size_t lowest = inputs_.size();
  for (std::size_t k = 0; k < built_.size(); ++k) {
    const std::size_t i = first_ + k;
    const int height = heightAt(*built_[k], rowWidth_);
    // The height just read is for the current width, so the row needs no turn in remeasureSome().
    if (staleRows_[i]) {
      staleRows_[i] = false;
      --stale_;
    }
    if (height == heights_[i]) continue;
    heights_[i] = height;
    lowest = std::min(lowest, i);
  }
  if (lowest == inputs_.size()) return;
  restack(lowest);
  updateWindow();
  if (onHeightsCorrected) onHeightsCorrected(0);
}

void ActivityRowsView::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  // Moving the column within its parent shifts which rows are near the screen.
  updateWindow();
}

void ActivityRowsView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  setRowWidth(width());
  // Needed even when setRowWidth() returned early, because the width may have been set there
  // before the widget itself was resized.
  placeBuiltRows();
  updateWindow();
}

}  // namespace quorvex
