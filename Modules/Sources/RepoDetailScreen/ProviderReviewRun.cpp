/*
 * Lets the repository screen drive a RunDiffReviewController through the DiffReviewRun interface.
 * The factory turns each request into a run: it gathers the controller's dependencies from the
 * request and the shared services, with a ref-swapping repository in front of the user's notes.
 * The run relays the controller's change signal and translates its status whenever it is asked.
 */
#include "RepoDetailScreen/ProviderReviewRun.h"

namespace quorvex {

ReviewNotesRepository::ReviewNotesRepository(std::shared_ptr<UserCommentsRepository> inner,
                                             std::pair<std::string, std::string> reviewRefs,
                                             std::optional<std::pair<std::string, std::string>> notesRefs)
    : inner_(std::move(inner)), reviewRefs_(std::move(reviewRefs)), notesRefs_(std::move(notesRefs)) {}

std::vector<UserComment> ReviewNotesRepository::comments(const RepoID& repoId, const std::string& baseRef,
                                                         const std::string& headRef) {
  // Both refs must match. With reviewRefs_ {"main", "feat"} and notesRefs_ {"a1", "b2"}, a call
  // for "main", "feat" reads "a1", "b2", while "main", "other" is passed on unchanged.
  if (baseRef != reviewRefs_.first || headRef != reviewRefs_.second) return inner_->comments(repoId, baseRef, headRef);
  // Without notes refs the review has no notes: the inner repository is not asked under the
  // review's refs instead.
  if (!notesRefs_) return {};
  return inner_->comments(repoId, notesRefs_->first, notesRefs_->second);
}

ProviderReviewRun::ProviderReviewRun(RunDiffReviewController::Dependencies dependencies, MainQueue& mainQueue)
    : controller_(std::move(dependencies), mainQueue) {
  connect(&controller_, &RunDiffReviewController::changed, this, &DiffReviewRun::changed);
}

DiffReviewRun::Status ProviderReviewRun::status() const {
  const auto& status = controller_.status();
  Status result;
  switch (status.which) {
    case RunDiffReviewStatus::Case::idle: result.which = Status::Case::idle; break;
    case RunDiffReviewStatus::Case::streaming: result.which = Status::Case::streaming; break;
    case RunDiffReviewStatus::Case::done: result.which = Status::Case::done; break;
    case RunDiffReviewStatus::Case::failed: result.which = Status::Case::failed; break;
  }
  // Tests that an index is present, not its value, so reviewer 0 counts as active.
  if (status.activeReviewerIndex) result.activeReviewerIndex = static_cast<int>(*status.activeReviewerIndex);
  result.message = status.message;
  return result;
}

void ProviderReviewRun::start(std::shared_ptr<const Diff> diff, std::optional<std::string> commitMessage) {
  // A null diff leaves the run unstarted, and the commit message is dropped.
  if (diff) controller_.start(*diff, std::move(commitMessage));
}

RepoDetailModel::RunFactory providerRunFactory(ProviderRunServices services, MainQueue& mainQueue) {
  // The services are held by value and copied into each run, so the factory can be called
  // repeatedly; the queue is held by reference and must outlive it.
  return [services = std::move(services), &mainQueue](DiffReviewRunRequest request) -> std::unique_ptr<DiffReviewRun> {
    std::shared_ptr<UserCommentsRepository> notes;
    if (services.userCommentsRepo) {
      // Copies the refs out of the request, which has to happen before request.review is moved
      // from below.
      notes = std::make_shared<ReviewNotesRepository>(
          services.userCommentsRepo, std::pair{request.review.branchBase, request.review.branchHead}, request.notesRefs);
    }
    RunDiffReviewController::Dependencies dependencies{
        .review = std::move(request.review),
        .reviewsRepo = services.reviewsRepo,
        .commentsRepo = services.commentsRepo,
        .userCommentsRepo = std::move(notes),
        .overviewRepo = services.overviewRepo,
        .bookmarks = services.bookmarks,
        .bookmark = services.bookmark,
        .git = services.git,
        .repoSearch = services.repoSearch,
        .fileReader = services.fileReader,
        .keychain = services.keychain,
        .providers = services.providers,
        .precisionGateResolver = services.precisionGateResolver,
        .bundleID = services.bundleID,
        .model = std::move(request.model),
        .reviewers = std::move(request.reviewers),
        .mode = request.mode,
        .reasoningEffort = request.reasoningEffort,
        .providerCatalog = std::move(request.providerCatalog),
        .agentConnectionFactory = services.agentConnectionFactory,
        .agentWorkingDirectory = std::move(request.agentWorkingFolder),
        .agentFileBroker = std::move(request.agentFileBroker),
    };
    return std::make_unique<ProviderReviewRun>(std::move(dependencies), mainQueue);
  };
}

}  // namespace quorvex
