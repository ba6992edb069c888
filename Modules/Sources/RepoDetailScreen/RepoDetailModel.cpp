#include "RepoDetailScreen/RepoDetailModel.h"

#include "CoreReviewContracts/CommentsRepository.h"
#include "CoreReviewContracts/ReviewOverviewRepository.h"
#include "CoreReviewContracts/ReviewsRepository.h"
#include "CoreReviewEngine/UnreadableAnswerError.h"
#include "FeaturesAIReview/ReviewerIntent.h"
#include "FeaturesAIReview/StartReviewUseCase.h"
#include "FeaturesAgentReview/AgentReviewProgressModel.h"
#include "FeaturesAgentReview/AgentReviewRun.h"
#include "FeaturesDiff/RepoDetailController.h"
#include "GitKit/RepoSearch.h"
#include "PersistenceRepositories/AgentReviewSessionsRepository.h"
#include "PersistenceRepositories/ReviewersRepository.h"
#include "PersistenceRepositories/UserCommentsRepository.h"
#include "PlatformAgentFileBroker/AgentFileBrokerLive.h"
#include "PlatformBookmarks/BookmarkStore.h"
#include "PlatformFoundation/Channel.h"
#include "PlatformFoundation/Logger.h"
#include "ProviderKit/VendorCatalog.h"
#include "ProviderMCPSampling/SamplingProvider.h"
#include "RepoDetailScreen/ReviewRunKeeper.h"

#include <algorithm>
#include <utility>

namespace quorvex {

namespace {

const Logger& transcriptLog() {
  static const Logger log("app.quorvex", "RepoDetail.AgentTranscript");
  return log;
}

/// A file broker that keeps the services it reads through alive as long as a run holds it.
class OwningFileBroker final : public AgentFileBroker {
 public:
  OwningFileBroker(const Repo& repo, std::string ref, std::shared_ptr<const BookmarkStore> bookmarks,
                   std::shared_ptr<GitService> git, std::shared_ptr<const RepoSearch> search,
                   std::shared_ptr<const FileContentReader> files)
      : bookmarks_(std::move(bookmarks)),
        git_(std::move(git)),
        search_(std::move(search)),
        live_(repo, std::move(ref), *bookmarks_, *git_, *search_, std::move(files)) {}

  [[nodiscard]] std::string readFile(const std::string& path, std::optional<std::int64_t> line,
                                     std::optional<std::int64_t> limit) const override {
    return live_.readFile(path, line, limit);
  }

 private:
  std::shared_ptr<const BookmarkStore> bookmarks_;
  std::shared_ptr<GitService> git_;
  std::shared_ptr<const RepoSearch> search_;
  AgentFileBrokerLive live_;
};

/// Follows a change stream on the blocking pool and applies each value on the main thread until the
/// token is cancelled or the stream ends.
template <typename T, typename Apply>
void follow(Stream<T> stream, CancelToken token, MainQueue& mainQueue, Apply apply) {
  auto owned = std::make_shared<Stream<T>>(std::move(stream));
  BackgroundExecutor::shared().post([owned, token, &mainQueue, apply = std::move(apply)]() mutable {
    try {
      while (!token.isCancelled()) {
        std::optional<T> value = owned->next(token);
        if (!value) break;
        while (auto newer = owned->tryNext()) value = std::move(newer);
        auto shared = std::make_shared<T>(std::move(*value));
        mainQueue.post([token, apply, shared] {
          if (!token.isCancelled()) apply(std::move(*shared));
        });
      }
    } catch (...) {
      // A failed or cancelled stream only ends the following.
    }
    owned.reset();
  });
}

/// A review of the route's comparison: the same branches, the working tree, or the same commit (a
/// review names it by its abbreviated id).
[[nodiscard]] bool reviewsRoute(const Review& review, const RepoRoute& route) {
  const RepoRoute reviewed = RepoRoute::fromHeadAndBase(review.branchHead, review.branchBase);
  if (reviewed.which() != route.which()) return false;
  const auto* commit = route.commitPayload();
  if (!commit) return reviewed == route;
  const std::string& shown = commit->sha;
  const std::string& named = reviewed.commitPayload()->sha;
  const std::size_t common = std::min(shown.size(), named.size());
  return shown.compare(0, common, named, 0, common) == 0;
}

[[nodiscard]] std::string describe(const std::exception_ptr& error) { return errorText(error); }

}  // namespace

// A pending warm-up: cancelled by the next scheduling, a start, leaving the tab or the model's end.
struct RepoDetailModel::WarmUp {
  CancelSource cancel;
};

// One start or restart in flight; `saving` says whether it holds the start guard.
struct RepoDetailModel::Start {
  OnStarted onStarted;
  Completion done;
  std::shared_ptr<const Diff> diff;
  ReviewerSelection selection;
  std::vector<Reviewer> reviewers;
  std::pair<std::string, std::string> refs;
  bool saving = false;
};

RepoDetailModel::RepoDetailModel(RepoDetailController& controller, Services services,
                                 ReviewerSelection startingSelection, MainQueue& mainQueue, QObject* parent)
    : QObject(parent),
      controller_(controller),
      services_(std::move(services)),
      mainQueue_(mainQueue),
      reviewOverview_(std::nullopt, {}),
      reviewerSelection_(startingSelection),
      defaultSelection_(std::move(startingSelection)) {}

RepoDetailModel::~RepoDetailModel() {
  lifetime_.cancel();
  if (warmDebounce_) warmDebounce_->cancel.cancel();
  if (following_) following_->cancel();
  if (restoring_) restoring_->cancel();
  (void)moveRunsToKeeper();
  // The agent run refers to its progress model: it goes first.
  agentRunController_.reset();
}

void RepoDetailModel::handOverRuns() {
  if (moveRunsToKeeper()) notify();
}

bool RepoDetailModel::moveRunsToKeeper() {
  if (!services_.runKeeper) return false;
  bool moved = false;
  // A run outlives the screen: it goes on to its end and stores what it finds.
  if (runController_ && runController_->isStreaming()) {
    moved = true;
    disconnect(runController_.get(), nullptr, this, nullptr);
    HeldReviewRun held;
    held.provider = std::move(runController_);
    held.startedAt = reviewStartedAt_;
    services_.runKeeper->keep(std::move(held));
  }
  if (agentRunController_ && agentRunController_->isRunning()) {
    moved = true;
    disconnect(agentRunController_.get(), nullptr, this, nullptr);
    HeldReviewRun held;
    held.agent = std::move(agentRunController_);
    held.agentProgress = std::move(runProgress_);
    held.agentActivity = std::move(agentActivity_);
    held.startedAt = reviewStartedAt_;
    agentProgress_ = nullptr;
    services_.runKeeper->keep(std::move(held));
  }
  return moved;
}

void RepoDetailModel::adoptKeptRun(const ReviewID& reviewId) {
  if (!services_.runKeeper || !services_.runKeeper->holds(reviewId)) return;
  // A run this screen drives itself stays in front.
  if ((runController_ && runController_->isStreaming()) || (agentRunController_ && agentRunController_->isRunning())) {
    return;
  }
  std::optional<HeldReviewRun> held = services_.runKeeper->take(reviewId);
  if (!held) return;
  clearAgentRun();
  reviewStartedAt_ = held->startedAt;
  if (held->provider) {
    installRunController(std::move(held->provider));
    return;
  }
  if (runController_) installRunController(nullptr);
  runProgress_ = std::move(held->agentProgress);
  agentActivity_ = std::move(held->agentActivity);
  agentRunController_ = std::move(held->agent);
  connect(agentRunController_.get(), &RunAgentReviewController::changed, this, &RepoDetailModel::changed);
  restoredProgress_.reset();
  agentProgress_ = runProgress_.get();
  agentProgressReviewId_ = reviewId;
  notify();
}

template <typename T>
void RepoDetailModel::store(T& field, T value) {
  if (field == value) return;
  field = std::move(value);
  notify();
}

// MARK: - Derived values

RepoDetailModel::AIReviewPhase RepoDetailModel::aiReviewPhase() const {
  const bool hasFindings = !reviewOverview_.annotations.empty() || !reviewComments_.empty();
  if (runController_) {
    const auto status = runController_->status();
    if (status.which == DiffReviewRun::Status::Case::streaming && reviewStartedAt_) {
      return AIReviewPhase::running(*reviewStartedAt_, false);
    }
    if (status.which == DiffReviewRun::Status::Case::failed) {
      if (runController_->isPartialSuccess()) return AIReviewPhase::complete();
      return AIReviewPhase::complete(status.message);
    }
    if (status.which == DiffReviewRun::Status::Case::done) return AIReviewPhase::complete();
  }
  if (!activeReview_) return hasFindings ? AIReviewPhase::complete() : AIReviewPhase::empty();
  switch (activeReview_->status) {
    case ReviewStatus::draft:
    case ReviewStatus::pending:
      return hasFindings ? AIReviewPhase::complete() : AIReviewPhase::empty();
    case ReviewStatus::running:
      return AIReviewPhase::running(activeReview_->createdAt, true);
    case ReviewStatus::completed:
      return AIReviewPhase::complete();
    case ReviewStatus::failed:
      // One reviewer's answer could not be read but the others' findings are stored: the report, as
      // the live run shows it, says which answer failed.
      if (othersAnsweredBesideUnreadable(reviewOverview_.annotations, reviewerRoster_)) return AIReviewPhase::complete();
      return AIReviewPhase::complete(activeReview_->failureMessage.value_or(reviewFailedText));
    case ReviewStatus::cancelled:
      return AIReviewPhase::completeCancelled();
  }
  return AIReviewPhase::empty();
}

std::optional<RepoDetailModel::AgentProgressDisplay> RepoDetailModel::agentProgressDisplay() const {
  if (!agentProgress_) return std::nullopt;
  const bool live = agentRunController_ && agentProgressReviewId_ &&
                    *agentProgressReviewId_ == agentRunController_->review().id &&
                    (agentRunController_->status().which == RunAgentReviewController::Status::Case::running ||
                     agentRunController_->status().which == RunAgentReviewController::Status::Case::failed);
  return AgentProgressDisplay{live ? AgentProgressDisplay::Case::live : AgentProgressDisplay::Case::finished,
                              agentProgress_};
}

// MARK: - Selection

void RepoDetailModel::setReviewerSelection(ReviewerSelection selection) {
  store(reviewerSelection_, std::move(selection));
}

void RepoDetailModel::updateProviderCatalog(std::vector<ProviderDescriptor> catalog) {
  if (catalog == services_.providerCatalog) return;
  services_.providerCatalog = std::move(catalog);
  reconcileSelection();
  notify();
}

void RepoDetailModel::updateAgentDescriptors(std::vector<ExternalAgentDescriptor> descriptors) {
  if (descriptors == services_.agentDescriptors && !services_.agentDescriptorsPending) return;
  services_.agentDescriptors = std::move(descriptors);
  if (std::exchange(services_.agentDescriptorsPending, false)) {
    // The stored default was held too; it is reconciled as a screen built with the list would have it.
    defaultSelection_ =
        ReviewerSelection::reconciled(defaultSelection_, services_.providerCatalog, services_.agentDescriptors);
  }
  reconcileSelection();
  notify();
}

void RepoDetailModel::reconcileSelection() {
  // Until the agents are read, reconciling would drop every agent of the selection.
  if (services_.agentDescriptorsPending) return;
  reviewerSelection_ =
      ReviewerSelection::reconciled(reviewerSelection_, services_.providerCatalog, services_.agentDescriptors);
}

void RepoDetailModel::selectReviewersOfReview() {
  if (!activeReview_) return;
  auto own = ReviewerSelection::ofReview(reviewerRoster_, activeReview_->mode, reviewerSelection_.reasoningEffort,
                                         services_.providerCatalog, services_.agentDescriptors);
  if (own) store(reviewerSelection_, std::move(*own));
}

void RepoDetailModel::makeSelectionDefault() {
  if (reviewerSelection_.reviewers.empty()) return;
  if (services_.persistDefaultSelection) services_.persistDefaultSelection(reviewerSelection_);
  store(defaultSelection_, reviewerSelection_);
}

// MARK: - The review being looked at

void RepoDetailModel::followReview(const std::optional<ReviewID>& reviewId, Completion rosterLoaded) {
  if (following_) following_->cancel();
  following_ = std::make_unique<CancelSource>(token());
  if (reviewId) adoptKeptRun(*reviewId);
  restoreAgentTranscript(reviewId);
  if (!reviewId) {
    store(reviewComments_, {});
    store(reviewOverview_, ReviewOverviewSnapshot(std::nullopt, {}));
    store(activeReview_, {});
    store(reviewerRoster_, {});
    if (rosterLoaded) rosterLoaded();
    return;
  }
  const CancelToken following = following_->token();
  follow(services_.commentsRepo->observeComments(*reviewId), following, mainQueue_,
         [this](std::vector<Comment> comments) { store(reviewComments_, std::move(comments)); });
  follow(services_.overviewRepo->observeOverview(*reviewId), following, mainQueue_,
         [this](ReviewOverviewSnapshot overview) { store(reviewOverview_, std::move(overview)); });
  follow(services_.reviewsRepo->observeReview(*reviewId), following, mainQueue_,
         [this](std::optional<Review> review) { store(activeReview_, std::move(review)); });
  if (!services_.reviewersRepo) {
    store(reviewerRoster_, {});
    if (rosterLoaded) rosterLoaded();
    return;
  }
  postAndReply(
      BackgroundExecutor::shared(), [repo = services_.reviewersRepo, id = *reviewId] { return repo->reviewers(id); },
      mainQueue_, following, [this, rosterLoaded = std::move(rosterLoaded)](JobResult<std::vector<Reviewer>> result) {
        store(reviewerRoster_, result ? std::move(result).value() : std::vector<Reviewer>{});
        if (rosterLoaded) rosterLoaded();
      });
}

std::optional<ReviewID> RepoDetailModel::keptRunOfRoute() const {
  const auto& route = controller_.initialRoute();
  if (!services_.runKeeper || !route) return std::nullopt;
  return services_.runKeeper->latest(controller_.repo().id,
                                     [&route](const Review& review) { return reviewsRoute(review, *route); });
}

void RepoDetailModel::restoreAgentTranscript(const std::optional<ReviewID>& reviewId, Completion done) {
  if (restoring_) restoring_->cancel();
  restoring_ = std::make_unique<CancelSource>(token());
  auto finish = [done] {
    if (done) done();
  };
  auto clear = [this] { clearAgentProgress(); };
  if (!reviewId) {
    clear();
    return finish();
  }
  if (agentRunController_ && agentRunController_->review().id == *reviewId) {
    agentProgress_ = runProgress_.get();
    restoredProgress_.reset();
    agentProgressReviewId_ = reviewId;
    notify();
    return finish();
  }
  if (agentProgressReviewId_ == reviewId) return finish();
  if (!services_.agentSessionsRepo) {
    clear();
    return finish();
  }
  struct Restored {
    bool usable = false;
    std::vector<AgentTranscriptEntry> entries;
    std::optional<AgentStopReason> stopReason;
  };
  postAndReply(
      BackgroundExecutor::shared(),
      [sessions = services_.agentSessionsRepo, id = *reviewId] {
        std::vector<AgentReviewSession> stored;
        try {
          stored = sessions->sessions(id);
        } catch (const std::exception& error) {
          transcriptLog().error("session fetch failed for review {}: {}", id.description(), error.what());
          throw;
        }
        Restored restored;
        if (stored.empty() || !stored.back().stopReason) return restored;
        const auto& last = stored.back();
        try {
          restored.entries = sessions->transcriptEntries(last.id);
        } catch (const std::exception& error) {
          transcriptLog().error("transcript fetch failed for session {}: {}", last.id.description(), error.what());
          throw;
        }
        restored.usable = true;
        restored.stopReason = last.stopReason;
        return restored;
      },
      mainQueue_, restoring_->token(), [this, id = *reviewId, finish, clear](JobResult<Restored> result) {
        // A run of the review started meanwhile shows its own live progress.
        if (agentRunController_ && agentRunController_->review().id == id) return finish();
        if (!result) return finish();
        if (!result.value().usable) {
          clear();
          return finish();
        }
        restoredProgress_ = AgentReviewRun::loadTranscript(result.value().entries, result.value().stopReason, mainQueue_);
        agentProgress_ = restoredProgress_.get();
        agentProgressReviewId_ = id;
        notify();
        finish();
      });
}

void RepoDetailModel::showReviewedDiff(const Review& review, Completion done) {
  auto showSnapshot = [this, review, done](bool thenCheck) {
    postAndReply(
        BackgroundExecutor::shared(), [reviews = services_.reviewsRepo, id = review.id] { return reviews->loadDiffSnapshot(id); },
        mainQueue_, token(), [this, review, done, thenCheck](JobResult<std::optional<DiffSnapshot>> result) {
          if (!result || !result.value()) {
            if (done) done();
            return;
          }
          controller_.showHistoricalSnapshot(*result.value());
          if (thenCheck) return controller_.checkHistoricalWorkingTreeDiff(review, done);
          if (done) done();
        });
  };
  if (review.branchHead == StartReviewUseCase::workingTreeHead) return showSnapshot(true);
  if (const auto sha = Review::commitSha(review.branchBase, review.branchHead)) {
    return controller_.showReviewedCommit(*sha, std::move(done));
  }
  if (review.baseSha && review.headSha) return controller_.showReviewedRange(*review.baseSha, *review.headSha, std::move(done));
  showSnapshot(false);
}

void RepoDetailModel::openRequestedReview(const std::optional<ReviewID>& reviewId,
                                          const std::function<void(const ReviewID&)>& activate,
                                          std::function<bool(const ReviewID&)> stillRequested,
                                          std::function<void(const ReviewID&)> consume, Completion done) {
  auto loadBranches = [this, done] { controller_.loadBranches(done); };
  if (!reviewId) return loadBranches();
  if (activate) activate(*reviewId);
  auto requested = [stillRequested = std::move(stillRequested)](const ReviewID& id) {
    return !stillRequested || stillRequested(id);
  };
  // A newer request that arrived meanwhile is neither shown over nor cleared here: its own call does both.
  auto finish = [id = *reviewId, requested, consume = std::move(consume), loadBranches] {
    if (requested(id) && consume) consume(id);
    loadBranches();
  };
  postAndReply(
      BackgroundExecutor::shared(), [reviews = services_.reviewsRepo, id = *reviewId] { return reviews->review(id); },
      mainQueue_, token(), [this, id = *reviewId, requested, finish](JobResult<std::optional<Review>> result) {
        std::optional<Review> review = result ? std::move(result).value() : std::nullopt;
        if (review && requested(id)) return showReviewedDiff(*review, finish);
        finish();
      });
}

void RepoDetailModel::finishExternalReview(Completion done) {
  if (runController_ || !activeReview_ || activeReview_->status != ReviewStatus::running) {
    if (done) done();
    return;
  }
  // Held here after all: stopped here; the run then records its own outcome.
  if (agentRunController_ && agentRunController_->review().id == activeReview_->id) agentRunController_->cancel();
  if (services_.runKeeper) (void)services_.runKeeper->cancel(activeReview_->id);
  const Timestamp finishedAt = now();
  Review shown = *activeReview_;
  shown.status = ReviewStatus::cancelled;
  shown.finishedAt = finishedAt;
  shown.failureMessage.reset();
  store(activeReview_, std::optional<Review>(shown));
  postAndReply(
      BackgroundExecutor::shared(),
      [reviews = services_.reviewsRepo, cancelRun = services_.cancelExternalRun, id = shown.id, finishedAt] {
        if (cancelRun) cancelRun(id);
        // A run that ended meanwhile recorded its own outcome.
        const auto stored = reviews->review(id);
        if (stored && (stored->status == ReviewStatus::completed || stored->status == ReviewStatus::failed ||
                       stored->status == ReviewStatus::cancelled)) {
          return;
        }
        reviews->updateStatus(ReviewStatus::cancelled, finishedAt, std::nullopt, id);
      },
      mainQueue_, token(), [done](JobResult<void>) {
        if (done) done();
      });
}

// MARK: - Runs

std::optional<std::filesystem::path> RepoDetailModel::repositoryFolder() const {
  try {
    return services_.bookmarks->resolve(controller_.repo().bookmark).url;
  } catch (...) {
    return std::nullopt;
  }
}

std::shared_ptr<AgentFileBroker> RepoDetailModel::makeFileBroker() const {
  return std::make_shared<OwningFileBroker>(controller_.repo(), reviewRefs().second, services_.bookmarks,
                                            services_.git, services_.repoSearch, services_.fileReader);
}

std::optional<std::pair<std::string, std::string>> RepoDetailModel::notesRefs() const {
  const auto refs = controller_.commentRefs();
  if (!refs) return std::nullopt;
  return std::pair{refs->base, refs->head};
}

Review RepoDetailModel::inMemoryReview(const ReviewID& id, ReviewMode mode) const {
  auto [base, head] = reviewRefs();
  return Review(id, controller_.repo().id, std::move(base), std::move(head), std::nullopt, std::nullopt,
                ReviewStatus::draft, now(), std::nullopt, std::nullopt, std::nullopt, std::nullopt, mode);
}

std::unique_ptr<DiffReviewRun> RepoDetailModel::makeRunController(const Review& review,
                                                                  std::optional<std::vector<Reviewer>> reviewers) const {
  if (!services_.makeRun) return nullptr;
  DiffReviewRunRequest request{review,
                               reviewers ? std::move(*reviewers) : reviewerSelection_.reviewers,
                               reviewerSelection_.mode,
                               reviewerSelection_.reasoningEffort,
                               services_.providerCatalog,
                               runModelIdentifier,
                               repositoryFolder(),
                               makeFileBroker(),
                               notesRefs()};
  return services_.makeRun(std::move(request));
}

void RepoDetailModel::readCommitMessage(const Review& review, std::function<void(std::optional<std::string>)> then) {
  if (!Review::commitSha(review.branchBase, review.branchHead)) return then(std::nullopt);
  postAndReply(
      BackgroundExecutor::shared(),
      [review, bookmarks = services_.bookmarks, bookmark = controller_.repo().bookmark, git = services_.git] {
        return ReviewerIntent::commitMessage(review, *bookmarks, bookmark, *git);
      },
      mainQueue_, token(), [then = std::move(then)](JobResult<std::optional<std::string>> result) {
        then(result ? std::move(result).value() : std::nullopt);
      });
}

void RepoDetailModel::installRunController(std::unique_ptr<DiffReviewRun> run) {
  runController_ = std::move(run);
  if (runController_) connect(runController_.get(), &DiffReviewRun::changed, this, &RepoDetailModel::changed);
  notify();
}

void RepoDetailModel::cancelRunningReview() {
  if (runController_) runController_->cancel();
}

void RepoDetailModel::clearAgentProgress() {
  if (!agentProgress_ && !agentProgressReviewId_) return;
  agentProgress_ = nullptr;
  restoredProgress_.reset();
  agentProgressReviewId_.reset();
  notify();
}

void RepoDetailModel::clearAgentRun() {
  if (agentRunController_) agentRunController_->cancel();
  const bool had = agentRunController_ || runProgress_ || agentActivity_;
  agentRunController_.reset();
  if (agentProgress_ == runProgress_.get()) agentProgress_ = nullptr;
  runProgress_.reset();
  agentActivity_.reset();
  if (had) notify();
  clearAgentProgress();
}

void RepoDetailModel::endStart(const std::shared_ptr<Start>& start) {
  if (start->saving) store(isSavingReview_, false);
  start->saving = false;
  if (start->done) start->done();
}

void RepoDetailModel::failStart(const std::shared_ptr<Start>& start, const std::string& prefix,
                                const std::exception_ptr& error) {
  controller_.setDiffErrorMessage(prefix + describe(error));
  endStart(start);
}

void RepoDetailModel::startReview(OnStarted onStarted, Completion done) {
  auto start = std::make_shared<Start>();
  start->onStarted = std::move(onStarted);
  start->done = std::move(done);
  start->diff = controller_.diff();
  if (!start->diff || isSavingReview_ || reviewerSelection_.reviewers.empty()) {
    if (start->done) start->done();
    return;
  }
  // Held from here to the end of this start, so a second start is ignored whatever it waits on.
  start->saving = true;
  store(isSavingReview_, true);
  dropWarmUp();
  start->selection = reviewerSelection_;
  auto choosePath = [this, start] {
    std::vector<Reviewer> agents;
    for (const auto& reviewer : start->selection.reviewers) {
      if (reviewer.id().isACP()) agents.push_back(reviewer);
    }
    if (agents.size() == 1 && start->selection.reviewers.size() == 1 && services_.agentConnectionFactory &&
        services_.agentSessionsRepo) {
      return startAgentRun(start, agents.front());
    }
    startProviderRun(start);
  };
  if (!services_.agentConnectionFactory) return choosePath();
  postAndReply(
      BackgroundExecutor::shared(),
      [factory = services_.agentConnectionFactory, effort = start->selection.reasoningEffort] {
        factory->setReasoningEffort(effort);
      },
      mainQueue_, token(), [choosePath](JobResult<void>) { choosePath(); });
}

void RepoDetailModel::startProviderRun(std::shared_ptr<Start> start) {
  clearAgentRun();
  start->refs = reviewRefs();
  start->reviewers = selectedReviewers();
  StartReviewUseCase useCase(services_.bookmarks, services_.git, services_.fileReader, services_.reviewsRepo,
                             services_.reviewersRepo);
  postAndReply(
      BackgroundExecutor::shared(),
      [useCase, repo = controller_.repo(), start] {
        return useCase.start(repo, start->refs.first, start->refs.second, *start->diff, start->selection.mode,
                             start->reviewers, std::nullopt);
      },
      mainQueue_, token(), [this, start](JobResult<ReviewID> result) {
        if (!result) return failStart(start, "Could not start review: ", result.error());
        const ReviewID id = result.value();
        if (start->onStarted) start->onStarted(id);
        const Review review = inMemoryReview(id, start->selection.mode);
        installRunController(makeRunController(review, std::nullopt));
        DiffReviewRun* run = runController_.get();
        readCommitMessage(review, [this, start, run](std::optional<std::string> message) {
          store(reviewStartedAt_, std::optional<Timestamp>(now()));
          // A run replaced meanwhile is not started.
          if (run && run == runController_.get()) run->start(start->diff, std::move(message));
          endStart(start);
        });
      });
}

void RepoDetailModel::startAgentRun(std::shared_ptr<Start> start, Reviewer agent) {
  start->refs = reviewRefs();
  clearAgentRun();
  if (runController_) installRunController(nullptr);
  const Reviewer reviewer(agent.providerId, agent.model, VendorResolver::resolve(agent.providerId, agent.model));
  StartReviewUseCase useCase(services_.bookmarks, services_.git, services_.fileReader, services_.reviewsRepo,
                             services_.reviewersRepo);
  struct Prepared {
    ReviewID id;
    std::filesystem::path folder;
    std::vector<UserComment> notes;
  };
  // The notes are read under the refs the diff screen stores them with; the created record's id
  // reaches the screen even when a later step fails.
  auto created = std::make_shared<std::optional<ReviewID>>();
  postAndReply(
      BackgroundExecutor::shared(),
      [useCase, repo = controller_.repo(), start, reviewer, created, bookmarks = services_.bookmarks,
       userComments = services_.userCommentsRepo, notesRefs = notesRefs()] {
        *created = useCase.start(repo, start->refs.first, start->refs.second, *start->diff, ReviewMode::sequential,
                                 {reviewer}, std::nullopt);
        Prepared prepared{**created, bookmarks->resolve(repo.bookmark).url, {}};
        if (notesRefs) {
          const auto paths = start->diff->filePaths();
          for (auto& note : userComments->comments(repo.id, notesRefs->first, notesRefs->second)) {
            if (paths.contains(note.filePath)) prepared.notes.push_back(std::move(note));
          }
        }
        return prepared;
      },
      mainQueue_, token(), [this, start, reviewer, created](JobResult<Prepared> result) {
        if (!result) {
          if (*created && start->onStarted) start->onStarted(**created);
          return failStart(start, "Could not start agent review: ", result.error());
        }
        Prepared& prepared = result.value();
        const Review review = inMemoryReview(prepared.id, ReviewMode::sequential);
        auto progress = std::make_unique<AgentReviewProgressModel>(mainQueue_);
        auto activity = std::make_unique<ReviewActivityModel>(mainQueue_);
        std::string agentName;
        for (const ExternalAgentDescriptor& agent : services_.agentDescriptors) {
          if (agent.reviewerId == reviewer.id()) agentName = agent.displayName;
        }
        RunAgentReviewController::Dependencies dependencies{
            review,
            *start->diff,
            reviewer.id(),
            std::move(agentName),
            prepared.folder,
            services_.agentConnectionFactory,
            AgentReviewRun(services_.reviewsRepo, services_.overviewRepo, services_.agentSessionsRepo,
                           services_.commentsRepo),
            makeFileBroker(),
            std::move(prepared.notes),
            start->selection.reasoningEffort,
            progress.get(),
            [feed = activity.get()](const AgentSessionEvent& event) { feed->recordAgentEvent(event); },
            nullptr};
        runProgress_ = std::move(progress);
        restoredProgress_.reset();
        agentProgress_ = runProgress_.get();
        agentActivity_ = std::move(activity);
        agentRunController_ = std::make_unique<RunAgentReviewController>(std::move(dependencies), mainQueue_);
        connect(agentRunController_.get(), &RunAgentReviewController::changed, this, &RepoDetailModel::changed);
        agentProgressReviewId_ = prepared.id;
        reviewStartedAt_ = now();
        notify();
        // Only now: following the new review restores its transcript, which must find this run.
        if (start->onStarted) start->onStarted(prepared.id);
        RunAgentReviewController* run = agentRunController_.get();
        readCommitMessage(review, [this, start, run](std::optional<std::string> message) {
          if (run == agentRunController_.get()) run->start(std::move(message));
          endStart(start);
        });
      });
}

void RepoDetailModel::restartReview(OnStarted onStarted, Completion done) {
  // A re-run is a review of its own: the review re-run keeps its findings and its status whatever
  // becomes of the new run (cancelled, failed or left running at a quit).
  startReview(std::move(onStarted), std::move(done));
}

// MARK: - Agent warm-up

void RepoDetailModel::dropWarmUp() {
  if (!warmDebounce_) return;
  warmDebounce_->cancel.cancel();
  warmDebounce_.reset();
  notify();
}

void RepoDetailModel::discardWarmConnections() {
  if (!services_.agentConnectionFactory) return;
  BackgroundExecutor::shared().post([factory = services_.agentConnectionFactory] { factory->discardWarmConnections(); });
}

void RepoDetailModel::scheduleWarmUp() {
  if (warmDebounce_) warmDebounce_->cancel.cancel();
  if (aiReviewPhase().which == AIReviewPhase::Case::running) return dropWarmUp();
  std::vector<ReviewerID> agents;
  for (const auto& reviewer : reviewerSelection_.reviewers) {
    if (reviewer.id().isACP()) agents.push_back(reviewer.id());
  }
  const auto folder = services_.agentConnectionFactory && !agents.empty() && controller_.diff()
                          ? repositoryFolder()
                          : std::nullopt;
  if (!folder) {
    dropWarmUp();
    return discardWarmConnections();
  }
  auto warmUp = std::make_shared<WarmUp>();
  warmDebounce_ = warmUp;
  notify();
  const CancelToken cancelled = warmUp->cancel.token();
  const CancelToken alive = token();
  mainQueue_.postAfter(warmUpDelay, [cancelled, alive, factory = services_.agentConnectionFactory,
                                     effort = reviewerSelection_.reasoningEffort, agents = std::move(agents),
                                     folder = *folder, brokers = AgentBrokers{makeFileBroker(), nullptr}] {
    if (cancelled.isCancelled() || alive.isCancelled()) return;
    BackgroundExecutor::shared().post([factory, effort, agents, folder, brokers] {
      factory->setReasoningEffort(effort);
      factory->warm(agents, folder, brokers);
    });
  });
}

void RepoDetailModel::cancelWarmUp() {
  dropWarmUp();
  discardWarmConnections();
}

// MARK: - Screen tasks

void RepoDetailModel::rehighlightSelectedFile(const HighlightTheme& theme) {
  controller_.resetHighlights();
  const DiffFile* file = controller_.selectedFile();
  if (!file) return;
  controller_.highlightFile(file->id, theme);
}

}  // namespace quorvex
