/*
 * Drives the diff controller through its public calls and checks the state it leaves: selections,
 * loads, stored reviews, per-file caches, commit navigation and change detection. Tests that need
 * a repository build it before the controller, because making the controller marks the main thread
 * and git work then has to go through offMain. Completions arrive on the Qt event loop, which
 * await runs; the change detection tests use a manual queue instead and move its clock and replies
 * themselves. Gates on the Git service hold a chosen call back, so that overlapping loads finish
 * in a set order.
 */
#include "RepoDetailControllerFixture.h"

#include "FeaturesDiff/DiffFileIdentity.h"

#include <QSignalSpy>

#include <algorithm>
#include <filesystem>
#include <map>
#include <thread>
#include <tuple>

namespace quorvex {
namespace repo_detail_controller_tests {

using testing::ControllerTest;
using testing::offMain;
using Controller = RepoDetailController;

// main: first (a.txt, src/b.cpp, gone.txt), second (a.txt edited); develop at second; feature from
// second: b.cpp edited, new.py added, gone.txt removed, then new.py edited. Checked out: feature, with
// a.txt edited in the working tree.
struct StandardRepo {
  GitRepoBuilder repo;
  // Shas of the four commits, oldest first. They form one line of history, each the parent of the
  // next, which the navigation cases rely on.
  std::string first, second, featureWork, featureTip;

  // Runs git on the calling thread, so a test creates the fixture before make() or makeManual()
  // marks that thread as the main one.
  StandardRepo() {
    first = repo.commitFiles({{"a.txt", "one\ntwo\nthree\n"},
                              {"src/b.cpp", "int main() {\n  return 0;\n}\n"},
                              {"gone.txt", "bye\n"}},
                             "first");
    second = repo.commitFiles({{"a.txt", "one\nTWO\nthree\n"}}, "second");
    // Neither main nor develop moves after this point, so feature compared with either of them
    // differs by its own two commits only.
    repo.branch("develop");
    repo.checkoutNewBranch("feature");
    repo.write("src/b.cpp", "int main() {\n  return 1;\n}\n").write("new.py", "print('hi')\n").remove("gone.txt");
    featureWork = repo.commit("feature work");
    // A second commit on feature keeps the branch's tip apart from the commit that made most of
    // the changes, so a test can tell which of the two was loaded.
    featureTip = repo.commitFiles({{"new.py", "print('hello')\n"}}, "feature tip");
    // Left uncommitted on purpose: the working-tree diff lists a.txt alone, while the diff of
    // feature against main does not list it at all.
    repo.write("a.txt", "one\nTWO\nthree\nfour\n");
  }
};

// Takes its argument by value and returns the copy, so the caller's list keeps its order. Tests
// use it where the order in which Git lists files is not the point.
std::vector<std::string> sorted(std::vector<std::string> values) {
  std::sort(values.begin(), values.end());
  return values;
}

// All branches get the same made-up sha of forty letters, which suffices where only the name and
// the current mark decide the outcome.
BranchRef branch(std::string name, bool current = false) {
  return BranchRef(std::move(name), std::string(40, 'a'), current, std::nullopt);
}

// MARK: - Selections

struct InitialSelectionCase {
  // Ends up in the test's name through the lambda that closes the suite, so it has to be unique
  // there and made of letters, digits and underscores, as GoogleTest demands.
  std::string name;
  std::vector<BranchRef> branches;
  std::string defaultBranch;
  std::optional<RepoRoute> route;
  // This field and the ones after it are the expected state; the ones before it are the input.
  std::optional<std::string> base;
  std::optional<std::string> head;
  Controller::DiffMode mode;
  std::optional<std::string> singleCommit;
};

class InitialSelections : public ControllerTest, public ::testing::WithParamInterface<InitialSelectionCase> {};

// Checks the choice of selections by itself: the branches are handed in directly, so no repository
// is needed.
TEST_P(InitialSelections, FollowTheRouteOrTheBranches) {
  const auto& c = GetParam();
  // Built directly rather than with make(), with an empty bookmark and no mark on the main thread,
  // since this test starts no load.
  Controller controller(Repo(RepoID::random(), "r", {}, c.defaultBranch, now(), std::nullopt, std::nullopt), bookmarks,
                        git, reader, highlightCache, c.route, queue);
  controller.applyInitialSelections(c.branches);
  EXPECT_EQ(controller.baseSelection(), c.base);
  EXPECT_EQ(controller.headSelection(), c.head);
  EXPECT_EQ(controller.diffMode(), c.mode);
  EXPECT_EQ(controller.singleCommitSha(), c.singleCommit);
}

// Without a route the base is main, then master, then the default branch, then the first one; the
// head is the current branch, if there is one. In the first case develop is current, default and
// listed first, yet the base is still main, so neither the order nor the default decides. A route
// overrides all this: the working-tree route selects HEAD although the list holds only main, and
// the commit route leaves both selections empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, InitialSelections,
    ::testing::Values(
        InitialSelectionCase{"MainWinsOverMasterAndTheCurrentIsHead",
                             {branch("develop", true), branch("master"), branch("main")},
                             "develop", std::nullopt, "main", "develop", Controller::DiffMode::branchToBranch,
                             std::nullopt},
        InitialSelectionCase{"MasterBeforeTheDefaultBranch",
                             {branch("trunk"), branch("master", true)},
                             "trunk", std::nullopt, "master", "master", Controller::DiffMode::branchToBranch,
                             std::nullopt},
        InitialSelectionCase{"TheDefaultBranchWhenNeitherExists",
                             {branch("x"), branch("trunk", true)},
                             "trunk", std::nullopt, "trunk", "trunk", Controller::DiffMode::branchToBranch,
                             std::nullopt},
        InitialSelectionCase{"ElseTheFirstBranchForBothWithoutACurrentOne",
                             {branch("x"), branch("y")},
                             "trunk", std::nullopt, "x", "x", Controller::DiffMode::branchToBranch, std::nullopt},
        InitialSelectionCase{"NoBranchesNoSelections", {}, "main", std::nullopt, std::nullopt, std::nullopt,
                             Controller::DiffMode::branchToBranch, std::nullopt},
        InitialSelectionCase{"BranchRoute", {branch("main", true)}, "main",
                             RepoRoute::branchAgainstBase("feature", "develop"), "develop", "feature",
                             Controller::DiffMode::branchToBranch, std::nullopt},
        InitialSelectionCase{"CommitRoute", {branch("main", true)}, "main",
                             RepoRoute::commit("abc123", "subject", "main"), std::nullopt, std::nullopt,
                             Controller::DiffMode::branchToBranch, "abc123"},
        InitialSelectionCase{"WorkingTreeRouteSelectsHeadWithoutSuchABranch", {branch("main", true)}, "main",
                             RepoRoute::workingTree(), "HEAD", std::nullopt, Controller::DiffMode::workingTree,
                             std::nullopt}),
    [](const auto& info) { return info.param.name; });

// Input is the route, the selections and the mode; canShow and refs are what the controller must
// derive from them. The refs are empty in exactly the cases where no diff can be shown.
struct RefsCase {
  std::string name;
  std::optional<RepoRoute> route;  // a commit route sets the single commit
  std::optional<std::string> base;
  std::optional<std::string> head;
  Controller::DiffMode mode;
  bool canShow;
  std::optional<Controller::CommentRefs> refs;
};

class ShowAndCommentRefs : public ControllerTest, public ::testing::WithParamInterface<RefsCase> {};

// Guards the agreement of two derived values: whether a diff can be shown, and the pair of refs
// under which its comments are filed.
TEST_P(ShowAndCommentRefs, FollowTheSelections) {
  const auto& c = GetParam();
  Controller controller(Repo(RepoID::random(), "r", {}, "main", now(), std::nullopt, std::nullopt), bookmarks, git,
                        reader, highlightCache, c.route, queue);
  // The single commit is taken from the route here; without this call the commit case would be an
  // ordinary pair of branches. The setters follow, so that case also has a full base and head for
  // the commit to override.
  if (c.route) controller.applyInitialSelections({});
  controller.setDiffMode(c.mode);
  controller.setBaseSelection(c.base);
  controller.setHeadSelection(c.head);
  EXPECT_EQ(controller.canShowDiff(), c.canShow);
  EXPECT_EQ(controller.commentRefs(), c.refs);
}

// In working-tree mode the base alone decides: HEAD without a head can be shown, while a head "x"
// without a base cannot. A single commit abc123 is compared with its parent, so its refs are
// abc123^ and abc123 even though main and feature are selected.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShowAndCommentRefs,
    ::testing::Values(
        RefsCase{"Nothing", std::nullopt, std::nullopt, std::nullopt, Controller::DiffMode::branchToBranch, false,
                 std::nullopt},
        RefsCase{"BaseOnlyInBranchMode", std::nullopt, "main", std::nullopt, Controller::DiffMode::branchToBranch,
                 false, std::nullopt},
        RefsCase{"BothInBranchMode", std::nullopt, "main", "feature", Controller::DiffMode::branchToBranch, true,
                 Controller::CommentRefs{"main", "feature"}},
        RefsCase{"WorkingTreeWithABase", std::nullopt, "HEAD", std::nullopt, Controller::DiffMode::workingTree, true,
                 Controller::CommentRefs{"HEAD", "WORKINGTREE"}},
        RefsCase{"WorkingTreeWithoutABase", std::nullopt, std::nullopt, "x", Controller::DiffMode::workingTree, false,
                 std::nullopt},
        RefsCase{"ASingleCommitOverridesBaseAndHead", RepoRoute::commit("abc123", "", std::nullopt), "main",
                 "feature", Controller::DiffMode::branchToBranch, true, Controller::CommentRefs{"abc123^", "abc123"}}),
    [](const auto& info) { return info.param.name; });

TEST_F(ControllerTest, ANewControllerHasNothingToShowAndSettersNotifyOnlyOnChange) {
  Controller controller(Repo(RepoID::random(), "r", {}, "main", now(), std::nullopt, std::nullopt), bookmarks, git,
                        reader, highlightCache, std::nullopt, queue);
  EXPECT_FALSE(controller.canShowDiff());
  EXPECT_EQ(controller.commentRefs(), std::nullopt);
  EXPECT_FALSE(controller.commitNavigation().isLoading);
  // A null diff means that nothing is loaded, which differs from a loaded diff without files.
  EXPECT_EQ(controller.diff(), nullptr);

  // Attached after construction, so the counts below cover the setters alone.
  QSignalSpy spy(&controller, &Controller::changed);
  controller.setBaseSelection("main");
  controller.setBaseSelection("main");
  // The second call sets the value already held, so two calls give one signal.
  EXPECT_EQ(spy.count(), 1);
  // Branch mode and an empty file path are the state a new controller starts with, so neither call
  // may signal; the count stays at 1 until the mode really changes.
  controller.setDiffMode(Controller::DiffMode::branchToBranch);
  controller.setSelectedFilePath(std::nullopt);
  EXPECT_EQ(spy.count(), 1);
  controller.setDiffMode(Controller::DiffMode::workingTree);
  EXPECT_EQ(spy.count(), 2);
}

// The four readers are packed into one tuple, so each route is checked against all of them at
// once, including those that must stay empty for it.
TEST_F(ControllerTest, InitialRouteReaders) {
  auto readers = [&](std::optional<RepoRoute> route) {
    Controller c(Repo(RepoID::random(), "r", {}, "main", now(), std::nullopt, std::nullopt), bookmarks, git, reader,
                 highlightCache, std::move(route), queue);
    // Order of the tuple: is it a branch route, its branch, does a commit route name a branch,
    // that branch.
    return std::tuple(c.initialRouteIsBranch(), c.initialRouteBranch(), c.initialRouteHasCommitBranch(),
                      c.initialRouteCommitBranch());
  };
  using R = std::tuple<bool, std::optional<std::string>, bool, std::optional<std::string>>;
  // The branch reported is the head "f", not the base "m".
  EXPECT_EQ(readers(RepoRoute::branchAgainstBase("f", "m")), R(true, "f", false, std::nullopt));
  EXPECT_EQ(readers(RepoRoute::commit("abc123", "", "dev")), R(false, std::nullopt, true, "dev"));
  // A commit route that names no branch reads exactly like a working-tree route or no route; these
  // readers cannot tell the three apart.
  EXPECT_EQ(readers(RepoRoute::commit("abc123", "", std::nullopt)), R(false, std::nullopt, false, std::nullopt));
  EXPECT_EQ(readers(RepoRoute::workingTree()), R(false, std::nullopt, false, std::nullopt));
  EXPECT_EQ(readers(std::nullopt), R(false, std::nullopt, false, std::nullopt));
}

// MARK: - Loading

struct PlanCase {
  std::string name;
  // A kind rather than a finished route, because a commit route needs a sha that exists only once
  // the test body has built its repository.
  enum class Route { branch, workingTree, commit } route;
  // Written in sorted order, since the test sorts the loaded paths before comparing.
  std::vector<std::string> paths;
  // What currentHeadRef must hold after the load: the sha at feature's tip rather than the
  // branch's name, nothing for the working tree, or the shown commit's sha.
  enum class Head { featureTip, none, commit } head;
  bool hasCommit;
  // Whether the load's reference snapshot holds the working tree's status (a.txt edited there): only
  // the working-tree diff compares it, so only its load waits to read it.
  bool readsWorkingTree;
};

class LoadPlans : public ControllerTest, public ::testing::WithParamInterface<PlanCase> {};

// With a route, loadBranches goes on to load the diff, and its completion runs after both. Each
// case therefore makes one call and then checks the whole resulting state.
TEST_P(LoadPlans, LoadTheRoutesDiffThroughLoadBranches) {
  const auto& c = GetParam();
  StandardRepo fixture;
  std::optional<RepoRoute> route;
  switch (c.route) {
    case PlanCase::Route::branch: route = RepoRoute::branchAgainstBase("feature", "main"); break;
    case PlanCase::Route::workingTree: route = RepoRoute::workingTree(); break;
    case PlanCase::Route::commit: route = RepoRoute::commit(fixture.second, "second", "main"); break;
  }
  auto controller = make(repoFor(fixture.repo.path()), route);
  // Listens from before the load, so the later count of 1 proves that the diff is announced once
  // and not again in pieces.
  QSignalSpy diffs(controller.get(), &Controller::diffChanged);
  await([&](auto done) { controller->loadBranches(done); });

  EXPECT_FALSE(controller->isLoading());
  EXPECT_FALSE(controller->isLoadingDiff());
  EXPECT_EQ(controller->errorMessage(), std::nullopt);
  EXPECT_EQ(controller->diffErrorMessage(), std::nullopt);
  EXPECT_EQ(controller->branches().size(), 3u);
  EXPECT_EQ(sorted(testing::paths(*controller)), c.paths);
  EXPECT_EQ(diffs.count(), 1);
  switch (c.head) {
    case PlanCase::Head::featureTip: EXPECT_EQ(controller->currentHeadRef(), fixture.featureTip); break;
    case PlanCase::Head::none: EXPECT_EQ(controller->currentHeadRef(), std::nullopt); break;
    case PlanCase::Head::commit: EXPECT_EQ(controller->currentHeadRef(), fixture.second); break;
  }
  // An ASSERT, because the next check reads the commit and must not run when it is absent.
  ASSERT_EQ(controller->commit().has_value(), c.hasCommit);
  if (c.hasCommit) {
    EXPECT_EQ(controller->commit()->subject, "second");
  }
  // The first file in the diff's own order is selected, and by its id: two files of one diff can
  // share a path, as the type change test shows.
  EXPECT_EQ(controller->selectedFilePath(), controller->diff()->files.front().id);
  EXPECT_TRUE(controller->loadedSnapshot().has_value());
  EXPECT_EQ(controller->loadedSnapshot()->branchOidByName.at("feature"), fixture.featureTip);
  // The default snapshot serves as the mark of a status that was not read. This works because
  // a.txt is edited in the fixture, which makes a status that was read differ from it.
  EXPECT_EQ(controller->loadedSnapshot()->workingTreeStatus != WatcherSnapshot().workingTreeStatus,
            c.readsWorkingTree);
  // Every file starts with render version 1: all of them are new to the controller.
  for (const auto& file : controller->diff()->files) EXPECT_EQ(controller->renderVersion(file.id), 1);
}

// Feature against main yields the three files its commits touched. The commit case shows second,
// which changed a.txt only, and it is the one case that carries commit metadata.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadPlans,
    ::testing::Values(PlanCase{"BranchAgainstBase", PlanCase::Route::branch,
                               {"gone.txt", "new.py", "src/b.cpp"}, PlanCase::Head::featureTip, false, false},
                      PlanCase{"WorkingTree", PlanCase::Route::workingTree, {"a.txt"}, PlanCase::Head::none, false,
                               true},
                      PlanCase{"SingleCommit", PlanCase::Route::commit, {"a.txt"}, PlanCase::Head::commit, true,
                               false}),
    [](const auto& info) { return info.param.name; });

TEST_F(ControllerTest, WithoutARouteTheSelectionsAreSetButNothingLoadsUntilAsked) {
  StandardRepo fixture;
  auto controller = make(repoFor(fixture.repo.path()));
  await([&](auto done) { controller->loadBranches(done); });
  // The selections follow the same rules as in the cases above: main exists, so it is the base,
  // and feature is checked out, so it is the head.
  EXPECT_EQ(controller->baseSelection(), "main");
  EXPECT_EQ(controller->headSelection(), "feature");
  EXPECT_EQ(controller->diff(), nullptr);

  // The selections made by loadBranches are enough for this call to load, although no route asked
  // for it.
  await([&](auto done) { controller->loadDiff(done); });
  EXPECT_EQ(sorted(testing::paths(*controller)), (std::vector<std::string>{"gone.txt", "new.py", "src/b.cpp"}));
  EXPECT_EQ(controller->currentHeadRef(), fixture.featureTip);
}

TEST_F(ControllerTest, TheLoadingFlagRisesAtOnceSoASecondLoadReturnsWithoutLoading) {
  StandardRepo fixture;
  auto controller = make(repoFor(fixture.repo.path()));
  await([&](auto done) { controller->loadBranches(done); });
  bool first = false;
  controller->loadDiff([&] { first = true; });
  // The flag has to be up before loadDiff returns; if it rose only with the first reply, a second
  // call made in between would start another load.
  EXPECT_TRUE(controller->isLoadingDiff());
  bool second = false;
  controller->loadDiff([&] { second = true; });
  // The refused call runs its completion before returning, so a caller that waits for it is not
  // left hanging. The first load cannot have finished yet, because its reply needs the event loop,
  // which has not run.
  EXPECT_TRUE(second);
  EXPECT_FALSE(first);
  ASSERT_TRUE(QTest::qWaitFor([&] { return first; }, 30000));
  EXPECT_FALSE(controller->isLoadingDiff());
}

TEST_F(ControllerTest, BranchModeWithoutAHeadReturnsWithoutADiff) {
  StandardRepo fixture;
  auto controller = make(repoFor(fixture.repo.path()));
  await([&](auto done) { controller->loadBranches(done); });
  // loadBranches selected feature as the head; taking it away leaves a base alone, which is not
  // enough in branch mode.
  controller->setHeadSelection(std::nullopt);
  // Planted so that the check below can see it go: a load that has nothing to do still clears the
  // message of an earlier one.
  controller->setDiffErrorMessage("old");
  await([&](auto done) { controller->loadDiff(done); });
  EXPECT_FALSE(controller->isLoadingDiff());
  EXPECT_EQ(controller->diffErrorMessage(), std::nullopt);
  EXPECT_EQ(controller->diff(), nullptr);
}

TEST_F(ControllerTest, AFailedLoadClearsTheDiffAndKeepsTheAttemptedHead) {
  StandardRepo fixture;
  auto controller = make(repoFor(fixture.repo.path()), RepoRoute::branchAgainstBase("feature", "main"));
  await([&](auto done) { controller->loadBranches(done); });
  ASSERT_NE(controller->diff(), nullptr);
  // Fills the line cache, so that finding it empty after the failure means it was cleared.
  await([&](auto done) { controller->ensureFileLines("src/b.cpp", done); });
  // Only the base is broken. The head still resolves, which is why currentHeadRef holds feature's
  // tip after the failure.
  controller->setBaseSelection("no-such-ref");
  await([&](auto done) { controller->loadDiff(done); });
  EXPECT_EQ(controller->diff(), nullptr);
  EXPECT_EQ(controller->selectedFilePath(), std::nullopt);
  EXPECT_TRUE(controller->fileLineCache().empty());
  // The render versions go together with the diff, so a later load counts its files as new.
  EXPECT_TRUE(controller->diffRenderContentVersionByPath().empty());
  EXPECT_EQ(controller->currentHeadRef(), fixture.featureTip);
  ASSERT_TRUE(controller->diffErrorMessage().has_value());
  // Only the prefix is compared, because the detail after it comes from the failure itself. The
  // stream prints the whole message when the check fails.
  EXPECT_TRUE(controller->diffErrorMessage()->starts_with("Could not load diff: ")) << *controller->diffErrorMessage();
  EXPECT_TRUE(controller->loadedSnapshot().has_value());
}

TEST_F(ControllerTest, ABranchListThatFailsLeavesTheRepositoryMessage) {
  // A real folder without a repository: it can be bookmarked, so the failure comes from reading
  // the branches.
  TemporaryDirectory notARepository;
  auto controller = make(repoFor(notARepository.path()), RepoRoute::workingTree());
  await([&](auto done) { controller->loadBranches(done); });
  ASSERT_TRUE(controller->errorMessage().has_value());
  EXPECT_TRUE(controller->errorMessage()->starts_with("Could not load repository: ")) << *controller->errorMessage();
  EXPECT_FALSE(controller->isLoading());
  // The working-tree route would select HEAD, but the selections are made only after the branches
  // have been read, so the failure leaves them empty.
  EXPECT_EQ(controller->baseSelection(), std::nullopt);
  EXPECT_EQ(controller->diff(), nullptr);
}

// MARK: - Stored reviews

DiffSnapshot snapshotOf(const Diff& diff, const DiffSnapshot::LinesByPath& lines = {}) {
  // Keeps the diff's files as they are. Without the second argument the snapshot carries no file
  // contents, only the diff.
  return DiffSnapshot(diff.files, {}, lines);
}

// The head is the marker for the working tree rather than a branch, which is what makes this a
// working-tree review. A test can overwrite branchHead afterwards to get a review of a branch.
Review workingTreeReview(std::string base) {
  return Review(ReviewID::random(), RepoID::random(), std::move(base), std::string(workingTreeHead), std::nullopt,
                std::nullopt, ReviewStatus::completed, now(), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                ReviewMode::parallel);
}

TEST_F(ControllerTest, AStoredSnapshotIsShownWithItsOwnLinesAndNoLiveLoading) {
  StandardRepo fixture;
  // A second, live controller supplies a real diff of the fixture to store, which spares the test
  // from writing one by hand.
  auto live = make(repoFor(fixture.repo.path()), RepoRoute::workingTree());
  await([&](auto done) { live->loadBranches(done); });
  // The stored lines differ on purpose from what a.txt holds on disk, so a live read anywhere
  // below would show up as other text.
  DiffSnapshot snapshot = snapshotOf(*live->diff(), {{"a.txt", {"stored", "lines"}}});

  auto controller = make(repoFor(fixture.repo.path()), RepoRoute::workingTree());
  controller->showHistoricalSnapshot(snapshot);
  // The route would normally load the working tree here. With a stored snapshot on show the call
  // still completes, but leaves the diff alone.
  await([&](auto done) { controller->loadBranches(done); });
  EXPECT_TRUE(controller->isHistorical());
  EXPECT_EQ(testing::paths(*controller), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(controller->selectedFilePath(), "a.txt");
  ASSERT_TRUE(controller->fileLineCache().contains("a.txt"));
  EXPECT_EQ(*controller->fileLineCache().at("a.txt"), (std::vector<std::string>{"stored", "lines"}));
  // A live load starts each file at version 1; a stored diff starts no count, so the version reads
  // 0.
  EXPECT_EQ(controller->renderVersion("a.txt"), 0);
  EXPECT_EQ(controller->currentHeadRef(), std::nullopt);
  // There is no reference snapshot, since no live load took place that a poll could compare with.
  EXPECT_EQ(controller->loadedSnapshot(), std::nullopt);

  await([&](auto done) { controller->loadDiff(done); });
  EXPECT_FALSE(controller->isLoadingDiff());
  EXPECT_EQ(testing::paths(*controller), std::vector<std::string>{"a.txt"});

  // No lines are read and nothing is coloured; the intra-line ranges are still computed.
  await([&](auto done) { controller->prepareFile("a.txt", HighlightTheme::light(), done); });
  // Still the stored text after prepareFile, which for a live diff would have read the file.
  EXPECT_EQ(*controller->fileLineCache().at("a.txt"), (std::vector<std::string>{"stored", "lines"}));
  EXPECT_TRUE(controller->highlightedByFile().empty());
  EXPECT_TRUE(controller->intraLineByFile().contains("a.txt"));
  EXPECT_TRUE(controller->fileLinesSettled("a.txt"));

  bool ended = false;
  // A stored diff cannot grow stale by polling, so the watch ends at once and reports it before
  // the call returns; no event loop runs before the check.
  auto watch = controller->watchForChanges([&] { ended = true; });
  EXPECT_TRUE(ended);
}

TEST_F(ControllerTest, AnEmptyStoredSnapshotShowsAnEmptyDiffWithoutSelection) {
  Controller controller(Repo(RepoID::random(), "r", {}, "main", now(), std::nullopt, std::nullopt), bookmarks, git,
                        reader, highlightCache, std::nullopt, queue);
  controller.showHistoricalSnapshot(DiffSnapshot());
  // The diff exists but holds no files, so a view can tell an empty stored review from one that
  // has not loaded.
  ASSERT_NE(controller.diff(), nullptr);
  EXPECT_TRUE(controller.diff()->files.empty());
  EXPECT_EQ(controller.selectedFilePath(), std::nullopt);
}

TEST_F(ControllerTest, AStoredSnapshotOfACommitRouteLoadsTheCommitsMetadata) {
  StandardRepo fixture;
  auto controller = make(repoFor(fixture.repo.path()), RepoRoute::commit(fixture.second, "second", std::nullopt));
  // The call takes no completion. The sha is known from the route when it returns, while the
  // commit's metadata arrives later through the event loop, hence the wait below.
  controller->showHistoricalSnapshot(DiffSnapshot());
  EXPECT_EQ(controller->singleCommitSha(), fixture.second);
  EXPECT_EQ(controller->commit(), std::nullopt);
  ASSERT_TRUE(QTest::qWaitFor([&] { return controller->commit().has_value(); }, 30000));
  EXPECT_EQ(controller->commit()->sha, fixture.second);
}

TEST_F(ControllerTest, AStoredWorkingTreeSnapshotIsOutOfDateOnlyOnceTheWorkingTreeMovesOn) {
  StandardRepo fixture;
  auto live = make(repoFor(fixture.repo.path()), RepoRoute::workingTree());
  await([&](auto done) { live->loadBranches(done); });

  auto controller = make(repoFor(fixture.repo.path()), RepoRoute::workingTree());
  // The snapshot is taken from the working tree as it stands, so the first check must find no
  // difference.
  controller->showHistoricalSnapshot(snapshotOf(*live->diff()));
  await([&](auto done) { controller->checkHistoricalWorkingTreeDiff(workingTreeReview("HEAD"), done); });
  EXPECT_FALSE(controller->historicalWorkingTreeDiffIsOutOfDate());

  // Changes the last line from four to five. The file is still a modified a.txt, so a comparison
  // of paths and statuses alone would miss it.
  offMain([&] { fixture.repo.write("a.txt", "one\nTWO\nthree\nfive\n"); });
  await([&](auto done) { controller->checkHistoricalWorkingTreeDiff(workingTreeReview("HEAD"), done); });
  EXPECT_TRUE(controller->historicalWorkingTreeDiffIsOutOfDate());

  // The working tree still differs from the snapshot here. The answer must nevertheless fall back
  // to false, because a review of a branch does not depend on the working tree; this also shows
  // that an earlier true does not stick.
  Review branchReview = workingTreeReview("HEAD");
  branchReview.branchHead = "feature";
  await([&](auto done) { controller->checkHistoricalWorkingTreeDiff(branchReview, done); });
  EXPECT_FALSE(controller->historicalWorkingTreeDiffIsOutOfDate());
}

struct ReviewedCase {
  std::string name;
  enum class Kind { commit, range } kind;
  // Asks for a sha of forty letters b that the repository does not hold, in place of the commit
  // itself or of the range's head.
  bool missingObjects;
  bool notARepository;
  // Exactly one of paths and message is set in each case: the files of a diff that could be
  // rebuilt, or the reason why it could not. The test reads message without a check when paths is
  // empty.
  std::optional<std::vector<std::string>> paths;
  std::optional<std::string> message;  // exact, or a prefix ending in ": "
};

class ReviewedDiffs : public ControllerTest, public ::testing::WithParamInterface<ReviewedCase> {};

// Covers the two ways to rebuild a reviewed diff from Git, from one commit or from a base and a
// head. What they leave when they fail differs only in which refs are set.
TEST_P(ReviewedDiffs, AreRebuiltFromGitOrSayWhy) {
  const auto& c = GetParam();
  StandardRepo fixture;
  TemporaryDirectory elsewhere;
  // The folder is bookmarked in either case, so the case without a repository fails in Git and not
  // at the bookmark.
  auto controller = make(repoFor(c.notARepository ? elsewhere.path() : fixture.repo.path()));
  std::string missing(40, 'b');
  if (c.kind == ReviewedCase::Kind::commit) {
    std::string sha = c.missingObjects ? missing : fixture.featureWork;
    await([&](auto done) { controller->showReviewedCommit(sha, done); });
    EXPECT_EQ(controller->singleCommitSha(), sha);
    // Checked in the failing cases too: the requested commit stays recorded as the head even when
    // its objects cannot be found.
    EXPECT_EQ(controller->currentHeadRef(), sha);
    EXPECT_EQ(controller->commentRefs(), (Controller::CommentRefs{sha + "^", sha}));
  } else {
    std::string head = c.missingObjects ? missing : fixture.featureTip;
    // Only the head can be missing here; the base is the real commit second in every range case.
    await([&](auto done) { controller->showReviewedRange(fixture.second, head, done); });
    EXPECT_EQ(controller->singleCommitSha(), std::nullopt);
    EXPECT_EQ(controller->currentHeadRef(), head);
  }
  EXPECT_TRUE(controller->isHistorical());
  EXPECT_FALSE(controller->isLoadingDiff());
  if (c.paths) {
    EXPECT_EQ(sorted(testing::paths(*controller)), *c.paths);
    EXPECT_EQ(controller->selectedFilePath(), controller->diff()->files.front().id);
    EXPECT_EQ(controller->diffErrorMessage(), std::nullopt);
  } else {
    EXPECT_EQ(controller->diff(), nullptr);
    EXPECT_EQ(controller->selectedFilePath(), std::nullopt);
    ASSERT_TRUE(controller->diffErrorMessage().has_value());
    // A message ending in ": " is followed by Git's own detail, so it is compared as a prefix; the
    // others must match in full.
    if (c.message->ends_with(": ")) {
      EXPECT_TRUE(controller->diffErrorMessage()->starts_with(*c.message)) << *controller->diffErrorMessage();
    } else {
      EXPECT_EQ(controller->diffErrorMessage(), c.message);
    }
  }
  // A live load does nothing afterwards.
  await([&](auto done) { controller->refresh(done); });
  EXPECT_FALSE(controller->isLoadingDiff());
}

// Ends in a full stop and not in ": ", so the test compares it as a whole.
const std::string kMissing =
    "This review's commit objects aren't available in the current checkout. The diff can't be reconstructed.";

// The commit and the range give the same three files, since the tip only edits new.py again. In
// the last case the sha is a real one but the folder holds no repository, so the general message
// must appear and not the one about missing objects.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReviewedDiffs,
    ::testing::Values(
        ReviewedCase{"Commit", ReviewedCase::Kind::commit, false, false,
                     std::vector<std::string>{"gone.txt", "new.py", "src/b.cpp"}, std::nullopt},
        ReviewedCase{"Range", ReviewedCase::Kind::range, false, false,
                     std::vector<std::string>{"gone.txt", "new.py", "src/b.cpp"}, std::nullopt},
        ReviewedCase{"MissingCommit", ReviewedCase::Kind::commit, true, false, std::nullopt, kMissing},
        ReviewedCase{"MissingRangeHead", ReviewedCase::Kind::range, true, false, std::nullopt, kMissing},
        ReviewedCase{"NotARepositoryIsNotAMissingObject", ReviewedCase::Kind::commit, false, true, std::nullopt,
                     std::string("Could not load diff: ")}),
    [](const auto& info) { return info.param.name; });

// MARK: - Stale results

TEST_F(ControllerTest, AnOlderReviewedLoadFinishingLastIsDropped) {
  StandardRepo fixture;
  auto controller = make(repoFor(fixture.repo.path()));
  // Holds the older load inside Git. Without the gate it could finish first, and the test would
  // prove nothing about the order.
  auto release = git->gate("commitDiff", fixture.featureWork);
  bool olderDone = false;
  controller->showReviewedCommit(fixture.featureWork, [&] { olderDone = true; });
  // The newer load runs to its end while the older one still waits.
  await([&](auto done) { controller->showReviewedCommit(fixture.second, done); });
  EXPECT_EQ(testing::paths(*controller), std::vector<std::string>{"a.txt"});
  release();
  // The completion of the dropped load still runs, which also marks the moment when its result can
  // no longer arrive unnoticed. Had it been stored, three files would replace a.txt.
  ASSERT_TRUE(QTest::qWaitFor([&] { return olderDone; }, 30000));
  EXPECT_EQ(testing::paths(*controller), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(controller->selectedFilePath(), "a.txt");
  EXPECT_FALSE(controller->isLoadingDiff());
}

TEST_F(ControllerTest, ALiveLoadOvertakenByAStoredReviewIsDropped) {
  StandardRepo fixture;
  auto controller = make(repoFor(fixture.repo.path()), RepoRoute::branchAgainstBase("feature", "main"));
  // The gate is set on the tip's sha and not on "feature", because the load resolves the branch
  // first and hands Git the sha. A gate with the branch's name would never match.
  auto release = git->gate("diff", fixture.featureTip);
  bool liveDone = false;
  controller->loadBranches([&] { liveDone = true; });
  // Waits until the branches are in and the diff load has begun, so the stored snapshot overtakes
  // a load that is under way.
  ASSERT_TRUE(QTest::qWaitFor([&] { return controller->isLoadingDiff(); }, 30000));
  // Replaces the running load. The load's result, its reference snapshot and its loading flag must
  // have no effect on the stored diff afterwards.
  controller->showHistoricalSnapshot(DiffSnapshot());
  release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return liveDone; }, 30000));
  ASSERT_NE(controller->diff(), nullptr);
  EXPECT_TRUE(controller->diff()->files.empty());
  EXPECT_EQ(controller->loadedSnapshot(), std::nullopt);
  EXPECT_FALSE(controller->isLoadingDiff());
}

TEST_F(ControllerTest, LinesOfAFileThatChangedWhileTheyWereReadAreDropped) {
  StandardRepo fixture;
  auto controller = make(repoFor(fixture.repo.path()), RepoRoute::branchAgainstBase("feature", "main"));
  await([&](auto done) { controller->loadBranches(done); });
  // Keeps the read of new.py waiting while the file changes and the diff reloads around it.
  auto release = git->gate("fileLines", "new.py");
  bool linesDone = false;
  controller->ensureFileLines("new.py", [&] { linesDone = true; });
  offMain([&] { fixture.repo.write("new.py", "print('again')\n").commit("more"); });
  // Runs to its end while the read is still held. The new diff makes the lines being read out of
  // date before they arrive.
  await([&](auto done) { controller->refresh(done); });
  release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return linesDone; }, 30000));
  // The lines belong to the file as it was before the refresh, so they must not be stored beside
  // the new diff, even though the read succeeded.
  EXPECT_FALSE(controller->fileLineCache().contains("new.py"));
  // A gate catches one call and is then removed, so this read passes straight through and brings
  // the new text.
  await([&](auto done) { controller->ensureFileLines("new.py", done); });
  EXPECT_EQ(*controller->fileLineCache().at("new.py"), std::vector<std::string>{"print('again')"});
}

// MARK: - Per-file caches

TEST_F(ControllerTest, PreparingAFileFillsItsLinesRangesAndColours) {
  StandardRepo fixture;
  auto controller = make(repoFor(fixture.repo.path()), RepoRoute::branchAgainstBase("feature", "main"));
  await([&](auto done) { controller->loadBranches(done); });
  // Attached after the load, so it counts only the three steps of prepareFile.
  QSignalSpy content(controller.get(), &Controller::fileContentChanged);
  await([&](auto done) { controller->prepareFile("src/b.cpp", HighlightTheme::dark(), done); });
  EXPECT_EQ(*controller->fileLineCache().at("src/b.cpp"),
            (std::vector<std::string>{"int main() {", "  return 1;", "}"}));
  // The edit turned "return 0" into "return 1" on one line, so the ranges have something to mark.
  EXPECT_FALSE(controller->intraLineByFile().at("src/b.cpp")->isEmpty());
  // The colours are keyed by line number from 1: key 2 is the line "  return 1;", second of three.
  const auto& colours = *controller->highlightedByFile().at("src/b.cpp");
  EXPECT_EQ(colours.size(), 3u);
  EXPECT_EQ(colours.at(2).text(), "  return 1;");
  EXPECT_EQ(controller->renderVersion("src/b.cpp"), 4);  // 1 from the load, then lines, ranges, colours
  EXPECT_EQ(content.count(), 3);
  EXPECT_TRUE(controller->highlighters().contains(HighlighterLanguage::cpp));
  EXPECT_EQ(highlightCache->count(), 1);

  // A removed file has no new side: it settles without lines and without colours.
  await([&](auto done) { controller->prepareFile("gone.txt", HighlightTheme::dark(), done); });
  // Settled without being cached is how a view learns that no lines will come, instead of waiting
  // for them.
  EXPECT_FALSE(controller->fileLineCache().contains("gone.txt"));
  EXPECT_TRUE(controller->fileLinesSettled("gone.txt"));

  // Colours again after a change of scheme: every counter rises, colours go until asked for.
  controller->resetHighlights();
  // Clears the colours of every file, while lines and ranges stay. The new scheme's colours come
  // only when a file is asked for again.
  EXPECT_TRUE(controller->highlightedByFile().empty());
  // Goes from 4 to 5. The version of new.py goes from 1 to 2 although it never had colours,
  // because the reset raises the counter of each file in the diff.
  EXPECT_EQ(controller->renderVersion("src/b.cpp"), 5);
  EXPECT_EQ(controller->renderVersion("new.py"), 2);
  await([&](auto done) { controller->highlightFile("src/b.cpp", HighlightTheme::light(), done); });
  // The shared cache tells themes apart: the dark entry stays, and the light one is added beside
  // it.
  EXPECT_EQ(highlightCache->count(), 2);  // the other theme is a miss
}

TEST_F(ControllerTest, FilesWithoutALanguageOrWithoutLinesAreNotColoured) {
  GitRepoBuilder repo;
  // The length is passed because the text begins with a zero byte, where a plain literal would end
  // and leave the file empty.
  repo.commitFiles(
      {{"Makefile", "all:\n"}, {"notes.txt", "a\n"}, {"empty.py", ""}, {"img.bin", std::string("\0\1", 2)}}, "first");
  // Each file has to differ from its commit, or it would not be part of the diff and could not be
  // prepared.
  repo.write("Makefile", "all:\n\techo\n")
      .write("notes.txt", "b\n")
      .write("empty.py", "x = 1\n")
      .write("img.bin", std::string("\0\2", 2));
  auto controller = make(repoFor(repo.path()), RepoRoute::workingTree());
  await([&](auto done) { controller->loadBranches(done); });
  // Emptied after the load: the diff still shows an added line, but reading the file gives none.
  // This separates a known language without lines from a file without a language.
  offMain([&] { repo.write("empty.py", ""); });
  for (const auto& id : {"Makefile", "notes.txt", "empty.py", "img.bin"}) {
    await([&](auto done) { controller->prepareFile(id, HighlightTheme::light(), done); });
  }
  EXPECT_TRUE(controller->highlightedByFile().empty());
  EXPECT_TRUE(controller->fileLineCache().contains("Makefile"));
  EXPECT_TRUE(controller->intraLineByFile().contains("notes.txt"));
  // The binary file gets neither ranges nor lines but still settles, so nothing waits for it.
  EXPECT_FALSE(controller->intraLineByFile().contains("img.bin"));
  EXPECT_FALSE(controller->fileLineCache().contains("img.bin"));
  EXPECT_TRUE(controller->fileLinesSettled("img.bin"));
  // Cached as an empty list, which differs from having no entry: the read succeeded and found no
  // lines.
  EXPECT_TRUE(controller->fileLineCache().at("empty.py")->empty());
}

TEST_F(ControllerTest, TwoReadsOfOneFileStartedTogetherBothStoreAndRaiseTheCounter) {
  StandardRepo fixture;
  auto controller = make(repoFor(fixture.repo.path()), RepoRoute::branchAgainstBase("feature", "main"));
  await([&](auto done) { controller->loadBranches(done); });
  int finished = 0;
  controller->ensureFileLines("new.py", [&] { ++finished; });
  // Started while the first read is on its way. The two are not merged: each stores the same lines
  // and raises the counter, from 1 after the load to 3.
  controller->ensureFileLines("new.py", [&] { ++finished; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished == 2; }, 30000));
  EXPECT_EQ(controller->renderVersion("new.py"), 3);
  EXPECT_EQ(*controller->fileLineCache().at("new.py"), std::vector<std::string>{"print('hello')"});
}

TEST_F(ControllerTest, AFileThatCannotBeReadSettlesWithoutLines) {
  StandardRepo fixture;
  auto controller = make(repoFor(fixture.repo.path()), RepoRoute::workingTree());
  await([&](auto done) { controller->loadBranches(done); });
  // Deleted after the load, so the diff still lists a.txt while a read of it must fail.
  offMain([&] { fixture.repo.remove("a.txt"); });
  // Not settled before the first request, so the later true is the result of the failed read.
  EXPECT_FALSE(controller->fileLinesSettled("a.txt"));
  await([&](auto done) { controller->ensureFileLines("a.txt", done); });
  EXPECT_FALSE(controller->fileLineCache().contains("a.txt"));
  EXPECT_TRUE(controller->fileLinesSettled("a.txt"));
  // The next request tries again.
  offMain([&] { fixture.repo.write("a.txt", "back\n"); });
  await([&](auto done) { controller->ensureFileLines("a.txt", done); });
  // Settling after a failure is not final: a new request reads the file once more and fills the
  // cache.
  EXPECT_EQ(*controller->fileLineCache().at("a.txt"), std::vector<std::string>{"back"});
}

TEST_F(ControllerTest, TheWorkingTreeIsReadAsGitSeesItNewFilesAsAddedLinesAndLinksAsTheirText) {
  TemporaryDirectory outside;
  // Lies outside the repository. Its content must not appear anywhere below; only the path of the
  // link to it may.
  const auto secret = outside.writeFile("secret.txt", "password\n");
  GitRepoBuilder repo;
  repo.commitFiles({{"a.txt", "a\n"}}, "first");
  repo.write("new.txt", "one\ntwo\n");
  std::filesystem::create_symlink(secret, repo.path() / "outer-link");
  // The target is relative, and Git stores it as written, so the expected line is "a.txt" and not
  // a full path.
  std::filesystem::create_symlink("a.txt", repo.path() / "inner-link");
  auto controller = make(repoFor(repo.path()), RepoRoute::workingTree());
  await([&](auto done) { controller->loadBranches(done); });
  // The committed a.txt is unchanged and therefore missing from the list; the three untracked
  // entries are there.
  ASSERT_EQ(sorted(testing::paths(*controller)), (std::vector<std::string>{"inner-link", "new.txt", "outer-link"}));

  // A new file's content is its added lines, counted as such.
  const DiffFile* added = fileWithId(*controller->diff(), "new.txt");
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->status, DiffFile::Status::added);
  EXPECT_EQ(added->lineCounts().added, 2);

  // The content of a link is the text of its target. If the reader followed the links instead,
  // inner-link would give "a" and outer-link would give "password".
  const std::map<std::string, std::vector<std::string>> expected{
      {"new.txt", {"one", "two"}}, {"inner-link", {"a.txt"}}, {"outer-link", {secret.string()}}};
  for (const auto& [id, lines] : expected) {
    await([&](auto done) { controller->prepareFile(id, HighlightTheme::light(), done); });
    ASSERT_TRUE(controller->fileLineCache().contains(id)) << id;
    EXPECT_EQ(*controller->fileLineCache().at(id), lines) << id;
  }
}

TEST_F(ControllerTest, AReloadKeepsUnchangedFilesAndDropsChangedAndVanishedOnes) {
  GitRepoBuilder repo;
  repo.commitFiles({{"keep.py", "a = 1\n"}, {"edit.py", "b = 1\n"}, {"vanish.py", "c = 1\n"}}, "first");
  // Edits all three files, so that each is in the first diff and has entries to keep or lose on
  // the reload.
  repo.write("keep.py", "a = 2\n").write("edit.py", "b = 2\n").write("vanish.py", "c = 2\n");
  auto controller = make(repoFor(repo.path()), RepoRoute::workingTree());
  await([&](auto done) { controller->loadBranches(done); });
  for (const auto& id : {"keep.py", "edit.py", "vanish.py"}) {
    await([&](auto done) { controller->prepareFile(id, HighlightTheme::light(), done); });
  }
  // Holds on to the stored lines themselves, so the later comparison can show that the entry was
  // kept and not read again with equal text.
  auto keptLines = controller->fileLineCache().at("keep.py");
  std::int64_t keptVersion = controller->renderVersion("keep.py");
  std::int64_t editedVersion = controller->renderVersion("edit.py");

  // vanish.py gets its committed text back and so leaves the diff; edit.py stays in it with
  // another change; keep.py is not touched.
  offMain([&] { repo.write("edit.py", "b = 3\n").write("vanish.py", "c = 1\n"); });
  // Selects the file that is about to leave, to see where the selection goes.
  controller->setSelectedFilePath("vanish.py");
  await([&](auto done) { controller->refresh(done); });

  EXPECT_EQ(sorted(testing::paths(*controller)), (std::vector<std::string>{"edit.py", "keep.py"}));
  // An unchanged file keeps its lines, colours, ranges and version, so a view has no reason to
  // draw it again.
  EXPECT_EQ(controller->fileLineCache().at("keep.py"), keptLines);
  EXPECT_TRUE(controller->highlightedByFile().contains("keep.py"));
  EXPECT_TRUE(controller->intraLineByFile().contains("keep.py"));
  EXPECT_EQ(controller->renderVersion("keep.py"), keptVersion);

  EXPECT_FALSE(controller->fileLineCache().contains("edit.py"));
  EXPECT_FALSE(controller->highlightedByFile().contains("edit.py"));
  EXPECT_FALSE(controller->intraLineByFile().contains("edit.py"));
  // Lines, colours and ranges are all dropped, but the counter rises by one only. It goes on from
  // its old value rather than back to 1, so a view that remembers the old version sees a change.
  EXPECT_EQ(controller->renderVersion("edit.py"), editedVersion + 1);

  EXPECT_FALSE(controller->fileLineCache().contains("vanish.py"));
  // A file that left the diff loses its counter too, so the map does not keep entries for files no
  // longer shown.
  EXPECT_FALSE(controller->diffRenderContentVersionByPath().contains("vanish.py"));
  // The selected file went: the first file is selected.
  EXPECT_EQ(controller->selectedFilePath(), controller->diff()->files.front().id);

  await([&](auto done) { controller->ensureFileLines("edit.py", done); });
  EXPECT_EQ(*controller->fileLineCache().at("edit.py"), std::vector<std::string>{"b = 3"});
}

TEST_F(ControllerTest, AnEqualReloadKeepsTheDiffAndNotifiesNothingAboutIt) {
  StandardRepo fixture;
  auto controller = make(repoFor(fixture.repo.path()), RepoRoute::branchAgainstBase("feature", "main"));
  await([&](auto done) { controller->loadBranches(done); });
  // Keeps the diff object on show, since the test is about its identity and not only about equal
  // content.
  auto shown = controller->diff();
  controller->setSelectedFilePath("src/b.cpp");
  QSignalSpy diffs(controller.get(), &Controller::diffChanged);
  await([&](auto done) { controller->refresh(done); });
  // The same object, not an equal copy: an equal result is discarded, so views are not rebuilt and
  // the selection stays.
  EXPECT_EQ(controller->diff(), shown);
  EXPECT_EQ(diffs.count(), 0);
  EXPECT_EQ(controller->selectedFilePath(), "src/b.cpp");
}

// Ranges come from the diff's own hunks, while lines and colours depend on the content at the
// head. When the head moves, the latter are dropped even for a file whose diff is the same.
TEST_F(ControllerTest, HeadLinesOfAnUnchangedFileAreReadAgainWhenTheHeadMoved) {
  StandardRepo fixture;
  auto controller = make(repoFor(fixture.repo.path()), RepoRoute::branchAgainstBase("feature", "main"));
  await([&](auto done) { controller->loadBranches(done); });
  await([&](auto done) { controller->prepareFile("src/b.cpp", HighlightTheme::light(), done); });
  std::int64_t version = controller->renderVersion("src/b.cpp");
  std::string moved;
  // Touches another file only. The diff of src/b.cpp stays equal, but the lines in the cache were
  // read at the former head.
  offMain([&] { moved = fixture.repo.commitFiles({{"other.txt", "x\n"}}, "unrelated"); });
  await([&](auto done) { controller->refresh(done); });
  EXPECT_EQ(controller->currentHeadRef(), moved);
  EXPECT_TRUE(controller->intraLineByFile().contains("src/b.cpp"));
  EXPECT_FALSE(controller->fileLineCache().contains("src/b.cpp"));
  EXPECT_FALSE(controller->highlightedByFile().contains("src/b.cpp"));
  // Lines and colours go in one step, so the counter rises once and not once for each.
  EXPECT_EQ(controller->renderVersion("src/b.cpp"), version + 1);
}

TEST_F(ControllerTest, TheHalvesOfATypeChangeKeepTheirEntriesApart) {
  GitRepoBuilder repo;
  repo.commitFiles({{"link", "plain text\n"}, {"target.txt", "t\n"}}, "first");
  // A regular file becomes a symbolic link at the same path. Git reports such a change as two
  // files, one removed and one added.
  std::filesystem::remove(repo.path() / "link");
  std::filesystem::create_symlink("target.txt", repo.path() / "link");
  auto controller = make(repoFor(repo.path()), RepoRoute::workingTree());
  await([&](auto done) { controller->loadBranches(done); });
  ASSERT_NE(controller->diff(), nullptr);
  ASSERT_EQ(controller->diff()->files.size(), 2u);
  const auto& removed = controller->diff()->files[0];
  const auto& added = controller->diff()->files[1];
  EXPECT_EQ(removed.id, "link");
  // Both halves have the path "link"; the second gets the suffix "#2" so that selections, caches
  // and counters, which go by id, do not mix them up.
  EXPECT_EQ(added.id, "link#2");
  EXPECT_EQ(removed.status, DiffFile::Status::removed);

  await([&](auto done) { controller->prepareFile("link", HighlightTheme::light(), done); });
  await([&](auto done) { controller->prepareFile("link#2", HighlightTheme::light(), done); });
  EXPECT_FALSE(controller->fileLineCache().contains("link"));
  EXPECT_TRUE(controller->fileLinesSettled("link"));
  EXPECT_TRUE(controller->fileLineCache().contains("link#2"));
  EXPECT_TRUE(controller->intraLineByFile().contains("link"));
  EXPECT_TRUE(controller->intraLineByFile().contains("link#2"));
  // 1 from the load and 1 for the ranges. The removed half has no lines to read and hence no
  // colours.
  EXPECT_EQ(controller->renderVersion("link"), 2);
  // 1 from the load, then the lines and the ranges. No colours follow, since the name has no
  // extension that gives a language.
  EXPECT_EQ(controller->renderVersion("link#2"), 3);

  // The path alone is ambiguous here, so the side decides: a place on the new side belongs to the
  // added half, one on the old side to the removed half.
  EXPECT_TRUE(controller->selectFileForLocation("link", DiffSide::new_));
  EXPECT_EQ(controller->selectedFilePath(), "link#2");
  EXPECT_TRUE(controller->selectFileForLocation("link", DiffSide::old));
  EXPECT_EQ(controller->selectedFilePath(), "link");

  // An equal reload keeps both apart and both kept.
  await([&](auto done) { controller->refresh(done); });
  EXPECT_TRUE(controller->fileLineCache().contains("link#2"));
  EXPECT_EQ(controller->renderVersion("link"), 2);
  EXPECT_EQ(controller->selectedFilePath(), "link");
}

// MARK: - Commit navigation

struct NavigationCase {
  std::string name;
  // A name rather than a sha, because the shas exist only after the test body has built the
  // repository and filled its map.
  std::string shown;  // a name of StandardRepo's commits, or "elsewhere"
  bool abbreviate;
  // Previous is the newer neighbour and next the older one, as in a list with the newest commit on
  // top: for second they are featureWork and first.
  std::optional<std::string> previous;
  std::optional<std::string> next;
};

class CommitNavigation : public ControllerTest, public ::testing::WithParamInterface<NavigationCase> {};

// Walks the history of the route's branch, feature, and looks for the commits on either side of
// the shown one.
TEST_P(CommitNavigation, FindsTheNeighboursOnTheBranch) {
  const auto& c = GetParam();
  StandardRepo fixture;
  std::string elsewhere;
  // Adds a commit that only develop has, then returns to feature, so that the case of a commit not
  // on the branch uses one that really exists.
  offMain([&] {
    fixture.repo.checkout("develop");
    elsewhere = fixture.repo.commitFiles({{"d.txt", "d\n"}}, "develop only");
    fixture.repo.checkout("feature");
  });
  std::map<std::string, std::string> shas{{"first", fixture.first},
                                          {"second", fixture.second},
                                          {"featureWork", fixture.featureWork},
                                          {"featureTip", fixture.featureTip},
                                          {"elsewhere", elsewhere}};
  std::string sha = shas.at(c.shown);
  // Eight characters are enough for Git to find the commit in so small a repository. The
  // neighbours must still come back with full shas.
  if (c.abbreviate) sha = sha.substr(0, 8);
  auto controller = make(repoFor(fixture.repo.path()), RepoRoute::commit(sha, "", "feature"));
  bool done = false;
  controller->loadCommitNavigation([&] { done = true; });
  // Already set when the call returns, before any reply could have arrived.
  EXPECT_TRUE(controller->commitNavigation().isLoading);
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
  const auto& navigation = controller->commitNavigation();
  EXPECT_FALSE(navigation.isLoading);
  // Both helpers turn an absent commit or name into an empty value, so a neighbour that should not
  // exist is compared in the same way as one that should.
  auto shaOf = [](const std::optional<CommitInfo>& commit) {
    return commit ? std::optional<std::string>(commit->sha) : std::nullopt;
  };
  auto expected = [&](const std::optional<std::string>& name) {
    return name ? std::optional<std::string>(shas.at(*name)) : std::nullopt;
  };
  EXPECT_EQ(shaOf(navigation.previous), expected(c.previous));
  EXPECT_EQ(shaOf(navigation.next), expected(c.next));
}

// The tip has no newer neighbour and the root no older one. The commit on develop has neither, and
// the loading still ends without a neighbour being made up.
INSTANTIATE_TEST_SUITE_P(Cases, CommitNavigation,
                         ::testing::Values(NavigationCase{"Tip", "featureTip", false, std::nullopt, "featureWork"},
                                           NavigationCase{"Middle", "second", false, "featureWork", "first"},
                                           NavigationCase{"Root", "first", false, "second", std::nullopt},
                                           NavigationCase{"Abbreviated", "featureWork", true, "featureTip", "second"},
                                           NavigationCase{"NotOnTheBranch", "elsewhere", false, std::nullopt,
                                                          std::nullopt}),
                         [](const auto& info) { return info.param.name; });

// Neither request has anything to look up for these routes, so both must finish inside the call
// and never show a loading state.
TEST_F(ControllerTest, RoutesWithoutACommitBranchOrABranchEndAtOnceWithEmptyState) {
  StandardRepo fixture;
  for (auto route : {std::optional<RepoRoute>(RepoRoute::commit(fixture.second, "", std::nullopt)),
                     std::optional<RepoRoute>(RepoRoute::workingTree()), std::optional<RepoRoute>()}) {
    auto controller = make(repoFor(fixture.repo.path()), route);
    bool navigation = false;
    bool latest = false;
    controller->loadCommitNavigation([&] { navigation = true; });
    controller->loadLatestBranchCommit([&] { latest = true; });
    // Checked without running the event loop, which proves that the completions ran before the
    // calls returned.
    EXPECT_TRUE(navigation);
    EXPECT_TRUE(latest);
    EXPECT_FALSE(controller->commitNavigation().isLoading);
    EXPECT_FALSE(controller->commitNavigation().previous.has_value());
    EXPECT_FALSE(controller->isLoadingLatestBranchCommit());
    EXPECT_EQ(controller->latestBranchCommit(), std::nullopt);
  }
}

TEST_F(ControllerTest, ABranchRouteFindsItsTipAndAnUnknownBranchNone) {
  StandardRepo fixture;
  auto controller = make(repoFor(fixture.repo.path()), RepoRoute::branchAgainstBase("feature", "main"));
  bool done = false;
  controller->loadLatestBranchCommit([&] { done = true; });
  EXPECT_TRUE(controller->isLoadingLatestBranchCommit());
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
  ASSERT_TRUE(controller->latestBranchCommit().has_value());
  EXPECT_EQ(controller->latestBranchCommit()->sha, fixture.featureTip);
  EXPECT_FALSE(controller->isLoadingLatestBranchCommit());

  // The branch does not exist. That is not treated as a lasting state of loading: the commit stays
  // empty and the flag falls.
  auto unknown = make(repoFor(fixture.repo.path()), RepoRoute::branchAgainstBase("nope", "main"));
  await([&](auto d) { unknown->loadLatestBranchCommit(d); });
  EXPECT_EQ(unknown->latestBranchCommit(), std::nullopt);
  EXPECT_FALSE(unknown->isLoadingLatestBranchCommit());
}

// Reading a tip measures its change, as much Git work as a diff: asked for while the branches and the
// diff load, it waits for them rather than hold up the diff.
TEST_F(ControllerTest, TheTipOfABranchIsReadAfterItsDiffHasLoaded) {
  StandardRepo fixture;
  auto controller = make(repoFor(fixture.repo.path()), RepoRoute::branchAgainstBase("feature", "main"));
  // Stops the diff load inside Git, which leaves time to see whether the tip is read too early.
  auto release = git->gate("diff", fixture.featureTip);
  bool loaded = false;
  int latest = 0;
  controller->loadBranches([&] { loaded = true; });
  controller->loadLatestBranchCommit([&] { ++latest; });
  // Asked for twice while the load runs. Both completions must run later, but the tip is to be
  // read once for the two.
  controller->loadLatestBranchCommit([&] { ++latest; });
  // The flag is up although no read has started yet, so a view can show that the commit is on its
  // way.
  EXPECT_TRUE(controller->isLoadingLatestBranchCommit());
  auto called = [&](const std::string& operation) {
    const auto calls = git->calls();
    return std::find(calls.begin(), calls.end(), operation) != calls.end();
  };
  // The service notes a call before it waits at a gate, so "diff" appears in the list while the
  // load is still held.
  ASSERT_TRUE(QTest::qWaitFor([&] { return called("diff"); }, 30000));
  // The order is what matters here: the tip's read may not begin while the diff is unfinished.
  EXPECT_FALSE(called("commits"));
  EXPECT_EQ(latest, 0);
  release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return loaded && latest == 2; }, 30000));
  ASSERT_TRUE(controller->latestBranchCommit().has_value());
  EXPECT_EQ(controller->latestBranchCommit()->sha, fixture.featureTip);
  EXPECT_FALSE(controller->isLoadingLatestBranchCommit());
  // One "commits" for two requests, and only after the diff. The exact comparison also rules out a
  // second diff load.
  EXPECT_EQ(git->calls(), (std::vector<std::string>{"diff", "commits"}));
}

// MARK: - Change detection

struct MatchCase {
  // The cases need no repository: both snapshots are made by hand, with short texts in place of
  // shas.
  std::string name;
  // What the last load compared: its kind, its base and its head. These decide which parts of a
  // snapshot count.
  Controller::WatchedRefs refs;
  WatcherSnapshot loaded;
  WatcherSnapshot fresh;
  bool matches;
};

// The staged count goes first into the status and the added lines third; the other two numbers
// stay 0. Two snapshots made without counts therefore have equal statuses.
WatcherSnapshot snap(std::map<std::string, std::string> branches, std::int64_t staged = 0, std::int64_t added = 0) {
  return WatcherSnapshot{std::move(branches), WorkingTreeStatus(staged, 0, added, 0)};
}

class SnapshotMatches : public ::testing::TestWithParam<MatchCase> {};

TEST_P(SnapshotMatches, ComparesWhatWasLoaded) {
  const auto& c = GetParam();
  // The fresh snapshot comes before the loaded one. Both have the same type, so a swap would
  // compile without a warning.
  EXPECT_EQ(Controller::snapshotMatchesLoad(c.fresh, c.loaded, c.refs), c.matches);
}

using Kind = Controller::DiffLoadPlan::Kind;
// A branch diff looks at its two names only: in the third case branch x and the working tree both
// change and it still matches. Names that are no branches, such as abc123 or HEAD, are missing on
// both sides and count as equal even though main moved. A working-tree diff compares everything,
// so a new branch is enough for a mismatch. A single commit cannot change and matches whatever
// happens.
INSTANTIATE_TEST_SUITE_P(
    Cases, SnapshotMatches,
    ::testing::Values(
        MatchCase{"HeadMoved", {Kind::branchToBranch, "main", "f"}, snap({{"main", "1"}, {"f", "2"}}),
                  snap({{"main", "1"}, {"f", "3"}}), false},
        MatchCase{"BaseMoved", {Kind::branchToBranch, "main", "f"}, snap({{"main", "1"}, {"f", "2"}}),
                  snap({{"main", "9"}, {"f", "2"}}), false},
        MatchCase{"OtherBranchAndWorkingTreeIgnored", {Kind::branchToBranch, "main", "f"},
                  snap({{"main", "1"}, {"f", "2"}, {"x", "3"}}), snap({{"main", "1"}, {"f", "2"}, {"x", "4"}}, 1, 5),
                  true},
        MatchCase{"HeadAppeared", {Kind::branchToBranch, "main", "f"}, snap({{"main", "1"}}),
                  snap({{"main", "1"}, {"f", "2"}}), false},
        MatchCase{"NamesAbsentFromBothMatch", {Kind::branchToBranch, "abc123", "HEAD"}, snap({{"main", "1"}}),
                  snap({{"main", "2"}}), true},
        MatchCase{"WorkingTreeStaged", {Kind::workingTree, "HEAD", std::nullopt}, snap({{"main", "1"}}),
                  snap({{"main", "1"}}, 1), false},
        MatchCase{"WorkingTreeLines", {Kind::workingTree, "HEAD", std::nullopt}, snap({{"main", "1"}}),
                  snap({{"main", "1"}}, 0, 3), false},
        MatchCase{"WorkingTreeAnyBranch", {Kind::workingTree, "HEAD", std::nullopt}, snap({{"main", "1"}}),
                  snap({{"main", "1"}, {"new", "1"}}), false},
        MatchCase{"WorkingTreeSame", {Kind::workingTree, "HEAD", std::nullopt}, snap({{"main", "1"}}, 1, 2),
                  snap({{"main", "1"}}, 1, 2), true},
        MatchCase{"SingleCommitAlwaysMatches", {Kind::singleCommit, std::nullopt, std::nullopt},
                  snap({{"main", "1"}}), snap({}, 4, 4), true}),
    [](const auto& info) { return info.param.name; });

// The poll on a manual main queue: the test moves the clock and runs the replies.
class ChangeDetection : public ControllerTest {
 protected:
  // Like make() but with the manual queue, so replies run only when the test drains them and time
  // passes only when the test advances it.
  std::unique_ptr<Controller> makeManual(const Repo& repo, std::optional<RepoRoute> route) {
    markMainThread();
    return std::make_unique<Controller>(repo, bookmarks, git, reader, highlightCache, std::move(route), manual);
  }
  /// Runs replies until the completion ran.
  void awaitManual(const std::function<void(Controller::Completion)>& start) {
    // The flag lives on this stack frame, so the function must not return normally before the
    // completion has set it; the assertion fails the test if it never does.
    bool done = false;
    start([&done] { done = true; });
    ASSERT_TRUE(drainUntil([&] { return done; }));
  }
  // Replies are posted by worker threads in real time, so this alternates between draining and a
  // sleep of 1 ms. After 20000 rounds, at least some 20 s, it gives up and returns the condition's
  // last value, which the caller has to check.
  bool drainUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 20000 && !condition(); ++i) {
      manual.drain();
      // Tested again after draining, so the reply that fulfils the condition is not followed by a
      // needless sleep.
      if (!condition()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
  }
  /// Lets one poll run: the 2 s wait, the snapshot and its reply.
  void onePoll() {
    manual.advance(std::chrono::milliseconds(2000));
    // One pending entry that a drain does not run can only be the next wait, which means that the
    // poll's reply has been handled. This holds for a single running watch; with two there would
    // be two waits, and the condition would never be met.
    ASSERT_TRUE(drainUntil([&] { return manual.pendingCount() == 1 && manual.drain() == 0; }));
  }

  ManualMainQueue manual;
};

TEST_F(ChangeDetection, ABranchLoadIsFlaggedWhenItsHeadMovesAndRefreshClearsTheFlag) {
  StandardRepo fixture;
  auto controller = makeManual(repoFor(fixture.repo.path()), RepoRoute::branchAgainstBase("feature", "main"));
  awaitManual([&](auto done) { controller->loadBranches(done); });
  auto watch = controller->watchForChanges();

  // Changes that must not count for feature against main: an edit in the working tree and a new
  // commit on develop.
  offMain([&] {
    fixture.repo.write("a.txt", "edited again\n");
    fixture.repo.checkout("develop");
    fixture.repo.commitFiles({{"d.txt", "d\n"}}, "develop moves");
    fixture.repo.checkout("feature");
  });
  onePoll();
  EXPECT_FALSE(controller->hasFresherChanges());

  // Moves the head of the loaded diff, which is one of the two branches the poll compares.
  offMain([&] { fixture.repo.commitFiles({{"new.py", "print(3)\n"}}, "feature moves"); });
  onePoll();
  EXPECT_TRUE(controller->hasFresherChanges());
  // A further poll finds the same difference. The flag has to stay up until a refresh, not flip
  // with each poll.
  onePoll();
  EXPECT_TRUE(controller->hasFresherChanges());

  awaitManual([&](auto done) { controller->refresh(done); });
  EXPECT_FALSE(controller->hasFresherChanges());
  // The refresh stored a new reference snapshot. Had it cleared only the flag, this poll would
  // raise it again.
  onePoll();
  EXPECT_FALSE(controller->hasFresherChanges());

  watch.stop();
  bool ended = false;
  auto second = controller->watchForChanges([&] { ended = true; });
  second.stop();
  // Stopping does not call back at once: the notice goes through the queue and arrives with the
  // next drain, so code that stops a watch is not re-entered.
  EXPECT_FALSE(ended);
  manual.drain();
  EXPECT_TRUE(ended);
  manual.advance(std::chrono::milliseconds(2000));  // the pending waits end without a poll
  EXPECT_EQ(manual.pendingCount(), 0u);
}

TEST_F(ChangeDetection, WhatIsComparedIsTheLastLoadNotTheRoute) {
  StandardRepo fixture;
  // There is no route, so the refs to watch can come only from the load that the selections led
  // to.
  auto controller = makeManual(repoFor(fixture.repo.path()), std::nullopt);
  awaitManual([&](auto done) { controller->loadBranches(done); });
  awaitManual([&](auto done) { controller->loadDiff(done); });
  auto watch = controller->watchForChanges();
  // Moves feature, which was the head of that load because it is the checked out branch.
  offMain([&] { fixture.repo.commitFiles({{"new.py", "print(3)\n"}}, "feature moves"); });
  onePoll();
  EXPECT_TRUE(controller->hasFresherChanges());
}

TEST_F(ChangeDetection, AWorkingTreeLoadIsFlaggedByAnEditAndAFailedRefreshKeepsTheFlag) {
  StandardRepo fixture;
  auto controller = makeManual(repoFor(fixture.repo.path()), RepoRoute::workingTree());
  awaitManual([&](auto done) { controller->loadBranches(done); });
  // Kept to compare with after the failed refresh, which must not replace it.
  auto reference = controller->loadedSnapshot();
  auto watch = controller->watchForChanges();
  // A poll without any change comes first, so the flag raised after the edit is known to come from
  // the edit and not from the fixture's own uncommitted change.
  onePoll();
  EXPECT_FALSE(controller->hasFresherChanges());
  offMain([&] { fixture.repo.write("a.txt", "one\n"); });
  onePoll();
  EXPECT_TRUE(controller->hasFresherChanges());

  // Makes the refresh fail. The change that raised the flag is still not on show, so the flag has
  // to stay.
  controller->setBaseSelection("no-such-ref");
  awaitManual([&](auto done) { controller->refresh(done); });
  EXPECT_TRUE(controller->hasFresherChanges());
  // The old reference stays in place as well; taking a newer one would make the next poll believe
  // that the change had been loaded.
  EXPECT_EQ(controller->loadedSnapshot(), reference);
}

// A commit never changes, so there is nothing to poll for: the watch comes back stopped, its end
// is reported inside the call, and no wait is left in the queue.
TEST_F(ChangeDetection, ACommitRouteDoesNotWatch) {
  StandardRepo fixture;
  auto controller = makeManual(repoFor(fixture.repo.path()), RepoRoute::commit(fixture.second, "", "main"));
  bool ended = false;
  auto watch = controller->watchForChanges([&] { ended = true; });
  EXPECT_TRUE(ended);
  EXPECT_TRUE(watch.isStopped());
  EXPECT_EQ(manual.pendingCount(), 0u);
}

TEST_F(ChangeDetection, TheWatchEndsWithTheController) {
  StandardRepo fixture;
  auto controller = makeManual(repoFor(fixture.repo.path()), RepoRoute::workingTree());
  bool ended = false;
  auto watch = controller->watchForChanges([&] { ended = true; });
  // Destroyed while the watch's first wait is pending in the queue, the moment when a late
  // callback could reach a controller that is gone.
  controller.reset();
  EXPECT_TRUE(watch.isStopped());
  // Lets the pending wait run out. It must end without a poll and without queuing another wait,
  // which the count of 0 below confirms.
  manual.advance(std::chrono::milliseconds(2000));
  // In contrast to a call of stop(), the end of the controller does not run the completion, whose
  // captures may be gone by then as well.
  EXPECT_FALSE(ended);
  EXPECT_EQ(manual.pendingCount(), 0u);
}

}  // namespace
}  // namespace quorvex
