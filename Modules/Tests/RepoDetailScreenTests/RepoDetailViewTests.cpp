// The repository screen as the user sees it, over a fixture repository, a review database in a
// temporary file and the live diff controller: the progress indicator of the first load and of a
// requested review, the branch diff with its tab bar, the changes banner and its refresh, the two
// alerts, the Self Review tab's jump and delete, the tabs and the agent warm-up they drive, and the
// comments controller of the compared refs. Pictures of each state, light and dark.
#include "RepoDetailScreen/RepoDetailView.h"

#include "FeaturesDiff/DiffCommentsController.h"
#include "FeaturesDiff/DiffSurfaceView.h"
#include "FeaturesDiff/RepoDetailController.h"
#include "FeaturesSelfReview/SelfReviewView.h"
#include "GitKitLibgit2/GitServiceLibgit2.h"
#include "GitKitLibgit2/RepoSearchLibgit2.h"
#include "HighlightKit/HighlightCache.h"
#include "PersistenceRepositories/AgentReviewSessionsRepositoryLive.h"
#include "PersistenceRepositories/CommentsRepositoryLive.h"
#include "PersistenceRepositories/ReposRepositoryLive.h"
#include "PersistenceRepositories/ReviewOverviewRepositoryLive.h"
#include "PersistenceRepositories/ReviewersRepositoryLive.h"
#include "PersistenceRepositories/ReviewsRepositoryLive.h"
#include "PersistenceRepositories/UserCommentsRepositoryLive.h"
#include "PlatformBookmarks/BookmarkStoreLive.h"
#include "PlatformBookmarks/FileContentReaderLive.h"
#include "PlatformFoundation/SettingsStore.h"
#include "PlatformQt/QtMainQueue.h"
#include "RepoDetailScreen/DiffViewTabBar.h"
#include "RepoDetailScreen/RepoDetailAgentReviewArea.h"
#include "RepoDetailScreen/RepoDetailHeaderView.h"
#include "RepoDetailScreen/RepoDetailScreenTasks.h"
#include "RepoDetailScreen/RouteHeaderView.h"
#include "RepoDetailScreen/ReviewIdBinding.h"
#include "ReviewPresentation/DiffSnippetView.h"
#include "TestDatabase.h"
#include "TestSupport/GitRepoBuilder.h"
#include "UITestSupport/LayoutChecks.h"
#include "UITestSupport/Screenshots.h"
#include "UITestSupport/WidgetTest.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace quorvex::testing {
namespace repo_detail_view_tests {

/// Records what the screen asks of the agents; connects nobody.
class WarmUpRecorder final : public AgentReviewConnectionFactory {
 public:
  // Throws for every reviewer, so no test can end up holding a connection: the agent side goes as
  // far as a warm-up request and stops there.
  std::shared_ptr<AgentReviewConnection> connection(const ReviewerID& reviewer, const CancelToken&) override {
    throw AgentReviewConnectionFactoryError::unknownReviewer(reviewer);
  }
  // Keeps the reviewer list of each call and drops the folder and the brokers. The lock lets the
  // call come from a different thread than the one polling warmCount().
  void warm(const std::vector<ReviewerID>& reviewers, const std::filesystem::path&, const AgentBrokers&) override {
    std::lock_guard lock(mutex_);
    warms_.push_back(reviewers);
  }
  // Atomic, so a test can poll the count from its wait loop without taking the mutex.
  void discardWarmConnections() override { ++discards; }
  void setReasoningEffort(ReasoningEffort) override {}
  [[nodiscard]] std::optional<std::string> hostReadToolName(const ReviewerID&) const override { return std::nullopt; }
  [[nodiscard]] std::optional<std::string> remediationMessage(const ReviewerID&, const std::exception_ptr&) const override {
    return std::nullopt;
  }
  // Counts calls, not agents: one call naming three reviewers counts as one.
  [[nodiscard]] std::size_t warmCount() const {
    std::lock_guard lock(mutex_);
    return warms_.size();
  }
  std::atomic<int> discards{0};

 private:
  // Mutable because the const warmCount() has to lock it. It guards warms_; discards does without
  // it.
  mutable std::mutex mutex_;
  std::vector<std::vector<ReviewerID>> warms_;
};

std::string numbered(int from, int to, const std::string& prefix = "line ") {
  std::string text;
  for (int i = from; i <= to; ++i) text += prefix + std::to_string(i) + "\n";
  return text;
}

// Built from the same two parts as the descriptor id "acp/scripted" in arguments(), so the agent a
// test selects is one the screen has been told about.
const Reviewer agentReviewer("acp", "scripted", VendorID::unknown());

// googletest builds a new fixture object for each test, so each one gets its own repository,
// database file and recorder, and commits or stored notes never leak into the next. Just the main
// queue is shared.
class RepoDetailViewTest : public WidgetTest {
 protected:
  // The order counts: the first commit becomes the state of main, the second exists on feature
  // alone, and the difference between them is the diff the tests measure. The repository is left
  // with feature checked out, so a later commit by a test lands on the compared branch. The record
  // is built last because its bookmark needs the builder's path, and it is stored before any
  // screen opens.
  void SetUp() override {
    WidgetTest::SetUp();
    builder.commitFiles({{"src/a.txt", numbered(1, 20)}, {"src/b.txt", "b\n"}}, "first");
    builder.checkoutNewBranch("feature");
    // Lines 10 to 12 give way to two new ones; b.txt gains a line.
    builder.commitFiles({{"src/a.txt", numbered(1, 9) + "ten\neleven\n" + numbered(13, 20)}, {"src/b.txt", "b\nc\n"}},
                        "Rework the middle");
    repo = Repo(RepoID::random(), "fixture", bookmarks->makeBookmark(builder.path()), "main", now(), std::nullopt,
                std::nullopt);
    ReposRepositoryLive(database).insert(repo);
  }
  // The view goes first, while the repositories and review bindings it was given still exist. The
  // short wait runs the event loop, so that work already queued by the view is delivered before
  // the base class tears down.
  void TearDown() override {
    view.reset();
    QTest::qWait(20);
    WidgetTest::TearDown();
  }

  // Gives the arguments as a value, so a test can change one or two of them before openWith() and
  // leave the rest as every other test has them.
  RepoDetailScreenArguments arguments(std::optional<RepoRoute> route) {
    RepoDetailScreenArguments a{.repo = repo};
    a.bookmarks = bookmarks;
    a.git = git;
    a.repoSearch = search;
    a.fileReader = reader;
    a.reviewsRepo = reviews;
    a.reviewersRepo = reviewers;
    a.userCommentsRepo = userComments;
    a.commentsRepo = comments;
    a.overviewRepo = overview;
    a.highlightCache = highlightCache;
    a.agentDescriptors = {ExternalAgentDescriptor{ReviewerID("acp/scripted"), "Scripted"}};
    a.agentConnectionFactory = factory;
    a.agentSessionsRepo = sessions;
    // No reviewer is selected by default, so a test that wants an agent warmed has to put one in
    // itself.
    a.initialSelection = ReviewerSelection{{}, ReviewMode::sequential, ReasoningEffort::medium};
    a.initialRoute = std::move(route);
    // The screen gets the addresses of fixture members. Tests can thus place a request and watch
    // it being cleared from outside, and the members must outlive the view.
    a.initialReviewId = &initialReviewId;
    a.activeReviewId = &activeReviewId;
    a.settings = settings;
    return a;
  }

  // With show set to false the view is built but stays hidden, which lets a test look at the state
  // before loading has begun.
  void open(std::optional<RepoRoute> route = RepoRoute::branchAgainstBase("feature", "main"), bool show = true) {
    openWith(arguments(std::move(route)), show);
  }
  // Takes over the arguments, so a test makes its changes before this call. The fixed size keeps
  // the layout and the pictures the same from run to run.
  void openWith(RepoDetailScreenArguments a, bool show = true) {
    view = std::make_unique<RepoDetailView>(std::move(a), queue);
    view->resize(1100, 700);
    if (show) view->show();
  }
  [[nodiscard]] RepoDetailScreenModel& screen() const { return view->screenModel(); }
  [[nodiscard]] RepoDetailController& controller() const { return screen().controller(); }
  // The diff alone is not enough to go by: a load may be running that will replace it, or the
  // placeholder may still cover it. Tests go on when all three conditions hold.
  [[nodiscard]] bool diffShown() const {
    return controller().diff() && !controller().isLoadingDiff() && !view->showsLoadingPlaceholder();
  }
  // The wait runs the event loop and ends as soon as the diff is shown; the 30 seconds are just
  // the upper limit. On a timeout the assertion returns from this helper, not from the test that
  // called it.
  void waitForDiff() const { ASSERT_TRUE(QTest::qWaitFor([&] { return diffShown(); }, 30000)); }

  // Writes straight to the repository, not through the comments controller, so the screen has to
  // notice the note by observing the database. The refs are those compared at this moment, so the
  // diff must have loaded first.
  void storeNote(const std::string& path, DiffSide side, std::int64_t line, std::optional<std::int64_t> lineEnd,
                 const std::string& body) const {
    const auto refs = controller().commentRefs();
    ASSERT_TRUE(refs);
    userComments->insert(UserComment(UserCommentID::random(), repo.id, refs->base, refs->head, path, side, line, lineEnd,
                                     UserCommentType::note, body, now(), now()));
  }

  GitRepoBuilder builder;
  TemporaryDirectory folder{"quorvex-repo-detail-view"};
  // Declared after the folder that holds its file. Members are destroyed in reverse order, so the
  // fixture lets go of the database before the directory is removed.
  std::shared_ptr<AppDatabase> database = freshDatabase(folder.path() / "db");
  std::shared_ptr<ReviewsRepositoryLive> reviews = std::make_shared<ReviewsRepositoryLive>(database);
  std::shared_ptr<ReviewersRepositoryLive> reviewers = std::make_shared<ReviewersRepositoryLive>(database);
  std::shared_ptr<CommentsRepositoryLive> comments = std::make_shared<CommentsRepositoryLive>(database);
  std::shared_ptr<UserCommentsRepositoryLive> userComments = std::make_shared<UserCommentsRepositoryLive>(database);
  std::shared_ptr<ReviewOverviewRepositoryLive> overview = std::make_shared<ReviewOverviewRepositoryLive>(database);
  std::shared_ptr<AgentReviewSessionsRepositoryLive> sessions =
      std::make_shared<AgentReviewSessionsRepositoryLive>(database);
  std::shared_ptr<BookmarkStoreLive> bookmarks = std::make_shared<BookmarkStoreLive>();
  std::shared_ptr<GitServiceLibgit2> git = std::make_shared<GitServiceLibgit2>();
  std::shared_ptr<RepoSearchLibgit2> search = std::make_shared<RepoSearchLibgit2>("/usr/bin/git");
  std::shared_ptr<FileContentReaderLive> reader = std::make_shared<FileContentReaderLive>();
  std::shared_ptr<HighlightCache> highlightCache = std::make_shared<HighlightCache>(64);
  std::shared_ptr<WarmUpRecorder> factory = std::make_shared<WarmUpRecorder>();
  std::shared_ptr<SettingsStore> settings = makeSettingsStoreMemory();
  // Overwritten in SetUp(), once the builder has a path to make a bookmark of.
  Repo repo{RepoID::random(), "", {}, "main", now(), std::nullopt, std::nullopt};
  StoredReviewIdBinding initialReviewId;
  StoredReviewIdBinding activeReviewId;
  // One queue for all tests, held by reference: it belongs to the process and not to a fixture.
  static inline QtMainQueue& queue = QtMainQueue::shared();
  // Last of the members, so that it would be destroyed before everything it points to even without
  // the reset in TearDown().
  std::unique_ptr<RepoDetailView> view;
};

// MARK: - Loading and the branch diff

TEST_F(RepoDetailViewTest, TheFirstLoadFillsTheScreenThenTheBranchDiffShowsWithItsTabBar) {
  open(RepoRoute::branchAgainstBase("feature", "main"), false);
  EXPECT_FALSE(view->showsLoadingPlaceholder()) << "nothing loads before the screen is shown";
  EXPECT_FALSE(controller().isLoading());
  view->show();
  EXPECT_TRUE(view->showsLoadingPlaceholder()) << "the branch load starts when the screen appears";
  saveScreenshots(*view, "RepoDetailView", "loading");

  waitForDiff();
  EXPECT_TRUE(view->tabBar()->isVisible());
  EXPECT_EQ(view->tabBar()->inputs(), (DiffViewTabBarInputs{DiffViewTab::diff, 3, 3, "Select a reviewer", 0}));
  EXPECT_EQ(view->tabContent(), view->diffSurface());
  EXPECT_EQ(view->diffSurface()->content(), DiffSurfaceContent::fileSplit);
  EXPECT_FALSE(view->changesBanner()->isVisible());
  EXPECT_EQ(screen().diffLineTotals(), (RepoDetailScreenModel::LineTotals{3, 3}));
  // The key is the base, an arrow and the head, in that order.
  EXPECT_EQ(screen().commentRefsKey(), "main\u2192feature");
  EXPECT_TRUE(view->tasks().isWatching());
  ASSERT_TRUE(screen().scopePreview());
  EXPECT_EQ(screen().scopePreview()->fileCount(), 2);
  EXPECT_FALSE(activeReviewId.value()) << "a plain navigation leaves the active review alone";
  EXPECT_EQ(screen().activeTab(), DiffViewTab::diff);
  EXPECT_EQ(view->tasks().requestRuns(), 1);
  // Running animations would make the picture depend on the moment it is taken.
  ASSERT_TRUE(testing::animationsEnd(*view));
  saveScreenshots(*view, "RepoDetailView", "branchDiff");
}

TEST_F(RepoDetailViewTest, WithoutADiffThereIsNoTabBarButTheTabStillShows) {
  open(std::nullopt, false);
  EXPECT_FALSE(controller().diff());
  EXPECT_FALSE(view->showsLoadingPlaceholder());
  // The view is never shown here, so isVisible() would be false for any child. isVisibleTo() asks
  // whether the bar would appear if the view did.
  EXPECT_FALSE(view->tabBar()->isVisibleTo(view.get()));
  EXPECT_EQ(view->tabContent(), view->diffSurface());
  EXPECT_EQ(view->diffSurface()->content(), DiffSurfaceContent::noDiff);
  EXPECT_EQ(screen().selfReviewNoteCount(), 0);
  EXPECT_FALSE(screen().scopePreview());
}

// MARK: - A review the application asks for

struct RequestCase {
  // Becomes the last part of the test's name, so it may hold letters and digits only.
  const char* name;
  // Whether the review has a record in the database before the screen opens.
  bool stored;
};

class RequestedReviewTest : public RepoDetailViewTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(RequestedReviewTest, IsMadeActiveOnTheAIReviewTabAndHandedBack) {
  const auto& c = GetParam();
  ReviewID id = ReviewID::random();
  if (c.stored) {
    const Review review(id, repo.id, "main", "feature", builder.revParse("main"), builder.revParse("feature"),
                        ReviewStatus::completed, now(), now(), std::nullopt, std::nullopt, std::nullopt,
                        ReviewMode::sequential);
    reviews->create(review, {});
  }
  // Set before the view exists, so the request is already waiting when the screen appears. The
  // checks right after open() run before the test waits on the event loop, which shows that the
  // review becomes active without waiting for its record.
  initialReviewId.setValue(id);
  open();
  EXPECT_TRUE(view->showsLoadingPlaceholder()) << "no diff while a requested review is pending";
  EXPECT_EQ(activeReviewId.value(), id) << "made active at once";
  EXPECT_EQ(screen().activeTab(), DiffViewTab::aiReview);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !initialReviewId.value(); }, 30000)) << "the request is handed back";
  waitForDiff();
  EXPECT_EQ(activeReviewId.value(), id) << "a missing record still leaves the review active";
  EXPECT_EQ(screen().activeTab(), DiffViewTab::aiReview);
  EXPECT_EQ(view->tabContent(), view->aiReview());
  EXPECT_EQ(view->tasks().requestRuns(), 2) << "once for the request, once more for the cleared request";
  if (c.stored) {
    // The id is active at once but the record is loaded later, hence a wait of its own. In the
    // missing case there is no record to wait for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen().model().activeReview().has_value(); }, 30000));
    EXPECT_EQ(screen().model().activeReview()->id, id);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RequestedReviewTest,
                         ::testing::Values(RequestCase{"StoredReview", true}, RequestCase{"MissingReview", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RepoDetailViewTest, ANewerRequestIsNotClearedByTheRunOfAnOlderOne) {
  open();
  waitForDiff();
  const ReviewID first = ReviewID::random();
  const ReviewID second = ReviewID::random();
  // Both values are set with no event loop run in between, so the second arrives before the test
  // lets the first one's work finish. If that older run cleared the binding without checking what
  // it holds, the second request would be lost and first would stay active.
  initialReviewId.setValue(first);
  initialReviewId.setValue(second);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !initialReviewId.value(); }, 30000));
  EXPECT_EQ(activeReviewId.value(), second);
}

// MARK: - Changes banner

TEST_F(RepoDetailViewTest, TheChangesBannerShowsAfterACommitAndRefreshReloads) {
  open();
  waitForDiff();
  ASSERT_FALSE(view->changesBanner()->isVisible());
  // Lands on feature, which SetUp() left checked out. One new file with one line takes the diff
  // from 2 files to 3 and the added lines from 3 to 4; the removed lines stay at 3.
  builder.commitFiles({{"src/c.txt", "new\n"}}, "Another file");
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->changesBanner()->isVisible(); }, 30000));
  EXPECT_EQ(controller().diff()->files.size(), 2u) << "the banner does not reload by itself";
  saveScreenshots(*view, "RepoDetailView", "changesBanner");

  QTest::mouseClick(view->refreshButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view->changesBanner()->isVisible(); }, 30000));
  // Waited for separately, because a hidden banner does not prove that the new diff has arrived.
  ASSERT_TRUE(QTest::qWaitFor([&] { return controller().diff()->files.size() == 3u; }, 30000));
  // The totals are those of the reloaded diff, not of the one counted before.
  EXPECT_EQ(screen().diffLineTotals(), (RepoDetailScreenModel::LineTotals{4, 3}));
  EXPECT_EQ(view->tabBar()->inputs().addedLines, 4);
}

// MARK: - Alerts

QPushButton* okButton(QMessageBox* alert) {
  // Found by its label; the result is null when no button carries it.
  for (auto* button : alert->buttons()) {
    if (button->text() == "OK") return qobject_cast<QPushButton*>(button);
  }
  return nullptr;
}

// The flag repositoryAlert picks both the alert to look at and the controller message that must be
// empty after it is dismissed.
struct FailureCase {
  const char* name;
  bool unreadableFolder;
  std::optional<RepoRoute> route;
  bool repositoryAlert;
  // Just the start of the text is compared, since what follows depends on the underlying error.
  std::string prefix;
};

class FailureAlertTest : public RepoDetailViewTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureAlertTest, ShowsTheFailureInItsAlertUntilDismissed) {
  const auto& c = GetParam();
  auto a = arguments(c.route);
  if (c.unreadableFolder) {
    // The directory lives to the end of this block. The bookmark is therefore made while the
    // folder exists, and the folder is gone by the time the screen tries to open it.
    TemporaryDirectory gone("quorvex-gone");
    a.repo.bookmark = bookmarks->makeBookmark(gone.path());
  }
  openWith(std::move(a));
  // Asks the view anew each time. The alert does not exist at first and is gone after dismissal,
  // so a pointer kept from an earlier call would not do.
  auto alert = [&] { return c.repositoryAlert ? view->repositoryAlert() : view->diffAlert(); };
  ASSERT_TRUE(QTest::qWaitFor([&] { return alert() != nullptr && alert()->isVisible(); }, 30000));
  EXPECT_EQ(alert()->windowTitle(), c.repositoryAlert ? "Repository" : "Diff");
  // A reverse search that starts at position 0 can match only there, so a result of 0 means that
  // the text starts with the prefix.
  EXPECT_EQ(alert()->text().toStdString().rfind(c.prefix, 0), 0u) << alert()->text().toStdString();
  saveScreenshots(*alert(), "RepoDetailView", std::string("alert") + c.name);
  QTest::mouseClick(okButton(alert()), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return alert() == nullptr; }, 30000));
  EXPECT_FALSE(c.repositoryAlert ? controller().errorMessage() : controller().diffErrorMessage());
}

// In the second case the repository itself is readable and only the branch is missing, so the
// failure must reach the diff alert and not the repository one.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailureAlertTest,
    ::testing::Values(FailureCase{"UnreadableRepository", true, RepoRoute::branchAgainstBase("feature", "main"), true,
                                  "Could not load repository: "},
                      FailureCase{"MissingBranch", false, RepoRoute::branchAgainstBase("gone", "main"), false,
                                  "Could not load diff: "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RepoDetailViewTest, EachAlertIsTiedToItsOwnMessage) {
  open();
  waitForDiff();
  // Both messages are set before either alert is dismissed, so the two are open together and
  // closing one can be seen to leave the other's message alone.
  controller().setErrorMessage("Could not load repository: first");
  controller().setDiffErrorMessage("Could not start review: second");
  ASSERT_TRUE(view->repositoryAlert() && view->diffAlert());
  EXPECT_EQ(view->repositoryAlert()->text(), "Could not load repository: first");
  EXPECT_EQ(view->diffAlert()->text(), "Could not start review: second");
  QTest::mouseClick(okButton(view->repositoryAlert()), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->repositoryAlert() == nullptr; }, 30000));
  EXPECT_FALSE(controller().errorMessage());
  EXPECT_EQ(controller().diffErrorMessage(), "Could not start review: second");
  ASSERT_TRUE(view->diffAlert());
  EXPECT_TRUE(view->diffAlert()->isVisible());
  // Dismissed any other way, it clears its message too.
  view->diffAlert()->reject();
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->diffAlert() == nullptr; }, 30000));
  EXPECT_FALSE(controller().diffErrorMessage());
}

// MARK: - Self Review

TEST_F(RepoDetailViewTest, TheSelfReviewTabJumpsToANoteByPathAndSideAndDeletesIt) {
  open();
  waitForDiff();
  storeNote("src/a.txt", DiffSide::old, 10, 12, "Why did these go?");
  // The controller loads both notes, but this path is not among the changed files: two comments
  // are held and one is counted.
  storeNote("docs/elsewhere.md", DiffSide::new_, 1, std::nullopt, "Not in this diff");
  ASSERT_TRUE(QTest::qWaitFor([&] {
    return screen().commentsController() && screen().commentsController()->comments().size() == 2;
  }, 30000));
  EXPECT_EQ(screen().selfReviewNoteCount(), 1) << "a note outside the diff is not counted";
  EXPECT_EQ(view->tabBar()->inputs().selfReviewNoteCount, 1);
  // The tab bar's Self Review button opens the tab.
  QTest::mouseClick(view->tabBar()->button(DiffViewTab::selfReview), Qt::LeftButton);
  EXPECT_EQ(screen().activeTab(), DiffViewTab::selfReview);
  screen().selectTab(DiffViewTab::diff);

  std::vector<DiffScrollTarget> targets;
  QObject::connect(&screen(), &RepoDetailScreenModel::pendingScrollTargetChanged, view.get(),
                   [&](const std::optional<DiffScrollTarget>& target) {
                     // The signal also comes with no value, when the surface hands the target
                     // back. Leaving those out gives exactly one entry per jump.
                     if (target) targets.push_back(*target);
                   });
  // Selects the other file, so the first jump has to change the selection to reach a.txt.
  controller().setSelectedFilePath("src/b.txt");
  screen().selectTab(DiffViewTab::selfReview);
  EXPECT_EQ(view->tabContent(), view->selfReview());
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->selfReview()->rows().size() == 1; }, 30000));
  EXPECT_EQ(view->selfReview()->inputs().branchBase, "main");
  EXPECT_EQ(view->selfReview()->inputs().branchHead, "feature");
  saveScreenshots(*view, "RepoDetailView", "selfReview");

  // The second round starts with a.txt already selected and asks for the same line and side. Only
  // a new target id tells it apart from the first.
  for (int jump = 0; jump < 2; ++jump) {
    QTest::mouseClick(view->selfReview()->rows()[0]->jumpButton(), Qt::LeftButton);
    EXPECT_EQ(screen().activeTab(), DiffViewTab::diff);
    EXPECT_EQ(view->tabContent(), view->diffSurface());
    EXPECT_EQ(controller().selectedFilePath(), "src/a.txt");
    ASSERT_EQ(targets.size(), static_cast<std::size_t>(jump + 1));
    EXPECT_EQ(targets.back().filePath, "src/a.txt");
    EXPECT_EQ(targets.back().line, 10) << "the first line of the range";
    EXPECT_EQ(targets.back().side, DiffSide::old);
    // The surface scrolls once the file's lines are in, then hands the target back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen().pendingScrollTarget(); }, 30000));
    ASSERT_TRUE(view->diffSurface()->resolvedScrollRequest());
    EXPECT_EQ(view->diffSurface()->resolvedScrollRequest()->fileId, "src/a.txt");
    screen().selectTab(DiffViewTab::selfReview);
  }
  EXPECT_NE(targets[0].id, targets[1].id) << "a second jump to the same note scrolls again";

  QTest::mouseClick(view->selfReview()->rows()[0]->deleteButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->selfReview()->rows().empty(); }, 30000));
  // The note left over is the one on docs/elsewhere.md, which the tab never listed.
  EXPECT_EQ(userComments->comments(repo.id, "main", "feature").size(), 1u);
  EXPECT_EQ(screen().selfReviewNoteCount(), 0);
}

TEST_F(RepoDetailViewTest, ANoteStoredBeforeTheScreenOpensShowsItsSnippetOutsideEveryHunk) {
  // c.txt is on both branches and changes only at its end: a note on its line 2 lies outside every
  // hunk, and the Diff tab shows (and reads) only the first file.
  builder.checkout("main");
  builder.commitFiles({{"src/c.txt", numbered(1, 20)}}, "Add c");
  builder.checkout("feature");
  // Both branches have commits of their own by now, so this makes a merge commit; --no-edit keeps
  // git from opening an editor for its message.
  builder.git({"merge", "--quiet", "--no-edit", "main"});
  builder.commitFiles({{"src/c.txt", numbered(1, 19) + "twenty\n"}}, "Edit c");
  // The refs are written out because storeNote() asks the controller for them, and no screen
  // exists yet.
  userComments->insert(UserComment(UserCommentID::random(), repo.id, "main", "feature", "src/c.txt", DiffSide::new_, 2,
                                   std::nullopt, UserCommentType::note, "Stored earlier", now(), now()));
  open();
  waitForDiff();
  screen().selectTab(DiffViewTab::selfReview);
  ASSERT_TRUE(QTest::qWaitFor([&] {
    const auto rows = view->selfReview()->rows();
    // The row and its snippet are waited for together, as a row can be there before the snippet
    // is.
    return rows.size() == 1 && rows[0]->snippetView() != nullptr;
  }, 30000));
  std::string shown;
  for (const auto& line : view->selfReview()->rows()[0]->snippetView()->lines()) {
    shown += std::to_string(line.number) + (line.isAnchor ? "* " : " ") + line.text + "|";
  }
  EXPECT_EQ(shown, "1 line 1|2* line 2|3 line 3|4 line 4|");
}

TEST_F(RepoDetailViewTest, TheCommentsControllerFollowsTheComparedRefs) {
  open();
  waitForDiff();
  // Gives no value when there is no comments controller, so one comparison covers both the refs
  // and the absence of the controller.
  auto refsOf = [&] {
    auto* notes = screen().commentsController();
    return notes ? std::optional(std::pair{notes->baseRef(), notes->headRef()}) : std::nullopt;
  };
  EXPECT_EQ(refsOf(), (std::pair<std::string, std::string>{"main", "feature"}));
  EXPECT_TRUE(screen().commentsController()->isObserving());
  // The base stays and the head becomes a fixed word instead of a branch name. The check follows
  // directly, so the controller must have been replaced within the call.
  controller().setDiffMode(RepoDetailController::DiffMode::workingTree);
  EXPECT_EQ(refsOf(), (std::pair<std::string, std::string>{"main", "WORKINGTREE"}));
  controller().setBaseSelection(std::nullopt);
  EXPECT_FALSE(refsOf()) << "no refs, no comments controller";
  EXPECT_FALSE(screen().commentRefsKey());
}

// MARK: - Tabs and the agent warm-up

TEST_F(RepoDetailViewTest, TheAIReviewTabWarmsTheSelectedAgentsAndLeavingItCancels) {
  auto a = arguments(RepoRoute::branchAgainstBase("feature", "main"));
  // The default selection is empty and would leave nobody to warm.
  a.initialSelection = ReviewerSelection{{agentReviewer}, ReviewMode::sequential, ReasoningEffort::medium};
  openWith(std::move(a));
  waitForDiff();
  RepoDetailModel& model = screen().model();
  EXPECT_FALSE(model.isWarmUpPending()) << "the Diff tab warms nobody";

  ASSERT_TRUE(view->header()->routeHeader());
  auto* headerButton = view->header()->routeHeader()->aiReviewButton();
  ASSERT_TRUE(headerButton);
  QTest::mouseClick(headerButton, Qt::LeftButton);
  EXPECT_EQ(screen().activeTab(), DiffViewTab::aiReview);
  EXPECT_EQ(view->tabContent(), view->aiReview());
  EXPECT_TRUE(model.isWarmUpPending());

  // No event loop runs before the next tab is chosen, so the warm-up's delay cannot end in between.
  screen().selectTab(DiffViewTab::selfReview);
  EXPECT_FALSE(model.isWarmUpPending());
  // The discard is waited for because it may arrive after the tab change returns. Self Review
  // accounts for the first and Diff for the second, although nothing was pending any more by then.
  ASSERT_TRUE(QTest::qWaitFor([&] { return factory->discards.load() == 1; }, 30000));
  screen().selectTab(DiffViewTab::diff);
  ASSERT_TRUE(QTest::qWaitFor([&] { return factory->discards.load() == 2; }, 30000))
      << "any other tab cancels, pending or not";
  // Gives a warm-up that had survived the cancelling time to fire, so that the count of zero means
  // something.
  QTest::qWait(900);
  EXPECT_EQ(factory->warmCount(), 0u);

  screen().selectTab(DiffViewTab::aiReview);
  ASSERT_TRUE(QTest::qWaitFor([&] { return factory->warmCount() == 1u; }, 30000));
  // Pictured here: the screenshot runs the event loop, which would let a pending warm-up go.
  saveScreenshots(*view, "RepoDetailView", "aiReview");
  // A new selection on the tab schedules again; hiding the screen cancels.
  model.setReviewerSelection(ReviewerSelection{{agentReviewer}, ReviewMode::parallel, ReasoningEffort::medium});
  // The reviewer is the same as before and only the mode went from sequential to parallel, which
  // is enough to schedule again.
  EXPECT_TRUE(model.isWarmUpPending());
  view->hide();
  EXPECT_FALSE(model.isWarmUpPending());
  EXPECT_FALSE(view->tasks().isWatching());
  view->show();
  EXPECT_TRUE(view->tasks().isWatching());
  EXPECT_TRUE(model.isWarmUpPending()) << "back on screen, the AI Review tab warms again";
}

TEST_F(RepoDetailViewTest, TheSelectionChangingOnTheDiffTabWarmsNobody) {
  auto a = arguments(RepoRoute::branchAgainstBase("feature", "main"));
  openWith(std::move(a));
  waitForDiff();
  // The same agent that gets warmed on the AI Review tab. Changing the selection here must neither
  // schedule a warm-up nor discard anything, as the tab itself has not changed.
  screen().model().setReviewerSelection(ReviewerSelection{{agentReviewer}, ReviewMode::sequential, ReasoningEffort::medium});
  EXPECT_FALSE(screen().model().isWarmUpPending());
  EXPECT_EQ(factory->discards.load(), 0);
}

}  // namespace
}  // namespace quorvex::testing
