// An external agent's pass: one session in the repository folder, one prompt whose events go to the
// activity feed while the reply text is collected, then the findings of the reply's json block, each
// stored at once. The connection is closed on every way out.
#include "CoreReviewEngine/DiffReviewRunner.h"

#include "CoreReviewEngine/AgentFindingsExtractor.h"
#include "CoreReviewEngine/AgentReviewPrompt.h"
#include "CoreReviewEngine/AnswerWatch.h"
#include "CoreReviewEngine/RunnerLog.h"
#include "CoreReviewEngine/UnreadableAnswerError.h"
#include "PlatformFoundation/Executors.h"

#include <future>
#include <mutex>
#include <utility>

namespace quorvex {

namespace {

// The cancel and close calls of one pass. A cancel runs detached (nobody waits for the agent to answer
// it) and a close always comes after a cancel already sent, so the agent sees them in that order.
class AgentConnectionCalls {
 public:
  explicit AgentConnectionCalls(std::shared_ptr<AgentReviewConnection> connection)
      : connection_(std::move(connection)) {}

  /// Sends the cancel once, however often it is called.
  void cancel() {
    std::call_once(cancelOnce_, [this] {
      cancelled_ = BackgroundExecutor::shared()
                       .submit([connection = connection_] { quietly(*connection, &AgentReviewConnection::cancel); })
                       .share();
    });
  }

  /// Closes at once, or detached behind a cancel already sent. Only once the cancel registration
  /// has gone, so that cancelled_ is no longer written.
  void close() {
    if (cancelled_.valid()) {
      closeDetached();
    } else {
      quietly(*connection_, &AgentReviewConnection::close);
    }
  }

  /// Closes detached (behind a cancel already sent): for a pass that ends by cancellation.
  void closeDetached() {
    BackgroundExecutor::shared().post([connection = connection_, cancelled = cancelled_] {
      if (cancelled.valid()) {
        ScopedWaitForJobs waiting;
        cancelled.wait();
      }
      quietly(*connection, &AgentReviewConnection::close);
    });
  }

 private:
  static void quietly(AgentReviewConnection& connection, void (AgentReviewConnection::*operation)()) {
    try {
      (connection.*operation)();
    } catch (...) {
      // Both operations are documented never to fail; nothing to report to anyone here.
    }
  }

  std::shared_ptr<AgentReviewConnection> connection_;
  std::once_flag cancelOnce_;
  std::shared_future<void> cancelled_;
};

// Feeds every event to `forward` and collects the reply text. A cancelled consumer stops listening:
// the stream then ends for it as if the agent had finished, and the pass goes on with what it has.
// The watch ends a prompt that goes on too long without a message, a tool call or a permission request
// (thoughts, plans and progress do not count), or too long in all, with its error.
void consumeEvents(AgentReviewConnection& connection, const std::string& prompt,
                   const DiffReviewRunner::EventHandler& forward, std::string& replyText,
                   std::optional<AgentStopReason>& stopReason, std::size_t maxReplyBytes, AnswerWatch& watch) {
  Stream<AgentSessionEvent> events = connection.prompt(prompt);
  while (true) {
    std::optional<AgentSessionEvent> event;
    try {
      event = events.next(watch.token());
    } catch (const CancellationError&) {
      watch.throwIfExpired();
      return;
    }
    if (!event) return;
    forward(*event);
    const AgentSessionEvent::Kind kind = event->kind();
    if (kind == AgentSessionEvent::Kind::stopped) stopReason = event->stopReason();
    if (kind == AgentSessionEvent::Kind::message || kind == AgentSessionEvent::Kind::toolActivity ||
        kind == AgentSessionEvent::Kind::permissionRequested) {
      watch.sawContent();
    }
    if (kind != AgentSessionEvent::Kind::message) continue;
    if (event->text().size() > maxReplyBytes - replyText.size()) throw AgentReplyTooLongError(maxReplyBytes);
    replyText += event->text();
  }
}

// A reply past its bound or its time: the agent may still be talking.
bool isAgentStillTalking(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const AgentReplyTooLongError&) {
    return true;
  } catch (const AnswerTimeLimitError&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

ReviewerPassResult DiffReviewRunner::runAgentPass(const Review& review, const Diff& diff,
                                                  const PreparedReviewInputs& inputs, const AgentPassOptions& options,
                                                  const CancelToken& token) const {
  const std::shared_ptr<AgentReviewConnection>& connection = options.connection;
  const ReviewerID reviewerId = options.reviewer.id();
  const EventHandler forward = [sink = activitySink_, reviewerId](const AgentSessionEvent& event) {
    if (sink) sink(ReviewActivityEvent{reviewerId, event});
  };
  ReviewerPassResult result;
  result.reviewer = options.reviewer;
  result.displayName = options.displayName;
  AgentConnectionCalls calls(connection);
  try {
    connection->start(options.workingDirectory, reviewerId, AgentBrokers{options.fileBroker, nullptr}, token);
    connection->setReasoningEffort(options.reasoningEffort);
    const std::string prompt =
        AgentReviewPrompt::build(review, diff, options.intent, options.selfReviewComments, options.priorReviews, options.hostReadTool);
    std::string replyText;
    std::optional<AgentStopReason> stopReason;
    {
      // Runs once when the run is cancelled while the events stream (at once if it already was).
      CancelRegistration cancelAgent(token, [&calls] { calls.cancel(); });
      AnswerWatch watch(token, answerLimits_.withoutContent, answerLimits_.wholeTurn, AnswerWatch::Who::agent);
      consumeEvents(*connection, prompt, forward, replyText, stopReason, options.maxReplyBytes, watch);
    }
    // A cancellation whose callbacks were still running when the stream woke up may have dropped the
    // registration before its turn came.
    if (token.isCancelled()) calls.cancel();
    if (!replyText.empty()) inputs.reset->clearOnce();
    AgentFindingsExtractor::DecodedEnvelope envelope = AgentFindingsExtractor::decodeEnvelope(replyText);
    FindingTally tally;
    for (const RawFinding& finding : envelope.findings)
      storeFinding(finding, review.id, reviewerId, options.priorFindingHandles, diff, inputs, false, tally, token);
    result.persistedFindings = std::move(tally.persisted);
    // A reply that holds nothing of a review, an agent that ended its turn without a message among
    // them, is kept as a diagnostic and marks the pass unreadable.
    if (!token.isCancelled() && envelope.findings.empty() && !envelope.title && !envelope.summary) {
      const UnreadableAnswerCause cause =
          unreadableAnswerCause(replyText, stopReason == AgentStopReason::maxTokens);
      inputs.reset->clearOnce();  // the note is this run's output, as a reply is
      overviewRepo_->appendAnnotation(answerFailureNote(cause, replyText, review.id, reviewerId));
      result.unreadable = true;
      result.unreadableCause = cause;
      runnerlog::logger().error("unreadable answer: agent={} reviewer={} messageChars={} cause={}",
                                options.displayName, reviewerId.rawValue, replyText.size(), enumName(cause));
    }
    result.title = std::move(envelope.title);
    result.summary = std::move(envelope.summary);
    result.readiness = reviewReadinessFromLenient(
        envelope.readiness ? std::optional<std::string_view>(*envelope.readiness) : std::nullopt);
  } catch (...) {
    const auto error = std::current_exception();
    if (isCancellation(error)) {
      calls.closeDetached();
      throw CancellationError();
    }
    // An agent still talking (past its reply's bound or time) is asked to stop before its session is closed.
    if (isAgentStillTalking(error)) calls.cancel();
    calls.close();
    throw;
  }
  calls.close();
  return result;
}

}  // namespace quorvex
