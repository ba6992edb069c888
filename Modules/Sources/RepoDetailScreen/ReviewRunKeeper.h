// The review runs repository screens started, kept past the screen that started them. A screen that
// goes away while its run is going hands the run over; the keeper holds it until it ends (it stores its
// findings and outcome as if the screen were still there), and a later screen that follows the same
// review takes it back, live progress and Cancel included. A screen opened anew on a comparison asks
// for the most recently started run held of it (`latest`) and follows that review.
//
// Main thread only. A held run is dropped on the main queue's next turn after it stops running.
//
//   keeper->keep(std::move(run));                 // from a screen's model as it is taken away
//   if (auto run = keeper->take(reviewId)) ...     // a new screen shows the review
//   keeper->latest(repoId, [&](const Review& r) { return sameComparison(r); });   // which one, when reopened
//   keeper->cancelAll();                           // the application quits
#pragma once

#include "CoreDomain/Identifiers.h"
#include "CoreDomain/Review.h"
#include "PlatformFoundation/Time.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvex {

class AgentReviewProgressModel;
class DiffReviewRun;
class ReviewActivityModel;
class RunAgentReviewController;

/// One run a screen hands over: a provider run, or an agent run with the progress and activity it
/// writes to.
struct HeldReviewRun {
  std::unique_ptr<DiffReviewRun> provider;
  std::unique_ptr<RunAgentReviewController> agent;
  std::unique_ptr<AgentReviewProgressModel> agentProgress;
  std::unique_ptr<ReviewActivityModel> agentActivity;
  std::optional<Timestamp> startedAt;

  HeldReviewRun();
  HeldReviewRun(HeldReviewRun&&) noexcept;
  HeldReviewRun& operator=(HeldReviewRun&&) noexcept;
  ~HeldReviewRun();

  /// The review the run writes; null for an empty value.
  [[nodiscard]] const Review* review() const;
  [[nodiscard]] std::optional<ReviewID> reviewId() const;
  [[nodiscard]] std::optional<RepoID> repoId() const;
  [[nodiscard]] bool isRunning() const;
  void cancel();
};

class ReviewRunKeeper : public QObject {
  Q_OBJECT

 public:
  explicit ReviewRunKeeper(QObject* parent = nullptr);
  ~ReviewRunKeeper() override;

  /// Holds `run` until it ends; a run that is not running is dropped at once.
  void keep(HeldReviewRun run);
  /// Gives back the run of the review and stops holding it; none when none is held.
  [[nodiscard]] std::optional<HeldReviewRun> take(const ReviewID& reviewId);
  [[nodiscard]] bool holds(const ReviewID& reviewId) const;
  /// The review of the held run of the repository that `accepts` takes and that started last (by its
  /// start time, else its review's creation); none when no such run is held.
  [[nodiscard]] std::optional<ReviewID> latest(const RepoID& repoId,
                                               const std::function<bool(const Review&)>& accepts) const;
  [[nodiscard]] std::size_t count() const noexcept { return runs_.size(); }
  /// Cancels the review's held run (it records its own outcome and is then dropped); false when none is held.
  bool cancel(const ReviewID& reviewId);
  /// Cancels every held run of a review of the repository.
  void cancelRepo(const RepoID& repoId);
  void cancelAll();

 signals:
  /// A run was taken in, given back or dropped.
  void changed();

 private:
  struct Entry;
  void watch(Entry& entry);
  void dropEnded();

  std::vector<std::unique_ptr<Entry>> runs_;
  bool dropScheduled_ = false;
};

}  // namespace quorvex
