// A provider review started from the repository screen, run by the AI review run controller against
// the scripted model server; and runs left going by screens that closed, shown again by the next
// screen of their route.
#include "RepoDetailScreen/ProviderReviewRun.h"
#include "RepoDetailScreen/RepoDetailModel.h"

#include "AIReviewScreenFixture.h"
#include "FeaturesDiff/RepoDetailController.h"
#include "HighlightKit/HighlightCache.h"
#include "PersistenceRepositories/UserCommentsRepositoryLive.h"
#include "PlatformFoundation/Json.h"
#include "PlatformFoundation/SettingsStore.h"
#include "ProviderCatalog/ProviderFactoryLive.h"
#include "RepoDetailScreen/RepoDetailScreenModel.h"
#include "RepoDetailScreen/RepoDetailScreenTasks.h"
#include "RepoDetailScreen/ReviewIdBinding.h"
#include "RepoDetailScreen/ReviewRunKeeper.h"
#include "RunControllerFixture.h"

#include <QTest>

#include <gtest/gtest.h>

#include <atomic>

namespace quorvex::testing {
namespace provider_run_tests {

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

TEST(ProviderRunTest, ACommitReviewRunsWithTheNotesStoredUnderTheScreensRefs) {
  RunControllerFixture fixture;
  const std::string sha = trimmed(fixture.repo.git({"rev-parse", "feature"}));
  const Repo repo(fixture.review.repoId, "fixture", fixture.bookmark, "main", now(), std::nullopt, std::nullopt);
  RepoDetailController controller(repo, fixture.bookmarks, fixture.git, fixture.reader,
                                  std::make_shared<HighlightCache>(64), RepoRoute::commit(sha, "change", "feature"),
                                  fixture.mainQueue);
  bool loaded = false;
  controller.loadBranches([&] { loaded = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return loaded && controller.diff() && !controller.isLoadingDiff(); }, 30000));
  const auto refs = controller.commentRefs();
  ASSERT_TRUE(refs);

  auto userComments = std::make_shared<UserCommentsRepositoryLive>(fixture.database);
  userComments->insert(UserComment(UserCommentID::random(), repo.id, refs->base, refs->head, "src/app.c",
                                   DiffSide::new_, 5, std::nullopt, UserCommentType::note, "Check the screen note",
                                   now(), now()));
  fixture.keychain->saveString("test-key", fixture.bundleID, RunControllerFixture::providerId);
  fixture.script("m1", {[] { return textAnswer(reviewEnvelope("Found")); }});

  const auto providers = std::make_shared<ProviderFactoryLive>(8);
  RepoDetailModel::Services services;
  services.bookmarks = fixture.bookmarks;
  services.git = fixture.git;
  services.repoSearch = fixture.search;
  services.fileReader = fixture.reader;
  services.reviewsRepo = fixture.reviews;
  services.commentsRepo = fixture.comments;
  services.userCommentsRepo = userComments;
  services.overviewRepo = fixture.overview;
  services.providerCatalog = {fixture.provider({"m1"})};
  services.makeRun = providerRunFactory(
      ProviderRunServices{fixture.reviews, fixture.comments, userComments, fixture.overview, fixture.bookmarks,
                          fixture.bookmark, fixture.git, fixture.search, fixture.reader, fixture.keychain, providers,
                          {}, fixture.bundleID, nullptr},
      fixture.mainQueue);
  RepoDetailModel model(controller, std::move(services),
                        ReviewerSelection{{scriptedReviewer("m1")}, ReviewMode::sequential, ReasoningEffort::medium},
                        fixture.mainQueue);

  std::optional<ReviewID> id;
  bool started = false;
  model.startReview([&](const ReviewID& review) { id = review; }, [&] { started = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return started; }, 30000));
  ASSERT_TRUE(id);
  ASSERT_TRUE(model.runController());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return model.runController()->status().which == DiffReviewRun::Status::Case::done; }, 30000))
      << model.runController()->status().message;

  EXPECT_EQ(model.aiReviewPhase(), RepoDetailModel::AIReviewPhase::complete());
  const auto requests = fixture.requestsFor("m1");
  ASSERT_FALSE(requests.empty());
  EXPECT_NE(requests.front().find("Check the screen note"), std::string::npos);
  EXPECT_EQ(fixture.reviews->review(*id)->branchHead, sha.substr(0, 7));
}

// MARK: - Runs left going by a closed screen

/// One repository screen as the window builds it on a route: its own two review ids (none, as the
/// window hands them to a screen opened from the repository's overview), its model and its tasks, on view.
struct OpenScreen {
  StoredReviewIdBinding initialReviewId;
  StoredReviewIdBinding activeReviewId;
  std::unique_ptr<RepoDetailScreenModel> screen;
  std::unique_ptr<RepoDetailScreenTasks> tasks;

  ~OpenScreen() {
    tasks.reset();
    screen.reset();
  }
  [[nodiscard]] RepoDetailModel& model() const { return screen->model(); }
};

class KeptRunTest : public ::testing::Test {
 protected:
  KeptRunTest() {
    fixture.keychain->saveString("test-key", fixture.bundleID, RunControllerFixture::providerId);
    // Every answer waits until the test lets it go.
    fixture.script("m1", {[this] {
                     ++asked;
                     gate.wait();
                     return textAnswer(reviewEnvelope("Found"));
                   }});
  }
  ~KeptRunTest() override {
    gate.release();
    (void)QTest::qWaitFor([&] { return keeper->count() == 0; }, 30000);
  }

  /// A screen on `route` with its diff loaded.
  std::unique_ptr<OpenScreen> open(RepoRoute route) {
    auto made = std::make_unique<OpenScreen>();
    RepoDetailScreenArguments a{.repo = repo};
    a.bookmarks = fixture.bookmarks;
    a.git = fixture.git;
    a.repoSearch = fixture.search;
    a.fileReader = fixture.reader;
    a.reviewsRepo = fixture.reviews;
    a.userCommentsRepo = userComments;
    a.commentsRepo = fixture.comments;
    a.overviewRepo = fixture.overview;
    a.keychain = fixture.keychain;
    a.providers = providers;
    a.providerCatalog = {fixture.provider({"m1"})};
    a.bundleID = fixture.bundleID;
    a.highlightCache = std::make_shared<HighlightCache>(64);
    a.initialSelection = ReviewerSelection{{scriptedReviewer("m1")}, ReviewMode::sequential, ReasoningEffort::medium};
    a.initialRoute = std::move(route);
    a.initialReviewId = &made->initialReviewId;
    a.activeReviewId = &made->activeReviewId;
    a.runKeeper = keeper;
    a.settings = settings;
    made->screen = std::make_unique<RepoDetailScreenModel>(std::move(a), fixture.mainQueue);
    made->tasks = std::make_unique<RepoDetailScreenTasks>(*made->screen);
    made->tasks->appear();
    RepoDetailController& controller = made->screen->controller();
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller.diff() && !controller.isLoadingDiff(); }, 30000));
    return made;
  }

  /// Starts the screen's reviewer as its AI Review tab does; the run waits for the model's answer.
  static ReviewID start(OpenScreen& open, std::atomic<int>& asked) {
    const int before = asked.load();
    std::optional<ReviewID> id;
    bool started = false;
    open.model().startReview([&](const ReviewID& review) { id = review; open.screen->selectActiveReview(review); },
                             [&] { started = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return started && asked.load() > before; }, 30000)) << "the run asks the model: started " << started << ", asked " << asked.load() << " of " << before;
    EXPECT_TRUE(open.model().runController() && open.model().runController()->isStreaming());
    return id.value_or(ReviewID::random());
  }

  /// The window takes the screen away as its screen view does: out of view, its runs left to the keeper;
  /// the screen itself is destroyed only on a later turn.
  static void leave(OpenScreen& open) {
    open.tasks->disappear();
    open.model().handOverRuns();
  }

  /// The screen shows the run live on its AI Review tab and drives it itself; the keeper holds it no more.
  void expectDrivesTheRunLive(OpenScreen& open, const ReviewID& id) const {
    EXPECT_EQ(open.activeReviewId.value(), std::optional(id));
    EXPECT_EQ(open.screen->activeTab(), DiffViewTab::aiReview);
    RepoDetailModel& model = open.model();
    ASSERT_NE(model.runController(), nullptr);
    EXPECT_EQ(model.runController()->review().id, id);
    EXPECT_TRUE(model.runController()->isStreaming());
    EXPECT_EQ(model.aiReviewPhase().which, RepoDetailModel::AIReviewPhase::Case::running);
    EXPECT_FALSE(model.aiReviewPhase().isExternal) << "the screen drives the run itself";
    EXPECT_FALSE(keeper->holds(id));
  }

  [[nodiscard]] ReviewStatus stored(const ReviewID& id) const { return fixture.reviews->review(id)->status; }

  RunControllerFixture fixture;
  Repo repo{fixture.review.repoId, "fixture", fixture.bookmark, "main", now(), std::nullopt, std::nullopt};
  std::shared_ptr<UserCommentsRepositoryLive> userComments = std::make_shared<UserCommentsRepositoryLive>(fixture.database);
  std::shared_ptr<ProviderFactoryLive> providers = std::make_shared<ProviderFactoryLive>(8);
  std::shared_ptr<SettingsStore> settings = makeSettingsStoreMemory();
  std::shared_ptr<ReviewRunKeeper> keeper = std::make_shared<ReviewRunKeeper>();
  TurnGate gate;
  std::atomic<int> asked{0};
  const RepoRoute branch = RepoRoute::branchAgainstBase("feature", "main");
};

TEST_F(KeptRunTest, TheNextScreenOfTheRouteShowsTheRunLiveAndThenItsResult) {
  auto first = open(branch);
  const ReviewID id = start(*first, asked);

  // Back to the overview: the screen goes, the run goes on.
  first.reset();
  ASSERT_TRUE(keeper->holds(id));
  EXPECT_EQ(stored(id), ReviewStatus::running);

  // A screen of another comparison is not the run's: it shows what it showed before.
  const std::string sha = trimmed(fixture.repo.git({"rev-parse", "feature"}));
  {
    auto commit = open(RepoRoute::commit(sha, "change", "feature"));
    EXPECT_EQ(commit->activeReviewId.value(), std::nullopt);
    EXPECT_EQ(commit->model().runController(), nullptr);
    EXPECT_EQ(commit->screen->activeTab(), DiffViewTab::diff);
    EXPECT_TRUE(keeper->holds(id));
  }

  // The route opened again from the overview: the run, live, on the AI Review tab.
  auto reopened = open(branch);
  expectDrivesTheRunLive(*reopened, id);
  if (HasFatalFailure()) return;
  RepoDetailModel& model = reopened->model();

  // Then its result, stored.
  gate.release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.aiReviewPhase() == RepoDetailModel::AIReviewPhase::complete(); }, 30000))
      << model.runController()->status().message;
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.reviewComments().size() == 1; }, 30000));
  EXPECT_EQ(model.reviewComments()[0].title, std::optional<std::string>("Found"));
  EXPECT_EQ(stored(id), ReviewStatus::completed);
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.activeReview() && model.activeReview()->status == ReviewStatus::completed; }, 30000));
}

TEST_F(KeptRunTest, TheRouteReopenedBeforeTheScreenThatLeftIsDestroyedShowsTheRunLive) {
  auto first = open(branch);
  const ReviewID id = start(*first, asked);

  // Back to the overview and the route opened again in the same turn: the screen that left still
  // exists, and its run is already held for the next one.
  leave(*first);
  EXPECT_TRUE(keeper->holds(id));
  EXPECT_EQ(first->model().runController(), nullptr);
  auto reopened = open(branch);
  expectDrivesTheRunLive(*reopened, id);
  if (HasFatalFailure()) return;
  RepoDetailModel& model = reopened->model();

  // The screen that left goes at last and takes nothing with it.
  first.reset();
  ASSERT_NE(model.runController(), nullptr);
  EXPECT_TRUE(model.runController()->isStreaming());
  EXPECT_FALSE(keeper->holds(id));

  gate.release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.aiReviewPhase() == RepoDetailModel::AIReviewPhase::complete(); }, 30000))
      << model.runController()->status().message;
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.reviewComments().size() == 1; }, 30000));
  EXPECT_EQ(stored(id), ReviewStatus::completed);
}

}  // namespace
}  // namespace quorvex::testing
