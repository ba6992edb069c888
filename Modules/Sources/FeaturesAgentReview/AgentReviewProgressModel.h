// The live (or restored) picture of one agent review: the agent's latest plan, its reasoning grouped
// into bursts, one activity per tool call (every update of a call merged into it), the reply text so
// far, the permission requests the connection declined, and whether and why the run stopped.
//
// A model on the main thread. `record` hands an event to a coalescing buffer: with a positive interval
// events become visible together one interval after the first of a burst (a stop at once, with every
// event still pending before it); with zero they apply at once. `changed()` is emitted once per event
// applied. There is no reset: a new run gets a new model.
//
//   AgentReviewProgressModel progress(mainQueue);            // 33 ms for a live run
//   progress.record(AgentSessionEvent::thought("Reading"));
//   connect(&progress, &AgentReviewProgressModel::changed, view, &View::refresh);
#pragma once

#include "CoreReviewEngine/AgentSessionEvent.h"
#include "CoreReviewEngine/CoalescingBuffer.h"

#include <QObject>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace quorvex {

class AgentReviewProgressModel : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds defaultFlushInterval{33};

  explicit AgentReviewProgressModel(MainQueue& mainQueue, std::chrono::milliseconds flushInterval = defaultFlushInterval,
                                    QObject* parent = nullptr);

  /// Buffers the event; a `stopped` event is applied at once with everything pending before it.
  void record(const AgentSessionEvent& event);

  [[nodiscard]] const std::vector<AgentPlanStep>& plan() const noexcept { return plan_; }
  /// One text per uninterrupted run of thoughts, in arrival order.
  [[nodiscard]] const std::vector<std::string>& reasoningBursts() const noexcept { return reasoningBursts_; }
  /// One per tool call id, in order of first appearance.
  [[nodiscard]] const std::vector<AgentToolActivity>& toolActivities() const noexcept { return toolActivities_; }
  /// The lines telling of the permission requests the connection declined, in arrival order.
  [[nodiscard]] const std::vector<std::string>& declinedPermissions() const noexcept { return declinedPermissions_; }
  /// Every message text joined without separator.
  [[nodiscard]] const std::string& message() const noexcept { return message_; }
  [[nodiscard]] bool isFinished() const noexcept { return isFinished_; }
  /// The reason of the last stop.
  [[nodiscard]] std::optional<AgentStopReason> stopReason() const noexcept { return stopReason_; }
  /// A plan, a tool call, a thought or message text, or a declined permission request; stops, preambles
  /// and other permission requests alone are not.
  [[nodiscard]] bool hasContent() const noexcept;

  [[nodiscard]] std::chrono::milliseconds flushInterval() const noexcept { return buffer_.interval(); }

 signals:
  void changed();

 private:
  void apply(const AgentSessionEvent& event);
  void mergeToolActivity(const AgentToolActivity& update);

  std::vector<AgentPlanStep> plan_;
  std::vector<std::string> reasoningBursts_;
  bool midReasoningBurst_ = false;
  std::vector<AgentToolActivity> toolActivities_;
  std::vector<std::string> declinedPermissions_;
  std::string message_;
  bool isFinished_ = false;
  std::optional<AgentStopReason> stopReason_;
  CoalescingBuffer<AgentSessionEvent> buffer_;
};

}  // namespace quorvex
