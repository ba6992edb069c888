// The setting of the AI review tab and agent review area tests: the run-controller fixture's
// repository, database and scripted model server, the screen's diff controller on the branch route
// with its diff loaded, and a review model whose provider runs are the live run controller and whose
// agent runs go to the scripted SDK agent through the live connection factory.
#pragma once

#include "FeaturesDiff/RepoDetailController.h"
#include "PersistenceRepositories/AgentReviewSessionsRepositoryLive.h"
#include "PersistenceRepositories/ReviewersRepositoryLive.h"
#include "PersistenceRepositories/UserCommentsRepositoryLive.h"
#include "PlatformFoundation/SettingsStore.h"
#include "ProviderACP/AgentReviewConnectionFactoryLive.h"
#include "RepoDetailScreen/RepoDetailModel.h"
#include "RunControllerFixture.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quorvex::testing {

/// Holds a scripted model turn until released.
class TurnGate {
 public:
  void release();
  void wait();

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

class AIReviewScreenFixture {
 public:
  AIReviewScreenFixture();
  ~AIReviewScreenFixture();

  /// The scripted agent "acp/scripted" runs this script (see scripted-agent.mjs) on its prompt.
  void scriptAgent(const std::string& scriptJson);
  /// Opens the diff controller on feature against main and waits for its diff.
  void openScreen();
  /// The model over `catalogue` with `selection`; agents offered: "acp/scripted".
  void makeModel(std::vector<ProviderDescriptor> catalogue, ReviewerSelection selection,
                 std::vector<ExternalAgentDescriptor> agents = {agentDescriptor()});
  /// A stored review of main against feature with the status.
  [[nodiscard]] Review storeReview(ReviewStatus status, std::optional<std::string> failure = std::nullopt);

  [[nodiscard]] static ExternalAgentDescriptor agentDescriptor();
  [[nodiscard]] static Reviewer agentReviewer();
  [[nodiscard]] static ReviewerSelection selectionOf(std::vector<Reviewer> reviewers);

  RunControllerFixture run;
  Repo repo;
  std::shared_ptr<ReviewersRepositoryLive> reviewers;
  std::shared_ptr<UserCommentsRepositoryLive> userComments;
  std::shared_ptr<AgentReviewSessionsRepositoryLive> sessions;
  std::shared_ptr<AgentReviewConnectionFactoryLive> agents;
  /// The notes the model reads: the live repository's unless set before makeModel.
  std::shared_ptr<ReviewOverviewRepository> modelOverview;
  std::unique_ptr<SettingsStore> settings = makeSettingsStoreMemory();
  std::unique_ptr<RepoDetailController> controller;
  std::unique_ptr<RepoDetailModel> model;

 private:
  struct AgentScript {
    std::mutex mutex;
    std::string json = "{}";
  };
  std::shared_ptr<AgentScript> agentScript_ = std::make_shared<AgentScript>();
};

/// Waits up to `ms` for `condition`, running the event loop.
[[nodiscard]] bool eventually(const std::function<bool()>& condition, int ms = 30000);

}  // namespace quorvex::testing
