// The diff document view: one custom-painted scroll area that shows a file's rendered items (line
// rows and comment rows) as a virtualised list, with the minimap strip over its right edge.
//
// Line rows are painted, not widgets: the view keeps an AlignmentRowView per row side inside the
// visible range (the viewport plus 400 pt above and below), taken from a pool, and paints those that
// the repainted area touches. Comment rows host the screen's widgets in pooled CommentRowViews,
// children of the viewport; a layout pass keeps the hosted widget of a row whose index and comment
// row are unchanged, so scrolling never rebuilds it (focus and half-typed text survive). Heights are
// measured when rows enter the visible range, through QTextLayout in the body font, and cached; every
// other row has an estimate. The layout arithmetic is RowLayoutModel's; this class follows its answers.
//
// Text is shaped ahead of the scroll: in idle time (a zero timer, in slices of a few milliseconds) the
// view lays out the text of the visible rows not painted yet and of the rows up to one page beyond
// the visible range, in the direction of the last scroll first, in row views it keeps aside. A row
// that scrolls in takes its view with the layout; one that scrolls out stays aside while within that
// page. So a page scroll paints shaped rows instead of shaping them in the frame. Once the document
// has been scrolled, rows on screen and one page beyond in the direction of the scroll also get a
// picture of themselves in idle time, so a frame mostly copies pictures (a row without one is drawn
// as before); rows farther away drop theirs, which bounds the pictures to two viewports of pixels.
// The two sides of a split row that show the same text (context lines) share one text layout.
// The scroll bar keeps a picture of itself too, and idle time draws the one the next page will show.
//
// Input: a press in the gutter is an add-comment click (x < 24 on an anchorable side) or a row click
// (x < 54); a press in the text starts a drag selection in one column, which autoscrolls at 60 Hz
// while the pointer is within 36 pt of the viewport's top or bottom edge; Ctrl+C (QKeySequence::Copy)
// puts the selected text on the clipboard as plain text.
//
// The screen sets the callbacks and `commentThreadHost`, assigns items, mode and selected rows as
// they change, and hands scroll requests to `applyScrollRequest`, retrying a refused one from
// `onLayoutChanged` and `onScrollReadinessChanged`. Main thread only.
//
//   auto* view = new RowLayoutView(rendered, DiffRenderMode::split, Appearance::dark, parent);
//   view->commentThreadHost = [](const DiffCommentAttachmentPayload& p) { return new ThreadWidget(p); };
//   view->onLayoutChanged = [&] { retryPendingScroll(); };
#pragma once

#include "DesignSystemTokens/DynamicColor.h"
#include "PlatformDiffText/AlignmentRowText.h"
#include "PlatformDiffText/AlignmentRowView.h"
#include "PlatformDiffText/CommentRowView.h"
#include "PlatformDiffText/DiffTextStyle.h"
#include "PlatformDiffText/RowLayoutModel.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QRect>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace quorvex {

class MinimapView;
class PictureScrollBar;

class RowLayoutView : public QAbstractScrollArea {
 public:
  /// Called for a click on the add-comment zone, with the "+" rectangle in viewport coordinates.
  using AddCommentHandler = std::function<void(std::int64_t itemIndex, DiffSide side, QRect anchor)>;
  using RowClickHandler = std::function<void(std::int64_t itemIndex, DiffSide side, bool shiftHeld)>;

  /// What the view holds, for diagnostics and tests.
  struct Counters {
    std::size_t activeLineViews = 0;
    std::size_t activeCommentViews = 0;
    std::size_t idleLineViews = 0;
    std::size_t idleCommentViews = 0;
    std::size_t cachedHeights = 0;
    std::int64_t offsetRebuilds = 0;
    /// Row views kept aside, shaped, for rows within a page of the visible range.
    std::size_t aheadLineViews = 0;
    /// The bytes of the row pictures kept.
    std::size_t pictureBytes = 0;
    /// Text layouts and pictures let go of by recycled rows, not freed yet.
    std::size_t retiredItems = 0;
  };

  /// What recycled rows let go of is freed in idle time; when frames follow each other without any
  /// (a held key, a fast drag), it is freed as soon as this much waits.
  static constexpr std::size_t maxRetiredItems = 256;

  RowLayoutView(DiffRenderedItems items, DiffRenderMode mode, Appearance appearance, QWidget* parent = nullptr);
  ~RowLayoutView() override;

  /// Nothing when equal to the current items (the selection stays); else the document reloads and
  /// the selection is cleared. `newDocument` also drops every measured height.
  void setItems(DiffRenderedItems items, DocumentChange change = DocumentChange::sameDocument);
  [[nodiscard]] const DiffRenderedItems& items() const noexcept { return model_.items(); }
  /// A new mode drops every measured height and recycles every row view.
  void setMode(DiffRenderMode mode);
  [[nodiscard]] DiffRenderMode mode() const noexcept { return model_.mode(); }
  /// Rows shown with the selected tint (the screen's line selection). Default: none.
  void setSelectedRowIndices(std::set<std::int64_t> indices);
  [[nodiscard]] const std::set<std::int64_t>& selectedRowIndices() const noexcept { return selectedRows_; }
  /// Repaints in the other appearance. Rows keep their text layouts.
  void setAppearance(Appearance appearance);
  [[nodiscard]] Appearance appearance() const noexcept { return style_.appearance; }
  [[nodiscard]] const DiffTextStyle& style() const noexcept { return style_; }

  /// Scrolls item `itemIndex` to the top or the centre; false (nothing changes) for no request, an
  /// index outside the items, or a view not ready to scroll yet.
  bool applyScrollRequest(const std::optional<DiffScrollRequest>& request);
  [[nodiscard]] bool isReadyToScroll() const noexcept { return model_.isReadyToScroll(); }
  [[nodiscard]] double totalHeight() const noexcept { return model_.totalHeight(); }
  [[nodiscard]] std::vector<ChangeMark> changeMarks() const { return model_.changeMarks(); }
  [[nodiscard]] MinimapView* minimap() const noexcept { return minimap_; }
  /// The document offset shown at the viewport's top.
  [[nodiscard]] double scrollOffset() const;
  [[nodiscard]] double itemOffset(std::int64_t index) const noexcept { return model_.offset(index); }
  [[nodiscard]] double itemHeight(std::int64_t index) const noexcept { return model_.itemHeight(index); }

  [[nodiscard]] const DiffTextSelection& textSelection() const noexcept { return model_.textSelection(); }
  [[nodiscard]] std::string selectedText() const { return model_.selectedText(); }
  /// Copy is enabled only with selected text.
  [[nodiscard]] bool canCopy() const { return !model_.selectedText().empty(); }
  /// Puts the selected text on the clipboard; nothing without selected text.
  void copy();

  /// The line view painting (index, side), or null when the row is not in the visible range.
  [[nodiscard]] const AlignmentRowView* lineViewAt(std::int64_t index, DiffSide side) const;
  /// The comment row view at an index, or null.
  [[nodiscard]] CommentRowView* commentViewAt(std::int64_t index) const;
  [[nodiscard]] Counters counters() const;
  /// True while text is still to be shaped ahead of the scroll (the idle work is scheduled).
  [[nodiscard]] bool isShapingAhead() const noexcept { return shapeTimer_.isActive(); }
  [[nodiscard]] bool isAutoscrolling() const noexcept { return autoscrollTimer_.isActive(); }
  /// Replaces the query of the pressed mouse button during autoscroll (tests drive drags without a
  /// real pointer). Default: none, the application's button state.
  void setAutoscrollButtonPressedOverride(std::optional<bool> pressed) { buttonOverride_ = pressed; }

  /// Default: does nothing.
  AddCommentHandler onAddComment;
  /// Default: does nothing.
  RowClickHandler onRowClick;
  /// After a reload, a change of the quantised column width and a comment row's growth.
  std::function<void()> onLayoutChanged;
  /// Once per quantised column width, when the view becomes able to apply scroll requests.
  std::function<void()> onScrollReadinessChanged;
  /// Builds the widget a comment row hosts. Default: an empty QWidget.
  CommentRowView::Host commentThreadHost;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  using LineViews = std::map<std::int64_t, std::unique_ptr<AlignmentRowView>>;

  // The widget's own layout: the width check, a layout pass and the readiness step.
  void runLayout();
  void scheduleLayout();
  void layoutPass();
  void follow(const LayoutPass& pass);
  void followReload(const Reload& reload);
  void placeLine(std::int64_t index, const std::optional<AlignmentRow::Side>& side, DiffSide diffSide,
                 const std::optional<Rect>& frame);
  void hostComment(std::int64_t index, CommentHostAction action);
  void layoutChanged();
  void syncViewport();
  void updateScrollRange();
  void placeMinimap();

  std::unique_ptr<AlignmentRowView> dequeueLine();
  void recycleLine(LineViews& views, std::int64_t index);
  void recycleView(std::unique_ptr<AlignmentRowView> view);
  // Frees what recycled rows let go of once more than maxRetiredItems wait.
  void boundRetired();
  // The rows whose views are kept aside once shaped: one page beyond the visible range, both ways.
  [[nodiscard]] ItemRange aheadWindow() const;
  void trimAhead(const ItemRange& window);
  // The rows whose pictures are kept: the viewport and one page beyond it in the direction of the
  // last scroll (document coordinates).
  [[nodiscard]] QRectF pictureWindow() const;
  void dropPicturesOutside(const QRectF& window);
  // Whether row pictures draw the same as rows on a target of this format and pixel ratio; none until
  // a paint there has compared one.
  [[nodiscard]] std::optional<bool> picturesMatch(QImage::Format format, qreal ratio) const;
  // Draws the pictures of a row's sides that are in row views; true when it drew one.
  bool pictureRow(std::int64_t index);
  void scheduleShaping();
  void shapeAhead();
  // Shapes the sides of one row outside the visible range in views kept aside; true when it laid
  // text out.
  bool shapeRowAhead(std::int64_t index);
  // Gives a row side the text layout of the row's other side when both show the same text.
  void shareWithOtherSide(std::int64_t index, AlignmentRowView& view);
  void recycleComment(std::int64_t index);
  void recycleAll();
  double measureCommentRow(const PlatformDiffText::CommentRow& row, double columnWidth);
  void commentHeightChanged(std::int64_t index, double height);

  [[nodiscard]] QRect toViewport(const QRectF& documentRect) const;
  [[nodiscard]] QPointF toDocument(QPointF viewportPoint) const;
  [[nodiscard]] AlignmentRowView* lineViewUnder(QPointF documentPoint) const;
  [[nodiscard]] RowLayoutModel::CharacterOffsetAt offsetAt() const;
  void applySelection(const SelectionUpdate& update);
  void dragUpdate(QPointF documentPoint);
  void startAutoscroll();
  void stopAutoscroll();
  void autoscrollTick();
  void refreshHover(std::optional<QPointF> viewportPoint);
  void refreshHoverFromCursor();

  DiffTextStyle style_;
  SideTextMeasurer measurer_;
  RowLayoutModel model_;
  MinimapView* minimap_ = nullptr;
  PictureScrollBar* scrollBar_ = nullptr;

  LineViews activeLeft_;
  LineViews activeRight_;
  LineViews aheadLeft_;
  LineViews aheadRight_;
  QTimer shapeTimer_;
  // The format and pixel ratio of the image the last paint drew into, for pictures drawn ahead.
  QImage::Format pictureFormat_ = QImage::Format_Invalid;
  qreal pictureRatio_ = 0;
  QPointF pictureOrigin_;
  struct PictureCheck {
    QImage::Format format = QImage::Format_Invalid;
    qreal ratio = 0;
    bool matches = false;
  };
  std::vector<PictureCheck> pictureChecks_;
  bool scrolledUp_ = false;
  // Pictures are drawn only for a document that has been scrolled since it was loaded.
  bool scrolled_ = false;
  std::vector<std::unique_ptr<AlignmentRowView>> linePool_;
  // What recycled row views let go of in a frame, freed by the next idle slice (or at once beyond
  // maxRetiredItems).
  AlignmentRowView::Retired retired_;
  std::map<std::int64_t, CommentRowView*> activeComments_;
  std::vector<CommentRowView*> commentPool_;
  std::set<std::int64_t> selectedRows_;

  QTimer autoscrollTimer_;
  std::optional<QPointF> autoscrollPoint_;
  std::optional<bool> buttonOverride_;
  bool dragging_ = false;

  bool inLayoutPass_ = false;
  bool passPending_ = false;
  bool layoutScheduled_ = false;
};

}  // namespace quorvex
