/*
 * Folds a stream of agent events into the state that views read. record() puts each event into the
 * buffer, which hands it to apply(); that updates the lists and texts and then emits changed().
 * Restoring a saved run takes the same path with a zero interval, so live and restored runs share
 * the same merging rules.
 */
#include "FeaturesAgentReview/AgentReviewProgressModel.h"

#include "CoreReviewEngine/AgentTranscript.h"
#include "FeaturesAgentReview/AgentReviewRun.h"

#include <algorithm>

namespace quorvex {

// buffer_ is declared last and so destroyed first, while the lists apply() writes to still exist.
AgentReviewProgressModel::AgentReviewProgressModel(MainQueue& mainQueue, std::chrono::milliseconds flushInterval,
                                                   QObject* parent)
    : QObject(parent), buffer_(mainQueue, flushInterval) {
  // The buffer is a member: its deliveries end with the model.
  buffer_.onFlush = [this](const AgentSessionEvent& event) { apply(event); };
}

void AgentReviewProgressModel::record(const AgentSessionEvent& event) {
  buffer_.append(event, event.kind() == AgentSessionEvent::Kind::stopped);
}

bool AgentReviewProgressModel::hasContent() const noexcept {
  return !plan_.empty() || !toolActivities_.empty() || !reasoningBursts_.empty() || !message_.empty() ||
         !declinedPermissions_.empty();
}

void AgentReviewProgressModel::mergeToolActivity(const AgentToolActivity& update) {
  // An update to a known call keeps its place in the list; only a new id is appended.
  auto known = std::find_if(toolActivities_.begin(), toolActivities_.end(),
                            [&](const AgentToolActivity& activity) { return activity.id == update.id; });
  if (known != toolActivities_.end()) {
    *known = known->merging(update);
  } else {
    toolActivities_.push_back(update);
  }
}

void AgentReviewProgressModel::apply(const AgentSessionEvent& event) {
  // The flag is cleared for each event and set again only by a thought, so the thoughts "A" and
  // "B", a tool call and the thought "C" give the bursts "AB" and "C". Events that return early
  // without changed() still end a burst.
  const bool continuesBurst = midReasoningBurst_;
  midReasoningBurst_ = false;
  switch (event.kind()) {
    case AgentSessionEvent::Kind::progressPreamble:
      return;
    case AgentSessionEvent::Kind::permissionRequested: {
      auto line = declinedPermissionText(event.permissionRequest());
      // A request without a declined text changes nothing shown, so no signal is sent.
      if (!line) return;
      if (auto activity = declinedToolActivity(event.permissionRequest())) mergeToolActivity(*activity);
      declinedPermissions_.push_back(std::move(*line));
      break;
    }
    case AgentSessionEvent::Kind::message:
      message_ += event.text();
      break;
    case AgentSessionEvent::Kind::thought:
      if (continuesBurst && !reasoningBursts_.empty()) {
        reasoningBursts_.back() += event.text();
      } else {
        reasoningBursts_.push_back(event.text());
      }
      midReasoningBurst_ = true;
      break;
    case AgentSessionEvent::Kind::plan:
      plan_ = event.planSteps();
      break;
    case AgentSessionEvent::Kind::toolActivity:
      mergeToolActivity(event.activity());
      break;
    case AgentSessionEvent::Kind::stopped:
      isFinished_ = true;
      stopReason_ = event.stopReason();
      break;
  }
  emit changed();
}

std::unique_ptr<AgentReviewProgressModel> AgentReviewRun::loadTranscript(const std::vector<AgentTranscriptEntry>& entries,
                                                                         std::optional<AgentStopReason> stopReason,
                                                                         MainQueue& mainQueue) {
  auto model = std::make_unique<AgentReviewProgressModel>(mainQueue, std::chrono::milliseconds::zero());
  for (const AgentSessionEvent& event : AgentTranscript::events(entries)) model->record(event);
  // The run does not write stop events to the transcript, so the reason has to be passed in
  // separately.
  if (stopReason) model->record(AgentSessionEvent::stopped(*stopReason));
  return model;
}

}  // namespace quorvex
