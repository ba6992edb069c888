// Fixtures of the agent review tests: a migrated review database in a temporary file with one stored
// review, the reviewed diff, scripts for the scripted SDK agent, and the live connection factory over it.
#pragma once

#include "CoreDomain/AgentSession.h"
#include "CoreDomain/DiffModel.h"
#include "CoreDomain/Review.h"
#include "FeaturesAgentReview/AgentReviewRun.h"
#include "FeaturesAgentReview/RunAgentReviewController.h"
#include "PersistenceDatabase/AppDatabase.h"
#include "PersistenceRepositories/AgentReviewSessionsRepositoryLive.h"
#include "PersistenceRepositories/CommentsRepositoryLive.h"
#include "PersistenceRepositories/ReviewOverviewRepositoryLive.h"
#include "PersistenceRepositories/ReviewsRepositoryLive.h"
#include "PlatformFoundation/Json.h"
#include "ProviderACP/AgentReviewConnectionFactoryLive.h"
#include "ScriptedAgent.h"
#include "TestSupport/TemporaryDirectory.h"

#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvex::testing {

/// A migrated database in a temporary folder with its live repositories and one stored review of
/// "feature" against "main".
class ReviewDatabase {
 public:
  ReviewDatabase();

  /// The run over these repositories; without comments repository when `storeComments` is false.
  [[nodiscard]] AgentReviewRun run(bool storeComments = true) const;
  [[nodiscard]] Review storedReview() const;
  [[nodiscard]] std::vector<AgentReviewSession> sessions() const;
  [[nodiscard]] std::vector<AgentTranscriptEntry> transcript(const AgentReviewSessionID& session) const;
  [[nodiscard]] std::optional<ReviewSummary> summary() const;
  [[nodiscard]] std::vector<ReviewAnnotation> annotations() const;

  TemporaryDirectory folder{"quorvex-agent-review"};
  std::shared_ptr<AppDatabase> database;
  std::shared_ptr<ReviewsRepositoryLive> reviews;
  std::shared_ptr<ReviewOverviewRepositoryLive> overview;
  std::shared_ptr<AgentReviewSessionsRepositoryLive> agentSessions;
  std::shared_ptr<CommentsRepositoryLive> comments;
  Review review;
};

/// src/a.txt with line 3 changed to "three".
[[nodiscard]] Diff reviewedDiff();

/// The session updates of the scripted agent (steps of its "prompt" list).
namespace agentStep {
[[nodiscard]] Json message(const std::string& text);
[[nodiscard]] Json thought(const std::string& text);
[[nodiscard]] Json plan(const std::vector<std::pair<std::string, std::string>>& contentAndStatus);
[[nodiscard]] Json toolCall(const std::string& id, const std::string& title, const std::string& kind,
                            const std::string& status, const std::string& path, int line);
[[nodiscard]] Json toolUpdate(const std::string& id, const std::string& status);
/// A permission request for tool call t1 "Edit src/a.txt" with the options allow (allow_once) and
/// deny (reject_once); the agent says the outcome as a message ("permission:selected:allow").
[[nodiscard]] Json permission();
}  // namespace agentStep

/// {"prompt": steps} plus the extra members.
[[nodiscard]] std::string agentScript(const std::vector<Json>& steps, const Json& extra = Json::object());

/// A reply ending with a findings block: title "Agent title", summary "Agent summary", one suggestion on
/// src/a.txt line 3 and one note "Split it".
[[nodiscard]] std::string findingsReply();

/// A reply that is a review with this summary and no findings.
[[nodiscard]] std::string summaryReply(const std::string& summary);

/// A full review: two thoughts, a plan, a tool call with two updates, and the findings reply in two chunks.
[[nodiscard]] std::vector<Json> fullReviewSteps();

/// The live factory over the scripted agent: reviewer "acp/<name>" runs the script registered under it;
/// other reviewers are unknown. Preparation can be held at a gate.
class ScriptedAgents {
 public:
  ScriptedAgents();

  void add(const std::string& reviewer, std::string script);
  /// Holds every preparation until release(); once per fixture.
  void holdPreparations() { gate_->held = true; }
  void release() { gate_->open.set_value(); }

  [[nodiscard]] std::shared_ptr<AgentReviewConnectionFactoryLive> factory() const { return factory_; }
  [[nodiscard]] int preparations() const { return preparations_->load(); }
  [[nodiscard]] const testing_acp::LogLines& log() const { return log_; }

 private:
  struct Gate {
    std::atomic<bool> held{false};
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
  };
  std::shared_ptr<std::map<std::string, std::string>> scripts_ = std::make_shared<std::map<std::string, std::string>>();
  std::shared_ptr<std::atomic<int>> preparations_ = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
  testing_acp::LogLines log_;
  std::shared_ptr<AgentReviewConnectionFactoryLive> factory_;
};

/// A controller's dependencies: the stored review of `db` and the reviewed diff, run by `reviewer`
/// through `agents` in `repo`.
[[nodiscard]] RunAgentReviewController::Dependencies controllerDependencies(
    const ReviewDatabase& db, const ScriptedAgents& agents, testing_acp::ReviewedRepository& repo, ReviewerID reviewer,
    AgentReviewProgressModel* progress, std::function<void(const AgentSessionEvent&)> onEvent = {},
    std::shared_ptr<AgentPermissionBroker> permissionBroker = nullptr);

}  // namespace quorvex::testing
