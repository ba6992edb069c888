/*
 * Runs one AI review at a time on a background executor and brings its progress and result back to
 * the main thread. start stamps the run with a fresh id and posts a job with its own copies of the
 * dependencies; activity events, reviewer starts and the final reply return through the main queue
 * and are dropped when the id is no longer current. Two cancel sources share the work: task_ stops
 * the engine, alive_ keeps callbacks off a destroyed controller. finish turns the reply into a
 * status and reviewer outcomes, and changed tells views to read them.
 */
#include "FeaturesAIReview/RunDiffReviewController.h"

#include "CoreReviewEngine/ReviewerResolver.h"
#include "CoreReviewEngine/UnreadableAnswerError.h"
#include "PlatformFoundation/Shutdown.h"
#include "PlatformFoundation/Time.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace quorvex {
namespace {

/// The user's self-review notes on the files of the diff, in stored order.
std::vector<UserComment> selfReviewComments(UserCommentsRepository* repo, const Review& review, const Diff& diff) {
  if (!repo) return {};
  std::unordered_set<std::string> paths;
  // Collecting the paths in a set first makes the check of each note a single lookup.
  for (const DiffFile& file : diff.files) paths.insert(file.path);
  std::vector<UserComment> kept;
  for (UserComment& comment : repo->comments(review.repoId, review.branchBase, review.branchHead)) {
    if (paths.contains(comment.filePath)) kept.push_back(std::move(comment));
  }
  return kept;
}

}  // namespace

// The queue is held by reference and must outlive the controller.
RunDiffReviewController::RunDiffReviewController(Dependencies dependencies, MainQueue& mainQueue, QObject* parent)
    : QObject(parent), deps_(std::move(dependencies)), mainQueue_(mainQueue), activity_(mainQueue) {}

RunDiffReviewController::~RunDiffReviewController() {
  // Posted callbacks carry a raw this and test this token before using it, so it has to be
  // cancelled before the members go away.
  alive_.cancel();
  if (task_) task_->cancel();
}

// Succeeded, failed and cancelled together count as partial; all succeeded, all failed or an empty
// list do not.
bool RunDiffReviewController::isPartialSuccess() const {
  const auto succeeded = [](const ReviewerOutcome& o) { return o.which == ReviewerOutcome::Case::succeeded; };
  return std::any_of(reviewerOutcomes_.begin(), reviewerOutcomes_.end(), succeeded) &&
         !std::all_of(reviewerOutcomes_.begin(), reviewerOutcomes_.end(), succeeded);
}

void RunDiffReviewController::setStatus(RunDiffReviewStatus status) {
  // Skipping equal values keeps views from refreshing for nothing.
  if (status_ == status) return;
  status_ = std::move(status);
  emit changed();
}

void RunDiffReviewController::setOutcomes(std::vector<ReviewerOutcome> outcomes) {
  if (reviewerOutcomes_ == outcomes) return;
  reviewerOutcomes_ = std::move(outcomes);
  emit changed();
}

std::optional<std::int64_t> RunDiffReviewController::contextWindow(const std::vector<ProviderDescriptor>& catalog,
                                                                   const std::string& model,
                                                                   const std::optional<Reviewer>& reviewer) {
  // For an empty catalogue begin() equals end(), so the check below covers both a missing provider
  // and an empty list.
  const auto entry = reviewer ? std::find_if(catalog.begin(), catalog.end(),
                                             [&](const ProviderDescriptor& d) { return d.id.rawValue == reviewer->providerId; })
                              : catalog.begin();
  if (entry == catalog.end()) return std::nullopt;
  const auto info = std::find_if(entry->models.begin(), entry->models.end(),
                                 [&](const ModelInfo& m) { return m.id == model; });
  if (info == entry->models.end()) return std::nullopt;
  return info->contextWindow;
}

std::vector<ReviewerOutcome> RunDiffReviewController::unreadableOutcomes(const std::vector<Reviewer>& roster,
                                                                         const std::exception_ptr& error) {
  // Rethrowing is how the type behind an exception_ptr is found. The pointer must hold an
  // exception, as rethrowing a null one is undefined.
  try {
    std::rethrow_exception(error);
  } catch (const UnreadableAnswerError& e) {
    std::vector<ReviewerOutcome> outcomes;
    for (const Reviewer& reviewer : roster) {
      const bool unread = std::find(e.reviewers().begin(), e.reviewers().end(), reviewer.id()) != e.reviewers().end();
      outcomes.push_back(unread ? ReviewerOutcome::failed(e.what()) : ReviewerOutcome::succeeded());
    }
    return outcomes;
  } catch (...) {
  }
  // Empty tells finish that the error was of another kind, and it then tries failureOutcomes.
  return {};
}

std::vector<ReviewerOutcome> RunDiffReviewController::failureOutcomes(std::size_t rosterSize, ReviewMode mode,
                                                                      std::optional<std::int64_t> failedIndex,
                                                                      const RunDiffReviewStatus& status) {
  // The index says who finished only when reviewers run one after another; in other modes the
  // state of the rest cannot be derived from it.
  if (rosterSize == 0 || mode != ReviewMode::sequential || !failedIndex ||
      status.which != RunDiffReviewStatus::Case::failed) {
    return {};
  }
  std::vector<ReviewerOutcome> outcomes;
  outcomes.reserve(rosterSize);
  // A roster of 3 that failed at index 1 gives succeeded, failed, cancelled: the first had
  // finished and the last never had its turn.
  for (std::int64_t i = 0; i < static_cast<std::int64_t>(rosterSize); ++i) {
    if (i < *failedIndex) {
      outcomes.push_back(ReviewerOutcome::succeeded());
    } else if (i == *failedIndex) {
      outcomes.push_back(ReviewerOutcome::failed(status.message));
    } else {
      outcomes.push_back(ReviewerOutcome::cancelled());
    }
  }
  return outcomes;
}

DiffReviewRunner::Options RunDiffReviewController::runnerOptions(const Uuid& runId) {
  // The queue pointer and the token are copied here because the sink must not read controller
  // members before the posted job has checked that the controller still exists.
  MainQueue* queue = &mainQueue_;
  const CancelToken alive = alive_.token();
  return DiffReviewRunner::Options{
      .reviewsRepo = deps_.reviewsRepo,
      .commentsRepo = deps_.commentsRepo,
      .overviewRepo = deps_.overviewRepo,
      .bookmarks = deps_.bookmarks,
      .git = deps_.git,
      .repoSearch = deps_.repoSearch,
      .fileReader = deps_.fileReader,
      .contextWindowTokens =
          [catalog = deps_.providerCatalog](const std::string& model, const std::optional<Reviewer>& reviewer) {
            // Works on the captured catalogue copy through a static method, so the call needs no
            // live controller.
            return contextWindow(catalog, model, reviewer);
          },
      .adaptiveContextForTools = true,
      // Events travel in order through the main queue; the activity model batches them.
      .activitySink =
          [queue, alive, runId, this](const ReviewActivityEvent& event) {
            // The event is captured by value, since the sink receives it only by reference and the
            // posted job runs later.
            queue->post([alive, runId, this, event] {
              // The order matters: the token is tested first, and currentRunID_ is read only if
              // the controller is still alive.
              if (alive.isCancelled() || currentRunID_ != runId) return;
              activity_.record(event);
            });
          },
      .skeletonCompression = true,
      .codeIntelligenceToolsEnabled = true,
  };
}

void RunDiffReviewController::start(const Diff& diff, std::optional<std::string> intent,
                                    std::function<void()> completion) {
  if (isStreaming()) return;
  // A run that has ended still holds its task, as does one that failed; it is replaced here.
  if (task_) task_->cancel();
  const Uuid runId = Uuid::random();
  // Set before the job is posted, so that the callbacks of the new run pass the id check and those
  // of an earlier run fail it.
  currentRunID_ = runId;
  lastActiveReviewerIndex_.reset();
  reviewerOutcomes_.clear();
  activity_.reset(deps_.mode);
  // Assigned directly instead of through setStatus, so views get one signal after the outcomes,
  // activity, status and task have all been reset, and do not see a half-reset run.
  status_ = RunDiffReviewStatus::streaming();
  auto task = std::make_shared<CancelSource>();
  task_ = task;
  emit changed();

  MainQueue* queue = &mainQueue_;
  const CancelToken alive = alive_.token();
  DiffReviewRunner::ReviewerStart onReviewerStart = [queue, alive, runId, this](std::int64_t index) {
    queue->post([alive, runId, index, this] {
      if (!alive.isCancelled()) reviewerStarted(runId, index);
    });
  };
  // Copies for the two failure describers, which are handed to the engine with the background job
  // and so must not reach into deps_.
  const std::shared_ptr<AgentReviewConnectionFactory> factory = deps_.agentConnectionFactory;
  const std::vector<Reviewer> roster = deps_.reviewers;
  // The stored failure message is the sentence the run shows, so a restart shows the same reason.
  DiffReviewRunner::DescribePanelFailure describeFailure =
      [factory, roster](const std::optional<ReviewerID>& reviewer,
                        const std::exception_ptr& error) -> std::optional<std::string> {
        return storedFailureMessage(error, reviewer, factory, roster);
      };
  DiffReviewRunner::DescribePassFailure describeSingleFailure = [](const std::exception_ptr& error) {
    return storedFailureMessage(error);
  };

  // Quitting the application cancels the run and waits for it to record its end.
  auto quitTicket = ShutdownTracker::shared().enlist([task] { task->cancel(); });
  // The job owns copies of all it uses and does not touch the controller directly. Its reply runs
  // on the main queue and is tied to alive_, so neither finish nor the completion runs once the
  // controller is destroyed.
  postAndReply(
      BackgroundExecutor::shared(),
      [deps = deps_, options = runnerOptions(runId), diff, intent = std::move(intent), onReviewerStart,
       describeFailure, describeSingleFailure, quitTicket, token = task->token()] {
        // Held until the job is left by any path, so a quitting application also waits for the
        // catch block below to store the cancelled status.
        const ShutdownTracker::Leave leave(*quitTicket);
        try {
          // The captured options are const inside the lambda, so the gate goes into a copy. It is
          // resolved here because the resolver reads the keyring and belongs on this thread.
          DiffReviewRunner::Options withGate = options;
          if (deps.precisionGateResolver) withGate.findingPrecisionGate = deps.precisionGateResolver();
          const DiffReviewRunner runner(std::move(withGate));
          const std::vector<UserComment> notes = selfReviewComments(deps.userCommentsRepo.get(), deps.review, diff);
          // Three cases: a roster runs as a panel; without one, the first provider of the
          // catalogue does a single pass; with neither, the run fails with a resolution error.
          if (!deps.reviewers.empty()) {
            const ReviewerResolver resolver(deps.providerCatalog, deps.keychain, deps.providers, deps.bundleID,
                                            deps.agentConnectionFactory, deps.agentWorkingDirectory,
                                            deps.agentFileBroker, deps.reasoningEffort);
            const std::vector<ResolvedReviewer> resolved = resolver.resolve(deps.reviewers, token);
            runner.runPanel(resolved, deps.mode, deps.review, diff, deps.bookmark, intent, notes, describeFailure,
                            onReviewerStart, token);
          } else if (!deps.providerCatalog.empty()) {
            const std::string& providerId = deps.providerCatalog.front().id.rawValue;
            // The single pass resolves without agent connection, working directory or file broker.
            const ReviewerResolver resolver(deps.providerCatalog, deps.keychain, deps.providers, deps.bundleID, nullptr,
                                            std::nullopt, nullptr, deps.reasoningEffort);
            const std::vector<ResolvedReviewer> resolved =
                resolver.resolve({Reviewer(providerId, deps.model, VendorID::unknown())}, token);
            // The empty check has to come first, as front() on an empty vector is undefined.
            if (resolved.empty() || !resolved.front().provider) throw ReviewerResolutionError::unknownProvider(providerId);
            runner.runSinglePass(resolved.front().provider, deps.review, diff, deps.bookmark, intent, notes,
                                 deps.model, resolved.front().supportsTools, deps.reasoningEffort,
                                 describeSingleFailure, token, resolved.front().displayName);
          } else {
            throw ReviewerResolutionError::unknownProvider("default");
          }
        } catch (...) {
          // A cancelled run is stored as cancelled once the engine has stopped; its findings stay.
          if (token.isCancelled()) {
            // A failing store is swallowed here so that it cannot replace the exception that ended
            // the run, which is passed on below.
            try {
              deps.reviewsRepo->updateStatus(ReviewStatus::cancelled, now(), std::nullopt, deps.review.id);
            } catch (...) {
            }
          }
          throw;
        }
      },
      mainQueue_, alive_.token(),
      [this, runId, task, completion = std::move(completion)](JobResult<void> result) {
        // A cancelled engine may stop with some other error, such as a broken call; replacing it
        // makes finish treat the end as a cancellation. A successful result is left as it is.
        if (!result && task->token().isCancelled()) result = JobResult<void>::failure(std::make_exception_ptr(CancellationError()));
        // The order lets the completion read the final status and outcomes.
        finish(runId, std::move(result));
        if (completion) completion();
      });
}

void RunDiffReviewController::finish(const Uuid& runId, JobResult<void> result) {
  // Drops the reply of a run that a later start has replaced.
  if (currentRunID_ != runId) return;
  if (result) {
    // Status and outcomes are set one after the other and each may emit changed, so a view can see
    // the new status while the outcomes are still the old ones.
    setStatus(RunDiffReviewStatus::done());
    if (!deps_.reviewers.empty()) {
      // A single pass has no roster and so leaves the outcomes empty.
      setOutcomes(std::vector<ReviewerOutcome>(deps_.reviewers.size(), ReviewerOutcome::succeeded()));
    }
    return;
  }
  const std::exception_ptr error = result.error();
  RunDiffReviewStatus status =
      runFailureStatus(error, deps_.agentConnectionFactory, deps_.reviewers, lastActiveReviewerIndex_);
  // Every reviewer finished when answers could not be read: the others succeeded, in either mode.
  std::vector<ReviewerOutcome> outcomes = unreadableOutcomes(deps_.reviewers, error);
  // Outcomes taken from the error itself win over those derived from the index. This must happen
  // before status is moved from below, because failureOutcomes reads its message.
  if (outcomes.empty()) outcomes = failureOutcomes(deps_.reviewers.size(), deps_.mode, lastActiveReviewerIndex_, status);
  setStatus(std::move(status));
  if (!outcomes.empty()) setOutcomes(std::move(outcomes));
}

void RunDiffReviewController::reviewerStarted(const Uuid& runId, std::int64_t index) {
  // A start that was queued before the run was cancelled or ended must not turn the status back to
  // streaming.
  if (currentRunID_ != runId || !isStreaming()) return;
  const bool indexChanged = lastActiveReviewerIndex_ != index;
  lastActiveReviewerIndex_ = index;
  // At most one signal per call: setStatus emits when the status moves, the other branch when only
  // the remembered index did, and a repeated index emits nothing.
  if (status_ != RunDiffReviewStatus::streaming(index)) {
    setStatus(RunDiffReviewStatus::streaming(index));
  } else if (indexChanged) {
    emit changed();
  }
}

void RunDiffReviewController::cancel() {
  // The job holds its own token and the reply its own share of the task, so both still see the
  // cancellation after the reset below. currentRunID_ stays, so the run's late reply still passes
  // the id check in finish unless a new start came first.
  if (task_) task_->cancel();
  task_.reset();
  setStatus(RunDiffReviewStatus::idle());
}

}  // namespace quorvex
