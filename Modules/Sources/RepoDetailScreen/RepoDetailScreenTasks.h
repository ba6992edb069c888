// The work a repository screen starts by itself once it is on screen, and the handlers that follow
// its inputs: polling the repository for changes (while shown), opening a review the application asks
// for and then loading the branches, following the active review (findings, overview, record, roster,
// agent transcript; on a screen asked for none, the last run of its route an earlier screen left going),
// loading the commit navigation and the branch's latest commit, keeping one
// comments controller per pair of compared refs, and scheduling or cancelling the warm-up of the
// selected external agents while the AI Review tab is shown.
//
// Main thread only. Nothing runs before the first appear(). A handler runs only when its watched value
// moves (a review id, the compared refs, whether a diff is loaded, the reviewer selection, the tab),
// never for the value it starts with; the parent's review ids are followed only while the screen is
// shown, and caught up with when it comes back (a screen on its way out never takes a request meant
// for its successor). Destroying the tasks stops the polling and the warm-up; the
// streams end with the review model and the comments controller.
//
//   RepoDetailScreenTasks tasks(screen);
//   tasks.appear();      // the screen came into view
//   tasks.disappear();   // it left: no polling, no warm-up
#pragma once

#include "FeaturesDiff/RepoDetailController.h"
#include "RepoDetailScreen/DiffViewTab.h"
#include "ReviewerSelectionPresentation/ReviewerSelection.h"

#include <QObject>

#include <optional>
#include <string>

namespace quorvex {

class RepoDetailScreenModel;

class RepoDetailScreenTasks : public QObject {
  Q_OBJECT

 public:
  /// `screen` must outlive the tasks.
  explicit RepoDetailScreenTasks(RepoDetailScreenModel& screen, QObject* parent = nullptr);
  ~RepoDetailScreenTasks() override;

  /// The screen came into view: the first time every task starts; later only the polling resumes.
  void appear();
  /// The screen left the view: the polling stops and the warm-up is cancelled.
  void disappear();

  [[nodiscard]] bool isShown() const noexcept { return shown_; }
  /// The polling for fresher changes runs.
  [[nodiscard]] bool isWatching() const;
  /// How often a requested review was opened (with or without an id), for tests of the restarts.
  [[nodiscard]] int requestRuns() const noexcept { return requestRuns_; }

 private:
  void openRequestedReview();
  void followActiveReview();
  /// A run of the route still going from an earlier screen becomes the active review, on the AI Review tab.
  void showKeptRun();
  void keepCommentsController();
  void controllerChanged();
  void modelChanged();
  void tabChanged(DiffViewTab previous, DiffViewTab current);
  void scheduleWarmUpOnAIReview();

  RepoDetailScreenModel& screen_;
  bool started_ = false;
  bool shown_ = false;
  RepoDetailController::ChangeWatch watch_;
  int requestRuns_ = 0;

  // The identities the running tasks were started with, and the watched values of the handlers.
  std::optional<ReviewID> initialReviewId_;
  std::optional<ReviewID> activeReviewId_;
  std::optional<std::string> commentRefsKey_;
  bool hasDiff_ = false;
  ReviewerSelection reviewerSelection_;
};

}  // namespace quorvex
