// The review runner: the value through which a review of a diff is run, built by the caller for one
// run from the review repositories, the repository services, the switches and the callbacks of that
// run, and copied freely (every operation is const).
//
//   DiffReviewRunner runner({.reviewsRepo = reviews, .commentsRepo = comments, .overviewRepo = overview,
//                            .bookmarks = bookmarks, .git = git, .repoSearch = search, .fileReader = reader,
//                            .contextWindowTokens = contextWindow, .activitySink = sink,
//                            .findingPrecisionGate = gate});
//   runner.runPanel(resolved, ReviewMode::parallel, review, diff, repo.bookmark, intent, notes,
//                   describeFailure, onReviewerStart, token);
//
// Entry points (runSinglePass, runPanel) own the review's status: `running` at the start, then
// `completed`, or `failed` with the describeFailure text. A cancelled run (its token) throws a fresh
// CancellationError and leaves the status `running`. Every finding is stored as soon as it is checked;
// storage is write-only during a run, except that a model pass deletes what it stored from a draft
// once the answer's review takes its place. Operations block the calling thread; the reviewers of a
// parallel panel and the tool calls of one round run on background threads (TaskGroup), so the
// callbacks (activity sink, precision gate, context window) must be safe to call from any thread, also
// at once.
//
// The runner also carries the prompt decisions of every provider pass: the prompt budget check before
// the first model turn and the prompt caching policy of every turn.
#pragma once

#include "CoreDomain/DiffModel.h"
#include "CoreDomain/Identifiers.h"
#include "CoreDomain/Review.h"
#include "CoreDomain/Reviewer.h"
#include "CoreDomain/UserComment.h"
#include "CoreReviewContracts/CommentsRepository.h"
#include "CoreReviewContracts/ReviewOverviewRepository.h"
#include "CoreReviewContracts/ReviewsRepository.h"
#include "CoreReviewEngine/AgentContracts.h"
#include "CoreReviewEngine/AnswerWatch.h"
#include "CoreReviewEngine/DiffReviewPrompt.h"
#include "CoreReviewEngine/FindingMaterialization.h"
#include "CoreReviewEngine/PreparedReviewInputs.h"
#include "CoreReviewEngine/ReviewEngineValues.h"
#include "CoreReviewEngine/ReviewToolBundle.h"
#include "CoreReviewPromptSupport/ReviewJSONEnvelope.h"
#include "GitKit/GitService.h"
#include "GitKit/RepoSearch.h"
#include "PlatformBookmarks/BookmarkStore.h"
#include "PlatformBookmarks/FileContentReader.h"
#include "PlatformFoundation/Cancellation.h"
#include "PlatformFoundation/Logger.h"
#include "ProviderKit/ChatTypes.h"
#include "ProviderKit/Provider.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvex {

/// The number of tool rounds a provider pass allows: ceil(log2(x)) + 5 within 6...16, where
/// x = changed lines / 250 + files + 2 × omitted files (x below 1 taken as 1).
[[nodiscard]] std::int64_t toolRoundBudget(const std::vector<DiffFile>& files,
                                           const DiffReviewPrompt::PromptSizing& sizing);

class DiffReviewRunner {
 public:
  /// Keeps (true) or drops (false) one finding; must not throw. Returns soon after `token` (the
  /// run's) is cancelled; its answer then counts for nothing.
  using PrecisionGate = std::function<bool(const RawFinding& finding, const Diff& diff, const CancelToken& token)>;
  /// The context window of a model in tokens; absent when unknown.
  using ContextWindowTokens =
      std::function<std::optional<std::int64_t>(const std::string& model, const std::optional<Reviewer>& reviewer)>;
  using ActivitySink = std::function<void(const ReviewActivityEvent& event)>;
  /// Words the failure message of a failed single pass.
  using DescribePassFailure = std::function<std::optional<std::string>(const std::exception_ptr& error)>;
  /// Words the failure message of a failed panel from the blamed reviewer (absent when none is known).
  using DescribePanelFailure = std::function<std::optional<std::string>(const std::optional<ReviewerID>& reviewer,
                                                                        const std::exception_ptr& error)>;
  /// Told the 0-based index of each chain reviewer as it starts.
  using ReviewerStart = std::function<void(std::int64_t index)>;
  using TextHandler = std::function<void(const std::string& chunk)>;
  using EventHandler = std::function<void(const AgentSessionEvent& event)>;

  struct Options;
  struct ProviderPassOptions;
  struct AgentPassOptions;

  /// Takes the services and switches of one run; the services must be set.
  explicit DiffReviewRunner(Options options);

  [[nodiscard]] const std::shared_ptr<ReviewsRepository>& reviewsRepo() const noexcept { return reviewsRepo_; }
  [[nodiscard]] const std::shared_ptr<CommentsRepository>& commentsRepo() const noexcept { return commentsRepo_; }
  [[nodiscard]] const std::shared_ptr<ReviewOverviewRepository>& overviewRepo() const noexcept { return overviewRepo_; }
  [[nodiscard]] const std::shared_ptr<const BookmarkStore>& bookmarks() const noexcept { return bookmarks_; }
  [[nodiscard]] const std::shared_ptr<GitService>& git() const noexcept { return git_; }
  [[nodiscard]] const std::shared_ptr<const RepoSearch>& repoSearch() const noexcept { return repoSearch_; }
  [[nodiscard]] const std::shared_ptr<const FileContentReader>& fileReader() const noexcept { return fileReader_; }
  [[nodiscard]] const PrecisionGate& findingPrecisionGate() const noexcept { return findingPrecisionGate_; }
  [[nodiscard]] const ContextWindowTokens& contextWindowTokens() const noexcept { return contextWindowTokens_; }
  [[nodiscard]] bool adaptiveContextForTools() const noexcept { return adaptiveContextForTools_; }
  [[nodiscard]] const ActivitySink& activitySink() const noexcept { return activitySink_; }
  [[nodiscard]] bool skeletonCompression() const noexcept { return skeletonCompression_; }
  [[nodiscard]] bool codeIntelligenceToolsEnabled() const noexcept { return codeIntelligenceToolsEnabled_; }

  // Run entry points.

  /// A review by one model of a provider. Throws CancellationError when cancelled, otherwise the
  /// error of the pass (or of opening the repository for tools) or of the title or summary write, or
  /// UnreadableAnswerError when nothing of a review could be read from the model's answer (naming
  /// `reviewerName`, the reviewer as the screen names it, when given). Every failure is stored with
  /// `describeFailure`'s sentence and logged; a cancellation is logged. `answerer` says what the
  /// sentence of an unreadable answer offers to choose instead.
  void runSinglePass(const std::shared_ptr<Provider>& provider, const Review& review, const Diff& diff,
                     const BookmarkData& bookmark, const std::optional<std::string>& intent,
                     const std::vector<UserComment>& selfReviewComments, const std::string& model, bool supportsTools,
                     ReasoningEffort reasoningEffort, const DescribePassFailure& describeFailure,
                     const CancelToken& token, const std::optional<std::string>& reviewerName = std::nullopt,
                     UnreadableAnswerer answerer = UnreadableAnswerer::model) const;
  /// A review by a roster in sequence (each later reviewer sees the earlier findings) or in parallel.
  /// Throws CancellationError, ReviewerPassFailure, the error of the overview write, or (after every
  /// reviewer finished and the overview is written) UnreadableAnswerError naming the reviewers whose
  /// answers could not be read. Failures are stored and logged as by runSinglePass.
  void runPanel(const std::vector<ResolvedReviewer>& reviewers, ReviewMode mode, const Review& review,
                const Diff& diff, const BookmarkData& bookmark, const std::optional<std::string>& intent,
                const std::vector<UserComment>& selfReviewComments, const DescribePanelFailure& describeFailure,
                const ReviewerStart& onReviewerStart, const CancelToken& token) const;

  // The parts of a run, each usable on its own.

  /// The run's shared inputs; never fails, writes nothing.
  [[nodiscard]] PreparedReviewInputs prepareInputs(const Review& review, const Diff& diff,
                                                   const BookmarkData& bookmark) const;
  /// The body of a panel run: inputs, the reviewers, then the overview write (its lead the first or
  /// last reviewer whose answer could be read); then UnreadableAnswerError for unreadable answers.
  void runReviewers(const std::vector<ResolvedReviewer>& reviewers, ReviewMode mode, const Review& review,
                    const Diff& diff, const BookmarkData& bookmark, const std::optional<std::string>& intent,
                    const std::vector<UserComment>& selfReviewComments, const ReviewerStart& onReviewerStart,
                    const CancelToken& token) const;
  /// The review's title and summary from the lead result and, with appendReviewerSummaries, one note
  /// per other reviewer's summary. `leadIndex` is the lead's position in `results`.
  void writePanelOverview(const std::optional<ReviewerPassResult>& lead, std::optional<std::size_t> leadIndex,
                          const std::vector<ReviewerPassResult>& results, const std::string& label,
                          const ReviewID& reviewId, std::optional<ReviewReadiness> readiness,
                          bool appendReviewerSummaries) const;
  /// One model reviewer's pass: prompt, budget check, streamed turns with tool rounds, the JSON retry
  /// and the diagnostic fallback. No tools are offered unless `options.tools` is set.
  [[nodiscard]] ReviewerPassResult runProviderPass(const Review& review, const Diff& diff,
                                                   const PreparedReviewInputs& inputs,
                                                   const ProviderPassOptions& options, const CancelToken& token) const;
  /// Opens the repository folder (already under access) and runs the pass with new tool executors in
  /// place of `options.tools`.
  [[nodiscard]] ReviewerPassResult runProviderPassWithTools(const std::filesystem::path& repositoryFolder,
                                                            const Review& review, const Diff& diff,
                                                            const PreparedReviewInputs& inputs,
                                                            ProviderPassOptions options, const CancelToken& token) const;
  /// One external agent's pass: one session, one prompt, the findings of its final reply.
  [[nodiscard]] ReviewerPassResult runAgentPass(const Review& review, const Diff& diff,
                                                const PreparedReviewInputs& inputs, const AgentPassOptions& options,
                                                const CancelToken& token) const;
  /// Consumes one provider answer to its end: text to `onText` (after clearing earlier output once),
  /// reasoning as thought events, tool calls assembled by index. Throws the stream's, the handler's or
  /// the clearing's error, or CancellationError.
  /// With a `watch`, the turn waits on the watch's token and tells it of every text and tool-call
  /// fragment; a turn it ended throws its AnswerTimeLimitError. Past `maxCollectedBytes` of text and
  /// tool-call fragments the turn throws ModelReplyTooLongError (the caller then drops the stream).
  [[nodiscard]] static TurnOutcome streamTurn(ChatStream& stream, ReviewOutputReset& reset, bool& outputCleared,
                                              const TextHandler& onText, const EventHandler& onEvent,
                                              const CancelToken& token, AnswerWatch* watch = nullptr,
                                              std::size_t maxCollectedBytes = std::numeric_limits<std::size_t>::max());

  /// The most findings one reviewer's answer has taken in; a real review never meets it. The
  /// findings past it are left out, and one diagnostic note says how many were kept.
  static constexpr std::size_t maxFindingsPerAnswer = 2000;
  /// The state a pass keeps across its stored findings (a provider pass across its calls of
  /// persistFindings).
  struct FindingTally {
    std::int64_t shortestBody = std::numeric_limits<std::int64_t>::max();
    bool degenerateSeen = false;
    std::vector<PersistedFinding> persisted;
    /// Findings taken in so far (stored, gated off or refused their anchor), at most maxFindingsPerAnswer.
    std::size_t taken = 0;
    /// Whether the note of the findings left out is stored.
    bool limitNoted = false;
    /// The diagnostics stored for relocated and rejected anchors of those findings.
    std::vector<ReviewAnnotationID> diagnostics;
  };
  /// Measures, anchors, gates and stores each finding at once (Comment or ReviewAnnotation, with
  /// diagnostic annotations for relocated and rejected anchors). The first failing write ends it, and
  /// so does a cancel of `token` while the gate is asked (CancellationError).
  void persistFindings(const std::vector<RawFinding>& findings, FindingTally& tally, const std::string& model,
                       const std::optional<std::string>& displayName, const ReviewID& reviewId,
                       const std::optional<ReviewerID>& reviewer, const FindingHandles& handles, const Diff& diff,
                       const PreparedReviewInputs& inputs, const CancelToken& token) const;

  /// Deletes every finding of the tally and its diagnostics from the store and empties the tally's
  /// lists: what the pass stored from a draft gives way to the review.
  void withdrawFindings(FindingTally& tally) const;

  /// Category "ReviewEngine.PromptBudget".
  [[nodiscard]] static const Logger& promptBudgetLogger();

  /// Compares the prompt's estimate with the budget of the context window. Without a window (or one
  /// of 0 or less) nothing happens. A prompt that fits is logged. One that does not gets a
  /// "prompt_budget" diagnostic annotation on the review (reviewer: `reviewerId`), is logged as
  /// refused, and fails with ReviewPromptBudgetError; when the annotation cannot be stored, the
  /// repository's error is thrown instead and nothing is logged. Blocks while the annotation is
  /// stored.
  static void checkPromptBudget(const DiffReviewPrompt::PromptSizing& sizing, std::optional<std::int64_t> contextWindowTokens,
                                const ReviewID& reviewId, const std::optional<ReviewerID>& reviewerId,
                                ReviewOverviewRepository& overview);

  /// `disabled` only for a turn that offers no tools, is not the JSON retry turn and sends nothing but
  /// system and user messages; `automatic` otherwise.
  [[nodiscard]] static PromptCachingPolicy promptCachingPolicy(bool advertiseTools, bool isJSONRetryTurn,
                                                               const std::vector<ChatMessage>& messages) noexcept;

 private:
  [[nodiscard]] ReviewerPassResult dispatch(const ResolvedReviewer& reviewer, const Review& review, const Diff& diff,
                                            const BookmarkData& bookmark, const PreparedReviewInputs& inputs,
                                            const std::optional<std::string>& intent,
                                            const std::vector<UserComment>& selfReviewComments,
                                            const std::vector<DiffReviewPrompt::PriorReview>& priorReviews,
                                            const FindingHandles& handles, const CancelToken& token) const;
  /// Stores one finding by the rules shared by both passes; `gate` only for model reviewers. Once the
  /// tally has taken maxFindingsPerAnswer findings, the next one stores the note that says so (once
  /// per tally) and the rest are left out.
  void storeFinding(const RawFinding& finding, const ReviewID& reviewId, const std::optional<ReviewerID>& reviewer,
                    const FindingHandles& handles, const Diff& diff, const PreparedReviewInputs& inputs, bool useGate,
                    FindingTally& tally, const CancelToken& token) const;
  void writeCompleted(const ReviewID& reviewId) const;
  [[nodiscard]] static TurnOutcome streamTurnWatched(ChatStream& stream, ReviewOutputReset& reset, bool& outputCleared,
                                                     const TextHandler& onText, const EventHandler& onEvent,
                                                     const CancelToken& token, AnswerWatch* watch,
                                                     std::size_t maxCollectedBytes);

  std::shared_ptr<ReviewsRepository> reviewsRepo_;
  std::shared_ptr<CommentsRepository> commentsRepo_;
  std::shared_ptr<ReviewOverviewRepository> overviewRepo_;
  std::shared_ptr<const BookmarkStore> bookmarks_;
  std::shared_ptr<GitService> git_;
  std::shared_ptr<const RepoSearch> repoSearch_;
  std::shared_ptr<const FileContentReader> fileReader_;
  PrecisionGate findingPrecisionGate_;
  ContextWindowTokens contextWindowTokens_;
  bool adaptiveContextForTools_ = true;
  ActivitySink activitySink_;
  bool skeletonCompression_ = true;
  bool codeIntelligenceToolsEnabled_ = true;
  ReviewAnswerLimits answerLimits_;
};

/// The services and switches of a runner. The services have no default and must be set; the rest
/// may be left out. A field without an initializer is required: a designated initializer that leaves
/// it out is flagged by -Wmissing-field-initializers.
struct DiffReviewRunner::Options {
  /// Where the review's status, title and summary are written. Required.
  std::shared_ptr<ReviewsRepository> reviewsRepo;
  /// Where model findings are stored as comments. Required.
  std::shared_ptr<CommentsRepository> commentsRepo;
  /// Where annotations, summaries and notes are stored. Required.
  std::shared_ptr<ReviewOverviewRepository> overviewRepo;
  /// Opens the repository folder for a pass with tools. Required.
  std::shared_ptr<const BookmarkStore> bookmarks;
  /// Reads the repository for the inputs and the tools. Required.
  std::shared_ptr<GitService> git;
  /// Answers the grep tool. Required.
  std::shared_ptr<const RepoSearch> repoSearch;
  /// Reads working-tree files. Required.
  std::shared_ptr<const FileContentReader> fileReader;
  /// The context window of a model for the prompt budget check. Default: none, no window is known
  /// and the check is skipped.
  ContextWindowTokens contextWindowTokens{};
  /// Lightens the file contents of a prompt whose pass offers tools. Default: true.
  bool adaptiveContextForTools = true;
  /// Told every activity event of every reviewer. Default: none, events are dropped.
  ActivitySink activitySink{};
  /// Compresses lightened file contents to code-aware skeletons. Default: true.
  bool skeletonCompression = true;
  /// Offers find_references and symbol_context beside the other tools. Default: true.
  bool codeIntelligenceToolsEnabled = true;
  /// Keeps or drops each model finding before it is stored. Default: none, every finding is kept.
  PrecisionGate findingPrecisionGate{};
  /// How much of an answer a pass waits for and collects. Default: ReviewAnswerLimits' own.
  ReviewAnswerLimits answerLimits{};
};

/// One model reviewer's pass: who is asked and what it is told beside the diff. The provider and the
/// model have no default and must be set; the rest may be left out.
struct DiffReviewRunner::ProviderPassOptions {
  /// The provider asked. Required.
  std::shared_ptr<Provider> provider;
  /// The model asked. Required.
  std::string model;
  /// The stored reviewer of a panel: its ID goes on every finding and event. Default: none (a
  /// single-pass review).
  std::optional<Reviewer> reviewer{};
  /// The reviewer's name in findings and logs. Default: none.
  std::optional<std::string> displayName{};
  /// The author's statement of intent. Default: none.
  std::optional<std::string> intent{};
  /// The user's own comments on the diff. Default: none.
  std::vector<UserComment> selfReviewComments{};
  /// The earlier reviewers of a chain, shown in the prompt. Default: none.
  std::vector<DiffReviewPrompt::PriorReview> priorReviews{};
  /// The earlier reviewers' findings by handle, for findings that answer them. Default: none.
  FindingHandles priorFindingHandles{};
  /// Sent with every request. Default: none, the model's own.
  std::optional<ReasoningEffort> reasoningEffort{};
  /// The tools offered. Default: none, no tools are offered.
  std::optional<ReviewToolBundle> tools{};
};

/// One external agent's pass: which session runs where and what it is told beside the diff. The
/// connection, the working directory and the reviewer have no default and must be set.
struct DiffReviewRunner::AgentPassOptions {
  /// The agent's connection, started and closed by the pass. Required.
  std::shared_ptr<AgentReviewConnection> connection;
  /// The folder the session runs in. Required.
  std::filesystem::path workingDirectory;
  /// Serves repository files to the agent. Default: none.
  std::shared_ptr<AgentFileBroker> fileBroker{};
  /// The name of the host's read tool, mentioned in the prompt. Default: none.
  std::optional<std::string> hostReadTool{};
  /// The stored reviewer: its ID goes on every finding and event. Required.
  Reviewer reviewer;
  /// The reviewer's name in findings. Default: empty.
  std::string displayName{};
  /// The author's statement of intent. Default: none.
  std::optional<std::string> intent{};
  /// The user's own comments on the diff. Default: none.
  std::vector<UserComment> selfReviewComments{};
  /// The earlier reviewers of a chain, shown in the prompt. Default: none.
  std::vector<DiffReviewPrompt::PriorReview> priorReviews{};
  /// The earlier reviewers' findings by handle, for findings that answer them. Default: none.
  FindingHandles priorFindingHandles{};
  /// Set on the session before the prompt. Default: medium.
  ReasoningEffort reasoningEffort = ReasoningEffort::medium;
  /// The longest reply text collected; past it the agent is cancelled and the pass fails with
  /// AgentReplyTooLongError. Default: 8 MiB.
  std::size_t maxReplyBytes = std::size_t{8} * 1024 * 1024;
};

}  // namespace quorvex
