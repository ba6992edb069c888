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
#include <optional>
#include <string>

class QHBoxLayout;
class QVBoxLayout;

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

class ActivityNodeRow : public QWidget {
 public:
  explicit ActivityNodeRow(const ActivityNodeRowInput& input, QWidget* parent = nullptr);

  void setInput(const ActivityNodeRowInput& input);
  [[nodiscard]] const ActivityNodeRowInput& input() const noexcept { return input_; }
  [[nodiscard]] ActivityNodeMarker* marker() const noexcept { return marker_; }
  /// Every text of the body in reading order, joined by " | " (for tests and accessibility).
  [[nodiscard]] QString bodyText() const;
  [[nodiscard]] double rowOpacity() const noexcept { return input_.isFailedTool() ? 0.5 : 1.0; }
  [[nodiscard]] LiveReasoningProse* liveProse() const noexcept { return liveProse_; }
  [[nodiscard]] ReasoningProse* prose() const noexcept { return prose_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuildBody();
  void buildStatus();
  void buildReasoning();
  void buildPlan();
  void buildTool();

  ActivityNodeRowInput input_;
  QHBoxLayout* layout_;
  ActivityNodeMarker* marker_;
  QWidget* body_ = nullptr;
  QVBoxLayout* bodyLayout_ = nullptr;
  ReasoningProse* prose_ = nullptr;
  LiveReasoningProse* liveProse_ = nullptr;
};

}  // namespace quorvex
