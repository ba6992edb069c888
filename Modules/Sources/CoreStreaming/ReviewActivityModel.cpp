#include "CoreStreaming/ReviewActivityModel.h"

#include "PlatformFoundation/Executors.h"

namespace quorvex {

ReviewActivityModel::ReviewActivityModel(MainQueue& mainQueue, std::chrono::milliseconds flushInterval, QObject* parent)
    : QObject(parent), buffer_(mainQueue, flushInterval) {
  // The buffer is a member: once the model is gone, its scheduled flush finds the buffer gone too.
  buffer_.onFlush = [this](const ReviewActivityEvent& event) { apply(event); };
}

ReviewActivityModel::~ReviewActivityModel() = default;

void ReviewActivityModel::record(const ReviewActivityEvent& event) { buffer_.append(event); }

void ReviewActivityModel::recordAgentEvent(const AgentSessionEvent& event) {
  buffer_.append(ReviewActivityEvent{std::nullopt, event});
}

void ReviewActivityModel::reset(ReviewMode mode) {
  buffer_.reset();
  mode_ = mode;
  feed_.reset();
  emit changed();
}

ReviewActivityPhase ReviewActivityModel::phase(const ReviewActivityGroup& group) const {
  return activityPhase(group, mode_, feed_.activeReviewerKey());
}

std::vector<ReviewerActivity> ReviewActivityModel::reviewerActivity() const {
  return quorvex::reviewerActivity(feed_.groups, mode_);
}

void ReviewActivityModel::apply(const ReviewActivityEvent& event) {
  const std::int64_t before = feed_.revision;
  feed_.apply(event);
  if (feed_.revision == before || announcementPending_) return;
  // The flush hands its events over one by one inside one job; observers hear of the whole batch once,
  // right after that job (a queued call is dropped with the model).
  announcementPending_ = true;
  QMetaObject::invokeMethod(this, &ReviewActivityModel::announce, Qt::QueuedConnection);
}

void ReviewActivityModel::announce() {
  announcementPending_ = false;
  emit changed();
}

}  // namespace quorvex
