// One node of the activity timeline as a row of a vertical rail: a 24-point marker (a disc or a rounded
// square with a symbol) centred in a 28-point column, rail segments joining it to the rows above and
// below, and a body by the node's kind (progress line, reasoning, plan, tool call). The last node of a
// group at work is live: a live tool marker is tinted and pulses, a live reasoning marker pulses while
// the text is hidden, and a live reasoning text is rendered as it streams.
//
// The row is updated in place as its node changes (a live reasoning view keeps its render state).
#pragma once

#include "CoreStreaming/ReviewActivity.h"

#include <QWidget>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace quorvex {

class LivePulse;
class ReasoningProse;
class LiveReasoningProse;

struct ActivityNodeRowInput {
  std::size_t index = 0;
  std::size_t count = 1;
  ReviewActivityNode node;
  /// The node's group is at work.
  bool isActive = false;
  bool showRawThoughts = false;

  [[nodiscard]] bool isLast() const noexcept { return index + 1 == count; }
  [[nodiscard]] bool isLive() const noexcept { return isLast() && isActive; }
  [[nodiscard]] bool isFailedTool() const noexcept {
    return node.kind == ReviewActivityNode::Kind::tool && node.activity.status == AgentToolStatus::failed;
  }

  /// Drawn alike: the same node at the same place, last or not, live or not. (A row before the last
  /// looks the same whatever the group's node count.)
  [[nodiscard]] bool looksLike(const ActivityNodeRowInput& other) const {
    return index == other.index && isLast() == other.isLast() && isLive() == other.isLive() &&
           showRawThoughts == other.showRawThoughts && node == other.node;
  }

  friend bool operator==(const ActivityNodeRowInput&, const ActivityNodeRowInput&) = default;
};

/// The marker: shape, fill and symbol by kind and liveness, with the pulse when it applies.
class ActivityNodeMarker : public QWidget {
 public:
  explicit ActivityNodeMarker(QWidget* parent = nullptr);
  void setInput(const ActivityNodeRowInput& input);
  [[nodiscard]] std::string symbolName() const;
  [[nodiscard]] bool isPulsing() const;
  [[nodiscard]] bool isTinted() const noexcept { return tinted_; }
  [[nodiscard]] QSize sizeHint() const override { return {28, 24}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ActivityNodeRowInput input_;
  bool tinted_ = false;
  LivePulse* pulse_ = nullptr;
};

/// The row paints its rail, texts and symbols itself; only the marker, a running tool's spinner and a
/// shown reasoning text are child widgets. The view of a finished reasoning text is made in a later
/// turn of the event loop, a few per turn (its height is known at once). Its height follows its width (heightForWidth). Every text
/// of the row except a tool's detail and path can be selected with the mouse and copied (Ctrl+C or
/// the context menu), one text at a time.
class ActivityNodeRow : public QWidget {
 public:
  explicit ActivityNodeRow(const ActivityNodeRowInput& input, QWidget* parent = nullptr);
  ~ActivityNodeRow() override;

  void setInput(const ActivityNodeRowInput& input);
  [[nodiscard]] const ActivityNodeRowInput& input() const noexcept { return input_; }
  [[nodiscard]] ActivityNodeMarker* marker() const noexcept { return marker_; }
  /// Every text of the body in reading order, joined by " | " (for tests and accessibility).
  [[nodiscard]] QString bodyText() const;
  [[nodiscard]] double rowOpacity() const noexcept { return input_.isFailedTool() ? 0.5 : 1.0; }
  [[nodiscard]] LiveReasoningProse* liveProse() const noexcept { return liveProse_; }
  /// Null until made, in a later turn, for a finished reasoning text.
  [[nodiscard]] ReasoningProse* prose() const noexcept { return prose_; }
  /// The view of a finished reasoning text is still to be made.
  [[nodiscard]] bool isProsePending() const noexcept { return prosePending_; }
  /// The text selected with the mouse; empty when none is.
  [[nodiscard]] QString selectedText() const;

  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override;
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

  /// What the row draws at one width.
  struct Layout;

  /// The height of a row whose body is `bodyHeight` tall.
  [[nodiscard]] static int heightAround(int bodyHeight, bool isLast);
  /// The width a shown reasoning text gets in a row `rowWidth` wide.
  [[nodiscard]] static int proseWidth(int rowWidth);

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  [[nodiscard]] const Layout& layoutAt(int width) const;
  [[nodiscard]] int proseHeight(int width) const;
  class ProseQueue;
  void rebuildBody();
  void makeProse();
  void placeChildren();
  [[nodiscard]] std::optional<std::pair<std::size_t, int>> textPositionAt(const QPointF& point) const;
  void copySelection() const;

  ActivityNodeRowInput input_;
  ActivityNodeMarker* marker_;
  QWidget* spinner_ = nullptr;
  ReasoningProse* prose_ = nullptr;
  LiveReasoningProse* liveProse_ = nullptr;
  bool built_ = false;
  bool prosePending_ = false;
  // The pending text's height at a prose width.
  mutable std::optional<std::pair<int, int>> pendingProseHeight_;
  mutable std::unique_ptr<Layout> layout_;
  // The selection: which text, and its anchor and cursor positions in that text.
  std::optional<std::size_t> selectedPiece_;
  int selectionAnchor_ = 0;
  int selectionCursor_ = 0;
};

}  // namespace quorvex
