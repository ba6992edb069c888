/*
 * Builds the repository screen's diff controller and review model from one argument bundle, then
 * answers the screen's questions from their current state. Changes flow upward: the changed signal
 * of either object is relayed as the screen's own. Actions flow downward to the controller, the
 * model, the comments controller or the parent's review bindings. The comments controller is
 * absent after construction and comes only through replaceCommentsController, so note counts, note
 * lists and deletion test for null first. The tab and the scroll target are stored before their
 * signals go out, so a slot that reads them back sees the new state.
 */
#include "RepoDetailScreen/RepoDetailScreenModel.h"

#include "CoreReviewPromptSupport/PromptTokenEstimator.h"
#include "CoreReviewPromptSupport/ReviewDiffRenderer.h"
#include "FeaturesDiff/DiffCommentsController.h"
#include "FeaturesDiff/RepoDetailController.h"
#include "RepoDetailScreen/ProviderReviewRun.h"
#include "RepoDetailScreen/ReviewIdBinding.h"

#include <cassert>

namespace quorvex {

namespace {

// Copies out of the arguments instead of moving, because the screen keeps them and hands them out
// through arguments() for its whole life.
RepoDetailModel::Services modelServices(const RepoDetailScreenArguments& a, MainQueue& mainQueue) {
  RepoDetailModel::Services services;
  services.bookmarks = a.bookmarks;
  services.git = a.git;
  services.repoSearch = a.repoSearch;
  services.fileReader = a.fileReader;
  services.reviewsRepo = a.reviewsRepo;
  services.reviewersRepo = a.reviewersRepo;
  services.commentsRepo = a.commentsRepo;
  services.userCommentsRepo = a.userCommentsRepo;
  services.overviewRepo = a.overviewRepo;
  services.providerCatalog = a.providerCatalog;
  services.agentDescriptors = a.agentDescriptors;
  services.agentDescriptorsPending = a.agentDescriptorsPending;
  services.agentConnectionFactory = a.agentConnectionFactory;
  services.agentSessionsRepo = a.agentSessionsRepo;
  services.makeRun = providerRunFactory(
      ProviderRunServices{a.reviewsRepo, a.commentsRepo, a.userCommentsRepo, a.overviewRepo, a.bookmarks,
                          a.repo.bookmark, a.git, a.repoSearch, a.fileReader, a.keychain, a.providers,
                          a.precisionGateResolver, a.bundleID, a.agentConnectionFactory},
      mainQueue);
  services.persistDefaultSelection = a.persistDefaultSelection;
  services.cancelExternalRun = a.cancelExternalRun;
  services.runKeeper = a.runKeeper;
  return services;
}

}  // namespace

RepoDetailScreenModel::RepoDetailScreenModel(RepoDetailScreenArguments arguments, MainQueue& mainQueue, QObject* parent)
    : QObject(parent), arguments_(std::move(arguments)), mainQueue_(mainQueue) {
  assert(arguments_.initialReviewId && arguments_.activeReviewId && "the parent owns both bindings");
  // From here on only arguments_ may be read, as the parameter was moved from. The controller is
  // built first because the model takes a reference to it.
  controller_ = std::make_unique<RepoDetailController>(arguments_.repo, arguments_.bookmarks, arguments_.git,
                                                       arguments_.fileReader, arguments_.highlightCache,
                                                       arguments_.initialRoute, mainQueue_);
  ReviewerSelection starting = arguments_.initialSelection
                                   ? *arguments_.initialSelection
                                   : ReviewerSelection::defaultSelection(arguments_.providerCatalog, ReasoningEffort::medium);
  model_ = std::make_unique<RepoDetailModel>(*controller_, modelServices(arguments_, mainQueue_), std::move(starting),
                                             mainQueue_);
  connect(controller_.get(), &RepoDetailController::changed, this, &RepoDetailScreenModel::changed);
  connect(model_.get(), &RepoDetailModel::changed, this, &RepoDetailScreenModel::changed);
}

RepoDetailScreenModel::~RepoDetailScreenModel() {
  // The model holds the controller by reference, and the comments controller is read with both.
  commentsController_.reset();
  model_.reset();
  controller_.reset();
}

// MARK: - Derived values

bool RepoDetailScreenModel::showsLoadingPlaceholder() const {
  // A live run reopened before its diff has loaded is shown at once, not behind the placeholder.
  const DiffReviewRun* run = model_->runController();
  if (run != nullptr && run->isStreaming() && activeTab() == DiffViewTab::aiReview) return false;
  if (!controller_->diff() && initialReviewId().value()) return true;
  // Once branches are listed, or when the controller is historical, a load no longer hides the
  // screen.
  return controller_->isLoading() && controller_->branches().empty() && !controller_->isHistorical();
}

RepoDetailScreenModel::LineTotals RepoDetailScreenModel::diffLineTotals() const {
  const auto& diff = controller_->diff();
  // Must come before the cache test: an unset or expired countedDiff_ locks to null, which would
  // equal a null diff and return old totals.
  if (!diff) return LineTotals{};
  // Every sync of the screen asks; a large diff has hundreds of thousands of lines to count.
  if (countedDiff_.lock() == diff) return countedTotals_;
  LineTotals totals;
  for (const auto& file : diff->files) {
    const auto counts = file.lineCounts();
    totals.added += counts.added;
    totals.removed += counts.removed;
  }
  // The cache is keyed on the object, not its contents: a reloaded diff with equal files is
  // counted again.
  countedDiff_ = diff;
  countedTotals_ = totals;
  return totals;
}

// Matches notes by path alone, not by line. With files a and b in the diff and notes on a, a and
// c, the result is 2.
std::int64_t RepoDetailScreenModel::selfReviewNoteCount() const {
  const auto& diff = controller_->diff();
  if (!diff || !commentsController_ || commentsController_->comments().empty()) return 0;
  const DiffPathSet paths = diff->filePaths();
  std::int64_t count = 0;
  for (const auto& note : commentsController_->comments()) {
    if (paths.contains(note.filePath)) ++count;
  }
  return count;
}

std::vector<UserComment> RepoDetailScreenModel::selfReviewCommentsInDiff() const {
  if (!commentsController_) return {};
  const auto& diff = controller_->diff();
  // A missing diff means no filter here, so all notes are returned, while selfReviewNoteCount
  // gives 0 in that case.
  if (!diff) return commentsController_->comments();
  const DiffPathSet paths = diff->filePaths();
  std::vector<UserComment> inDiff;
  for (const auto& note : commentsController_->comments()) {
    if (paths.contains(note.filePath)) inDiff.push_back(note);
  }
  return inDiff;
}

std::optional<ReviewScopePreview> RepoDetailScreenModel::scopePreview() const {
  const auto& diff = controller_->diff();
  if (!diff) return std::nullopt;
  return ReviewScopePreview(*diff, ReviewDiffRenderer::Options::default_(),
                            CharacterPromptTokenEstimator(previewCharactersPerToken));
}

// Base comes first, so main and topic give main→topic and swapped refs give a different key.
// RepoDetailScreenTasks compares this key to decide when to replace the comments controller.
std::optional<std::string> RepoDetailScreenModel::commentRefsKey() const {
  const auto refs = controller_->commentRefs();
  if (!refs) return std::nullopt;
  return refs->base + "\u2192" + refs->head;
}

std::vector<Comment> RepoDetailScreenModel::diffReviewComments() const {
  // In any other phase the result is empty, even if the model already holds findings.
  if (model_->aiReviewPhase().which != RepoDetailModel::AIReviewPhase::Case::complete) return {};
  return model_->reviewComments();
}

std::string RepoDetailScreenModel::aiReviewModelText() const {
  return model_->reviewersSummary();
}

// MARK: - Actions

void RepoDetailScreenModel::selectTab(DiffViewTab tab) {
  // Picking the current tab again emits nothing, so it neither schedules nor cancels a warm-up.
  if (tab == activeTab_) return;
  const DiffViewTab previous = activeTab_;
  activeTab_ = tab;
  emit changed();
  emit tabChanged(previous, tab);
}

void RepoDetailScreenModel::jumpToNote(const UserComment& note) {
  selectTab(DiffViewTab::diff);
  scrollDiffTo(DiffScrollTarget(note.filePath, note.line, note.side));
}

void RepoDetailScreenModel::openFindingInDiff(const std::string& filePath, std::int64_t line) {
  selectTab(DiffViewTab::diff);
  scrollDiffTo(DiffScrollTarget(filePath, line, DiffSide::new_));
}

void RepoDetailScreenModel::deleteUserComment(const UserComment& note) {
  if (commentsController_) commentsController_->deleteComment(note.id);
}

void RepoDetailScreenModel::refreshDiff() { controller_->refresh(); }

void RepoDetailScreenModel::setPendingScrollTarget(std::optional<DiffScrollTarget> target) {
  if (target == pendingScrollTarget_) return;
  pendingScrollTarget_ = std::move(target);
  // A slot of changed may call setPendingScrollTarget(nullopt) once it has used the target, which
  // empties the member while this function still runs. The copy keeps this call's value for the
  // second signal.
  const std::optional<DiffScrollTarget> now = pendingScrollTarget_;
  emit changed();
  emit pendingScrollTargetChanged(now);
}

void RepoDetailScreenModel::scrollDiffTo(const DiffScrollTarget& target) {
  // The side picks the half of a type change the line is on; a path outside the diff still selects.
  if (!controller_->selectFileForLocation(target.filePath, target.side)) controller_->setSelectedFilePath(target.filePath);
  // Comes after the file selection, so a slot that reacts to the target finds the selection
  // already made.
  setPendingScrollTarget(target);
}

// Only writes the parent's binding; its changed signal makes RepoDetailScreenTasks follow the
// review while the screen is shown.
void RepoDetailScreenModel::selectActiveReview(const ReviewID& id) { activeReviewId().setValue(id); }

void RepoDetailScreenModel::clearErrorMessage() { controller_->setErrorMessage(std::nullopt); }

void RepoDetailScreenModel::clearDiffErrorMessage() { controller_->setDiffErrorMessage(std::nullopt); }

void RepoDetailScreenModel::updateProviderCatalog(std::vector<ProviderDescriptor> catalog) {
  // Copied before the move below empties the parameter, so arguments() keeps reporting the latest
  // catalogue.
  arguments_.providerCatalog = catalog;
  model_->updateProviderCatalog(std::move(catalog));
}

void RepoDetailScreenModel::updateAgentDescriptors(std::vector<ExternalAgentDescriptor> descriptors) {
  arguments_.agentDescriptors = descriptors;
  // Cleared before the model is told, so code that reads arguments() on the model's changed signal
  // sees the agents as settled.
  arguments_.agentDescriptorsPending = false;
  model_->updateAgentDescriptors(std::move(descriptors));
}

void RepoDetailScreenModel::replaceCommentsController(std::optional<std::pair<std::string, std::string>> refs) {
  // The old controller goes only after the readers moved to the new one.
  std::unique_ptr<DiffCommentsController> old = std::move(commentsController_);
  if (refs) {
    commentsController_ = std::make_unique<DiffCommentsController>(arguments_.userCommentsRepo, arguments_.repo.id,
                                                                   refs->first, refs->second, mainQueue_);
    // Connected before observe(), so a change reported while observing starts is not lost.
    connect(commentsController_.get(), &DiffCommentsController::changed, this, &RepoDetailScreenModel::changed);
    commentsController_->observe();
  }
  if (!old && !commentsController_) return;
  // The old controller is still alive during both signals, so a reader can let go of it before it
  // is destroyed at the end of this function.
  emit commentsControllerChanged();
  emit changed();
}

}  // namespace quorvex
