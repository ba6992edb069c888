// One review of a diff by one external coding agent: records the agent session and its transcript,
// sends one prompt, collects the reply, stores the findings, title and summary it holds (with a
// "Review incomplete" note when the agent stopped early), and sets the review's final status and the
// session's end. Also rebuilds a progress model from a stored transcript.
//
// The run is plain C++ and blocks: call `run` off the main thread. It starts the connection it is
// given and closes it on every path that got as far as starting it; a connection goes to one run.
//
//   AgentReviewRun run(reviews, overview, sessions, comments);
//   AgentReviewSessionID session = run.run(request, token);   // on a background thread
//
// Outcomes: a stream that ends completes the review (`cancelled` when the agent's turn was cancelled);
// an error during start, streaming or a transcript write fails the review with the error's sentence and
// ends the session `cancelled`; a cancellation stores the review `cancelled` with no message and closes
// the connection detached; an error while storing the findings fails the review with the error's text
// and ends the session, then is rethrown. A reply from which no review can be read (prose, broken
// JSON) is kept as the `unreadableAnswerTitle` diagnostic and fails the review the same way with an
// UnreadableAnswerError naming the agent. Every failed and cancelled run is logged with its reason.
// Errors of the writes made while failing are ignored.
#pragma once

#include "CoreDomain/AgentSession.h"
#include "CoreDomain/DiffModel.h"
#include "CoreDomain/Findings.h"
#include "CoreDomain/Identifiers.h"
#include "CoreDomain/Review.h"
#include "CoreDomain/Reviewer.h"
#include "CoreDomain/UserComment.h"
#include "CoreReviewEngine/AgentContracts.h"
#include "CoreReviewEngine/AnswerWatch.h"
#include "PlatformFoundation/Cancellation.h"

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvex {

class AgentReviewProgressModel;
class AgentReviewSessionsRepository;
class CommentsRepository;
class MainQueue;
class ReviewOverviewRepository;
class ReviewsRepository;

/// The text of an error for the user: the exception's message, or a generic text for a non-standard one.
[[nodiscard]] std::string errorText(const std::exception_ptr& error);

class AgentReviewRun {
 public:
  using ErrorDescriber = std::function<std::optional<std::string>(const std::exception_ptr& error)>;

  struct Request {
    /// Not yet started; the run starts and closes it.
    std::shared_ptr<AgentReviewConnection> connection;
    Review review;
    Diff diff;
    /// The agent (provider id "acp").
    ReviewerID reviewer;
    /// The agent's own name, for the failure of a reply that cannot be read; empty: the name in its id.
    std::string displayName;
    /// The repository folder the agent works in.
    std::filesystem::path workingDirectory;
    std::optional<std::string> intent;
    std::vector<UserComment> selfReviewComments;
    std::shared_ptr<AgentFileBroker> fileBroker;
    /// The agent's own file-read tool, named in the prompt.
    std::optional<std::string> hostReadToolName;
    ReasoningEffort reasoningEffort = ReasoningEffort::medium;
    /// Words a failure for the review's failure message; without one a streaming failure stores none.
    ErrorDescriber describeError;
    /// Asks the user about the agent's permission requests; without one the connection declines them.
    std::shared_ptr<AgentPermissionBroker> permissionBroker;
    /// Cancelled when the user asked to cancel the review. Before the prompt is sent the run stops as
    /// cancelled; once it is sent, the agent's turn is cancelled (the connection's cancel asked for
    /// earlier would have found no turn to cancel).
    CancelToken cancelRequested{};
    /// How long the agent's prompt may go without a message, a tool call or a permission request, and
    /// in all. Default: ReviewAnswerLimits' own.
    ReviewAnswerLimits answerLimits{};
    /// The longest reply collected; past it the agent is cancelled and the run fails with
    /// AgentReplyTooLongError. Default: 8 MiB, as in a panel's agent pass.
    std::size_t maxReplyBytes = std::size_t{8} * 1024 * 1024;
  };

  /// `commentsRepo` may be null: the comments are then counted but not stored.
  AgentReviewRun(std::shared_ptr<ReviewsRepository> reviewsRepo, std::shared_ptr<ReviewOverviewRepository> overviewRepo,
                 std::shared_ptr<AgentReviewSessionsRepository> sessionsRepo,
                 std::shared_ptr<CommentsRepository> commentsRepo);

  /// Runs the review; returns the recorded session's id. Throws the first error (see the outcomes
  /// above), CancellationError when `token` was cancelled. Blocks.
  AgentReviewSessionID run(const Request& request, const CancelToken& token = {}) const;

  /// A progress model that shows the stored entries (in stored order) and, when given, the stop.
  /// Main thread; the model's buffer delivers at once.
  [[nodiscard]] static std::unique_ptr<AgentReviewProgressModel> loadTranscript(
      const std::vector<AgentTranscriptEntry>& entries, std::optional<AgentStopReason> stopReason,
      MainQueue& mainQueue);

  /// The "Review incomplete" note for an agent that stopped early; none for endTurn and cancelled.
  [[nodiscard]] static std::optional<ReviewAnnotation> incompleteNotice(AgentStopReason reason, const ReviewID& reviewId);
  /// The plan as one compact JSON array; none when it cannot be encoded.
  [[nodiscard]] static std::optional<std::string> encodePlan(const std::vector<AgentPlanStep>& steps);

 private:
  std::shared_ptr<ReviewsRepository> reviewsRepo_;
  std::shared_ptr<ReviewOverviewRepository> overviewRepo_;
  std::shared_ptr<AgentReviewSessionsRepository> sessionsRepo_;
  std::shared_ptr<CommentsRepository> commentsRepo_;
};

}  // namespace quorvex
