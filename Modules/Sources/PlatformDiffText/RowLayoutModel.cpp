/*
 * Turns the diff's items and a column width into heights, offsets and row frames, and keeps the
 * text selection over them. Heights start as estimates or cached values in rebuildOffsets;
 * layoutVisibleRows then measures what is near the viewport and corrects the offsets by the
 * difference. The height list, the measured flags and the offsets describe the same items by the
 * same index, so whatever changes one height must update all three. A change of items or mode
 * passes through reload, which clears selection and readiness before it lays out again.
 */
#include "PlatformDiffText/RowLayoutModel.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quorvex {
namespace {

using PlatformDiffText::CommentRow;
using PlatformDiffText::Item;

constexpr double kAutoscrollZone = 36;
constexpr double kAutoscrollMinimumStep = 4;
constexpr double kAutoscrollStepRange = 24;
constexpr double kAutoscrollMinimumMovement = 0.25;

// Null when the row lacks that side. The pointer leads into the row, so it is valid only as long
// as the row is.
const AlignmentRow::Side* rowSideOf(const AlignmentRow& row, DiffSide side) {
  const auto& value = side == DiffSide::new_ ? row.right : row.left;
  return value ? &*value : nullptr;
}

}  // namespace

RowLayoutModel::RowLayoutModel(DiffRenderedItems items, DiffRenderMode mode, LineMetrics font,
                               MeasurementCache::MeasureCommentRow measureCommentRow,
                               MeasurementCache::MeasureSideText measureSideText, std::size_t cacheCapacity)
    : items_(std::move(items)),
      mode_(mode),
      cache_(font, DiffTextMetrics::verticalPadding, DiffTextMetrics::commentRowEstimate, std::move(measureCommentRow),
             std::move(measureSideText), cacheCapacity) {
  // Runs with a bounds width of 0, so estimated offsets exist before the widget gives its first
  // width.
  rebuildOffsets();
}

// In split mode a bounds width of 801 gives (801 - 1) * 0.5 = 400. Before the first resize the
// split result would be negative, and it becomes 0.
double RowLayoutModel::columnWidth() const noexcept {
  const double width = mode_ == DiffRenderMode::split ? (boundsWidth_ - DiffTextMetrics::splitDivider) * 0.5 : boundsWidth_;
  return width > 0 ? width : 0;
}

// Recomputes all heights for the present items and quantised width, without calling the measuring
// callbacks. Items found in the cache count as measured; the others keep an estimate until a
// layout pass or a scroll request reaches them.
void RowLayoutModel::rebuildOffsets() {
  const double q = quantizedColumnWidth();
  offsetsColumnWidth_ = q;
  ++offsetRebuildCount_;
  const std::size_t n = items_.items.size();
  heights_.resize(n);
  measured_.assign(n, 0);
  // With nothing cached every height is an estimate, so a first build needs no lookups at all.
  const bool lookUp = cache_.entryCount() > 0;
  for (std::size_t i = 0; i < n; ++i) {
    const Item& item = items_.items[i];
    std::optional<double> cached = lookUp ? cache_.cachedHeight(item, q) : std::nullopt;
    measured_[i] = cached.has_value() ? 1 : 0;
    // Offsets must never decrease; a negative answer of a measuring callback counts as 0.
    heights_[i] = std::max(cached.value_or(cache_.estimatedHeight(item)), 0.0);
  }
  offsets_.assign(heights_);
}

// The index must be valid. The offsets take the difference from the old height, so they are
// updated before that height is overwritten: an estimate of 80 measured as 120 moves the items
// below down by 40.
void RowLayoutModel::measureItem(std::int64_t index) {
  const auto i = static_cast<std::size_t>(index);
  const double height = std::max(cache_.height(items_.items[i], quantizedColumnWidth()), 0.0);
  measured_[i] = 1;
  if (height != heights_[i]) {
    offsets_.add(index, height - heights_[i]);
    heights_[i] = height;
  }
}

std::optional<Reload> RowLayoutModel::setItems(DiffRenderedItems items, DocumentChange change) {
  if (items == items_) return std::nullopt;
  items_ = std::move(items);
  // Must come before reload, whose offset rebuild would otherwise pick up heights of the former
  // document.
  if (change == DocumentChange::newDocument) cache_.invalidate();
  return reload(false);
}

std::optional<Reload> RowLayoutModel::setMode(DiffRenderMode mode) {
  if (mode == mode_) return std::nullopt;
  mode_ = mode;
  return reload(true);
}

// Expects the new items or mode to be in place already. The selection is cleared first, and its
// update names the row sides that were highlighted until now.
Reload RowLayoutModel::reload(bool modeChanged) {
  readinessColumnWidth_.reset();
  readinessPassCount_ = 0;
  lastNotifiedReadyWidth_.reset();
  Reload result;
  result.selection = setTextSelection(DiffTextSelection{});
  // Emptied before the rebuild, so that no height measured in the other mode is reused. With no
  // hosted comments left on record, the pass answers build for the visible ones, which fits views
  // that are all recycled.
  if (modeChanged) {
    cache_.invalidate();
    // Every view is recycled, hosted comment widgets included.
    hostedComments_.clear();
  }
  rebuildOffsets();
  result.pass = layoutVisibleRows();
  // Set after the layout, because assigning the pass replaces the whole struct.
  result.pass.recycleAll = modeChanged;
  // In split mode readiness waits for the widget's next layout.
  result.scrollReadinessChanged = mode_ == DiffRenderMode::unified && scrollReadinessStep();
  return result;
}

// The exact width is stored even when the answer is false: frames follow it at once, while heights
// stay tied to the quantised width.
bool RowLayoutModel::setBoundsWidth(double width) {
  boundsWidth_ = width;
  if (offsetsColumnWidth_ == quantizedColumnWidth()) return false;
  rebuildOffsets();
  return true;
}

std::int64_t RowLayoutModel::itemIndexAt(double y) const noexcept {
  const std::int64_t n = itemCount();
  if (n == 0) return 0;
  // Keeps the index inside the list for a y above the first item or below the last.
  return std::clamp(offsets_.lastOffsetBelow(y), std::int64_t{0}, n - 1);
}

ItemRange RowLayoutModel::visibleRange() const noexcept { return rangeAround(DiffTextMetrics::overscan); }

ItemRange RowLayoutModel::rangeAround(double margin) const noexcept {
  const std::int64_t n = itemCount();
  if (n == 0 || !viewport_) return {};
  const std::int64_t lower = itemIndexAt(viewport_->top - margin);
  const std::int64_t upper = itemIndexAt(viewport_->bottom() + margin);
  // The item at the lower edge belongs to the range, hence the + 1: indexes 3 and 7 give 3 ..< 8.
  return ItemRange{lower, std::min(upper + 1, n)};
}

RowPlacement RowLayoutModel::placement(std::int64_t index) const {
  RowPlacement placement{index, std::nullopt, std::nullopt, std::nullopt};
  const double y = offset(index);
  const double h = itemHeight(index);
  const double w = boundsWidth_;
  // Frames use the exact width, not the quantised one that heights are measured at. With a width
  // of 801 the left column covers 0 to 400 and the right one starts at 401.
  const double cw = std::max((w - DiffTextMetrics::splitDivider) * 0.5, 0.0);
  const bool split = mode_ == DiffRenderMode::split;
  const Item& item = items_.items[static_cast<std::size_t>(index)];
  if (const auto* comment = commentRow(item)) {
    const double x = comment->payload.side == DiffSide::new_ ? cw + DiffTextMetrics::splitDivider : 0;
    placement.comment = split ? Rect{x, y, cw, h} : Rect{0, y, w, h};
    return placement;
  }
  const auto& row = *alignmentRow(item);
  if (row.left) placement.left = split ? Rect{0, y, cw, h} : Rect{0, y, w, h};
  if (row.right) placement.right = split ? Rect{cw + DiffTextMetrics::splitDivider, y, cw, h} : Rect{0, y, w, h};
  return placement;
}

// Walks the hosted and the newly visible comment rows together, both sorted by index. With 2 and 5
// hosted and 5 and 9 visible, it drops 2, keeps or rebuilds 5 depending on whether the row is
// equal, and builds 9.
std::vector<CommentHostDecision> RowLayoutModel::decideCommentHosts(const ItemRange& range) {
  std::map<std::int64_t, CommentRow> shown;
  for (std::int64_t i = range.lower; i < range.upper; ++i) {
    if (const auto* comment = commentRow(items_.items[static_cast<std::size_t>(i)])) shown.emplace(i, *comment);
  }
  std::vector<CommentHostDecision> decisions;
  auto before = hostedComments_.begin();
  auto now = shown.begin();
  while (before != hostedComments_.end() || now != shown.end()) {
    if (now == shown.end() || (before != hostedComments_.end() && before->first < now->first)) {
      decisions.push_back({before->first, CommentHostAction::drop});
      ++before;
    } else if (before == hostedComments_.end() || now->first < before->first) {
      decisions.push_back({now->first, CommentHostAction::build});
      ++now;
    } else {
      decisions.push_back({now->first, before->second == now->second ? CommentHostAction::keep : CommentHostAction::rebuild});
      ++before;
      ++now;
    }
  }
  // The record now assumes that the decisions are carried out; a caller that ignores them will not
  // get them again from the next pass. The rows are copies, so they can still be compared after
  // the items have been replaced.
  hostedComments_ = std::move(shown);
  return decisions;
}

LayoutPass RowLayoutModel::layoutVisibleRows() {
  LayoutPass pass;
  // Taken once, from the offsets as they are before measuring. Without a viewport it is empty, and
  // the pass then drops all hosted comments.
  pass.visible = visibleRange();
  for (std::int64_t i = pass.visible.lower; i < pass.visible.upper; ++i) {
    if (isMeasured(i)) continue;
    measureItem(i);
    ++pass.measuredCount;
  }
  pass.rows.reserve(static_cast<std::size_t>(pass.visible.upper - pass.visible.lower));
  // Placed after measuring, so the frames use measured heights. Items above the range may still be
  // estimates, and the tops build on those.
  for (std::int64_t i = pass.visible.lower; i < pass.visible.upper; ++i) pass.rows.push_back(placement(i));
  pass.commentHosts = decideCommentHosts(pass.visible);
  return pass;
}

// Answers true once for a quantised width, then false until the width changes or readiness is
// reset. Widths of 400, 400, 0 and 400 answer true, false, false and true, because a width of 0
// forgets the earlier notice.
bool RowLayoutModel::scrollReadinessStep() {
  const double q = quantizedColumnWidth();
  if (!(columnWidth() > 0) || !(q > 0)) {
    readinessColumnWidth_.reset();
    readinessPassCount_ = 0;
    lastNotifiedReadyWidth_.reset();
    return false;
  }
  if (readinessColumnWidth_ != q) {
    readinessColumnWidth_ = q;
    readinessPassCount_ = 1;
    lastNotifiedReadyWidth_.reset();
  } else {
    ++readinessPassCount_;
  }
  if (readinessPassCount_ >= 1 && lastNotifiedReadyWidth_ != q) {
    lastNotifiedReadyWidth_ = q;
    return true;
  }
  return false;
}

// Compares with the present width, so a resize into another step makes this false until
// scrollReadinessStep has run again.
bool RowLayoutModel::isReadyToScroll() const noexcept {
  return columnWidth() > 0 && viewport_ && viewport_->height > 0 && readinessColumnWidth_ == quantizedColumnWidth() &&
         readinessPassCount_ > 0;
}

std::optional<double> RowLayoutModel::applyScrollRequest(const std::optional<DiffScrollRequest>& request) {
  if (!request || !viewport_ || request->itemIndex < 0 || request->itemIndex >= itemCount() || !isReadyToScroll()) {
    return std::nullopt;
  }
  const std::int64_t target = request->itemIndex;
  // Everything above the target is measured, so its offset is exact whatever lies below it.
  if (columnWidth() > 0) {
    for (std::int64_t i = 0; i <= target; ++i) {
      if (!isMeasured(i)) measureItem(i);
    }
  }
  const double viewportHeight = viewport_->height;
  double y = offset(target);
  // A row at 1000 with height 20 in a viewport of 600 gives 1000 - 290 = 710. A row taller than
  // the viewport is aligned at its top, since the margin cannot go below 0.
  if (request->anchor == DiffScrollAnchor::center) y -= std::max((viewportHeight - itemHeight(target)) * 0.5, 0.0);
  y = std::min(y, totalHeight() - viewportHeight);
  // The lower limit comes last: a document of 300 in a viewport of 600 gives a largest top of
  // -300, which must end as 0.
  return std::max(y, 0.0);
}

bool RowLayoutModel::commentHeightChanged(std::int64_t index, double reportedHeight) {
  if (index < 0 || index >= itemCount()) return false;
  const auto i = static_cast<std::size_t>(index);
  const Item& item = items_.items[i];
  if (commentRow(item) == nullptr) return false;
  // Rows only grow here; a smaller report, or one within the tolerance, changes nothing. Written
  // as a negated comparison, it also turns away a NaN.
  if (!(reportedHeight > heights_[i] + DiffTextMetrics::heightTolerance)) return false;
  const double q = quantizedColumnWidth();
  cache_.recordCommentHeight(item, reportedHeight, q);
  // Prefers the height the cache now answers, so a later rebuild agrees with it, and otherwise
  // rounds up, as 90.2 to 91. The outer maximum keeps the row from shrinking.
  const double height = std::max(cache_.cachedHeight(item, q).value_or(std::ceil(reportedHeight)), heights_[i]);
  measured_[i] = 1;
  offsets_.add(index, height - heights_[i]);
  heights_[i] = height;
  return true;
}

ClickRoute RowLayoutModel::routeClick(std::int64_t index, DiffSide side, Point pointInRow) const {
  if (index < 0 || index >= itemCount()) return {};
  const auto* row = alignmentRow(items_.items[static_cast<std::size_t>(index)]);
  if (row == nullptr) return {};
  const auto* value = rowSideOf(*row, side);
  // Tested before the gutter, so a press in this zone adds a comment on an anchorable side. On
  // other sides it falls through to the next tests.
  if (pointInRow.x < DiffTextMetrics::commentAffordanceWidth && value != nullptr && value->isAnchorable) {
    return ClickRoute{ClickRoute::Action::addComment, addCommentAffordanceRect(itemHeight(index))};
  }
  if (pointInRow.x < DiffTextMetrics::gutterWidth) return ClickRoute{ClickRoute::Action::rowClick, {}};
  if (value == nullptr || value->body.text().empty()) return {};
  return ClickRoute{ClickRoute::Action::beginTextSelection, {}};
}

// In split mode the pane ties the selection to the side where it began.
SelectionUpdate RowLayoutModel::beginTextSelection(std::int64_t index, DiffSide side, std::int64_t characterOffset) {
  const DiffTextSelection::Endpoint point{index, side, characterOffset};
  const auto pane =
      mode_ == DiffRenderMode::split ? DiffTextSelection::Pane::split(side) : DiffTextSelection::Pane::unified();
  return setTextSelection(DiffTextSelection{pane, point, point});
}

// The first loop finds row sides that lost or changed their ranges, the second those that are new,
// so no key is listed twice. If rows 3 and 4 were selected and now a different part of 4 and all
// of 5 are, then 3, 4 and 5 are repainted. The old ranges are needed for this, so they are
// replaced last.
SelectionUpdate RowLayoutModel::setTextSelection(DiffTextSelection selection) {
  if (selection == selection_) return {};
  DiffTextSelection::RangesMap ranges = selection.ranges(items_.items, mode_);
  SelectionUpdate update{true, {}};
  for (const auto& [key, list] : selectionRanges_) {
    auto found = ranges.find(key);
    if (found == ranges.end() || found->second != list) update.repaint.push_back(key);
  }
  for (const auto& entry : ranges) {
    if (!selectionRanges_.contains(entry.first)) update.repaint.push_back(entry.first);
  }
  std::sort(update.repaint.begin(), update.repaint.end(), DiffTextSelection::Key::precedes);
  selection_ = std::move(selection);
  selectionRanges_ = std::move(ranges);
  return update;
}

const std::vector<CharacterRange>& RowLayoutModel::selectedRanges(std::int64_t index, DiffSide side) const {
  // Static, so that the returned reference stays valid when nothing is selected. A reference to
  // found ranges lasts only until the selection changes.
  static const std::vector<CharacterRange> kNone;
  auto found = selectionRanges_.find(DiffTextSelection::Key{index, side});
  return found != selectionRanges_.end() ? found->second : kNone;
}

std::optional<SelectionHitTarget> RowLayoutModel::selectionHitTarget(Point p) const {
  if (!selection_.pane) return std::nullopt;
  const std::int64_t n = itemCount();
  if (n == 0) return std::nullopt;
  // Stays just inside the document: with a total of 200, a drag at 250 looks up 199.99 and so
  // reaches the last row.
  const double y = std::clamp(p.y, 0.0, std::max(totalHeight() - 0.01, 0.0));
  std::int64_t row = std::clamp(offsets_.lastOffsetAtMost(y), std::int64_t{0}, n - 1);
  const auto isLine = [&](std::int64_t i) { return alignmentRow(items_.items[static_cast<std::size_t>(i)]) != nullptr; };
  if (!isLine(row)) {
    // Over a comment row: the nearest line row, looking first towards where the drag came from.
    const bool upwardsFirst = selection_.anchor && selection_.anchor->rowIndex > row;
    std::optional<std::int64_t> found;
    // Walks one way until a line row or the end of the items. The second call tries the other way,
    // and a document of comment rows alone gives no target.
    const auto search = [&](bool upwards) {
      for (std::int64_t i = upwards ? row - 1 : row + 1; i >= 0 && i < n; i += upwards ? -1 : 1) {
        if (isLine(i)) return std::optional<std::int64_t>(i);
      }
      return std::optional<std::int64_t>();
    };
    found = search(upwardsFirst);
    if (!found) found = search(!upwardsFirst);
    if (!found) return std::nullopt;
    row = *found;
  }
  const auto& alignment = *alignmentRow(items_.items[static_cast<std::size_t>(row)]);
  const auto side = DiffTextSelection::side(alignment, *selection_.pane, mode_);
  if (!side) return std::nullopt;
  const auto* value = rowSideOf(alignment, *side);
  if (value == nullptr || value->body.text().empty()) return std::nullopt;
  const bool split = mode_ == DiffRenderMode::split;
  const double cw = columnWidth();
  const Rect rect{split && *side == DiffSide::new_ ? cw + DiffTextMetrics::splitDivider : 0, offset(row),
                  split ? cw : boundsWidth_, itemHeight(row)};
  const double textWidth = textColumnWidth(rect.width);
  if (!(textWidth > 0)) return std::nullopt;
  // Takes the original y, not the clamped one, so a point below the row keeps its distance for the
  // text layout to handle.
  const Point local{std::clamp(p.x - rect.x - DiffTextMetrics::gutterWidth, 0.0, textWidth), std::max(p.y - rect.y, 0.0)};
  return SelectionHitTarget{row, *side, rect, textWidth, local};
}

std::optional<DiffTextSelection::Endpoint> RowLayoutModel::hitTest(Point p, const CharacterOffsetAt& offsetAt) const {
  const auto target = selectionHitTarget(p);
  if (!target) return std::nullopt;
  const auto& row = *alignmentRow(items_.items[static_cast<std::size_t>(target->rowIndex)]);
  // The side cannot be null here, because selectionHitTarget refuses sides that are missing or
  // have no text.
  const auto offset = offsetAt(*rowSideOf(row, target->side), target->textWidth, target->local);
  if (!offset) return std::nullopt;
  return DiffTextSelection::Endpoint{target->rowIndex, target->side, *offset};
}

SelectionUpdate RowLayoutModel::dragTo(Point p, const CharacterOffsetAt& offsetAt) {
  if (!selection_.anchor || !selection_.extent) return {};
  const auto endpoint = hitTest(p, offsetAt);
  if (!endpoint) return {};
  // The anchor stays and the extent alone moves. An endpoint equal to the present one yields an
  // unchanged update.
  return setTextSelection(DiffTextSelection{selection_.pane, selection_.anchor, endpoint});
}

std::optional<double> RowLayoutModel::autoscrollStep(const Viewport& viewport, double y) noexcept {
  const double fromTop = viewport.top - y + kAutoscrollZone;
  const double fromBottom = y - viewport.bottom() + kAutoscrollZone;
  if (fromTop > 0) return -(std::min(fromTop / kAutoscrollZone, 1.0) * kAutoscrollStepRange + kAutoscrollMinimumStep);
  if (fromBottom > 0) return std::min(fromBottom / kAutoscrollZone, 1.0) * kAutoscrollStepRange + kAutoscrollMinimumStep;
  return std::nullopt;
}

std::optional<AutoscrollMove> RowLayoutModel::autoscrollTick(Point dragPoint) const noexcept {
  if (!viewport_) return std::nullopt;
  const auto step = autoscrollStep(*viewport_, dragPoint.y);
  if (!step) return std::nullopt;
  // Limited to the end of the document: with a total of 1600, a height of 600 and a top of 980, a
  // step of 28 stops at 1000 and moves 20.
  double newTop = std::min(viewport_->top + *step, std::max(totalHeight() - viewport_->height, 0.0));
  newTop = std::max(newTop, 0.0);
  const double moved = newTop - viewport_->top;
  if (std::abs(moved) <= kAutoscrollMinimumMovement) return std::nullopt;
  // The drag point moves by the same distance, so it stays at the same place in the viewport. The
  // model's own viewport is untouched; the caller scrolls and then sets it.
  return AutoscrollMove{newTop, Point{dragPoint.x, dragPoint.y + moved}};
}

}  // namespace quorvex
