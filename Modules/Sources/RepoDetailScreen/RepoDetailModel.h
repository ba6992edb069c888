// The review state of one repository screen: the findings, overview, record and roster of the review
// being looked at (followed through the repositories' change streams), the reviewer selection for the
// next run, the runs started here (a provider run, or one external agent alone), the live or stored
// progress of an agent run, the warm-up of the selected agents, and the phase that decides which AI
// review panel is shown.
//
// Lives on the main thread. Getters are plain; every store notifies through changed() only when the
// value changes. Operations start their repository, factory and Git work on the blocking pool and
// apply the results on the main thread, then run the optional completion. Destroying the model drops
// every reply still on its way and every pending warm-up.
//
//   RepoDetailModel model(controller, services, selection, mainQueue);
//   model.followReview(activeReviewId);                 // findings, overview, record, roster, transcript
//   model.startReview([&](const ReviewID& id) { activeReviewId = id; });
//   model.scheduleWarmUp();                              // while the AI Review tab is shown
#pragma once

#include "CoreDomain/Findings.h"
#include "CoreDomain/DiffModel.h"
#include "CoreDomain/Repo.h"
#include "CoreDomain/Review.h"
#include "CoreDomain/ReviewOverviewSnapshot.h"
#include "CoreDomain/Reviewer.h"
#include "CoreReviewEngine/AgentContracts.h"
#include "CoreReviewEngine/ReviewEngineValues.h"
#include "CoreStreaming/ReviewActivityModel.h"
#include "FeaturesAgentReview/RunAgentReviewController.h"
#include "HighlightKit/HighlightTheme.h"
#include "PlatformAgentFileBroker/AgentFileBroker.h"
#include "PlatformFoundation/Cancellation.h"
#include "PlatformFoundation/Executors.h"
#include "PlatformFoundation/Time.h"
#include "ProviderKit/ProviderDescriptor.h"
#include "ReviewerSelectionPresentation/ReviewerSelection.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvex {

class AgentReviewProgressModel;
class AgentReviewSessionsRepository;
class BookmarkStore;
class CommentsRepository;
class FileContentReader;
class GitService;
class RepoDetailController;
class RepoSearch;
class ReviewOverviewRepository;
class ReviewRunKeeper;
struct HeldReviewRun;
class ReviewersRepository;
class ReviewsRepository;
class UserCommentsRepository;

/// A provider review run driven from the screen: what the model reads of it and asks of it.
class DiffReviewRun : public QObject {
  Q_OBJECT

 public:
  struct Status {
    enum class Case { idle, streaming, failed, done };
    Case which = Case::idle;
    /// streaming: the reviewer running now, when known.
    std::optional<int> activeReviewerIndex;
    /// failed: the run's failure text.
    std::string message;
    friend bool operator==(const Status&, const Status&) = default;
  };

  using QObject::QObject;

  [[nodiscard]] virtual const Review& review() const = 0;
  [[nodiscard]] virtual Status status() const = 0;
  /// At least one reviewer succeeded and at least one failed or was cancelled.
  [[nodiscard]] virtual bool isPartialSuccess() const = 0;
  /// Starts a run unless one is streaming; returns at once.
  virtual void start(std::shared_ptr<const Diff> diff, std::optional<std::string> commitMessage) = 0;
  virtual void cancel() = 0;
  /// The run's live activity feed; null when the run keeps none.
  [[nodiscard]] virtual ReviewActivityModel* activity() { return nullptr; }
  /// What became of each reviewer of the last run, in roster order.
  [[nodiscard]] virtual std::vector<ReviewerOutcome> reviewerOutcomes() const { return {}; }

  [[nodiscard]] bool isStreaming() const { return status().which == Status::Case::streaming; }

 signals:
  void changed();
};

/// What a provider run is built from, besides the services it shares with the model.
struct DiffReviewRunRequest {
  Review review;
  std::vector<Reviewer> reviewers;
  ReviewMode mode = ReviewMode::sequential;
  ReasoningEffort reasoningEffort = ReasoningEffort::medium;
  std::vector<ProviderDescriptor> providerCatalog;
  /// The model identifier of the run's own helper calls.
  std::string model;
  /// The repository folder, when the bookmark resolved.
  std::optional<std::filesystem::path> agentWorkingFolder;
  std::shared_ptr<AgentFileBroker> agentFileBroker;
  /// The refs the user's notes on this diff are stored under; none when they cannot be formed.
  std::optional<std::pair<std::string, std::string>> notesRefs;
};

/// What the AI Review tab says of a run that was cancelled before it finished.
inline constexpr const char* reviewCancelledText =
    "The review was cancelled before it finished. Re-run it to review the changes.";

class RepoDetailModel : public QObject {
  Q_OBJECT

 public:
  /// What the AI Review tab shows.
  struct AIReviewPhase {
    enum class Case { running, complete, empty };
    Case which = Case::empty;
    /// running: when the run began.
    Timestamp startedAt{};
    /// running: the run is known only from the stored record.
    bool isExternal = false;
    /// complete: why the run failed, or what a cancelled run says.
    std::optional<std::string> failure;
    /// complete: the run was cancelled before it finished (with `failure` its text).
    bool cancelled = false;

    [[nodiscard]] static AIReviewPhase running(Timestamp startedAt, bool isExternal) {
      return {Case::running, startedAt, isExternal, std::nullopt, false};
    }
    [[nodiscard]] static AIReviewPhase complete(std::optional<std::string> failure = std::nullopt) {
      return {Case::complete, {}, false, std::move(failure), false};
    }
    [[nodiscard]] static AIReviewPhase completeCancelled() {
      return {Case::complete, {}, false, std::string(reviewCancelledText), true};
    }
    [[nodiscard]] static AIReviewPhase empty() { return {}; }
    friend bool operator==(const AIReviewPhase&, const AIReviewPhase&) = default;
  };

  /// What a failed review offers besides its re-run: the providers' settings; choosing other reviewers
  /// (an external agent's failure); or nothing (a failure of an MCP client's model, chosen in that client).
  enum class FailureOffer { providerSettings, chooseReviewers, none };

  /// Which agent progress the agent review area shows.
  struct AgentProgressDisplay {
    enum class Case { live, finished };
    Case which = Case::finished;
    AgentReviewProgressModel* progress = nullptr;
  };

  using Completion = std::function<void()>;
  using OnStarted = std::function<void(const ReviewID&)>;
  using RunFactory = std::function<std::unique_ptr<DiffReviewRun>(DiffReviewRunRequest)>;
  /// Cancels a run of the review held elsewhere in the application and waits for it to end; true when
  /// one was held. Called off the main thread.
  using ExternalRunCanceller = std::function<bool(const ReviewID&)>;

  struct Services {
    std::shared_ptr<const BookmarkStore> bookmarks;
    std::shared_ptr<GitService> git;
    std::shared_ptr<const RepoSearch> repoSearch;
    std::shared_ptr<const FileContentReader> fileReader;
    std::shared_ptr<ReviewsRepository> reviewsRepo;
    /// May be null: rosters are then neither stored nor read.
    std::shared_ptr<ReviewersRepository> reviewersRepo;
    std::shared_ptr<CommentsRepository> commentsRepo;
    std::shared_ptr<UserCommentsRepository> userCommentsRepo;
    std::shared_ptr<ReviewOverviewRepository> overviewRepo;
    std::vector<ProviderDescriptor> providerCatalog;
    std::vector<ExternalAgentDescriptor> agentDescriptors;
    /// The agents are still being read: the selection is held as given (an agent not yet listed stays)
    /// until the first updateAgentDescriptors, which reconciles it once, even with an equal list.
    bool agentDescriptorsPending = false;
    /// May be null: no agent path, no warm-up.
    std::shared_ptr<AgentReviewConnectionFactory> agentConnectionFactory;
    /// May be null: no agent path, no transcript restore.
    std::shared_ptr<AgentReviewSessionsRepository> agentSessionsRepo;
    /// Builds provider runs; without one a provider start stores the review and runs nothing.
    RunFactory makeRun;
    std::function<void(const ReviewerSelection&)> persistDefaultSelection;
    ExternalRunCanceller cancelExternalRun;
    /// May be null: a run still going when the model is destroyed is then cancelled with it.
    std::shared_ptr<ReviewRunKeeper> runKeeper;
  };

  /// The model identifier handed to every provider run.
  static constexpr const char* runModelIdentifier = "gpt-5.4-mini";
  /// The quiet time before the selected agents are warmed.
  static constexpr std::chrono::milliseconds warmUpDelay{700};
  /// The failure shown for a failed stored review without a message.
  static constexpr const char* reviewFailedText = "The review failed before it finished.";

  /// `controller` must outlive the model. Starts nothing.
  RepoDetailModel(RepoDetailController& controller, Services services, ReviewerSelection startingSelection,
                  MainQueue& mainQueue, QObject* parent = nullptr);
  ~RepoDetailModel() override;
  RepoDetailModel(const RepoDetailModel&) = delete;
  RepoDetailModel& operator=(const RepoDetailModel&) = delete;

  // MARK: Observable state

  [[nodiscard]] RepoDetailController& controller() const noexcept { return controller_; }
  [[nodiscard]] const std::vector<Comment>& reviewComments() const noexcept { return reviewComments_; }
  [[nodiscard]] const ReviewOverviewSnapshot& reviewOverview() const noexcept { return reviewOverview_; }
  [[nodiscard]] const std::vector<Reviewer>& reviewerRoster() const noexcept { return reviewerRoster_; }
  [[nodiscard]] const ReviewerSelection& reviewerSelection() const noexcept { return reviewerSelection_; }
  [[nodiscard]] const std::optional<Review>& activeReview() const noexcept { return activeReview_; }
  /// The followed review's stored findings and notes have been read since it was followed and again
  /// since its run last finished (a read begun before the run's end may not hold what it stored).
  /// Until then a finished review is not known to have no findings.
  [[nodiscard]] bool storedFindingsRead() const noexcept { return commentsRead_ && overviewRead_; }
  [[nodiscard]] DiffReviewRun* runController() const noexcept { return runController_.get(); }
  [[nodiscard]] const std::optional<Timestamp>& reviewStartedAt() const noexcept { return reviewStartedAt_; }
  [[nodiscard]] bool isSavingReview() const noexcept { return isSavingReview_; }
  [[nodiscard]] const std::vector<ExternalAgentDescriptor>& agentDescriptors() const noexcept {
    return services_.agentDescriptors;
  }
  [[nodiscard]] const std::vector<ProviderDescriptor>& providerCatalog() const noexcept {
    return services_.providerCatalog;
  }
  /// The agent progress shown: this screen's run's, or one rebuilt from storage.
  [[nodiscard]] AgentReviewProgressModel* agentProgress() const noexcept { return agentProgress_; }
  [[nodiscard]] const std::optional<ReviewID>& agentProgressReviewId() const noexcept { return agentProgressReviewId_; }
  [[nodiscard]] RunAgentReviewController* agentRunController() const noexcept { return agentRunController_.get(); }
  /// The activity feed of the agent run started here.
  [[nodiscard]] ReviewActivityModel* agentActivity() const noexcept { return agentActivity_.get(); }
  [[nodiscard]] const ReviewerSelection& defaultSelection() const noexcept { return defaultSelection_; }
  /// A warm-up is waiting for its quiet time.
  [[nodiscard]] bool isWarmUpPending() const noexcept { return warmDebounce_ != nullptr; }

  // MARK: Derived values

  [[nodiscard]] AIReviewPhase aiReviewPhase() const;
  [[nodiscard]] std::optional<AgentProgressDisplay> agentProgressDisplay() const;
  [[nodiscard]] bool isCurrentDefault() const;
  /// The base and head a review of the diff now shown is recorded under.
  [[nodiscard]] std::pair<std::string, std::string> reviewRefs() const;
  /// The selection's reviewers with the vendors their provider and model resolve to.
  [[nodiscard]] std::vector<Reviewer> selectedReviewers() const;
  /// What became of each reviewer of the review on screen, in roster order: the outcomes of this
  /// screen's run of it, else those its stored answers tell (a reviewer whose answer could not be read
  /// failed with the review's failure text); empty when neither says.
  [[nodiscard]] std::vector<ReviewerOutcome> reviewerOutcomes() const;
  /// Who reviews, in the words of the AI Review tab's badge: the roster of the review on screen, or the
  /// selection while no review with a roster is shown.
  [[nodiscard]] std::string reviewersSummary() const;
  /// What the failure of the review on screen offers: choosing reviewers when every reviewer of its
  /// roster is an external agent, nothing when every one is the model of the MCP client that started it,
  /// else the providers' settings.
  [[nodiscard]] FailureOffer failureOffer() const;

  // MARK: Selection

  /// Edits of the reviewer picker.
  void setReviewerSelection(ReviewerSelection selection);
  void updateProviderCatalog(std::vector<ProviderDescriptor> catalog);
  void updateAgentDescriptors(std::vector<ExternalAgentDescriptor> descriptors);
  void makeSelectionDefault();
  /// Offers the review on screen's own reviewers and mode for its re-run (those still configured);
  /// the selection stays as it is when none of them is.
  void selectReviewersOfReview();

  // MARK: The review being looked at

  /// Follows the findings, overview and record of the review and loads its roster and its stored
  /// agent transcript, replacing what was followed before; none clears them all. A run of the review
  /// that an earlier screen left to the run keeper becomes this model's run again.
  void followReview(const std::optional<ReviewID>& reviewId, Completion rosterLoaded = {});
  /// The review of the run still going that an earlier screen of this repository left to the run keeper
  /// and that compares what this screen's route compares (the last started of them); none without one.
  [[nodiscard]] std::optional<ReviewID> keptRunOfRoute() const;
  /// Leaves the runs still going to the run keeper, as the screen is taken away: a screen opened next
  /// on the same review finds them there even before this one is destroyed (which hands them over too).
  void handOverRuns();
  /// Rebuilds the progress of the review's last finished agent session (or shows this screen's run of
  /// it); a newer call drops the results of an older one.
  void restoreAgentTranscript(const std::optional<ReviewID>& reviewId, Completion done = {});
  /// Points the diff controller at what the stored review reviewed.
  void showReviewedDiff(const Review& review, Completion done = {});
  /// Opens a review the application asks for: makes it active (through `activate`), reads its record
  /// and, while the request still stands (`stillRequested`), shows what it reviewed and then hands the
  /// request back (`consume`); last it loads the branches, with or without a request. A failed read
  /// counts as no record.
  void openRequestedReview(const std::optional<ReviewID>& reviewId, const std::function<void(const ReviewID&)>& activate,
                           std::function<bool(const ReviewID&)> stillRequested,
                           std::function<void(const ReviewID&)> consume, Completion done = {});
  /// The cancel action of a run this screen does not drive: the run is cancelled where it is held (this
  /// screen's agent run, the run keeper or elsewhere) and the review recorded `failed` with "Cancelled"
  /// (shown at once). Nothing while this screen drives a provider run or the review is not running.
  void finishExternalReview(Completion done = {});

  // MARK: Runs

  /// Stores a new review of the diff on screen and runs it with the selection. `onStarted` gets the
  /// new id as soon as the record exists. A second start before the first has started its run is
  /// ignored. Failures land in the diff controller's error message.
  void startReview(OnStarted onStarted, Completion done = {});
  /// Re-runs the review on screen with the current selection as a new review, as startReview does:
  /// the review re-run keeps its findings and status until it is deleted, whatever the new run does.
  void restartReview(OnStarted onStarted, Completion done = {});
  /// Cancels the provider run this screen drives.
  void cancelRunningReview();
  /// Cancels and forgets the agent run started here.
  void clearAgentRun();

  // MARK: Agent warm-up

  /// Warms the selected agents after warmUpDelay without a further call; discards the warm ones when
  /// nothing can be warmed; leaves a running review alone.
  void scheduleWarmUp();
  /// Drops the pending warm-up and the factory's warm connections.
  void cancelWarmUp();

  // MARK: Screen tasks

  /// A change of colour scheme: forgets the colours and colours the selected file again.
  void rehighlightSelectedFile(const HighlightTheme& theme);

 signals:
  void changed();

 private:
  struct WarmUp;
  struct Start;

  template <typename T>
  void store(T& field, T value) {
    if (field == value) return;
    field = std::move(value);
    notify();
  }
  void notify() { emit changed(); }
  void reconcileSelection();
  [[nodiscard]] CancelToken token() const { return lifetime_.token(); }
  [[nodiscard]] std::optional<std::filesystem::path> repositoryFolder() const;
  [[nodiscard]] std::shared_ptr<AgentFileBroker> makeFileBroker() const;
  [[nodiscard]] std::optional<std::pair<std::string, std::string>> notesRefs() const;
  [[nodiscard]] Review inMemoryReview(const ReviewID& id, ReviewMode mode) const;
  [[nodiscard]] std::unique_ptr<DiffReviewRun> makeRunController(const Review& review,
                                                                std::optional<std::vector<Reviewer>> reviewers) const;
  /// The commit message of a commit review, read off the main thread; none otherwise or on failure.
  void readCommitMessage(const Review& review, std::function<void(std::optional<std::string>)> then);
  void installRunController(std::unique_ptr<DiffReviewRun> run);
  void dropWarmUp();
  void discardWarmConnections();
  void startProviderRun(std::shared_ptr<Start> start);
  void startAgentRun(std::shared_ptr<Start> start, Reviewer agent);
  void failStart(const std::shared_ptr<Start>& start, const std::string& prefix, const std::exception_ptr& error);
  void endStart(const std::shared_ptr<Start>& start);
  void clearAgentProgress();
  void adoptKeptRun(const ReviewID& reviewId);
  /// Follows the review's findings and notes afresh; storedFindingsRead() is false until both are read.
  void followFindings(const ReviewID& reviewId);
  /// Reads the findings again once the followed review's run has finished.
  void rereadFindingsOnFinish();
  bool moveRunsToKeeper();

  RepoDetailController& controller_;
  Services services_;
  MainQueue& mainQueue_;
  CancelSource lifetime_;

  std::vector<Comment> reviewComments_;
  ReviewOverviewSnapshot reviewOverview_;
  std::vector<Reviewer> reviewerRoster_;
  ReviewerSelection reviewerSelection_;
  std::optional<Review> activeReview_;
  std::unique_ptr<DiffReviewRun> runController_;
  std::optional<Timestamp> reviewStartedAt_;
  bool isSavingReview_ = false;
  AgentReviewProgressModel* agentProgress_ = nullptr;
  // The progress of the agent run started here (the run writes to it) and the one rebuilt from storage.
  std::unique_ptr<AgentReviewProgressModel> runProgress_;
  std::unique_ptr<AgentReviewProgressModel> restoredProgress_;
  std::optional<ReviewID> agentProgressReviewId_;
  std::unique_ptr<RunAgentReviewController> agentRunController_;
  std::unique_ptr<ReviewActivityModel> agentActivity_;
  ReviewerSelection defaultSelection_;

  std::shared_ptr<WarmUp> warmDebounce_;
  // Cancelled when the followed review changes.
  std::unique_ptr<CancelSource> following_;
  std::optional<ReviewID> followedReviewId_;
  std::unique_ptr<CancelSource> followingFindings_;
  bool commentsRead_ = true;
  bool overviewRead_ = true;
  // Whether the followed review's phase was complete when last looked at; unknown before its first value.
  std::optional<bool> phaseComplete_;
  std::unique_ptr<CancelSource> restoring_;
};

}  // namespace quorvex
