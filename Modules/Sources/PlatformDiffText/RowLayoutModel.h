// The headless core of the diff document view: where every rendered item sits, which items are on
// screen, what their row views' frames are, which hosted comment widgets to keep, when scroll requests
// can be applied and where they scroll to, how gutter clicks route, and the drag selection.
//
// The widget that owns a RowLayoutModel (a QAbstractScrollArea's viewport) pools its row views and
// follows the model's answers:
//   - setBoundsWidth() after every resize; when it answers true, run layoutVisibleRows() and report
//     the layout changed. setViewport() after every scroll, then layoutVisibleRows().
//   - layoutVisibleRows() measures the items entering the visible range (through the cache's
//     callbacks), and gives the frames of the visible items and, for comment rows, whether the
//     hosted widget is kept, built, rebuilt or dropped. Views of items outside the range are recycled.
//   - scrollReadinessStep() after every layout of the widget; on true, retry pending scroll requests.
//
// Offsets are prefix sums over per-item heights, estimated until an item is measured, in a Fenwick
// tree: a rebuild is O(n) (a new width, new items), a frame is O(rows on screen × log n). Until a
// viewport is attached the visible range is empty and nothing is measured; offsets and estimates
// still hold, so the document has its estimated height from the start.
//
// One thread (the UI thread); not thread-safe.
#pragma once

#include "PlatformDiffText/ChangeMarks.h"
#include "PlatformDiffText/DiffRenderedItems.h"
#include "PlatformDiffText/DiffTextGeometry.h"
#include "PlatformDiffText/DiffTextSelection.h"
#include "PlatformDiffText/MeasurementCache.h"
#include "PlatformDiffText/RowOffsets.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace quorvex {

/// The visible part of the document: the scroll area's viewport in document coordinates.
struct Viewport {
  double top = 0;
  double height = 0;
  [[nodiscard]] double bottom() const noexcept { return top + height; }
  friend bool operator==(const Viewport&, const Viewport&) = default;
};

/// Items lower ..< upper.
struct ItemRange {
  std::int64_t lower = 0;
  std::int64_t upper = 0;
  [[nodiscard]] bool isEmpty() const noexcept { return upper <= lower; }
  [[nodiscard]] bool contains(std::int64_t i) const noexcept { return i >= lower && i < upper; }
  friend bool operator==(const ItemRange&, const ItemRange&) = default;
};

/// Whether new items show the file already shown (a re-render) or another file.
enum class DocumentChange {
  /// Measured heights are kept: unchanged texts and comment rows are not measured again.
  sameDocument,
  /// Every measured height is dropped, so the cache only ever holds one file's rows.
  newDocument,
};

enum class CommentHostAction {
  /// The hosted widget shown for this index stays as it is.
  keep,
  /// A comment row newly visible at this index: build its hosted widget.
  build,
  /// The index shows another comment row than before: replace its hosted widget.
  rebuild,
  /// The index no longer shows a comment row in the visible range: recycle its view.
  drop,
};

struct CommentHostDecision {
  std::int64_t index = 0;
  CommentHostAction action = CommentHostAction::keep;
  friend bool operator==(const CommentHostDecision&, const CommentHostDecision&) = default;
};

/// The frames of one visible item's views, in document coordinates; a side the row lacks has none.
struct RowPlacement {
  std::int64_t index = 0;
  std::optional<Rect> left;
  std::optional<Rect> right;
  std::optional<Rect> comment;
  friend bool operator==(const RowPlacement&, const RowPlacement&) = default;
};

struct LayoutPass {
  ItemRange visible;
  /// Items measured by this pass.
  std::int64_t measuredCount = 0;
  /// The visible items in ascending order.
  std::vector<RowPlacement> rows;
  /// Decisions for every comment row shown before or now, in ascending index order.
  std::vector<CommentHostDecision> commentHosts;
  /// True when every view must be recycled first (the render mode changed).
  bool recycleAll = false;
};

/// What a change of the text selection repaints.
struct SelectionUpdate {
  bool changed = false;
  /// Row sides whose selected ranges differ from before, for the line views that are active.
  std::vector<DiffTextSelection::Key> repaint;
};

/// What a reload (new items or a new mode) asks of the widget, in this order: repaint the selection,
/// follow the layout pass, report the layout changed, then (when set) report scroll readiness.
struct Reload {
  SelectionUpdate selection;
  LayoutPass pass;
  bool scrollReadinessChanged = false;
};

/// Where a click in a line view's gutter or text goes.
struct ClickRoute {
  enum class Action { ignore, addComment, rowClick, beginTextSelection };
  Action action = Action::ignore;
  /// For addComment: the "+" rectangle in the line view's coordinates.
  Rect anchorRect;
};

/// Where a point lies for text selection: the row side, its rectangle, the width of its text column
/// and the point in that column's coordinates (x clamped into the column, y from the row's top).
struct SelectionHitTarget {
  std::int64_t rowIndex = 0;
  DiffSide side = DiffSide::new_;
  Rect sideRect;
  double textWidth = 0;
  Point local;
};

/// One autoscroll step: the viewport's new top and the drag point moved with the content.
struct AutoscrollMove {
  double newTop = 0;
  Point movedPoint;
};

class RowLayoutModel {
 public:
  /// The character offset in a side's body at a point of its text column, from the toolkit's text
  /// layout at the text width (the layout clamps y into the text); none when it has no answer.
  using CharacterOffsetAt =
      std::function<std::optional<std::int64_t>(const AlignmentRow::Side&, double textWidth, Point local)>;

  /// The cache starts empty with the given metrics, padding 4 and comment estimate 80.
  RowLayoutModel(DiffRenderedItems items, DiffRenderMode mode, LineMetrics font,
                 MeasurementCache::MeasureCommentRow measureCommentRow, MeasurementCache::MeasureSideText measureSideText,
                 std::size_t cacheCapacity = MeasurementCache::defaultCapacity);

  // --- Inputs ---

  /// Nothing when the items equal the current ones (the selection is kept); else a reload: the
  /// selection cleared, readiness reset, offsets rebuilt, a layout pass.
  [[nodiscard]] std::optional<Reload> setItems(DiffRenderedItems items,
                                               DocumentChange change = DocumentChange::sameDocument);
  /// Nothing for the current mode; else a reload that also drops every measured height and recycles
  /// every view.
  [[nodiscard]] std::optional<Reload> setMode(DiffRenderMode mode);
  /// The width check: true when the quantised column width changed and offsets were rebuilt (then
  /// run a layout pass and report the layout changed); a change within one 4 pt step answers false.
  [[nodiscard]] bool setBoundsWidth(double width);
  /// The viewport, or none while the view is not in a scroll area.
  void setViewport(std::optional<Viewport> viewport) noexcept { viewport_ = viewport; }

  // --- Layout ---

  /// Measures the visible items not measured yet, updates their offsets, and places them.
  [[nodiscard]] LayoutPass layoutVisibleRows();
  /// The readiness count after a layout; true when the view has just become ready at this width.
  [[nodiscard]] bool scrollReadinessStep();
  [[nodiscard]] bool isReadyToScroll() const noexcept;
  /// The viewport's new top for a request, after measuring every item up to the target; none when
  /// refused (no request, no viewport, index outside the items, not ready).
  [[nodiscard]] std::optional<double> applyScrollRequest(const std::optional<DiffScrollRequest>& request);
  /// A hosted comment widget reports the height it needs; true when the row grew (more than 0.5 pt
  /// over its height): offsets moved, so run a layout pass and report the layout changed.
  [[nodiscard]] bool commentHeightChanged(std::int64_t index, double reportedHeight);

  // --- Geometry ---

  [[nodiscard]] const DiffRenderedItems& items() const noexcept { return items_; }
  [[nodiscard]] DiffRenderMode mode() const noexcept { return mode_; }
  [[nodiscard]] std::int64_t itemCount() const noexcept { return static_cast<std::int64_t>(items_.items.size()); }
  [[nodiscard]] double boundsWidth() const noexcept { return boundsWidth_; }
  /// The bounds width in unified mode; (width − 1) × 0.5 in split mode; at least 0.
  [[nodiscard]] double columnWidth() const noexcept;
  [[nodiscard]] double quantizedColumnWidth() const noexcept { return quantizedWidth(columnWidth()); }
  [[nodiscard]] double offset(std::int64_t index) const noexcept { return offsets_.offset(index); }
  [[nodiscard]] double itemHeight(std::int64_t index) const noexcept {
    return heights_[static_cast<std::size_t>(index)];
  }
  [[nodiscard]] bool isMeasured(std::int64_t index) const noexcept { return measured_[static_cast<std::size_t>(index)] != 0; }
  [[nodiscard]] double totalHeight() const noexcept { return offsets_.total(); }
  /// The item before the first whose top is at or below y (0 for none, or an empty document).
  [[nodiscard]] std::int64_t itemIndexAt(double y) const noexcept;
  /// Empty without items or without a viewport; else the items within 400 pt of the viewport.
  [[nodiscard]] ItemRange visibleRange() const noexcept;
  /// Empty without items or without a viewport; else the items within `margin` pt of the viewport
  /// (at their current offsets, estimated where not measured).
  [[nodiscard]] ItemRange rangeAround(double margin) const noexcept;
  [[nodiscard]] RowPlacement placement(std::int64_t index) const;
  [[nodiscard]] std::vector<ChangeMark> changeMarks() const { return quorvex::changeMarks(items_.items, heights_); }
  [[nodiscard]] MeasurementCache& cache() noexcept { return cache_; }
  [[nodiscard]] const MeasurementCache& cache() const noexcept { return cache_; }
  /// Rebuilds of the offsets since creation (a diagnostic).
  [[nodiscard]] std::int64_t offsetRebuildCount() const noexcept { return offsetRebuildCount_; }

  // --- Clicks and selection ---

  /// The route of a click at a point of the line view of (index, side).
  [[nodiscard]] ClickRoute routeClick(std::int64_t index, DiffSide side, Point pointInRow) const;
  /// Starts a selection at a character offset of (index, side): anchor and extent both there.
  [[nodiscard]] SelectionUpdate beginTextSelection(std::int64_t index, DiffSide side, std::int64_t characterOffset);
  [[nodiscard]] SelectionUpdate setTextSelection(DiffTextSelection selection);
  [[nodiscard]] const DiffTextSelection& textSelection() const noexcept { return selection_; }
  [[nodiscard]] const DiffTextSelection::RangesMap& textSelectionRanges() const noexcept { return selectionRanges_; }
  /// The ranges of one row side, empty when nothing is selected there.
  [[nodiscard]] const std::vector<CharacterRange>& selectedRanges(std::int64_t index, DiffSide side) const;
  /// What "copy" puts on the clipboard; copy is enabled only when it is not empty.
  [[nodiscard]] std::string selectedText() const { return selection_.selectedText(items_.items, mode_); }
  /// The row side a document point selects in, for the current pane.
  [[nodiscard]] std::optional<SelectionHitTarget> selectionHitTarget(Point documentPoint) const;
  [[nodiscard]] std::optional<DiffTextSelection::Endpoint> hitTest(Point documentPoint,
                                                                   const CharacterOffsetAt& offsetAt) const;
  /// Extends an active selection to the endpoint under a point (nothing when there is none).
  [[nodiscard]] SelectionUpdate dragTo(Point documentPoint, const CharacterOffsetAt& offsetAt);
  /// The autoscroll step at y: within 36 pt of the viewport's top or bottom, 4 pt at the zone's
  /// inner border up to 28 pt at the edge and beyond (negative upwards); none elsewhere.
  [[nodiscard]] static std::optional<double> autoscrollStep(const Viewport& viewport, double y) noexcept;
  /// One autoscroll tick from the stored drag point; none when it cannot move (stop the timer).
  [[nodiscard]] std::optional<AutoscrollMove> autoscrollTick(Point dragPoint) const noexcept;

 private:
  void rebuildOffsets();
  void measureItem(std::int64_t index);
  [[nodiscard]] Reload reload(bool modeChanged);
  [[nodiscard]] std::vector<CommentHostDecision> decideCommentHosts(const ItemRange& range);

  DiffRenderedItems items_;
  DiffRenderMode mode_;
  MeasurementCache cache_;
  std::optional<Viewport> viewport_;
  double boundsWidth_ = 0;

  std::vector<double> heights_;
  std::vector<std::uint8_t> measured_;
  RowOffsets offsets_;
  std::optional<double> offsetsColumnWidth_;
  std::int64_t offsetRebuildCount_ = 0;

  std::optional<double> readinessColumnWidth_;
  std::int64_t readinessPassCount_ = 0;
  std::optional<double> lastNotifiedReadyWidth_;

  // The comment rows whose hosted widgets the last pass kept or built, by index.
  std::map<std::int64_t, PlatformDiffText::CommentRow> hostedComments_;

  DiffTextSelection selection_;
  DiffTextSelection::RangesMap selectionRanges_;
};

}  // namespace quorvex
