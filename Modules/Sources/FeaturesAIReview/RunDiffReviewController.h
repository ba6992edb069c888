// The main-thread controller of one AI review run of one stored review: resolves the panel (or the
// single provider pass of an empty roster), runs the review engine on the background executor, feeds
// the engine's activity into a ReviewActivityModel, follows which reviewer is at work, and ends every
// run in one status (with a user-facing sentence for a failure) and the reviewers' outcomes.
//
// Each start gets a new run id; results, activity and reviewer starts of a superseded run are dropped.
// cancel() stops the run at once (status `idle`); the engine sees the cancellation in its own calls,
// and once it has stopped the stored review is marked `failed` with "Cancelled", keeping the findings
// already stored. Destroying the controller cancels its run the same way.
//
//   RunDiffReviewController controller(dependencies, mainQueue);
//   controller.start(diff, intent);
//   connect(&controller, &RunDiffReviewController::changed, view, &View::refresh);
#pragma once

#include "CoreDomain/DiffModel.h"
#include "CoreDomain/Review.h"
#include "CoreDomain/Reviewer.h"
#include "CoreReviewContracts/CommentsRepository.h"
#include "CoreReviewContracts/ReviewOverviewRepository.h"
#include "CoreReviewContracts/ReviewsRepository.h"
#include "CoreReviewEngine/AgentContracts.h"
#include "CoreReviewEngine/DiffReviewRunner.h"
#include "CoreReviewEngine/ReviewEngineValues.h"
#include "CoreStreaming/ReviewActivityModel.h"
#include "FeaturesAIReview/RunFailureWording.h"
#include "GitKit/GitService.h"
#include "GitKit/RepoSearch.h"
#include "PersistenceRepositories/UserCommentsRepository.h"
#include "PlatformAgentFileBroker/AgentFileBroker.h"
#include "PlatformBookmarks/BookmarkStore.h"
#include "PlatformBookmarks/FileContentReader.h"
#include "PlatformFoundation/Cancellation.h"
#include "PlatformFoundation/Executors.h"
#include "PlatformFoundation/Uuid.h"
#include "PlatformKeychain/KeychainStore.h"
#include "ProviderKit/Provider.h"
#include "ProviderKit/ProviderDescriptor.h"

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvex {

class RunDiffReviewController : public QObject {
  Q_OBJECT

 public:
  /// The gate the precision-gate setting gives at the moment a run starts; none when it is off.
  /// Called on the run's background thread (it reads the keyring).
  using PrecisionGateResolver = std::function<DiffReviewRunner::PrecisionGate()>;

  struct Dependencies {
    Review review;
    std::shared_ptr<ReviewsRepository> reviewsRepo;
    std::shared_ptr<CommentsRepository> commentsRepo;
    /// The user's self-review notes; may be null.
    std::shared_ptr<UserCommentsRepository> userCommentsRepo;
    std::shared_ptr<ReviewOverviewRepository> overviewRepo;
    std::shared_ptr<const BookmarkStore> bookmarks;
    BookmarkData bookmark;
    std::shared_ptr<GitService> git;
    std::shared_ptr<const RepoSearch> repoSearch;
    std::shared_ptr<const FileContentReader> fileReader;
    std::shared_ptr<const KeychainStore> keychain;
    std::shared_ptr<const ProviderFactory> providers;
    PrecisionGateResolver precisionGateResolver{};
    std::string bundleID;
    /// The model of the single-provider pass of an empty roster.
    std::string model;
    std::vector<Reviewer> reviewers{};
    ReviewMode mode = ReviewMode::sequential;
    ReasoningEffort reasoningEffort = ReasoningEffort::medium;
    std::vector<ProviderDescriptor> providerCatalog{};
    std::shared_ptr<AgentReviewConnectionFactory> agentConnectionFactory{};
    std::optional<std::filesystem::path> agentWorkingDirectory{};
    std::shared_ptr<AgentFileBroker> agentFileBroker{};
  };

  RunDiffReviewController(Dependencies dependencies, MainQueue& mainQueue, QObject* parent = nullptr);
  /// Cancels the current run; replies still under way are dropped.
  ~RunDiffReviewController() override;

  [[nodiscard]] const RunDiffReviewStatus& status() const noexcept { return status_; }
  [[nodiscard]] bool isStreaming() const noexcept { return status_.which == RunDiffReviewStatus::Case::streaming; }
  /// The reviewer at work while streaming; absent otherwise.
  [[nodiscard]] std::optional<std::int64_t> currentReviewerIndex() const {
    return isStreaming() ? status_.activeReviewerIndex : std::nullopt;
  }
  /// At least one reviewer succeeded and at least one did not.
  [[nodiscard]] bool isPartialSuccess() const;
  [[nodiscard]] const std::vector<ReviewerOutcome>& reviewerOutcomes() const noexcept { return reviewerOutcomes_; }
  [[nodiscard]] const std::optional<std::int64_t>& lastActiveReviewerIndex() const noexcept {
    return lastActiveReviewerIndex_;
  }
  [[nodiscard]] ReviewActivityModel& activity() noexcept { return activity_; }
  [[nodiscard]] const Review& review() const noexcept { return deps_.review; }
  [[nodiscard]] const std::vector<Reviewer>& reviewers() const noexcept { return deps_.reviewers; }
  [[nodiscard]] ReviewMode mode() const noexcept { return deps_.mode; }
  [[nodiscard]] const std::optional<Uuid>& currentRunID() const noexcept { return currentRunID_; }
  /// True while a run's task is held (from start until cancel or the next start).
  [[nodiscard]] bool hasTask() const noexcept { return task_ != nullptr; }

  /// Starts a run unless one is streaming. `completion` runs on the main thread once this run ended
  /// and its results were applied (also when it was superseded or cancelled).
  void start(const Diff& diff, std::optional<std::string> intent, std::function<void()> completion = {});
  /// Stops the run: status `idle` at once.
  void cancel();

  /// The context window the catalogue lists for a model of the reviewer's provider (the first
  /// provider without a reviewer).
  [[nodiscard]] static std::optional<std::int64_t> contextWindow(const std::vector<ProviderDescriptor>& catalog,
                                                                 const std::string& model,
                                                                 const std::optional<Reviewer>& reviewer);
  /// The outcomes of a run that ended with UnreadableAnswerError: failed for the reviewers it names,
  /// succeeded for the rest; empty for any other error.
  [[nodiscard]] static std::vector<ReviewerOutcome> unreadableOutcomes(const std::vector<Reviewer>& roster,
                                                                       const std::exception_ptr& error);
  /// The outcomes a failed run leaves: only a sequential panel that failed at a known reviewer has any.
  [[nodiscard]] static std::vector<ReviewerOutcome> failureOutcomes(std::size_t rosterSize, ReviewMode mode,
                                                                    std::optional<std::int64_t> failedIndex,
                                                                    const RunDiffReviewStatus& status);

 signals:
  void changed();

 private:
  void finish(const Uuid& runId, JobResult<void> result);
  void reviewerStarted(const Uuid& runId, std::int64_t index);
  void setStatus(RunDiffReviewStatus status);
  void setOutcomes(std::vector<ReviewerOutcome> outcomes);
  /// The runner's options without the precision gate, which the run resolves off the main thread
  /// (it reads the keyring).
  [[nodiscard]] DiffReviewRunner::Options runnerOptions(const Uuid& runId);

  Dependencies deps_;
  MainQueue& mainQueue_;
  ReviewActivityModel activity_;
  RunDiffReviewStatus status_;
  std::vector<ReviewerOutcome> reviewerOutcomes_;
  std::optional<std::int64_t> lastActiveReviewerIndex_;
  std::optional<Uuid> currentRunID_;
  /// The cancellation of the current or last run's task.
  std::shared_ptr<CancelSource> task_;
  /// Cancelled on destruction: no reply reaches the controller after that.
  CancelSource alive_;
};

}  // namespace quorvex
