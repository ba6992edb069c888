/*
 * Owns the review runs handed over by screens and lets go of each once it stops or is taken back.
 * keep() stores a run and watch() connects to its change signals; a signal queues dropEnded(),
 * which removes the runs that no longer run. take() disconnects a run before moving it out, while
 * the cancel methods leave removal to that queued pass.
 */
#include "RepoDetailScreen/ReviewRunKeeper.h"

#include "CoreStreaming/ReviewActivityModel.h"
#include "FeaturesAgentReview/AgentReviewProgressModel.h"
#include "FeaturesAgentReview/RunAgentReviewController.h"
#include "RepoDetailScreen/RepoDetailModel.h"

#include <algorithm>

namespace quorvex {

// These members are defaulted here, not in the header, because the types behind the unique
// pointers are only forward-declared there.
HeldReviewRun::HeldReviewRun() = default;
HeldReviewRun::HeldReviewRun(HeldReviewRun&&) noexcept = default;
HeldReviewRun& HeldReviewRun::operator=(HeldReviewRun&&) noexcept = default;

// Members are destroyed in reverse order of declaration, so without the explicit reset the
// activity and progress would go before the agent.
HeldReviewRun::~HeldReviewRun() {
  // The agent run writes to its progress and activity: it goes first.
  agent.reset();
}

const Review* HeldReviewRun::review() const {
  if (provider) return &provider->review();
  if (agent) return &agent->review();
  return nullptr;
}

std::optional<ReviewID> HeldReviewRun::reviewId() const {
  const Review* run = review();
  return run ? std::optional(run->id) : std::nullopt;
}

std::optional<RepoID> HeldReviewRun::repoId() const {
  const Review* run = review();
  return run ? std::optional(run->repoId) : std::nullopt;
}

bool HeldReviewRun::isRunning() const {
  if (provider && provider->isStreaming()) return true;
  return agent && agent->isRunning();
}

void HeldReviewRun::cancel() {
  if (provider) provider->cancel();
  if (agent) agent->cancel();
}

struct ReviewRunKeeper::Entry {
  HeldReviewRun run;
  std::vector<QMetaObject::Connection> connections;
};

ReviewRunKeeper::ReviewRunKeeper(QObject* parent) : QObject(parent) {}

// The entries are destroyed after this body, so disconnecting first keeps a signal sent during a
// run's teardown from reaching the keeper.
ReviewRunKeeper::~ReviewRunKeeper() {
  for (auto& entry : runs_) {
    for (const auto& connection : entry->connections) disconnect(connection);
  }
}

void ReviewRunKeeper::keep(HeldReviewRun run) {
  // The review id is how take(), holds() and cancel() find a run, so one without it is not held.
  if (!run.isRunning() || !run.reviewId()) return;
  auto entry = std::make_unique<Entry>();
  entry->run = std::move(run);
  watch(*entry);
  runs_.push_back(std::move(entry));
  emit changed();
}

void ReviewRunKeeper::watch(Entry& entry) {
  // A run ends inside its own signal: it is dropped on the next turn, never from within the emission.
  auto ended = [this] {
    // The signal does not say that the run ended, so dropEnded() checks each run itself. The flag
    // folds the signals that arrive before that pass into one queued call.
    if (dropScheduled_) return;
    dropScheduled_ = true;
    QMetaObject::invokeMethod(this, &ReviewRunKeeper::dropEnded, Qt::QueuedConnection);
  };
  if (entry.run.provider) entry.connections.push_back(connect(entry.run.provider.get(), &DiffReviewRun::changed, this, ended));
  if (entry.run.agent) {
    entry.connections.push_back(connect(entry.run.agent.get(), &RunAgentReviewController::changed, this, ended));
  }
}

void ReviewRunKeeper::dropEnded() {
  dropScheduled_ = false;
  // Keeps the removed entries alive until the function returns, so the runs are destroyed after
  // the loop and after changed(), not while runs_ is being walked.
  std::vector<std::unique_ptr<Entry>> ended;
  for (auto it = runs_.begin(); it != runs_.end();) {
    if ((*it)->run.isRunning()) {
      ++it;
      continue;
    }
    for (const auto& connection : (*it)->connections) disconnect(connection);
    ended.push_back(std::move(*it));
    it = runs_.erase(it);
  }
  if (!ended.empty()) emit changed();
}

std::optional<HeldReviewRun> ReviewRunKeeper::take(const ReviewID& reviewId) {
  const auto it = std::find_if(runs_.begin(), runs_.end(), [&](const auto& e) { return e->run.reviewId() == reviewId; });
  if (it == runs_.end()) return std::nullopt;
  for (const auto& connection : (*it)->connections) disconnect(connection);
  HeldReviewRun run = std::move((*it)->run);
  runs_.erase(it);
  emit changed();
  // A run may have stopped while its queued removal was still pending. It leaves the keeper all
  // the same, but the caller gets none and the run is destroyed here.
  if (!run.isRunning()) return std::nullopt;
  return run;
}

bool ReviewRunKeeper::holds(const ReviewID& reviewId) const {
  return std::any_of(runs_.begin(), runs_.end(), [&](const auto& e) { return e->run.reviewId() == reviewId; });
}

std::optional<ReviewID> ReviewRunKeeper::latest(const RepoID& repoId,
                                                const std::function<bool(const Review&)>& accepts) const {
  const Review* found = nullptr;
  Timestamp foundStart{};
  // The loop walks runs_ directly, so `accepts` must not cause a run to be kept, taken or dropped.
  for (const auto& entry : runs_) {
    const Review* review = entry->run.review();
    if (!review || review->repoId != repoId || !entry->run.isRunning() || !accepts(*review)) continue;
    const Timestamp start = entry->run.startedAt.value_or(review->createdAt);
    // Only an earlier start is passed over, so on a tie the run kept later wins: starts of 10, 20
    // and 20 give the third.
    if (found && start < foundStart) continue;
    found = review;
    foundStart = start;
  }
  return found ? std::optional(found->id) : std::nullopt;
}

bool ReviewRunKeeper::cancel(const ReviewID& reviewId) {
  bool held = false;
  for (auto& entry : runs_) {
    if (entry->run.reviewId() != reviewId) continue;
    // The keeper's own slot only queues the removal, so it does not change runs_ during this loop.
    // The search goes on after a match because keep() does not rule out two runs of one review.
    entry->run.cancel();
    held = true;
  }
  return held;
}

void ReviewRunKeeper::cancelRepo(const RepoID& repoId) {
  for (auto& entry : runs_) {
    if (entry->run.repoId() == repoId) entry->run.cancel();
  }
}

void ReviewRunKeeper::cancelAll() {
  for (auto& entry : runs_) entry->run.cancel();
}

}  // namespace quorvex
