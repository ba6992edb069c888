// The main window's navigation and one repository's host, over the live stores, a real Git repository
// and the Qt main queue.
#include "App/Windows/RepoNavigationModel.h"
#include "App/Windows/RootNavigationModel.h"

#include "App/Composition/ExternalAgentsComposition.h"
#include "FeaturesRepos/ReposListViewModel.h"
#include "FeaturesReposTests/LibraryFixture.h"

#include <gtest/gtest.h>

namespace quorvex::testing {
namespace navigation_model_tests {

// Checks the main window's navigation in three layers: two plain functions driven by value tables,
// the window's model over a live repository list, and one repository's host over a Git service.
// The window's model looks repositories and reviews up in the list, so its fixture stores them,
// starts observing and waits for them before building the model. A path is a vector of routes;
// going back moves its last route onto a forward stack, and opening a new route empties that
// stack. The host passes a whole new path to a callback, which the tests record and compare.
struct AppearanceCase {
  std::optional<std::string> stored;
  AppearanceChoice expected;
};

class AppearanceChoiceTest : public ::testing::TestWithParam<AppearanceCase> {};

// A missing value is read as "system" before the call, so the nullopt row and the "system" row
// take the same way through the function.
TEST_P(AppearanceChoiceTest, MapsTheStoredValueToSchemeSymbolLabelAndNext) {
  EXPECT_EQ(appearanceChoice(GetParam().stored.value_or("system")), GetParam().expected);
}

// The first field is the forced scheme: nullopt follows the system, false is light, true is dark.
// The unknown value "sepia" falls back to the system row. The last fields form a ring, system to
// light to dark to system, which the persistence test below walks through cycleAppearance().
INSTANTIATE_TEST_SUITE_P(
    Values, AppearanceChoiceTest,
    ::testing::Values(AppearanceCase{std::nullopt, {std::nullopt, "circle.lefthalf.filled", "System", "light"}},
                      AppearanceCase{"system", {std::nullopt, "circle.lefthalf.filled", "System", "light"}},
                      AppearanceCase{"sepia", {std::nullopt, "circle.lefthalf.filled", "System", "light"}},
                      AppearanceCase{"light", {false, "sun.max", "Light", "dark"}},
                      AppearanceCase{"dark", {true, "moon.fill", "Dark", "system"}}));

struct BranchCase {
  std::vector<BranchRef> branches;
  std::string defaultBranch;
  std::optional<std::string> expected;
};

class LatestCommitBranchTest : public ::testing::TestWithParam<BranchCase> {};

// A null pointer means there is no branch to show and is compared as nullopt.
TEST_P(LatestCommitBranchTest, PrefersTheCurrentThenTheDefaultThenTheFirstBranch) {
  const BranchRef* chosen = latestCommitBranch(GetParam().branches, GetParam().defaultBranch);
  EXPECT_EQ(chosen ? std::optional<std::string>(chosen->name) : std::nullopt, GetParam().expected);
}

BranchRef branch(std::string name, bool current = false) { return BranchRef(std::move(name), "", current, std::nullopt); }

// In the first row "feature" wins because it is current, although the default "main" exists. In
// the third no branch is current and "main" is absent, so the first one, "a", is taken.
INSTANTIATE_TEST_SUITE_P(
    Values, LatestCommitBranchTest,
    ::testing::Values(BranchCase{{branch("main"), branch("feature", true)}, "main", "feature"},
                      BranchCase{{branch("a"), branch("main")}, "main", "main"},
                      BranchCase{{branch("a"), branch("b")}, "main", "a"},
                      BranchCase{{}, "main", std::nullopt}));

class RootNavigationTest : public LibraryFixture {
 protected:
  void SetUp() override {
    LibraryFixture::SetUp();
    repoA = storeRepo("alpha", at());
    // Stored with a time one second after alpha's, so the two repositories never tie on it.
    repoB = storeRepo("beta", at(std::chrono::seconds(1)));
    // The review compares feature with main, which is why selecting it must yield the route held
    // in `feature`.
    review = makeReview(repoA.id, ReviewStatus::completed, at(), "Review", "feature", "main");
    reviews->create(review, {});
    list = std::make_unique<ReposListViewModel>(*repos, *reviews, *comments, bookmarks, git, mainQueue());
    list->observe();
    // Observed rows arrive through the main queue. Without this wait the model could be asked for
    // a repository or review the list does not hold yet.
    ASSERT_TRUE(waitUntil([&] { return list->rows().size() == 2 && list->review(review.id).has_value(); }));
    nav = std::make_unique<RootNavigationModel>(*list, *settings);
  }
  // The model refers to the list and the list to the fixture's stores, so they must go in this
  // order, before the base class takes the stores down.
  void TearDown() override {
    nav.reset();
    list.reset();
    LibraryFixture::TearDown();
  }

  std::unique_ptr<SettingsStore> settings = makeSettingsStoreMemory();
  Repo repoA{RepoID::random(), "", {}, "", {}, std::nullopt, std::nullopt};
  Repo repoB = repoA;
  Review review = makeReview(RepoID::random(), ReviewStatus::completed, at());
  std::unique_ptr<ReposListViewModel> list;
  std::unique_ptr<RootNavigationModel> nav;
  const RepoRoute feature = RepoRoute::branchAgainstBase("feature", "main");
  const RepoRoute other = RepoRoute::workingTree();
};

// Stepping back or forward with nothing to step to must leave the path empty.
TEST_F(RootNavigationTest, NothingSelectedShowsQuorvexAndOffersNoBackOrForward) {
  EXPECT_EQ(nav->detailTitle(), "Quorvex");
  EXPECT_FALSE(nav->canGoBack());
  EXPECT_FALSE(nav->canGoForward());
  nav->goBack();
  nav->goForward();
  EXPECT_TRUE(nav->path().empty());
}

TEST_F(RootNavigationTest, APickedReviewSelectsItsRepositoryWithItsRouteAndBackAndForwardStepThroughIt) {
  // Leaves a forward entry behind on beta, so the empty stack checked after selectReview() proves
  // that picking a review clears it.
  nav->selectRepo(repoB.id);
  nav->openRoute(other);
  nav->goBack();
  ASSERT_EQ(nav->forwardStack().size(), 1U);

  nav->selectReview(review.id);
  EXPECT_EQ(nav->selection(), SidebarSelection::repo(repoA.id));
  EXPECT_EQ(nav->path(), std::vector<RepoRoute>{feature});
  EXPECT_TRUE(nav->forwardStack().empty());
  EXPECT_EQ(nav->pendingInitialReview(), review.id);
  EXPECT_EQ(nav->detailTitle(), "alpha");

  // Taking the pending review also clears it, so a screen that is built again does not open it a
  // second time.
  EXPECT_EQ(nav->takePendingInitialReview(), review.id);
  EXPECT_FALSE(nav->pendingInitialReview());
  nav->setActiveReviewId(review.id);
  // Back turns path {feature} and an empty forward stack into an empty path and {feature}, and
  // also drops the active review. Forward reverses the two stacks.
  nav->goBack();
  EXPECT_TRUE(nav->path().empty());
  EXPECT_EQ(nav->forwardStack(), std::vector<RepoRoute>{feature});
  EXPECT_FALSE(nav->activeReviewId());
  nav->goForward();
  EXPECT_EQ(nav->path(), std::vector<RepoRoute>{feature});
  EXPECT_TRUE(nav->forwardStack().empty());
}

// A review is never left as the selection: a known one becomes its repository plus its route. An
// unknown one keeps the earlier selection, here beta, or leaves none in a model that had none.
TEST_F(RootNavigationTest, ASidebarReviewSelectionTurnsIntoItsRepositoryOrFallsBack) {
  nav->setSelection(SidebarSelection::review(review.id));
  EXPECT_EQ(nav->selection(), SidebarSelection::repo(repoA.id));
  EXPECT_EQ(nav->path(), std::vector<RepoRoute>{feature});

  nav->selectRepo(repoB.id);
  nav->setSelection(SidebarSelection::review(ReviewID::random()));
  EXPECT_EQ(nav->selection(), SidebarSelection::repo(repoB.id));

  RootNavigationModel fresh(*list, *settings);
  fresh.setSelection(SidebarSelection::review(ReviewID::random()));
  EXPECT_FALSE(fresh.selection());
  EXPECT_EQ(fresh.detailTitle(), "Quorvex");
}

TEST_F(RootNavigationTest, AShorterPathFromTheScreenMovesItsTailOntoTheForwardStackAndANewRouteClearsIt) {
  nav->selectRepo(repoA.id);
  nav->openRoute(feature);
  nav->openRoute(other);
  // The path was {feature, other} and the new one holds a single route, so the old tail from index
  // 1, `other`, becomes the forward entry. The first route differs as well, yet the replaced
  // `feature` is not pushed: the length decides.
  nav->setPath({RepoRoute::commit("abc1234", "", "feature")});
  EXPECT_EQ(nav->forwardStack(), std::vector<RepoRoute>{other});
  nav->openRoute(feature);
  EXPECT_TRUE(nav->forwardStack().empty());

  // Picking the selected repository again returns to its overview without a forward entry.
  nav->selectRepo(repoA.id);
  EXPECT_TRUE(nav->path().empty());
  EXPECT_TRUE(nav->forwardStack().empty());
  EXPECT_FALSE(nav->canGoBack());
}

TEST_F(RootNavigationTest, ARemovedRepositoryLeavesTheSelectionAndFallsBackToTheTitleQuorvex) {
  nav->selectRepo(repoB.id);
  EXPECT_EQ(nav->detailTitle(), "beta");
  repos->deleteRepo(repoB.id);
  // Deletion reaches the list asynchronously; the checks below hold once the row is gone. The
  // selection still names beta, and it is the row lookup that comes back null and makes the title
  // fall back.
  ASSERT_TRUE(waitUntil([&] { return list->rows().size() == 1; }));
  EXPECT_EQ(nav->selection(), SidebarSelection::repo(repoB.id));
  EXPECT_EQ(nav->selectedRow(), nullptr);
  EXPECT_EQ(nav->detailTitle(), "Quorvex");
}

// The sidebar is 260 wide when open and 80 when collapsed. With no appearance stored, the first
// cycle writes "light", and two more pass "dark" and store "system" explicitly.
TEST_F(RootNavigationTest, SidebarStateAndAppearanceArePersisted) {
  EXPECT_EQ(nav->sidebarWidth(), 260);
  nav->toggleSidebar();
  EXPECT_EQ(settings->boolValue(RootNavigationModel::sidebarCollapsedKey), true);
  EXPECT_EQ(nav->sidebarWidth(), 80);
  nav->cycleAppearance();
  EXPECT_EQ(settings->stringValue(RootNavigationModel::appearanceKey), "light");
  nav->cycleAppearance();
  nav->cycleAppearance();
  EXPECT_EQ(settings->stringValue(RootNavigationModel::appearanceKey), "system");
}

class RepoNavigationTest : public LibraryFixture {
 protected:
  GitRepoBuilder builder;
  std::unique_ptr<SettingsStore> settings = makeSettingsStoreMemory();
  // Holds the paths the host asked for, oldest first.
  std::vector<std::vector<RepoRoute>> replaced;

  // The fixture owns the bookmarks and the Git service, so the shared pointers get deleters that
  // do nothing. The callback captures the fixture, so the returned host must not outlive the test.
  std::unique_ptr<RepoNavigationModel> host(const Repo& repo) {
    return std::make_unique<RepoNavigationModel>(
        repo, std::shared_ptr<const BookmarkStore>(&bookmarks, [](const BookmarkStore*) {}),
        std::shared_ptr<GitService>(&git, [](GitService*) {}), *settings, mainQueue(),
        [this](std::vector<RepoRoute> path) { replaced.push_back(std::move(path)); });
  }
};

TEST_F(RepoNavigationTest, TheLatestCommitIsThatOfTheCheckedOutFeatureBranch) {
  builder.write("a.txt", "one\n").commit("first");
  builder.checkoutNewBranch("feature");
  // The second commit exists on feature alone, so its sha shows that the checked-out branch was
  // used and not the one the builder started on.
  const std::string sha = builder.write("a.txt", "two\n").commit("Second on feature");
  auto model = host(storeRepo("fixture", at(), builder.path()));
  EXPECT_FALSE(model->canViewLatestCommit());
  bool done = false;
  model->refreshRootLatestCommit([&] { done = true; });
  // The loading flag is already up when the call returns, before the lookup has finished.
  EXPECT_TRUE(model->isLoadingRootLatestCommit());
  ASSERT_TRUE(waitUntil([&] { return done; }));
  ASSERT_TRUE(model->canViewLatestCommit());
  EXPECT_EQ(model->rootLatestCommitBranch(), "feature");
  model->viewLatestCommit();
  ASSERT_EQ(replaced.size(), 1U);
  EXPECT_EQ(replaced[0], std::vector<RepoRoute>{RepoRoute::commit(sha, "Second on feature", "feature")});
}

TEST_F(RepoNavigationTest, AFailedLookupLeavesTheButtonDisabledAndBranchRequestsReplaceThePath) {
  // No repository folder is given here, and the lookup ends without a commit. The completion
  // callback still runs, so a caller waiting on it does not hang.
  auto model = host(storeRepo("gone", at()));
  bool done = false;
  model->refreshRootLatestCommit([&] { done = true; });
  ASSERT_TRUE(waitUntil([&] { return done; }));
  EXPECT_FALSE(model->canViewLatestCommit());
  model->viewLatestCommit();
  EXPECT_TRUE(replaced.empty());

  // Choosing the base branch itself gives an empty path, the repository's root, since comparing
  // main with main has no route. Another branch gives its comparison against the base.
  model->selectBranch("main", "main");
  model->selectBranch("feature", "main");
  model->selectRoot();
  ASSERT_EQ(replaced.size(), 3U);
  EXPECT_TRUE(replaced[0].empty());
  EXPECT_EQ(replaced[1], std::vector<RepoRoute>{RepoRoute::branchAgainstBase("feature", "main")});
  EXPECT_TRUE(replaced[2].empty());
}

TEST_F(RepoNavigationTest, AgentProviderAndGateChangesEachReachTheDetailScreenInPlace) {
  auto model = host(storeRepo("agents", at()));
  int forwarded = 0;
  int changed = 0;
  QObject::connect(model.get(), &RepoNavigationModel::detailInputsChanged, [&] { ++forwarded; });
  QObject::connect(model.get(), &RepoNavigationModel::changed, [&] { ++changed; });
  // Switching the agent on and off again counts as two changes; they are not merged into one. The
  // tick is checked without waiting, so it must rise during the write itself.
  ExternalAgentsComposition::setExternalAgentEnabled(ReviewerID("acp/codex"), true, *settings);
  ExternalAgentsComposition::setExternalAgentEnabled(ReviewerID("acp/codex"), false, *settings);
  EXPECT_EQ(model->detailInputsTick(), 2);
  // The provider list, the gate switch and the gate's model add three to the two agent changes,
  // making 5. The appearance key is no input of the detail screen and adds nothing.
  settings->setString("providers.openAICompatible.configurations", "[]");
  settings->setBool("review.precisionGate.enabled", true);
  settings->setString("review.precisionGate.model", "m");
  settings->setString("appearance", "dark");
  EXPECT_EQ(model->detailInputsTick(), 5);
  EXPECT_EQ(forwarded, 5);
  // The host rebuilds its screen on changed(); these writes never ask it to.
  EXPECT_EQ(changed, 0);
}

}  // namespace
}  // namespace quorvex::testing
