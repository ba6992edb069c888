// The live activity of one review run on the main thread: engine events are recorded as they arrive,
// held back by a coalescing buffer and reduced in batches (at most one batch per flush interval) into
// per-reviewer groups of timeline nodes that the timeline draws.
//
// Main thread only: record() and recordAgentEvent() must be called there (hop first from an engine
// thread). A batch is applied inside one main-thread job; `changed()` is emitted once after it (when the
// batch changed anything) and after every reset(). The buffer is owned by the model: a flush that is
// due after reset() or after the model is gone applies nothing.
//
//   ReviewActivityModel activity(mainQueue);
//   activity.reset(ReviewMode::parallel);                     // at the start of every run
//   activity.record(event);                                   // for each event of the run
//   connect(&activity, &ReviewActivityModel::changed, timeline, &ReviewActivityTimeline::refresh);
#pragma once

#include "CoreReviewEngine/CoalescingBuffer.h"
#include "CoreStreaming/ReviewActivity.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvex {

class MainQueue;

class ReviewActivityModel : public QObject {
  Q_OBJECT

 public:
  /// The interval both creators pass.
  static constexpr std::chrono::milliseconds defaultFlushInterval{100};

  explicit ReviewActivityModel(MainQueue& mainQueue, std::chrono::milliseconds flushInterval = defaultFlushInterval,
                               QObject* parent = nullptr);
  ~ReviewActivityModel() override;

  /// Hands the event to the buffer; it is applied with the next flush.
  void record(const ReviewActivityEvent& event);
  /// The same for an event that belongs to no reviewer (an external agent's own review).
  void recordAgentEvent(const AgentSessionEvent& event);
  /// Drops the pending events and every group and raises the revision; `mode` is the new run's, which
  /// decides which groups are shown at work (see activityPhase).
  void reset(ReviewMode mode = ReviewMode::sequential);

  [[nodiscard]] const std::vector<ReviewActivityGroup>& groups() const noexcept { return feed_.groups; }
  [[nodiscard]] std::int64_t revision() const noexcept { return feed_.revision; }
  /// The nodes appended or changed since the last reset, in order (see ReviewActivityFeed::changes).
  [[nodiscard]] const std::vector<ReviewActivityNodeChange>& changes() const noexcept { return feed_.changes; }
  [[nodiscard]] std::int64_t resetCount() const noexcept { return feed_.resets; }
  [[nodiscard]] ReviewMode mode() const noexcept { return mode_; }
  [[nodiscard]] bool hasContent() const noexcept { return feed_.hasContent(); }
  [[nodiscard]] bool isEmpty() const noexcept { return feed_.isEmpty(); }
  [[nodiscard]] std::optional<std::string> activeReviewerKey() const { return feed_.activeReviewerKey(); }
  /// The phase of a group of this model in the run's mode.
  [[nodiscard]] ReviewActivityPhase phase(const ReviewActivityGroup& group) const;
  /// The phase of every reviewer group, for the banner's chips of a parallel run.
  [[nodiscard]] std::vector<ReviewerActivity> reviewerActivity() const;
  /// The events waiting for the next flush.
  [[nodiscard]] std::size_t pendingCount() const noexcept { return buffer_.pendingCount(); }

 signals:
  void changed();

 private:
  void apply(const ReviewActivityEvent& event);
  void announce();

  ReviewActivityFeed feed_;
  ReviewMode mode_ = ReviewMode::sequential;
  bool announcementPending_ = false;
  CoalescingBuffer<ReviewActivityEvent> buffer_;
};

}  // namespace quorvex
