/*
 * Drives one review in two background jobs with a main-thread reply after each: the first job gets
 * a connection from the factory, the second runs the review over it. start() hands over to
 * execute(), whose reply either closes an unwanted connection or passes it to runReview(), whose
 * reply sets the final status. The members are touched on the main thread only, while the jobs
 * work on copies and on a shared Task that can outlive the controller. Two guards protect the
 * replies: alive_ drops them after destruction, and the run id makes results of a cancelled or
 * replaced run harmless to the current state.
 */
#include "FeaturesAgentReview/RunAgentReviewController.h"

#include "FeaturesAgentReview/AgentReviewProgressModel.h"
#include "FeaturesAgentReview/TeeingConnection.h"
#include "PlatformFoundation/Shutdown.h"

#include <utility>

namespace quorvex {

RunAgentReviewController::RunAgentReviewController(Dependencies dependencies, MainQueue& mainQueue, QObject* parent)
    : QObject(parent), deps_(std::move(dependencies)), mainQueue_(mainQueue) {}

RunAgentReviewController::~RunAgentReviewController() {
  // The replies capture a raw this, so alive_ has to be cancelled before the members go away.
  alive_.cancel();
  if (task_) task_->cancel.cancel();
}

void RunAgentReviewController::setStatus(Status status) {
  // The message is compared too, so a second failure with a different text still emits changed().
  if (status_ == status) return;
  status_ = std::move(status);
  emit changed();
}

void RunAgentReviewController::start(std::optional<std::string> intent, std::function<void()> completion) {
  // A refused call drops its completion without calling it.
  if (isRunning()) return;
  // A task still held here belongs to a run that has ended, because cancel() lets go of the task
  // of a run it stops following.
  if (task_) task_->cancel.cancel();
  const Uuid runId = Uuid::random();
  currentRunID_ = runId;
  auto task = std::make_shared<Task>();
  task_ = task;
  // Set before the job is posted, so a second start() is already refused while execute() still
  // waits in the queue.
  status_ = Status::running();
  emit changed();
  // This post is not tied to alive_, so the QPointer covers a controller destroyed before the job
  // runs; the completion is then not called.
  QPointer<RunAgentReviewController> self(this);
  mainQueue_.post([self, intent = std::move(intent), runId, task, completion = std::move(completion)]() mutable {
    if (!self) return;
    self->execute(std::move(intent), runId, std::move(task), std::move(completion));
  });
}

void RunAgentReviewController::execute(std::optional<std::string> intent, Uuid runId, std::shared_ptr<Task> task,
                                       std::function<void()> completion) {
  // cancel() does not raise this token; the destructor and application quit do. A run given up
  // through cancel() therefore still gets its connection, and the reply below closes it.
  const CancelToken runToken = task->cancel.token();
  postAndReply(
      BackgroundExecutor::shared(),
      [factory = deps_.factory, reviewer = deps_.reviewer, runToken] {
        std::shared_ptr<AgentReviewConnection> connection = factory->connection(reviewer, runToken);
        // After destruction the reply is dropped and nobody else would close the connection, so
        // the job does it here.
        if (runToken.isCancelled()) {
          connection->close();
          throw CancellationError();
        }
        return connection;
      },
      mainQueue_, alive_.token(),
      [this, intent = std::move(intent), runId, task = std::move(task),
       completion = std::move(completion)](JobResult<std::shared_ptr<AgentReviewConnection>> result) mutable {
        if (!result) {
          const std::exception_ptr error = result.error();
          // Cancellation is no failure: the status returns to idle, without a message.
          finish(isCancellation(error) ? Status::idle() : Status::failed(describe(error)), runId);
          if (completion) completion();
          return;
        }
        std::shared_ptr<AgentReviewConnection> connection = std::move(result).value();
        // After cancel() the current id is empty, and after a later start() it is another one;
        // both fail this check.
        if (!isCurrent(runId) || task->cancel.isCancelled()) {
          // Cancelled while the connection was being prepared: the agent never gets the review.
          BackgroundExecutor::shared().post([connection] { connection->close(); });
          if (completion) completion();
          return;
        }
        runReview(std::move(connection), std::move(intent), runId, std::move(task), std::move(completion));
      });
}

void RunAgentReviewController::runReview(std::shared_ptr<AgentReviewConnection> connection,
                                         std::optional<std::string> intent, Uuid runId, std::shared_ptr<Task> task,
                                         std::function<void()> completion) {
  // Without a listener the run uses the factory's connection directly and skips the wait for the
  // main thread at each event.
  if (deps_.progress || deps_.onEvent) {
    QPointer<AgentReviewProgressModel> progress(deps_.progress);
    connection = std::make_shared<TeeingConnection>(
        std::move(connection), mainQueue_,
        [progress, hasProgress = deps_.progress != nullptr, onEvent = deps_.onEvent,
         alive = alive_.token()](const AgentSessionEvent& event) {
          // Nothing reaches the listeners once the controller is gone.
          if (alive.isCancelled()) return;
          // The model is not owned and may be destroyed during a run; the QPointer is null from
          // then on.
          if (hasProgress && progress) progress->record(event);
          if (onEvent) onEvent(event);
        });
  }
  // This is the wrapped connection if there is a wrapper, so cancel() reaches the agent through
  // it.
  activeConnection_ = connection;
  emit changed();

  // The request holds copies and shared pointers, because the run goes on in the background after
  // cancel() and possibly after the controller is gone. For the same reason describeError captures
  // the factory and the reviewer, not this.
  AgentReviewRun::Request request{
      .connection = connection,
      .review = deps_.review,
      .diff = deps_.diff,
      .reviewer = deps_.reviewer,
      .displayName = deps_.displayName,
      .workingDirectory = deps_.workingDirectory,
      .intent = std::move(intent),
      .selfReviewComments = deps_.selfReviewComments,
      .fileBroker = deps_.fileBroker,
      .hostReadToolName = deps_.factory->hostReadToolName(deps_.reviewer),
      .reasoningEffort = deps_.reasoningEffort,
      .describeError = [factory = deps_.factory, reviewer = deps_.reviewer](const std::exception_ptr& error)
          -> std::optional<std::string> {
        if (auto remediation = factory->remediationMessage(reviewer, error)) return remediation;
        return errorText(error);
      },
      .permissionBroker = deps_.permissionBroker,
      .cancelRequested = task->cancelRequested.token(),
  };
  // Quitting the application stops the run at once (it records its end) and waits for that.
  auto quitTicket = ShutdownTracker::shared().enlist([task] {
    task->cancelRequested.cancel();
    task->cancel.cancel();
  });
  postAndReply(
      BackgroundExecutor::shared(),
      [run = deps_.run, request = std::move(request), quitTicket, runToken = task->cancel.token()] {
        // Lives as long as the job's scope, so the ticket is given back only after the run has
        // returned or thrown.
        const ShutdownTracker::Leave leave(*quitTicket);
        (void)run.run(request, runToken);
      },
      mainQueue_, alive_.token(),
      [this, runId, completion = std::move(completion)](JobResult<void> result) {
        // Listeners of changed() see done while the connection is still set, but see a failure or
        // idle only after it was cleared.
        if (result) {
          finish(Status::done(), runId);
          clearActiveConnection(runId);
        } else {
          const std::exception_ptr error = result.error();
          clearActiveConnection(runId);
          finish(isCancellation(error) ? Status::idle() : Status::failed(describe(error)), runId);
        }
        // Also reached by a run that is no longer current, so a completion must not take status()
        // for the result of its own run.
        if (completion) completion();
      });
}

void RunAgentReviewController::finish(Status status, const Uuid& runId) {
  // Example: run A is cancelled and B started; when A's reply arrives, its id differs from B's and
  // B stays running.
  if (!isCurrent(runId)) return;
  setStatus(std::move(status));
}

void RunAgentReviewController::clearActiveConnection(const Uuid& runId) {
  if (!isCurrent(runId)) return;
  activeConnection_.reset();
  emit changed();
}

// Clearing the id first makes any later reply of this run stale. The status is written directly,
// so changed() is emitted even if it was idle already. Once task_ is released, neither the
// destructor nor the next start() can stop the old run; only the quit ticket still holds its task.
// With no connection yet there is nothing to cancel here, and the reply in execute() closes the
// one that arrives.
void RunAgentReviewController::cancel() {
  currentRunID_.reset();
  if (task_) task_->cancelRequested.cancel();
  task_.reset();
  std::shared_ptr<AgentReviewConnection> connection = std::exchange(activeConnection_, nullptr);
  status_ = Status::idle();
  emit changed();
  if (connection) BackgroundExecutor::shared().post([connection] { connection->cancel(); });
}

// The error must not be null, since rethrowing a null exception_ptr is undefined. It is rethrown
// only to recognise its type; other types fall through the empty catch to the factory's advice.
std::string RunAgentReviewController::describe(const std::exception_ptr& error) const {
  try {
    std::rethrow_exception(error);
  } catch (const AgentReviewConnectionFactoryError& unknown) {
    return "Agent \u201C" + unknown.reviewer().rawValue + "\u201D isn\u2019t configured. Add it in Settings \u2192 External Agents.";
  } catch (...) {
  }
  if (auto remediation = deps_.factory->remediationMessage(deps_.reviewer, error)) return *remediation;
  return errorText(error);
}

}  // namespace quorvex
