/*
 * Assembles the services behind a review screen without showing a window: stored reviews, comments
 * and notes in one database, a diff controller, and agent connections that launch a scripted
 * agent. A test calls openScreen before makeModel, because the model is built on a reference to
 * the controller. Provider runs and the model share the same repositories, except that the model's
 * notes can be swapped through modelOverview. The script text sits in a locked holder shared with
 * the launch callbacks, so scriptAgent can change it after the connection factory has been built.
 */
#include "AIReviewScreenFixture.h"

#include "HighlightKit/HighlightCache.h"
#include "ProviderCatalog/ProviderFactoryLive.h"
#include "RepoDetailScreen/ProviderReviewRun.h"
#include "ScriptedAgent.h"

#include <QTest>

namespace quorvex::testing {

// The gate is one-shot: nothing sets open_ back to false, so a wait that begins after the release
// returns at once.
void TurnGate::release() {
  {
    std::lock_guard lock(mutex_);
    open_ = true;
  }
  opened_.notify_all();
}

void TurnGate::wait() {
  std::unique_lock lock(mutex_);
  opened_.wait(lock, [this] { return open_; });
}

bool eventually(const std::function<bool()>& condition, int ms) { return QTest::qWaitFor(condition, ms); }

// The initialisers read run, so run has to stay declared ahead of repo and the repositories in the
// class: members are initialised in declaration order.
AIReviewScreenFixture::AIReviewScreenFixture()
    : repo(run.review.repoId, "fixture", run.bookmark, "main", now(), std::nullopt, std::nullopt),
      reviewers(std::make_shared<ReviewersRepositoryLive>(run.database)),
      userComments(std::make_shared<UserCommentsRepositoryLive>(run.database)),
      sessions(std::make_shared<AgentReviewSessionsRepositoryLive>(run.database)) {
  run.keychain->saveString("test-key", run.bundleID, RunControllerFixture::providerId);
  AgentReviewConnectionFactoryLive::Dependencies dependencies;
  // Captures the shared script holder rather than the fixture. The JSON is read under the lock at
  // launch time, so a script set later applies to the next launch.
  auto launch = [script = agentScript_](const ReviewerID& reviewer) -> std::optional<ExternalAgentLaunchSpec> {
    if (reviewer.rawValue != "acp/scripted") return std::nullopt;
    std::lock_guard lock(script->mutex);
    return testing_acp::scriptedAgent(script->json);
  };
  dependencies.resolveLaunchSpec = [launch](const ReviewerID& reviewer, ReasoningEffort) { return launch(reviewer); };
  dependencies.prepareLaunchSpec = [launch](const ReviewerID& reviewer, ReasoningEffort, AdapterInstallConsent,
                                            const CancelToken&) { return launch(reviewer); };
  dependencies.resolveHostReadTool = [](const ReviewerID&) -> std::optional<std::string> { return std::nullopt; };
  dependencies.resolveRemediation = [](const ReviewerID&) -> std::optional<AgentRemediation> { return std::nullopt; };
  dependencies.log = [](const std::string&) {};
  dependencies.policy.isEnabled = false;
  agents = AgentReviewConnectionFactoryLive::make(std::move(dependencies));
}

AIReviewScreenFixture::~AIReviewScreenFixture() {
  // The model goes before the controller it refers to, and the warm connections are dropped last,
  // once the model that was handed the factory is gone.
  model.reset();
  controller.reset();
  if (agents) agents->discardWarmConnections();
}

void AIReviewScreenFixture::scriptAgent(const std::string& scriptJson) {
  std::lock_guard lock(agentScript_->mutex);
  agentScript_->json = scriptJson;
}

void AIReviewScreenFixture::openScreen() {
  controller = std::make_unique<RepoDetailController>(repo, run.bookmarks, run.git, run.reader,
                                                      std::make_shared<HighlightCache>(64),
                                                      RepoRoute::branchAgainstBase("feature", "main"), run.mainQueue);
  bool loaded = false;
  controller->loadBranches([&] { loaded = true; });
  // Three conditions, because the branch callback alone does not say that a diff exists or that
  // its loading has ended.
  ASSERT_TRUE(eventually([&] { return loaded && controller->diff() && !controller->isLoadingDiff(); }, 20000));
}

void AIReviewScreenFixture::makeModel(std::vector<ProviderDescriptor> catalogue, ReviewerSelection selection,
                                      std::vector<ExternalAgentDescriptor> agentDescriptors) {
  RepoDetailModel::Services services;
  services.bookmarks = run.bookmarks;
  services.git = run.git;
  services.repoSearch = run.search;
  services.fileReader = run.reader;
  services.reviewsRepo = run.reviews;
  services.reviewersRepo = reviewers;
  services.commentsRepo = run.comments;
  services.userCommentsRepo = userComments;
  // A replacement affects what the model reads; provider runs below still get run.overview and
  // write there directly.
  services.overviewRepo = modelOverview ? modelOverview : run.overview;
  services.providerCatalog = catalogue;
  services.agentDescriptors = std::move(agentDescriptors);
  services.agentConnectionFactory = agents;
  services.agentSessionsRepo = sessions;
  services.makeRun = providerRunFactory(
      ProviderRunServices{run.reviews, run.comments, userComments, run.overview, run.bookmarks, run.bookmark, run.git,
                          run.search, run.reader, run.keychain, std::make_shared<ProviderFactoryLive>(8), {},
                          run.bundleID, nullptr},
      run.mainQueue);
  // Dereferences the controller, so openScreen must have run first.
  model = std::make_unique<RepoDetailModel>(*controller, std::move(services), std::move(selection), run.mainQueue);
}

Review AIReviewScreenFixture::storeReview(ReviewStatus status, std::optional<std::string> failure) {
  // Created as a draft and then moved to the wanted status, because the failure text is passed
  // with the status update.
  const Review stored(ReviewID::random(), repo.id, "main", "feature", std::nullopt, std::nullopt, ReviewStatus::draft,
                      now(), std::nullopt, std::nullopt, std::nullopt, std::nullopt, ReviewMode::sequential);
  run.reviews->create(stored, {});
  static_cast<ReviewsRepository&>(*run.reviews).updateStatus(status, std::nullopt, std::move(failure), stored.id);
  // Read back from the repository, so the caller gets the updated status and failure rather than
  // the draft above.
  return *run.reviews->review(stored.id);
}

ExternalAgentDescriptor AIReviewScreenFixture::agentDescriptor() {
  return ExternalAgentDescriptor{ReviewerID("acp/scripted"), "Scripted"};
}

Reviewer AIReviewScreenFixture::agentReviewer() { return Reviewer("acp", "scripted", VendorID::unknown()); }

ReviewerSelection AIReviewScreenFixture::selectionOf(std::vector<Reviewer> reviewers) {
  return ReviewerSelection{std::move(reviewers), ReviewMode::sequential, ReasoningEffort::medium};
}

}  // namespace quorvex::testing
