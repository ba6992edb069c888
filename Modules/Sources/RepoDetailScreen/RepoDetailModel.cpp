/*
 * Runs the reviews of one repository screen and derives from them the phase and progress the
 * screen shows. startReview() takes a guard, picks the provider or the agent path, and creates the
 * review record on a background thread; the reply on the main queue installs the run, reads the
 * commit message and then starts it. Starting one kind of run clears the other, so the derived
 * values have one run to answer from. Runs still going when the screen leaves are moved to the run
 * keeper and can be adopted again by review id. Agent connections are warmed ahead of a start
 * after a delay.
 */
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

/// A file broker that keeps the services it reads through alive as long as a run holds it.
class OwningFileBroker final : public AgentFileBroker {
 public:
  // live_ is built from the members, not the parameters, which have been moved from by then. The
  // first three services are dereferenced and must not be null.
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
  // Has to stay the last member: it is built from the objects the pointers above own, so it must
  // be made after them and destroyed before them.
  AgentFileBrokerLive live_;
};

[[nodiscard]] std::string describe(const std::exception_ptr& error) { return errorText(error); }

}  // namespace

// A pending warm-up: cancelled by the next scheduling, a start, leaving the tab or the model's end.
struct RepoDetailModel::WarmUp {
  // The delayed job holds a token of this source, so cancelling it stops the job even though it is
  // already queued.
  CancelSource cancel;
};

// One start or restart in flight; `saving` says whether it holds the start guard.
struct RepoDetailModel::Start {
  // Called with the new review's id once its record exists; a start that is refused does not call
  // it.
  OnStarted onStarted;
  // Called when the start ends, also when it is refused or fails.
  Completion done;
  // The diff as it was when the start was asked for, shared with the background job and the run,
  // so switching the diff meanwhile does not change what is reviewed.
  std::shared_ptr<const Diff> diff;
  ReviewerSelection selection;
  std::vector<Reviewer> reviewers;
  // Base first, head second, read once so that the stored record uses one consistent pair.
  std::pair<std::string, std::string> refs;
  bool saving = false;
};

// The starting selection is both the current one and the default. It is copied into the first and
// moved into the second, so reviewerSelection_ must be declared before defaultSelection_.
RepoDetailModel::RepoDetailModel(RepoDetailController& controller, Services services,
                                 ReviewerSelection startingSelection, MainQueue& mainQueue, QObject* parent)
    : QObject(parent),
      controller_(controller),
      services_(std::move(services)),
      mainQueue_(mainQueue),
      reviewOverview_(std::nullopt, {}),
      reviewerSelection_(startingSelection),
      defaultSelection_(std::move(startingSelection)) {}

// Cancels pending work first, then lets the keeper take the runs that are still going; what it
// does not take is destroyed with the model. Nothing is notified from here, which is why this
// calls moveRunsToKeeper() and not handOverRuns().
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

// Returns whether a run was moved. Without a keeper, or with runs that have already ended, the
// model keeps what it has.
bool RepoDetailModel::moveRunsToKeeper() {
  if (!services_.runKeeper) return false;
  bool moved = false;
  // A run outlives the screen: it goes on to its end and stores what it finds.
  if (runController_ && runController_->isStreaming()) {
    moved = true;
    // Disconnected before ownership moves, so later changes of a run this model no longer holds do
    // not reach it.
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
    // The progress model and the activity feed travel with the agent run, because the run writes
    // to both through plain pointers.
    held.agentProgress = std::move(runProgress_);
    held.agentActivity = std::move(agentActivity_);
    held.startedAt = reviewStartedAt_;
    // This plain pointer may refer to the progress model that was just given away.
    agentProgress_ = nullptr;
    services_.runKeeper->keep(std::move(held));
  }
  return moved;
}

// Puts a kept run of this review back in front of the screen, on the way it was started: a held
// provider run goes through installRunController(), an agent run is wired up here. It does nothing
// when the keeper has no run for the id.
void RepoDetailModel::adoptKeptRun(const ReviewID& reviewId) {
  if (!services_.runKeeper || !services_.runKeeper->holds(reviewId)) return;
  // A run this screen drives itself stays in front.
  if ((runController_ && runController_->isStreaming()) || (agentRunController_ && agentRunController_->isRunning())) {
    return;
  }
  std::optional<HeldReviewRun> held = services_.runKeeper->take(reviewId);
  if (!held) return;
  clearAgentRun();
  // Set before the run is installed, since installing notifies and aiReviewPhase() needs the start
  // time to report a streaming run as running.
  reviewStartedAt_ = held->startedAt;
  if (held->provider) {
    installRunController(std::move(held->provider));
    return;
  }
  // A provider run left from before would otherwise go on deciding aiReviewPhase() in place of the
  // adopted agent run.
  if (runController_) installRunController(nullptr);
  runProgress_ = std::move(held->agentProgress);
  agentActivity_ = std::move(held->agentActivity);
  agentRunController_ = std::move(held->agent);
  connect(agentRunController_.get(), &RunAgentReviewController::changed, this, &RepoDetailModel::changed);
  restoredProgress_.reset();
  // agentProgress_ does not own anything: it points into runProgress_ for a run, or into
  // restoredProgress_ for a stored transcript, so it must change together with its owner.
  agentProgress_ = runProgress_.get();
  agentProgressReviewId_ = reviewId;
  notify();
}

// MARK: - Derived values

RepoDetailModel::AIReviewPhase RepoDetailModel::aiReviewPhase() const {
  // The screen's own run answers first, and the stored status of the active review only when that
  // run gives no answer. Findings decide the phase only when there is no active review or it is
  // still a draft or pending.
  const bool hasFindings = !reviewOverview_.annotations.empty() || !reviewComments_.empty();
  if (runController_) {
    const auto status = runController_->status();
    if (status.which == DiffReviewRun::Status::Case::streaming && reviewStartedAt_) {
      // The flag is false for a run driven by this screen and true further down, where a running
      // review is known from its record alone.
      return AIReviewPhase::running(*reviewStartedAt_, false);
    }
    if (status.which == DiffReviewRun::Status::Case::failed) {
      // Some reviewers delivered, so the phase is complete without a message and the report is
      // shown instead of the failure.
      if (runController_->isPartialSuccess()) return AIReviewPhase::complete();
      return AIReviewPhase::complete(status.message);
    }
    if (status.which == DiffReviewRun::Status::Case::done) return AIReviewPhase::complete();
  }
  if (!activeReview_) return hasFindings ? AIReviewPhase::complete() : AIReviewPhase::empty();
  switch (activeReview_->status) {
    case ReviewStatus::draft:
    case ReviewStatus::pending:
      // A draft or pending review that already has findings shows them; one without goes back to
      // the empty state.
      return hasFindings ? AIReviewPhase::complete() : AIReviewPhase::empty();
    case ReviewStatus::running:
      // The record's creation time stands in for the start time, which this screen does not have
      // for a run it does not drive.
      return AIReviewPhase::running(activeReview_->createdAt, true);
    case ReviewStatus::completed:
      return AIReviewPhase::complete();
    case ReviewStatus::failed:
      // One reviewer's answer could not be read but the others' findings are stored: the report, as
      // the live run shows it, says which answer failed.
      if (othersAnsweredBesideUnreadable(reviewOverview_.annotations, reviewerRoster_)) return AIReviewPhase::complete();
      // A failed review without a stored message gets the general text, so that the phase still
      // counts as a failure.
      return AIReviewPhase::complete(activeReview_->failureMessage.value_or(reviewFailedText));
    case ReviewStatus::cancelled:
      return AIReviewPhase::completeCancelled();
  }
  return AIReviewPhase::empty();
}

std::optional<RepoDetailModel::AgentProgressDisplay> RepoDetailModel::agentProgressDisplay() const {
  if (!agentProgress_) return std::nullopt;
  // Live means that the progress belongs to the review of the current run and that this run is
  // running or has failed. Failure counts as live so the screen can show it in front of the
  // content. A transcript of another review has a different id and comes out as finished.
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
  // Reconciled before notifying, so listeners do not see a selection that refers to the old
  // catalogue.
  reconcileSelection();
  notify();
}

void RepoDetailModel::updateAgentDescriptors(std::vector<ExternalAgentDescriptor> descriptors) {
  // While the agents are still pending an equal list must go on: an empty answer equals the empty
  // starting list, yet it has to end the waiting.
  if (descriptors == services_.agentDescriptors && !services_.agentDescriptorsPending) return;
  services_.agentDescriptors = std::move(descriptors);
  // The pending flag is cleared here, before reconcileSelection() below, which does nothing while
  // it is set.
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

// Takes the reviewers and the mode from the active review but keeps the current reasoning effort.
// When ofReview() gives nothing, the selection stays as it was.
void RepoDetailModel::selectReviewersOfReview() {
  if (!activeReview_) return;
  auto own = ReviewerSelection::ofReview(reviewerRoster_, activeReview_->mode, reviewerSelection_.reasoningEffort,
                                         services_.providerCatalog, services_.agentDescriptors);
  if (own) store(reviewerSelection_, std::move(*own));
}

void RepoDetailModel::makeSelectionDefault() {
  // An empty selection is not made the default, because a start with it would be refused. Without
  // a persist callback the default changes in memory alone.
  if (reviewerSelection_.reviewers.empty()) return;
  if (services_.persistDefaultSelection) services_.persistDefaultSelection(reviewerSelection_);
  store(defaultSelection_, reviewerSelection_);
}

// MARK: - Runs

std::optional<std::filesystem::path> RepoDetailModel::repositoryFolder() const {
  // A bookmark that cannot be resolved counts as having no folder, so callers handle one empty
  // value and no exception.
  try {
    return services_.bookmarks->resolve(controller_.repo().bookmark).url;
  } catch (...) {
    return std::nullopt;
  }
}

// Files are read at the head ref, the second of the pair. Each call makes a new broker that shares
// ownership of the services, so a run can go on using it after this model is gone.
std::shared_ptr<AgentFileBroker> RepoDetailModel::makeFileBroker() const {
  return std::make_shared<OwningFileBroker>(controller_.repo(), reviewRefs().second, services_.bookmarks,
                                            services_.git, services_.repoSearch, services_.fileReader);
}

// These are the refs that the diff's comments are stored under, taken from the controller
// separately from reviewRefs(); nothing is returned when it has none.
std::optional<std::pair<std::string, std::string>> RepoDetailModel::notesRefs() const {
  const auto refs = controller_.commentRefs();
  if (!refs) return std::nullopt;
  return std::pair{refs->base, refs->head};
}

// Describes a record that has just been created without reading it back: a draft dated now, with
// the optional values left empty.
Review RepoDetailModel::inMemoryReview(const ReviewID& id, ReviewMode mode) const {
  auto [base, head] = reviewRefs();
  return Review(id, controller_.repo().id, std::move(base), std::move(head), std::nullopt, std::nullopt,
                ReviewStatus::draft, now(), std::nullopt, std::nullopt, std::nullopt, std::nullopt, mode);
}

std::unique_ptr<DiffReviewRun> RepoDetailModel::makeRunController(const Review& review,
                                                                  std::optional<std::vector<Reviewer>> reviewers) const {
  // Without a factory there is no run; installRunController() accepts the null and simply clears
  // the old one.
  if (!services_.makeRun) return nullptr;
  // Reviewers passed in take precedence; without them the run uses the current selection.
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
  // Without a single commit behind the refs the answer comes at once, so `then` can run before
  // this call returns. In the other case it runs later on the main queue. A failed read also gives
  // no message, so the review starts without one and does not fail.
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

// Replaces the provider run, destroying the one before it; null just removes it.
void RepoDetailModel::installRunController(std::unique_ptr<DiffReviewRun> run) {
  runController_ = std::move(run);
  if (runController_) {
    connect(runController_.get(), &DiffReviewRun::changed, this, [this] {
      // The findings are reread before listeners are told, so the rereading is already under way
      // when they look at the finished phase.
      rereadFindingsOnFinish();
      notify();
    });
  }
  // Also done once by hand, since a run may have ended before the connection above was made and
  // its change would be missed.
  rereadFindingsOnFinish();
  notify();
}

void RepoDetailModel::cancelRunningReview() {
  if (runController_) runController_->cancel();
}

// Returns early when there is nothing to clear, which saves listeners a needless update. The
// pointer is cleared before the restored model it may refer to.
void RepoDetailModel::clearAgentProgress() {
  if (!agentProgress_ && !agentProgressReviewId_) return;
  agentProgress_ = nullptr;
  restoredProgress_.reset();
  agentProgressReviewId_.reset();
  notify();
}

// Cancels and removes the agent run with everything that belongs to it. The controller goes before
// its progress model and feed, because it holds plain pointers to both.
void RepoDetailModel::clearAgentRun() {
  if (agentRunController_) agentRunController_->cancel();
  // Worked out before the resets, after which it would be false in every case.
  const bool had = agentRunController_ || runProgress_ || agentActivity_;
  agentRunController_.reset();
  // Compared while runProgress_ still holds its model; after the reset a pointer to the destroyed
  // model would no longer match and would stay behind. A restored transcript does not match here
  // and is left to clearAgentProgress().
  if (agentProgress_ == runProgress_.get()) agentProgress_ = nullptr;
  runProgress_.reset();
  agentActivity_.reset();
  if (had) notify();
  clearAgentProgress();
}

// The guard is released before `done` runs, so `done` may start another review. Clearing `saving`
// keeps a repeated call from releasing a guard that a later start has taken.
void RepoDetailModel::endStart(const std::shared_ptr<Start>& start) {
  if (start->saving) store(isSavingReview_, false);
  start->saving = false;
  if (start->done) start->done();
}

// The one way out for a start that failed in the background: the message goes to the diff's error
// line, and the guard is released as after a success.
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
  // Refused without a diff, while another start is under way, or with no reviewers selected. The
  // caller still gets `done`, so it does not wait for a start that will not come.
  if (!start->diff || isSavingReview_ || reviewerSelection_.reviewers.empty()) {
    if (start->done) start->done();
    return;
  }
  // Held from here to the end of this start, so a second start is ignored whatever it waits on.
  start->saving = true;
  store(isSavingReview_, true);
  // A pending warm-up is called off because the start is about to open what it needs. Connections
  // that are already warm are kept, unlike in cancelWarmUp().
  dropWarmUp();
  start->selection = reviewerSelection_;
  auto choosePath = [this, start] {
    std::vector<Reviewer> agents;
    for (const auto& reviewer : start->selection.reviewers) {
      if (reviewer.id().isACP()) agents.push_back(reviewer);
    }
    // The agent path is for one agent on its own. An agent beside a provider reviewer gives one
    // agent out of two reviewers, and two agents fail the first test; both go through the provider
    // path, as does an agent when the connection factory or the session storage is absent.
    if (agents.size() == 1 && start->selection.reviewers.size() == 1 && services_.agentConnectionFactory &&
        services_.agentSessionsRepo) {
      return startAgentRun(start, agents.front());
    }
    startProviderRun(start);
  };
  if (!services_.agentConnectionFactory) return choosePath();
  // The effort is handed to the factory before the path is chosen, so it is in place when the run
  // asks for a connection. The result is not looked at: a failure here does not stop the start.
  postAndReply(
      BackgroundExecutor::shared(),
      [factory = services_.agentConnectionFactory, effort = start->selection.reasoningEffort] {
        factory->setReasoningEffort(effort);
      },
      mainQueue_, token(), [choosePath](JobResult<void>) { choosePath(); });
}

void RepoDetailModel::startProviderRun(std::shared_ptr<Start> start) {
  // Ends an agent run that is still in front, including its transcript, before the provider run
  // takes its place.
  clearAgentRun();
  start->refs = reviewRefs();
  start->reviewers = selectedReviewers();
  // Copied into the background job, so the job works on the services and the values in `start` and
  // does not touch the model from another thread.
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
        // The screen learns the id before the run is installed. The agent path reports it later,
        // for the reason given there.
        if (start->onStarted) start->onStarted(id);
        const Review review = inMemoryReview(id, start->selection.mode);
        installRunController(makeRunController(review, std::nullopt));
        // Kept to recognise the run after the commit message has been read. It may have been
        // destroyed by then, so it is compared with the current controller before it is used.
        DiffReviewRun* run = runController_.get();
        readCommitMessage(review, [this, start, run](std::optional<std::string> message) {
          // Taken after the message is read, so that the reading does not count as review time,
          // and before the run starts, so that a streaming status finds a start time.
          store(reviewStartedAt_, std::optional<Timestamp>(now()));
          // A run replaced meanwhile is not started.
          if (run && run == runController_.get()) run->start(start->diff, std::move(message));
          endStart(start);
        });
      });
}

void RepoDetailModel::startAgentRun(std::shared_ptr<Start> start, Reviewer agent) {
  start->refs = reviewRefs();
  // Both kinds of earlier run are removed, otherwise an old provider run would go on deciding the
  // phase shown for this review.
  clearAgentRun();
  if (runController_) installRunController(nullptr);
  // Built anew so that the stored reviewer carries the vendor resolved from its provider and
  // model.
  const Reviewer reviewer(agent.providerId, agent.model, VendorResolver::resolve(agent.providerId, agent.model));
  StartReviewUseCase useCase(services_.bookmarks, services_.git, services_.fileReader, services_.reviewsRepo,
                             services_.reviewersRepo);
  // What the background job brings back to the main queue; it is filled completely or the job
  // fails.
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
        // Without comment refs the agent gets no notes.
        if (notesRefs) {
          const auto paths = start->diff->filePaths();
          for (auto& note : userComments->comments(repo.id, notesRefs->first, notesRefs->second)) {
            // A note counts only if its file is in the diff under review: with a diff of one file,
            // a note on a second file is left out.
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
        // Stays empty when the agent is no longer in the list of descriptors.
        std::string agentName;
        for (const ExternalAgentDescriptor& agent : services_.agentDescriptors) {
          if (agent.reviewerId == reviewer.id()) agentName = agent.displayName;
        }
        // The dependencies take plain pointers to the progress model and the feed before the
        // owners move into members. Moving a unique_ptr does not move its object, so the pointers
        // stay valid as long as the members outlive the controller.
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
        // The transcript of an earlier review is dropped, since agentProgress_ now points at the
        // model of this run.
        restoredProgress_.reset();
        agentProgress_ = runProgress_.get();
        agentActivity_ = std::move(activity);
        agentRunController_ = std::make_unique<RunAgentReviewController>(std::move(dependencies), mainQueue_);
        connect(agentRunController_.get(), &RunAgentReviewController::changed, this, &RepoDetailModel::changed);
        // Must match the review of the new controller; agentProgressDisplay() compares the two to
        // tell a live run from a finished one.
        agentProgressReviewId_ = prepared.id;
        reviewStartedAt_ = now();
        // Listeners see the controller, progress, id and start time together, as everything above
        // is set by now.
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
  // Notifies only when something was pending, so callers can use it freely.
  if (!warmDebounce_) return;
  warmDebounce_->cancel.cancel();
  warmDebounce_.reset();
  notify();
}

// The job holds the factory itself, so it can finish after the model has gone; nobody waits for
// it.
void RepoDetailModel::discardWarmConnections() {
  if (!services_.agentConnectionFactory) return;
  BackgroundExecutor::shared().post([factory = services_.agentConnectionFactory] { factory->discardWarmConnections(); });
}

// Each call cancels the one before it, so a burst of selection changes ends in a single warm-up:
// three calls within the delay leave two cancelled jobs and one that runs.
void RepoDetailModel::scheduleWarmUp() {
  if (warmDebounce_) warmDebounce_->cancel.cancel();
  // During a run there is nothing to prepare, but warm connections are not discarded here.
  if (aiReviewPhase().which == AIReviewPhase::Case::running) return dropWarmUp();
  std::vector<ReviewerID> agents;
  for (const auto& reviewer : reviewerSelection_.reviewers) {
    if (reviewer.id().isACP()) agents.push_back(reviewer.id());
  }
  // The bookmark is resolved only when there is a factory, at least one agent and a diff, so the
  // other cases skip that work.
  const auto folder = services_.agentConnectionFactory && !agents.empty() && controller_.diff()
                          ? repositoryFolder()
                          : std::nullopt;
  // With nothing to warm, connections left from an earlier selection are given up as well.
  if (!folder) {
    dropWarmUp();
    return discardWarmConnections();
  }
  auto warmUp = std::make_shared<WarmUp>();
  warmDebounce_ = warmUp;
  notify();
  const CancelToken cancelled = warmUp->cancel.token();
  // Two tokens, as there are two reasons to stop: a newer scheduling or leaving the tab cancels
  // the first, the second covers the model itself. The job captures its values by copy and does
  // not read the model when it fires.
  const CancelToken alive = token();
  mainQueue_.postAfter(warmUpDelay, [cancelled, alive, factory = services_.agentConnectionFactory,
                                     effort = reviewerSelection_.reasoningEffort, agents = std::move(agents),
                                     folder = *folder, brokers = AgentBrokers{makeFileBroker(), nullptr}] {
    // The last point at which the warm-up can be called off; the background job below does not
    // look at the tokens again.
    if (cancelled.isCancelled() || alive.isCancelled()) return;
    BackgroundExecutor::shared().post([factory, effort, agents, folder, brokers] {
      // Set before warming, so the connections are opened with the effort of this selection.
      factory->setReasoningEffort(effort);
      factory->warm(agents, folder, brokers);
    });
  });
}

// Stops the pending job and gives up the warm connections too, while dropWarmUp() alone leaves
// those for a start to use.
void RepoDetailModel::cancelWarmUp() {
  dropWarmUp();
  discardWarmConnections();
}

// MARK: - Screen tasks

void RepoDetailModel::rehighlightSelectedFile(const HighlightTheme& theme) {
  // The reset comes first so that colours of the previous theme do not remain; then the selected
  // file alone is highlighted again. Without a selected file the reset is all that happens.
  controller_.resetHighlights();
  const DiffFile* file = controller_.selectedFile();
  if (!file) return;
  controller_.highlightFile(file->id, theme);
}

}  // namespace quorvex
