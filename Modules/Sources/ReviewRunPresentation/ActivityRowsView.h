// The node rows of one timeline group as a virtualised column: the column is as tall as all its rows,
// but only the rows in or near the part of its scroll viewport that is on screen exist as widgets.
// Every row's height is measured once when its node arrives or changes, so a batch of activity costs
// the rows it touches, not the rows already shown. A new width measures the rows near the screen at
// once and the others over later turns of the event loop, a few milliseconds per turn.
//
//   auto* rows = new ActivityRowsView(timeline->viewport());
//   rows->setRowWidth(width);
//   rows->setNodes(group.nodes, {2, 3}, isActive, showRawThoughts);  // positions 2 and 3 changed
//   rows->updateWindow();                                           // after a scroll
#pragma once

#include "CoreStreaming/ReviewActivity.h"
#include "ReviewRunPresentation/ActivityNodeRow.h"

#include <QPointer>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quorvex {

class ActivityRowsView : public QWidget {
 public:
  /// `viewport`: the scroll viewport the column is shown in; without one every row is built.
  explicit ActivityRowsView(QWidget* viewport = nullptr, QWidget* parent = nullptr);
  ~ActivityRowsView() override;

  /// The group's nodes; `changed` names the positions whose node changed since the last call (new
  /// positions and the rows whose place as last or live moved are found here). With `everything`,
  /// every row is compared again.
  void setNodes(const std::vector<ReviewActivityNode>& nodes, const std::vector<std::size_t>& changed, bool isActive,
                bool showRawThoughts, bool everything = false);
  /// The width the rows are laid out at; a new width measures every row again, those near the
  /// screen now, the rest in later turns.
  void setRowWidth(int width);
  /// Rows still measured at an earlier width.
  [[nodiscard]] bool isRemeasuring() const noexcept { return stale_ > 0; }
  /// Builds the rows that came near the visible part of the viewport and drops those that left it.
  void updateWindow();

  [[nodiscard]] int rowWidth() const noexcept { return rowWidth_; }
  [[nodiscard]] std::size_t rowCount() const noexcept { return inputs_.size(); }
  [[nodiscard]] const ActivityNodeRowInput& rowInput(std::size_t index) const { return inputs_[index]; }
  /// The row's top edge and height in this column.
  [[nodiscard]] int rowTop(std::size_t index) const { return tops_[index]; }
  [[nodiscard]] int rowHeight(std::size_t index) const { return heights_[index]; }
  /// The row under `y` (in this column), if any.
  [[nodiscard]] std::optional<std::size_t> rowAt(int y) const;
  /// The rows that exist, in order, starting at `firstBuiltRow()`.
  [[nodiscard]] const std::vector<ActivityNodeRow*>& builtRows() const noexcept { return built_; }
  [[nodiscard]] std::size_t firstBuiltRow() const noexcept { return first_; }
  /// The built row of `index`; null when it is not near the screen.
  [[nodiscard]] ActivityNodeRow* builtRow(std::size_t index) const;

  /// Called after rows turned out taller or shorter than measured (a reasoning text that rendered
  /// late, rows measured anew at a new width), once the column has its new height, with how much the
  /// rows wholly above the viewport's top grew (what keeps the rows on screen in place).
  std::function<void(int grewAbove)> onHeightsCorrected;

  [[nodiscard]] QSize sizeHint() const override { return {0, total()}; }
  [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  [[nodiscard]] int total() const { return tops_.empty() ? 0 : tops_.back() + heights_.back(); }
  [[nodiscard]] int measure(std::size_t index);
  void restack(std::size_t from);
  void placeBuiltRows();
  void scheduleRecheck();
  void recheckBuiltHeights();
  /// The rows in or near the visible area, [first, end).
  [[nodiscard]] std::pair<std::size_t, std::size_t> windowRange() const;
  void remeasure(std::size_t index);
  void scheduleRemeasure();
  void remeasureSome();

  QPointer<QWidget> viewport_;
  std::vector<ActivityNodeRowInput> inputs_;
  std::vector<int> heights_;
  std::vector<int> tops_;
  int rowWidth_ = 0;
  bool isActive_ = false;
  bool showRawThoughts_ = false;
  std::unique_ptr<ActivityNodeRow> measurer_;
  std::size_t first_ = 0;
  std::vector<ActivityNodeRow*> built_;
  bool recheckPending_ = false;
  // Rows whose height is of an earlier width, how many, and where measuring them goes on.
  std::vector<bool> staleRows_;
  std::size_t stale_ = 0;
  std::size_t staleCursor_ = 0;
  bool remeasurePending_ = false;
};

}  // namespace quorvex
