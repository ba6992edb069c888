/*
 * Carries one agent review from start to stored result. run() has two stages: the first streams
 * events from the connection, gathering message text in memory and saving other events to the
 * transcript as they come; the second, with the connection closed, extracts findings from the
 * whole reply and stores them. Each stage has its own catch block that records the outcome and
 * throws on, so the caller gets an exception as well as a stored status. Permission questions may
 * come on another thread meanwhile, and the wrapping broker holds the time limits for them.
 */
#include "FeaturesAgentReview/AgentReviewRun.h"

#include "CoreReviewContracts/CommentsRepository.h"
#include "CoreReviewContracts/ReviewOverviewRepository.h"
#include "CoreReviewContracts/ReviewsRepository.h"
#include "CoreReviewEngine/AgentFindingsExtractor.h"
#include "CoreReviewEngine/AgentReviewPrompt.h"
#include "CoreReviewEngine/AgentTranscript.h"
#include "CoreReviewEngine/UnreadableAnswerError.h"
#include "PersistenceRepositories/AgentReviewSessionsRepository.h"
#include "PlatformFoundation/ErrorDescription.h"
#include "PlatformFoundation/Executors.h"
#include "PlatformFoundation/Json.h"
#include "PlatformFoundation/Logger.h"
#include "PlatformFoundation/Time.h"

#include <mutex>
#include <utility>

namespace quorvex {

namespace {

const Logger& runLog() {
  static const Logger log("app.quorvex", "ReviewEngine.AgentRun");
  return log;
}

// Each write gets its own call, so that one failing does not keep the next from being tried.
template <typename F>
void ignoringErrors(F&& write) {
  try {
    write();
  } catch (...) {
    // A failure is being recorded already; a second one has nowhere to go.
  }
}

// Gives "a.cpp:12, b.cpp:3" for two comments and an empty string for none.
std::string commentPlaces(const std::vector<Comment>& comments) {
  std::string places;
  for (const Comment& comment : comments) {
    if (!places.empty()) places += ", ";
    places += comment.filePath + ":" + std::to_string(comment.line);
  }
  return places;
}

// Puts the agent's permission requests to the user's broker, holding the prompt's watch meanwhile:
// the time the user takes to answer is not time the agent went without answering.
class WatchHoldingPermissionBroker final : public AgentPermissionBroker {
 public:
  explicit WatchHoldingPermissionBroker(std::shared_ptr<AgentPermissionBroker> inner) : inner_(std::move(inner)) {}

  AgentPermissionOutcome requestPermission(const AgentPermissionRequest& request) override {
    {
      // The hold and the count change under one lock, so watch() sees a question either before
      // both or after both and does not hold for it twice.
      std::lock_guard lock(mutex_);
      if (watch_) watch_->holdForUser();
      ++asking_;
    }
    // Asked without the lock, since this can block until the user answers; keeping it would stall
    // other questions and also watch(nullptr) at the end of the turn.
    const AgentPermissionOutcome outcome = inner_->requestPermission(request);
    std::lock_guard lock(mutex_);
    --asking_;
    // If the watch was set while this question was open, watch() has already made the matching
    // hold.
    if (watch_) watch_->resumeAfterUser();
    return outcome;
  }

  /// The prompt's watch, or none once it has gone; questions already open hold a new one.
  void watch(AnswerWatch* watch) {
    std::lock_guard lock(mutex_);
    watch_ = watch;
    if (watch_) {
      // Two questions open at this moment give two holds, which their two answers later release
      // one by one.
      for (int i = 0; i < asking_; ++i) watch_->holdForUser();
    }
  }

 private:
  std::shared_ptr<AgentPermissionBroker> inner_;
  std::mutex mutex_;
  // Not owned; guarded by mutex_ together with asking_, and null outside the life of a WatchLink.
  AnswerWatch* watch_ = nullptr;
  int asking_ = 0;
};

// Clears the broker's watch when the prompt's watch goes.
class WatchLink {
 public:
  WatchLink(const std::shared_ptr<WatchHoldingPermissionBroker>& broker, AnswerWatch& watch) : broker_(broker) {
    if (broker_) broker_->watch(&watch);
  }
  ~WatchLink() {
    if (broker_) broker_->watch(nullptr);
  }
  // A copy would clear the watch when destroyed, while the original link is still in force.
  WatchLink(const WatchLink&) = delete;
  WatchLink& operator=(const WatchLink&) = delete;

 private:
  std::shared_ptr<WatchHoldingPermissionBroker> broker_;
};

}  // namespace

std::string errorText(const std::exception_ptr& error) {
  return userErrorMessage(error, "An unknown error occurred.");
}

AgentReviewRun::AgentReviewRun(std::shared_ptr<ReviewsRepository> reviewsRepo,
                               std::shared_ptr<ReviewOverviewRepository> overviewRepo,
                               std::shared_ptr<AgentReviewSessionsRepository> sessionsRepo,
                               std::shared_ptr<CommentsRepository> commentsRepo)
    : reviewsRepo_(std::move(reviewsRepo)),
      overviewRepo_(std::move(overviewRepo)),
      sessionsRepo_(std::move(sessionsRepo)),
      commentsRepo_(std::move(commentsRepo)) {}

// Returns the new session's id, also when the agent's last stop reason was cancelled; a
// cancellation that arrives as an exception is thrown to the caller instead.
AgentReviewSessionID AgentReviewRun::run(const Request& request, const CancelToken& token) const {
  const Review& review = request.review;
  const AgentReviewSession session(AgentReviewSessionID::random(), review.id, request.reviewer, now(), std::nullopt,
                                   std::nullopt);
  sessionsRepo_->insertSession(session);
  reviewsRepo_->updateStatus(ReviewStatus::running, std::nullopt, std::nullopt, review.id);

  std::string reply;
  std::optional<AgentStopReason> stopReason;
  const std::shared_ptr<AgentReviewConnection>& connection = request.connection;
  // The session's stop reason is cancelled for failures too; only the review's status tells the
  // two apart. Both rows get the same time.
  const auto failStreaming = [&](ReviewStatus status, std::optional<std::string> message) {
    const Timestamp failedAt = now();
    ignoringErrors([&] { reviewsRepo_->updateStatus(status, failedAt, std::move(message), review.id); });
    ignoringErrors([&] { sessionsRepo_->finishSession(session.id, failedAt, AgentStopReason::cancelled); });
  };
  const auto permissionBroker = request.permissionBroker
                                    ? std::make_shared<WatchHoldingPermissionBroker>(request.permissionBroker)
                                    : nullptr;
  try {
    connection->start(request.workingDirectory, request.reviewer, AgentBrokers{request.fileBroker, permissionBroker},
                      token);
    connection->setReasoningEffort(request.reasoningEffort);
    const std::string prompt = AgentReviewPrompt::build(review, request.diff, request.intent,
                                                        request.selfReviewComments, {}, request.hostReadToolName);
    // A cancel seen here means no prompt is sent. One that arrives while prompt() runs is passed
    // to the connection by the next check, and the loop still reads the events that follow.
    if (request.cancelRequested.isCancelled()) throw CancellationError();
    Stream<AgentSessionEvent> events = connection->prompt(prompt);
    if (request.cancelRequested.isCancelled()) connection->cancel();
    // Ends a prompt that goes on too long without a message, a tool call or a permission request
    // (thoughts and plans do not count), or too long in all; the agent is then asked to stop.
    AnswerWatch watch(token, request.answerLimits.withoutContent, request.answerLimits.wholeTurn,
                      AnswerWatch::Who::agent);
    // Declared after the watch and so destroyed before it, on exceptions too: the broker does not
    // keep a pointer to a watch that has gone.
    const WatchLink watchLink(permissionBroker, watch);
    while (true) {
      std::optional<AgentSessionEvent> event;
      try {
        event = events.next(watch.token());
      } catch (const CancellationError&) {
        try {
          // The wait ends with the same error for an expired limit and for a cancelled token. An
          // expired limit throws its own error here, so that the two can be reported differently;
          // otherwise the cancellation is rethrown below.
          watch.throwIfExpired();
        } catch (const AnswerTimeLimitError&) {
          ignoringErrors([&] { connection->cancel(); });
          throw;
        }
        throw;
      }
      if (!event) break;
      if (event->kind() == AgentSessionEvent::Kind::message || event->kind() == AgentSessionEvent::Kind::toolActivity ||
          event->kind() == AgentSessionEvent::Kind::permissionRequested) {
        watch.sawContent();
      }
      switch (event->kind()) {
        case AgentSessionEvent::Kind::message:
          // The reply never grows past the limit, so the subtraction cannot go below zero. With a
          // limit of 10 and 7 bytes held, 3 more fit and 4 throw.
          if (event->text().size() > request.maxReplyBytes - reply.size()) {
            ignoringErrors([&] { connection->cancel(); });
            throw AgentReplyTooLongError(request.maxReplyBytes);
          }
          reply += event->text();
          break;
        case AgentSessionEvent::Kind::stopped:
          // The break leaves only the switch: reading goes on until the stream ends, and the last
          // stop reason counts.
          stopReason = event->stopReason();
          break;
        case AgentSessionEvent::Kind::thought:
        case AgentSessionEvent::Kind::plan:
        case AgentSessionEvent::Kind::toolActivity:
        case AgentSessionEvent::Kind::permissionRequested:
          // Stored as it arrives, not at the end, so a later failure of the run does not lose the
          // steps before it. Events that give no entry are skipped.
          if (auto entry = AgentTranscript::entry(*event, session.id, now())) sessionsRepo_->appendTranscriptEntry(*entry);
          break;
        case AgentSessionEvent::Kind::progressPreamble:
          break;
      }
    }
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    if (isCancellation(error)) {
      runLog().notice("run cancelled: review={} reviewer={}", review.id.description(), request.reviewer.rawValue);
      failStreaming(ReviewStatus::cancelled, std::nullopt);
      // Closing is posted, so the cancelled caller does not wait for it; the captured pointer
      // keeps the connection alive until then.
      BackgroundExecutor::shared().post([connection] { connection->close(); });
      throw CancellationError();
    }
    // The caller's wording comes first; without one, errorText() fills the message, so it can be
    // dereferenced below.
    std::optional<std::string> message = request.describeError ? request.describeError(error) : std::nullopt;
    if (!message) message = errorText(error);
    runLog().error("run failed: review={} reviewer={} reason={}", review.id.description(), request.reviewer.rawValue,
                   *message);
    failStreaming(ReviewStatus::failed, std::move(message));
    connection->close();
    throw;
  }
  connection->close();

  // Taken before extraction, so the stored end is that of the agent's turn, not of the saving.
  const Timestamp finishedAt = now();
  // A stream that ends without a stop event counts as a normal end of turn.
  const AgentStopReason reason = stopReason.value_or(AgentStopReason::endTurn);
  try {
    AgentFindingsExtractor::Result result =
        AgentFindingsExtractor::extract(reply, review.id, request.reviewer, &request.diff,
                                        ReviewedDiffIdentity(review.branchBase, review.branchHead, review.baseSha,
                                                             review.headSha),
                                        {});
    runLog().info("agent findings: messageChars={} comments={} annotations={} paths={}", reply.size(),
                  result.comments.size(), result.annotations.size(), commentPlaces(result.comments));
    if (commentsRepo_ && !result.comments.empty()) commentsRepo_->insert(result.comments);
    for (const ReviewAnnotation& annotation : result.annotations) overviewRepo_->appendAnnotation(annotation);
    if (result.title) reviewsRepo_->updateTitle(result.title, review.id);
    // A reply holding nothing of a review, no reply among them, is kept as a diagnostic, never as the
    // summary of a pass.
    const bool unreadable = reason != AgentStopReason::cancelled && !result.title && result.isEmpty();
    const UnreadableAnswerCause cause = unreadableAnswerCause(reply, reason == AgentStopReason::maxTokens);
    if (unreadable) {
      overviewRepo_->appendAnnotation(answerFailureNote(cause, reply, review.id, request.reviewer));
      runLog().error("unreadable answer: review={} reviewer={} messageChars={} cause={}", review.id.description(),
                     request.reviewer.rawValue, reply.size(), enumName(cause));
    }
    const std::string summaryBody = result.summary.value_or(std::string());
    if (!summaryBody.empty()) {
      overviewRepo_->saveSummary(ReviewSummary(review.id, summaryBody, request.reviewer.rawValue, std::nullopt,
                                               std::nullopt, result.readiness, now()));
    }
    // Comes before the throw below, so an unreadable answer cut off at the output limit gets both
    // the failure note and this one.
    if (auto note = incompleteNotice(reason, review.id)) overviewRepo_->appendAnnotation(*note);
    // Thrown only after the diagnostics are stored. The catch block below takes it, marks the
    // review failed and passes it on to the caller.
    if (unreadable) {
      const std::string name = request.displayName.empty() ? request.reviewer.model() : request.displayName;
      throw UnreadableAnswerError({name}, {request.reviewer}, false, UnreadableAnswerer::agent, {cause});
    }
    if (reason == AgentStopReason::cancelled) {
      runLog().notice("run cancelled: review={} reviewer={}", review.id.description(), request.reviewer.rawValue);
    }
    reviewsRepo_->updateStatus(reason == AgentStopReason::cancelled ? ReviewStatus::cancelled : ReviewStatus::completed,
                               finishedAt, std::nullopt, review.id);
    sessionsRepo_->finishSession(session.id, finishedAt, reason);
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    std::optional<std::string> message = request.describeError ? request.describeError(error) : std::nullopt;
    if (!message) message = errorText(error);
    runLog().error("run failed: review={} reviewer={} reason={}", review.id.description(), request.reviewer.rawValue,
                   *message);
    const Timestamp failedAt = now();
    ignoringErrors([&] { reviewsRepo_->updateStatus(ReviewStatus::failed, failedAt, std::move(message), review.id); });
    // The agent's turn did end, so the session keeps its real stop reason, unlike in
    // failStreaming: maxTokens stays maxTokens on a failed review.
    ignoringErrors([&] { sessionsRepo_->finishSession(session.id, failedAt, reason); });
    throw;
  }
  return session.id;
}

// Gives a note only for the three reasons that leave a review partial; endTurn and cancelled give
// none.
std::optional<ReviewAnnotation> AgentReviewRun::incompleteNotice(AgentStopReason reason, const ReviewID& reviewId) {
  const char* body = nullptr;
  switch (reason) {
    case AgentStopReason::maxTokens:
      body = "The agent reached its output limit before finishing; this review is partial.";
      break;
    case AgentStopReason::maxTurnRequests:
      body = "The agent reached its step limit before finishing; this review is partial.";
      break;
    case AgentStopReason::refusal:
      body = "The agent declined to complete this review; any output above is partial.";
      break;
    case AgentStopReason::endTurn:
    case AgentStopReason::cancelled:
      return std::nullopt;
  }
  return ReviewAnnotation(ReviewAnnotationID::random(), reviewId, AnnotationKind::note, "Review incomplete", body,
                          std::nullopt, std::nullopt, std::nullopt, now());
}

// A plan that cannot be encoded gives no text instead of an exception.
std::optional<std::string> AgentReviewRun::encodePlan(const std::vector<AgentPlanStep>& steps) {
  try {
    return encodeJsonText(steps, {.escapeSlashes = true});
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace quorvex
