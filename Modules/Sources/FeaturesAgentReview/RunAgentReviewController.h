// The main-thread controller of one review by one external agent: asks the connection factory for the
// agent's connection, mirrors every event to the progress model and an optional listener (through a
// TeeingConnection), hands the connection to an AgentReviewRun on the background executor and
// publishes a small status. Each start gets a new run id; only the newest run changes the status or
// the active connection.
//
// `cancel()` stops following the run and asks the agent to end its turn; the run itself goes on until
// the agent answered and stores what it has. A run cancelled while the factory still prepared its
// connection never starts: the connection is closed when it arrives and nothing is written. Destroying
// the controller cancels the current run (the review then ends `failed`).
//
//   RunAgentReviewController controller(dependencies, mainQueue);
//   controller.start(std::nullopt);
//   connect(&controller, &RunAgentReviewController::changed, view, &View::refresh);
#pragma once

#include "CoreDomain/DiffModel.h"
#include "CoreDomain/Review.h"
#include "CoreDomain/Reviewer.h"
#include "CoreDomain/UserComment.h"
#include "CoreReviewEngine/AgentContracts.h"
#include "FeaturesAgentReview/AgentReviewRun.h"
#include "PlatformFoundation/Cancellation.h"
#include "PlatformFoundation/Executors.h"
#include "PlatformFoundation/Uuid.h"

#include <QObject>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvex {

class AgentReviewProgressModel;

class RunAgentReviewController : public QObject {
  Q_OBJECT

 public:
  struct Status {
    enum class Case { idle, running, done, failed };
    Case which = Case::idle;
    /// The failure's text; empty for the other cases.
    std::string message;

    [[nodiscard]] static Status idle() { return {Case::idle, {}}; }
    [[nodiscard]] static Status running() { return {Case::running, {}}; }
    [[nodiscard]] static Status done() { return {Case::done, {}}; }
    [[nodiscard]] static Status failed(std::string message) { return {Case::failed, std::move(message)}; }
    friend bool operator==(const Status&, const Status&) = default;
  };

  struct Dependencies {
    Review review;
    Diff diff;
    ReviewerID reviewer;
    /// The agent's own name (see AgentReviewRun::Request); empty: the name in its id.
    std::string displayName;
    std::filesystem::path workingDirectory;
    std::shared_ptr<AgentReviewConnectionFactory> factory;
    AgentReviewRun run;
    std::shared_ptr<AgentFileBroker> fileBroker;
    std::vector<UserComment> selfReviewComments;
    ReasoningEffort reasoningEffort = ReasoningEffort::medium;
    /// Shown every event first; may be null. Not owned.
    AgentReviewProgressModel* progress = nullptr;
    /// Called on the main thread with every event, after the progress model.
    std::function<void(const AgentSessionEvent&)> onEvent;
    /// Answers the agent's permission requests; without one the connection declines them.
    std::shared_ptr<AgentPermissionBroker> permissionBroker;
  };

  RunAgentReviewController(Dependencies dependencies, MainQueue& mainQueue, QObject* parent = nullptr);
  /// Cancels the current run; replies still under way are dropped.
  ~RunAgentReviewController() override;

  [[nodiscard]] const Status& status() const noexcept { return status_; }
  [[nodiscard]] bool isRunning() const noexcept { return status_.which == Status::Case::running; }
  [[nodiscard]] const std::optional<Uuid>& currentRunID() const noexcept { return currentRunID_; }
  /// The connection of the current run once the factory gave it (wrapped when events are mirrored).
  [[nodiscard]] const std::shared_ptr<AgentReviewConnection>& activeConnection() const noexcept {
    return activeConnection_;
  }
  /// True while a run's task is held (from start until cancel or the next start).
  [[nodiscard]] bool hasTask() const noexcept { return task_ != nullptr; }
  [[nodiscard]] const Review& review() const noexcept { return deps_.review; }
  [[nodiscard]] const ReviewerID& reviewer() const noexcept { return deps_.reviewer; }

  /// Starts a run unless one is running. `completion` runs on the main thread when this run's task
  /// has ended (also when it is no longer current).
  void start(std::optional<std::string> intent, std::function<void()> completion = {});
  /// Stops following the current run and asks the agent to cancel its turn.
  void cancel();

  /// The status text of a failure: the unknown-reviewer text, the factory's remediation, or the error's own text.
  [[nodiscard]] std::string describe(const std::exception_ptr& error) const;

 signals:
  void changed();

 private:
  struct Task {
    CancelSource cancel;
    /// Raised by cancel(): the run itself goes on, but its agent turn is cancelled even when the
    /// prompt had not been sent yet.
    CancelSource cancelRequested;
  };

  void execute(std::optional<std::string> intent, Uuid runId, std::shared_ptr<Task> task,
               std::function<void()> completion);
  void runReview(std::shared_ptr<AgentReviewConnection> connection, std::optional<std::string> intent, Uuid runId,
                 std::shared_ptr<Task> task, std::function<void()> completion);
  void finish(Status status, const Uuid& runId);
  void clearActiveConnection(const Uuid& runId);
  void setStatus(Status status);
  [[nodiscard]] bool isCurrent(const Uuid& runId) const { return currentRunID_ == runId; }

  Dependencies deps_;
  MainQueue& mainQueue_;
  Status status_;
  std::shared_ptr<Task> task_;
  std::optional<Uuid> currentRunID_;
  std::shared_ptr<AgentReviewConnection> activeConnection_;
  /// Cancelled on destruction: replies to the controller are dropped after that.
  CancelSource alive_;
};

}  // namespace quorvex
