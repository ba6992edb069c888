/*
 * Drives the screen model's loads and warm-ups as the screen comes into view, leaves it or signals
 * a change. The first appear() runs the start-up loads; later ones only catch up on what changed
 * while hidden. The binding, controller and model handlers compare the current value with a stored
 * copy and act only on a difference, which also ends the loop when a task writes a binding it
 * listens to. Warm-ups belong to the AI Review tab and are cancelled on leaving it or the screen.
 * The screen model is held by reference and must outlive this object.
 */
#include "RepoDetailScreen/RepoDetailScreenTasks.h"

#include "RepoDetailScreen/RepoDetailModel.h"
#include "RepoDetailScreen/RepoDetailScreenModel.h"
#include "RepoDetailScreen/ReviewIdBinding.h"

namespace quorvex {

RepoDetailScreenTasks::RepoDetailScreenTasks(RepoDetailScreenModel& screen, QObject* parent)
    : QObject(parent), screen_(screen) {
  // Starting values for the handlers' comparisons, so the first changed signal acts only on a real
  // difference.
  hasDiff_ = screen_.controller().diff() != nullptr;
  commentRefsKey_ = screen_.commentRefsKey();
  reviewerSelection_ = screen_.model().reviewerSelection();
  connect(&screen_.initialReviewId(), &ReviewIdBinding::changed, this, [this] {
    // While the screen is hidden nothing is opened; appear() makes up for it with the same
    // comparison.
    if (shown_ && screen_.initialReviewId().value() != initialReviewId_) openRequestedReview();
  });
  connect(&screen_.activeReviewId(), &ReviewIdBinding::changed, this, [this] {
    if (shown_ && screen_.activeReviewId().value() != activeReviewId_) followActiveReview();
  });
  connect(&screen_.controller(), &RepoDetailController::changed, this, &RepoDetailScreenTasks::controllerChanged);
  connect(&screen_.model(), &RepoDetailModel::changed, this, &RepoDetailScreenTasks::modelChanged);
  connect(&screen_, &RepoDetailScreenModel::tabChanged, this, &RepoDetailScreenTasks::tabChanged);
}

RepoDetailScreenTasks::~RepoDetailScreenTasks() {
  if (shown_) disappear();
}

bool RepoDetailScreenTasks::isWatching() const { return shown_ && !watch_.isStopped(); }

void RepoDetailScreenTasks::appear() {
  if (shown_) return;
  shown_ = true;
  watch_ = screen_.controller().watchForChanges();
  if (started_) {
    // What the parent changed while the screen was out of view.
    if (screen_.initialReviewId().value() != initialReviewId_) openRequestedReview();
    if (screen_.activeReviewId().value() != activeReviewId_) followActiveReview();
    // disappear() cancelled the warm-up and coming back emits no tabChanged, so it is scheduled
    // here.
    if (screen_.activeTab() == DiffViewTab::aiReview) screen_.model().scheduleWarmUp();
    return;
  }
  // The loads run once for the screen's life: coming back into view must not reset the pickers.
  started_ = true;
  openRequestedReview();
  followActiveReview();
  // Needs shown_ already set: the binding's handler ignores the kept run's id otherwise, and
  // nothing would follow it.
  showKeptRun();
  screen_.controller().loadCommitNavigation();
  screen_.controller().loadLatestBranchCommit();
  keepCommentsController();
}

void RepoDetailScreenTasks::disappear() {
  if (!shown_) return;
  shown_ = false;
  watch_.stop();
  screen_.model().cancelWarmUp();
}

void RepoDetailScreenTasks::openRequestedReview() {
  ++requestRuns_;
  // Stored before the model call, so a binding change from a callback is measured against this
  // request. After request r1, clearing it compares nullopt with r1 and runs this once more
  // without an id; then both are nullopt and it stops.
  initialReviewId_ = screen_.initialReviewId().value();
  screen_.model().openRequestedReview(
      initialReviewId_,
      [this](const ReviewID& id) {
        screen_.activeReviewId().setValue(id);
        screen_.selectTab(DiffViewTab::aiReview);
      },
      [this](const ReviewID& id) { return screen_.initialReviewId().value() == id; },
      // Clearing the request restarts this task without an id, which only loads the branches.
      [this](const ReviewID&) { screen_.initialReviewId().setValue(std::nullopt); });
}

void RepoDetailScreenTasks::followActiveReview() {
  activeReviewId_ = screen_.activeReviewId().value();
  screen_.model().followReview(activeReviewId_);
}

void RepoDetailScreenTasks::showKeptRun() {
  // Only a screen asked for nothing: a requested or active review is the one shown.
  if (screen_.initialReviewId().value() || screen_.activeReviewId().value()) return;
  const auto kept = screen_.model().keptRunOfRoute();
  if (!kept) return;
  // The binding's handler follows it, which takes the run back from the keeper.
  screen_.activeReviewId().setValue(kept);
  screen_.selectTab(DiffViewTab::aiReview);
}

void RepoDetailScreenTasks::keepCommentsController() {
  const auto refs = screen_.controller().commentRefs();
  if (!refs) return screen_.replaceCommentsController(std::nullopt);
  screen_.replaceCommentsController(std::pair{refs->base, refs->head});
}

void RepoDetailScreenTasks::controllerChanged() {
  const bool hasDiff = screen_.controller().diff() != nullptr;
  // Only gaining or losing a diff counts; replacing one diff with another does not schedule a
  // warm-up here.
  if (hasDiff != hasDiff_) {
    hasDiff_ = hasDiff;
    if (hasDiff) scheduleWarmUpOnAIReview();
  }
  auto key = screen_.commentRefsKey();
  if (key != commentRefsKey_) {
    commentRefsKey_ = std::move(key);
    // Before the first appear() only the key is recorded, since appear() makes the comments
    // controller itself.
    if (started_) keepCommentsController();
    scheduleWarmUpOnAIReview();
  }
}

void RepoDetailScreenTasks::modelChanged() {
  // A changed signal that leaves the selection equal must not schedule another warm-up.
  if (screen_.model().reviewerSelection() == reviewerSelection_) return;
  reviewerSelection_ = screen_.model().reviewerSelection();
  scheduleWarmUpOnAIReview();
}

void RepoDetailScreenTasks::tabChanged(DiffViewTab, DiffViewTab current) {
  if (current == DiffViewTab::aiReview) return screen_.model().scheduleWarmUp();
  screen_.model().cancelWarmUp();
}

void RepoDetailScreenTasks::scheduleWarmUpOnAIReview() {
  if (screen_.activeTab() == DiffViewTab::aiReview) screen_.model().scheduleWarmUp();
}

}  // namespace quorvex
