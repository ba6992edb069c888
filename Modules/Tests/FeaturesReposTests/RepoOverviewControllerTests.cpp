// The overview controller over real repositories: loads, commits reloads, the cache, failures, the
// change watch, and branches picked while reads are under way.

#include "FeaturesRepos/RepoOverviewController.h"
#include "FeaturesReposTests/RepoOverviewFixtures.h"
#include "TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace quorvex {
namespace repo_overview_controller_tests {

using testing::ObservedGitService;
using testing::overviewBookmarks;
using testing::overviewMainQueue;
using testing::ReadGate;
using testing::waitFor;

// Google Test builds a new fixture object for each test, so the repository starts afresh while the
// Git service does not: it is one instance for the whole process. Its hook, call counts and forced
// open failure are therefore cleared on both sides of each test, or one test's counts would show
// up in the next.
class RepoOverviewControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Called for its side effect: it sets up the test application before anything here waits on
    // the event loop.
    overviewMainQueue();
    git().reset();
  }
  void TearDown() override {
    // The hook goes first, so that a read starting during the drain below no longer runs into a
    // gate or flag of the finished test.
    git().reset();
    // Replies of reads still under way go nowhere once the controller is gone; let them drain.
    QTest::qWait(20);
  }

  static ObservedGitService& git() { return ObservedGitService::shared(); }

  // Tests that pass a cache declare it before the controller, so it is destroyed after the
  // controller that holds a pointer to it. Without `initial` the controller starts with nothing
  // listed until the first load.
  std::unique_ptr<RepoOverviewController> make(const Repo& repo, RepoOverviewCache* cache = nullptr,
                                               std::optional<RepoOverviewSnapshot> initial = std::nullopt) {
    return std::make_unique<RepoOverviewController>(repo, overviewBookmarks(), git(), cache, std::move(initial),
                                                    overviewMainQueue());
  }

  // The callback runs from the event loop, which waitFor() keeps turning. ASSERT_TRUE leaves only
  // this helper, so a timeout marks the test as failed but the test body carries on after the
  // call.
  static void loadAndWait(RepoOverviewController& controller) {
    bool done = false;
    controller.load([&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
  }
  static void loadCommitsAndWait(RepoOverviewController& controller) {
    bool done = false;
    controller.loadCommits([&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
  }

  // Expected values come from the live service directly, so these reads neither raise the counts
  // nor run the hook. That matters where a hook holds reads at a gate. The limit is the
  // controller's own, so both lists are cut at the same length.
  std::vector<CommitInfo> commitsOf(const std::string& branch, const std::optional<std::string>& base) {
    return git().live().commits(git().live().open(fixture.path()), branch, base, RepoOverviewController::commitLimit);
  }

  // The clock's ticks are taken as nanoseconds and cut to the whole seconds that Git dates use:
  // 1'700'000'000'500'000'000 becomes 1'700'000'000.
  void buildFixture() { testing::buildOverviewRepository(fixture, now().time_since_epoch().count() / 1'000'000'000); }

  GitRepoBuilder fixture;
};

// Checks the state before, during and after a first load, then that the cache holds the same four
// values as the controller.
TEST_F(RepoOverviewControllerTest, FirstLoadListsTheCheckedOutBranchAndCachesTheSnapshot) {
  buildFixture();
  const Repo repo = testing::overviewRepo(fixture.path());
  RepoOverviewCache cache(16);
  auto controller = make(repo, &cache);
  EXPECT_FALSE(controller->commitsLoaded());
  EXPECT_FALSE(controller->isDetachedHead());

  bool sawLoading = false;
  // The busy flag is up only while the load runs, so it has to be sampled on each signal; `|=`
  // keeps a single sighting even though later signals report false.
  QObject::connect(controller.get(), &RepoOverviewController::changed, [&] { sawLoading |= controller->isLoading(); });
  loadAndWait(*controller);

  EXPECT_TRUE(sawLoading);
  EXPECT_FALSE(controller->isLoading());
  EXPECT_EQ(controller->commitsBranch(), "main");
  EXPECT_EQ(controller->observedCurrentBranchName(), "main");
  // The fixture's main has 200 commits; 50 shows that the read limit applies.
  EXPECT_EQ(controller->commits().size(), 50U);
  // No base is excluded here: main is the default branch itself, and leaving out its own commits
  // would empty the list.
  EXPECT_EQ(controller->commits(), commitsOf("main", std::nullopt));
  EXPECT_EQ(controller->commitsEmptyState(), CommitsEmptyState::none());
  EXPECT_TRUE(controller->commitsLoaded());
  EXPECT_EQ(controller->workingTreeStatus(), git().live().workingTreeStatus(git().live().open(fixture.path())));
  // notes/new.txt is the staged file; src/file1.txt is edited but not staged.
  EXPECT_EQ(controller->workingTreeStatus()->stagedFileCount, 1);
  EXPECT_EQ(controller->workingTreeStatus()->unstagedFileCount, 1);
  // main, feature/login, feature/ui/x and release/1.0.
  EXPECT_EQ(controller->branches().size(), 4U);
  EXPECT_EQ(controller->branchDiffBase(), "main");
  EXPECT_FALSE(controller->canShowBranchDiff());
  EXPECT_EQ(controller->commitsBranchResetTarget(), std::nullopt);
  EXPECT_FALSE(controller->loadFailureMessage().has_value());

  auto kept = cache.snapshot(repo.id);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(*kept, (RepoOverviewSnapshot{controller->branches(), controller->workingTreeStatus(), std::string("main"),
                                          controller->commits()}));
}

// The event loop does not turn between the two calls, so a true `second` proves that its callback
// ran inside load() itself, while the first load still waits for its reply. The counts of one show
// that the second call started no read of its own.
TEST_F(RepoOverviewControllerTest, LoadWhileALoadRunsReturnsAtOnceAndReadsNothing) {
  buildFixture();
  auto controller = make(testing::overviewRepo(fixture.path()));
  bool first = false;
  bool second = false;
  controller->load([&] { first = true; });
  controller->load([&] { second = true; });
  EXPECT_TRUE(second);
  EXPECT_FALSE(first);
  ASSERT_TRUE(waitFor([&] { return first; }));
  EXPECT_EQ(git().count("branches"), 1);
  EXPECT_EQ(git().count("commits"), 1);
}

// A repository without commits has no branch to list, so the controller falls back to "HEAD". This
// is a valid state and not a failure: the load counts as done and both messages stay empty.
TEST_F(RepoOverviewControllerTest, ARepositoryWithoutCommitsLoadsAsAnEmptyDetachedHead) {
  GitRepoBuilder empty;
  auto controller = make(testing::overviewRepo(empty.path()));
  loadAndWait(*controller);
  EXPECT_EQ(controller->commitsBranch(), "HEAD");
  EXPECT_TRUE(controller->commits().empty());
  EXPECT_EQ(controller->commitsEmptyState(), CommitsEmptyState::noCommits());
  EXPECT_TRUE(controller->commitsLoaded());
  EXPECT_TRUE(controller->isDetachedHead());
  EXPECT_FALSE(controller->errorMessage().has_value());
  EXPECT_FALSE(controller->loadFailureMessage().has_value());
}

// With HEAD on a commit three below main's tip, no branch is checked out. There is then no base to
// leave out, no branch to return to and no branch diff to offer.
TEST_F(RepoOverviewControllerTest, ADetachedCheckoutListsHeadAndOffersTheReturnToNothing) {
  buildFixture();
  fixture.detach("main~3");
  auto controller = make(testing::overviewRepo(fixture.path()));
  loadAndWait(*controller);
  EXPECT_EQ(controller->commitsBranch(), "HEAD");
  EXPECT_EQ(controller->commits(), commitsOf("HEAD", std::nullopt));
  EXPECT_TRUE(controller->isDetachedHead());
  EXPECT_EQ(controller->commitsBranchResetTarget(), std::nullopt);
  EXPECT_FALSE(controller->canShowBranchDiff());
}

// `kind` selects how the test body spoils the repository. `reasonStart` is only the beginning of
// the message, because the rest can name a temporary folder whose path differs on each run.
struct FailureCase {
  const char* name;
  enum class Kind { garbageBookmark, folderRemoved, notARepository, workingTreeOutside } kind;
  const char* reasonStart;
};

class RepoOverviewControllerFailure : public RepoOverviewControllerTest,
                                      public ::testing::WithParamInterface<FailureCase> {};

// Left untouched, the plain folder is itself the notARepository case; the other kinds change the
// bookmark, the folder or the repository before the load.
TEST_P(RepoOverviewControllerFailure, ReportsTheReasonInBothMessagesAndKeepsTheData) {
  const FailureCase& c = GetParam();
  TemporaryDirectory plain;
  auto folder = plain.path() / "repo";
  std::filesystem::create_directories(folder);
  // A repository whose configuration reads its working tree from the plain folder beside it.
  GitRepoBuilder configured;
  if (c.kind == FailureCase::Kind::workingTreeOutside) {
    // The commit has to come before the configuration change: afterwards Git would look for a.txt
    // in the other folder.
    configured.write("a.txt", "a\n").commit("first");
    configured.git({"config", "core.worktree", folder.string()});
    folder = configured.path();
  }
  Repo repo = testing::overviewRepo(folder);
  if (c.kind == FailureCase::Kind::garbageBookmark) repo.bookmark = {1, 2, 3};
  // The folder goes only after overviewRepo() has made a bookmark from it, so it is missing at
  // load time and not when the bookmark is created.
  if (c.kind == FailureCase::Kind::folderRemoved) std::filesystem::remove_all(folder);

  // Invented data that no read could return, so finding it after the load proves it was kept and
  // not read again. Its commit list is empty, yet commitsLoaded() has to stay true, because being
  // given a snapshot counts as loaded.
  RepoOverviewSnapshot kept{{BranchRef("main", std::string(40, 'e'), true, std::nullopt)},
                            WorkingTreeStatus(0, 0, 0, 0),
                            std::string("main"),
                            {}};
  auto controller = make(repo, nullptr, kept);
  loadAndWait(*controller);

  ASSERT_TRUE(controller->loadFailureMessage().has_value());
  const std::string reason = *controller->loadFailureMessage();
  // Searching backwards from position 0 can match only at position 0, so this is a starts-with
  // test; a mismatch gives npos and prints the whole reason.
  EXPECT_EQ(reason.rfind(c.reasonStart, 0), 0U) << reason;
  EXPECT_EQ(controller->errorMessage(), "Could not load repository: " + reason);
  EXPECT_EQ(controller->branches(), kept.branches);
  EXPECT_EQ(controller->commitsBranch(), "main");
  EXPECT_TRUE(controller->commitsLoaded());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RepoOverviewControllerFailure,
    ::testing::Values(FailureCase{"BookmarkDoesNotResolve", FailureCase::Kind::garbageBookmark, folderAccessLostMessage},
                      FailureCase{"FolderGone", FailureCase::Kind::folderRemoved, folderAccessLostMessage},
                      FailureCase{"NotARepository", FailureCase::Kind::notARepository, "The folder /"},
                      FailureCase{"WorkingTreeOutsideTheFolder", FailureCase::Kind::workingTreeOutside,
                                  "The repository in \u201C"}),
    [](const auto& info) { return std::string(info.param.name); });

// The two messages live for different lengths of time. loadFailureMessage() describes the latest
// load and goes away with the next good one, while errorMessage() stays until clearErrorMessage()
// is called.
TEST_F(RepoOverviewControllerTest, ASuccessfulLoadClearsTheAccessMessageButNotTheAlert) {
  buildFixture();
  auto controller = make(testing::overviewRepo(fixture.path()));
  // open() now throws notARepository although the folder is a valid repository, so the same
  // controller can fail first and succeed once the flag is lowered.
  git().setFailOpen(true);
  loadAndWait(*controller);
  ASSERT_TRUE(controller->loadFailureMessage().has_value());
  const auto alert = controller->errorMessage();
  git().setFailOpen(false);
  loadAndWait(*controller);
  EXPECT_FALSE(controller->loadFailureMessage().has_value());
  EXPECT_EQ(controller->errorMessage(), alert);
  EXPECT_EQ(controller->commitsBranch(), "main");
  controller->clearErrorMessage();
  EXPECT_FALSE(controller->errorMessage().has_value());
}

// Neither a load nor a snapshot has named a branch, so there is nothing to read. The callback
// still runs and `changed` still fires twice, once with the flag up and once with it down, so a
// view showing the busy state returns to rest.
TEST_F(RepoOverviewControllerTest, ReloadingCommitsWithoutAListedBranchOnlyTogglesTheBusyFlag) {
  GitRepoBuilder empty;
  auto controller = make(testing::overviewRepo(empty.path()));
  std::vector<bool> busy;
  QObject::connect(controller.get(), &RepoOverviewController::changed,
                   [&] { busy.push_back(controller->isLoadingCommits()); });
  loadCommitsAndWait(*controller);
  EXPECT_EQ(busy, (std::vector<bool>{true, false}));
  EXPECT_EQ(git().count("commits"), 0);
  EXPECT_FALSE(controller->commitsLoaded());
}

// release/1.0 points at main~10, so each of its commits is also in main and leaving out main
// leaves none. The empty state names the base, which tells this apart from a branch without
// commits.
TEST_F(RepoOverviewControllerTest, ABranchWhollyInMainShowsMergedIntoMain) {
  buildFixture();
  auto controller = make(testing::overviewRepo(fixture.path()));
  loadAndWait(*controller);
  controller->setCommitsBranch("release/1.0");
  // Checked before loadCommits(): the diff offer and the reset target follow the pick at once and
  // need no read.
  EXPECT_TRUE(controller->canShowBranchDiff());
  EXPECT_EQ(controller->commitsBranchResetTarget(), "main");
  loadCommitsAndWait(*controller);
  EXPECT_TRUE(controller->commits().empty());
  EXPECT_EQ(controller->commitsEmptyState(), CommitsEmptyState::mergedIntoBase("main"));
}

TEST_F(RepoOverviewControllerTest, ACommitsReloadReplacesOnlyAKeptSnapshotsCommits) {
  buildFixture();
  const Repo repo = testing::overviewRepo(fixture.path());
  RepoOverviewCache cache(16);
  {
    // Nothing kept: nothing cached.
    RepoOverviewSnapshot start{git().live().branches(git().live().open(fixture.path())), std::nullopt,
                               std::string("feature/login"), {}};
    // The snapshot goes to the controller and not to the cache. The reload thus has a branch and a
    // base to work with, while the cache has no entry it could update.
    auto controller = make(repo, &cache, start);
    loadCommitsAndWait(*controller);
    // main's 200 commits are left out, which leaves the three made on feature/login.
    EXPECT_EQ(controller->commits().size(), 3U);
    EXPECT_EQ(cache.count(), 0U);
  }
  auto controller = make(repo, &cache);
  loadAndWait(*controller);
  // A copy taken before the reload, so the comparison below is between the old entry and the new
  // one.
  const auto keptBefore = *cache.snapshot(repo.id);
  controller->setCommitsBranch("feature/login");
  loadCommitsAndWait(*controller);
  const auto keptAfter = *cache.snapshot(repo.id);
  EXPECT_EQ(keptAfter.branches, keptBefore.branches);
  EXPECT_EQ(keptAfter.workingTreeStatus, keptBefore.workingTreeStatus);
  EXPECT_EQ(keptAfter.commitsBranch, "feature/login");
  EXPECT_EQ(keptAfter.commits, commitsOf("feature/login", "main"));
  EXPECT_EQ(controller->commits(), keptAfter.commits);
}

// The snapshot fills the controller without any read. The kept branch is then given up on the
// first load, because the checkout has moved from main to feature/login since the snapshot was
// taken.
TEST_F(RepoOverviewControllerTest, AKeptSnapshotFillsTheControllerAndANewCheckoutWinsTheFirstLoad) {
  buildFixture();
  const Repo repo = testing::overviewRepo(fixture.path());
  auto branches = git().live().branches(git().live().open(fixture.path()));
  RepoOverviewSnapshot kept{branches, WorkingTreeStatus(1, 1, 2, 1), std::string("feature/ui/x"), {}};
  auto controller = make(repo, nullptr, kept);
  EXPECT_TRUE(controller->commitsLoaded());
  EXPECT_EQ(controller->observedCurrentBranchName(), "main");
  EXPECT_EQ(controller->commitsBranch(), "feature/ui/x");
  // feature/ui/x really has two commits of its own; the state is derived from the snapshot's empty
  // list alone.
  EXPECT_EQ(controller->commitsEmptyState(), CommitsEmptyState::mergedIntoBase("main"));

  // `-f` is needed because feature/login changes src/file1.txt (300 % 23 is 1), which the fixture
  // also leaves edited; a plain checkout would refuse to overwrite it.
  fixture.git({"checkout", "-q", "-f", "feature/login"});
  loadAndWait(*controller);
  EXPECT_EQ(controller->commitsBranch(), "feature/login");
  EXPECT_EQ(controller->observedCurrentBranchName(), "feature/login");
}

// A pick survives a load as long as the checked-out branch is the same as before and the picked
// branch still exists. Once it is deleted, the list returns to the checked-out branch.
TEST_F(RepoOverviewControllerTest, APickKeptAcrossLoadsWhileTheCheckoutStays) {
  buildFixture();
  auto controller = make(testing::overviewRepo(fixture.path()));
  loadAndWait(*controller);
  controller->setCommitsBranch("feature/ui/x");
  loadAndWait(*controller);
  EXPECT_EQ(controller->commitsBranch(), "feature/ui/x");
  EXPECT_EQ(controller->commits(), commitsOf("feature/ui/x", "main"));
  // `-D` and not `-d`: the branch has two commits that are not in main, and Git refuses to delete
  // such a branch without force.
  fixture.git({"branch", "-D", "feature/ui/x"});
  loadAndWait(*controller);
  EXPECT_EQ(controller->commitsBranch(), "main");
}

// While one commits read runs, a second loadCommits() waits its turn, and the branch picked last
// is read afterwards. The late result of the first read must not appear under the new pick.
TEST_F(RepoOverviewControllerTest, ABranchPickedWhileAnotherBranchsCommitsLoadIsReadWhenTheReadEnds) {
  buildFixture();
  auto controller = make(testing::overviewRepo(fixture.path()));
  loadAndWait(*controller);

  auto gate = std::make_shared<ReadGate>();
  // The gate is shared by value because the hook runs on a reading thread and the service keeps
  // its own copy. Only the read of feature/login stops here; the later read of feature/ui/x
  // passes.
  git().setHook([gate](const std::string& operation, const std::string& revision) {
    if (operation == "commits" && revision == "feature/login") gate->wait();
  });
  const auto loginCommits = commitsOf("feature/login", "main");
  std::vector<std::vector<CommitInfo>> shownUnderX;
  // Records the list shown at each signal while feature/ui/x is picked, so that even a brief
  // display of the wrong commits is caught, which the final state would hide.
  QObject::connect(controller.get(), &RepoOverviewController::changed, [&] {
    if (controller->commitsBranch() == "feature/ui/x") shownUnderX.push_back(controller->commits());
  });

  bool firstDone = false;
  bool secondDone = false;
  controller->setCommitsBranch("feature/login");
  controller->loadCommits([&] { firstDone = true; });
  controller->setCommitsBranch("feature/ui/x");
  controller->loadCommits([&] { secondDone = true; });
  EXPECT_TRUE(controller->isLoadingCommits());
  // commitsReadFor() names the branch the shown commits belong to. Both picks are still unread, so
  // that is main from the first load.
  EXPECT_EQ(controller->commitsReadFor(), "main");
  // A gate opens once: setting the promise a second time would throw. Reads that reach it later
  // pass straight through.
  gate->open();
  ASSERT_TRUE(waitFor([&] { return firstDone && secondDone; }));

  EXPECT_EQ(controller->commitsBranch(), "feature/ui/x");
  EXPECT_EQ(controller->commits(), commitsOf("feature/ui/x", "main"));
  EXPECT_EQ(controller->commitsReadFor(), "feature/ui/x");
  EXPECT_FALSE(controller->isLoadingCommits());
  for (const auto& shown : shownUnderX) EXPECT_NE(shown, loginCommits) << "feature/login's commits under feature/ui/x";
}

// `heldRevision` is empty for the branch read, which reports no revision to the hook. `listed` is
// the branch expected once everything has settled.
struct PickDuringLoadCase {
  const char* name;
  const char* heldOperation;  // the read the pick happens during
  const char* heldRevision;
  const char* pick;
  const char* listed;
};

class RepoOverviewControllerPickDuringLoad : public RepoOverviewControllerTest,
                                             public ::testing::WithParamInterface<PickDuringLoadCase> {};

// A second load is stopped inside the chosen read, a branch is picked, and the read is released.
// The load must respect the pick if the branch exists and fall back to the checked-out one
// otherwise.
TEST_P(RepoOverviewControllerPickDuringLoad, KeepsAPickThatStillExists) {
  const PickDuringLoadCase& c = GetParam();
  buildFixture();
  auto controller = make(testing::overviewRepo(fixture.path()));
  loadAndWait(*controller);

  auto gate = std::make_shared<ReadGate>();
  auto reached = std::make_shared<std::atomic<bool>>(false);
  const std::string operation = c.heldOperation;
  const std::string revision = c.heldRevision;
  git().setHook([=](const std::string& op, const std::string& rev) {
    // exchange() returns the old value, so only the first matching read waits. The same flag tells
    // the test that the read has begun.
    if (op == operation && rev == revision && !reached->exchange(true)) gate->wait();
  });
  bool loaded = false;
  controller->load([&] { loaded = true; });
  // Without this wait the pick could land before the held read starts, and the case would test
  // something else.
  ASSERT_TRUE(waitFor([&] { return reached->load(); }));
  controller->setCommitsBranch(std::string(c.pick));
  gate->open();
  ASSERT_TRUE(waitFor([&] { return loaded; }));
  // The load's callback may come while the commits of the picked branch are still being read, so
  // the busy flag has to fall as well.
  ASSERT_TRUE(waitFor([&] { return !controller->isLoadingCommits(); }));

  EXPECT_EQ(controller->commitsBranch(), c.listed);
  // The cases end on different branches, so the base to leave out is worked out from the loaded
  // list.
  const auto base = baseBranch(c.listed, controller->branches(), "main");
  EXPECT_EQ(controller->commits(), commitsOf(c.listed, base));
  EXPECT_EQ(controller->commitsReadFor(), c.listed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RepoOverviewControllerPickDuringLoad,
    ::testing::Values(PickDuringLoadCase{"DuringTheBranchRead", "branches", "", "feature/login", "feature/login"},
                      PickDuringLoadCase{"DuringTheCommitsRead", "commits", "main", "feature/login", "feature/login"},
                      PickDuringLoadCase{"AGoneBranch", "branches", "", "no-such-branch", "main"}),
    [](const auto& info) { return std::string(info.param.name); });

// A reload started by the watch must not raise the busy flag, or a view would flicker with each
// file change. The unstaged count goes from 1 to 2 because src/file1.txt is already edited.
TEST_F(RepoOverviewControllerTest, TheWatchReloadsAfterAChangeOnDiskWithoutTheBusyFlag) {
  buildFixture();
  auto controller = make(testing::overviewRepo(fixture.path()));
  loadAndWait(*controller);
  bool sawLoading = false;
  QObject::connect(controller.get(), &RepoOverviewController::changed, [&] { sawLoading |= controller->isLoading(); });
  controller->watchForChanges();
  EXPECT_TRUE(controller->isWatching());

  ASSERT_TRUE(testing::writeUntilNoticed(fixture, "src/file2.txt", "another unstaged change\n", [&] {
    return controller->workingTreeStatus()->unstagedFileCount == 2;
  }));
  EXPECT_FALSE(sawLoading);
  controller->stopWatching();
  EXPECT_FALSE(controller->isWatching());
}

// The write makes the watch reload, but the description file affects neither branches, status nor
// commits. A reload whose result equals what is shown must not emit `changed`.
TEST_F(RepoOverviewControllerTest, AReloadThatReadsWhatIsShownNotifiesNobody) {
  buildFixture();
  auto controller = make(testing::overviewRepo(fixture.path()));
  loadAndWait(*controller);
  int notifications = 0;
  QObject::connect(controller.get(), &RepoOverviewController::changed, [&] { ++notifications; });
  controller->watchForChanges();
  const int readsBefore = git().count("branches");
  // A change that alters nothing shown.
  ASSERT_TRUE(testing::writeUntilNoticed(fixture, ".git/description", "touched\n", [&] {
    // The first load accounts for one commits read, so more than one, together with a new branch
    // read, means that the reload got as far as its commits.
    return git().count("commits") > 1 && git().count("branches") > readsBefore;
  }));
  // Reads are counted as they begin, so the result may still be on its way; this gives a wrong
  // notification time to arrive.
  QTest::qWait(100);
  EXPECT_EQ(notifications, 0);
  controller->stopWatching();
}

TEST_F(RepoOverviewControllerTest, NoReloadAfterTheWatchStoppedOrTheControllerWent) {
  buildFixture();
  auto controller = make(testing::overviewRepo(fixture.path()));
  loadAndWait(*controller);
  bool ended = false;
  controller->watchForChanges([&] { ended = true; });
  // The watch starts on its own thread. Without this pause the write below might go unseen anyway,
  // and the test would pass without proving anything.
  QTest::qWait(200);
  controller->stopWatching();
  const int reads = git().count("branches");
  fixture.write("src/file3.txt", "changed\n");
  QTest::qWait(500);
  EXPECT_EQ(git().count("branches"), reads);
  // Stopping on request does not call the end callback.
  EXPECT_FALSE(ended);

  controller->watchForChanges();
  QTest::qWait(200);
  // The controller is destroyed with its watch still running; the read count taken earlier must
  // hold here too.
  controller.reset();
  fixture.write("src/file4.txt", "changed\n");
  QTest::qWait(500);
  EXPECT_EQ(git().count("branches"), reads);
}

// The folder holds no repository, so the watch ends by itself and reports this through its
// callback, unlike after stopWatching(). Neither message is set.
TEST_F(RepoOverviewControllerTest, AWatchThatCannotStartEndsSilently) {
  TemporaryDirectory plain;
  Repo repo = testing::overviewRepo(plain.path());
  auto controller = make(repo);
  bool ended = false;
  controller->watchForChanges([&] { ended = true; });
  ASSERT_TRUE(waitFor([&] { return ended; }));
  EXPECT_FALSE(controller->isWatching());
  EXPECT_FALSE(controller->errorMessage().has_value());
  EXPECT_FALSE(controller->loadFailureMessage().has_value());
}

}  // namespace
}  // namespace quorvex
