// The repository screen's header over a fixture repository and the real diff controller: the route
// header of a branch, a commit and the working tree, and the branch picker bar of a screen opened
// without a route, driven through its menus, mode picker and "Show diff"; pictured light and dark.
#include "RepoDetailScreen/RepoDetailHeaderView.h"

#include "CoreDomain/DiffSnapshot.h"
#include "CoreDomain/Review.h"
#include "FeaturesDiff/RepoDetailController.h"
#include "GitKitLibgit2/GitServiceLibgit2.h"
#include "HighlightKit/HighlightCache.h"
#include "PlatformBookmarks/BookmarkStoreLive.h"
#include "PlatformBookmarks/FileContentReaderLive.h"
#include "PlatformQt/QtMainQueue.h"
#include "RepoDetailScreen/LegacyBranchPickerBar.h"
#include "RepoDetailScreen/RouteHeaderView.h"
#include "TestSupport/GitRepoBuilder.h"
#include "UITestSupport/LayoutChecks.h"
#include "UITestSupport/Screenshots.h"
#include "UITestSupport/WidgetTest.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>

namespace quorvex::testing {
namespace repo_detail_header_view_tests {

// Every test builds a git repository on disk, opens the header over a controller for it, and reads
// texts, visibility and pixel positions back from the widgets. SetUp makes the repository, open
// wires the controller and header and waits for the branches, and waitForDiff waits for the loaded
// diff; the commit test does its own wiring because it also checks the state before loading. A
// route gives the header a RouteHeaderView, no route a LegacyBranchPickerBar, and the other
// accessor then returns null. Git work finishes through the event loop, so results are read after
// a wait.
constexpr int kWidth = 1020;

// The newline goes in front of each line but the first, so the text has no trailing newline and a
// count of 0 gives an empty string. With 2 and "Step" the result is "Step 1: ...", a newline,
// "Step 2: ...".
std::string numberedLines(int count, const std::string& word) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    text += (i > 1 ? "\n" : "") + word + " " + std::to_string(i) + ": the parser keeps its state between calls.";
  }
  return text;
}

// Walks one menu level per path element: {"feature", "search"} finds the entry "feature", enters
// its submenu and looks for "search" there. Texts are compared raw, so an escaped "&&" must be
// written that way in the path. The path must not be empty, because its front is read at each
// level. Null means that some level had no match.
QAction* findAction(QMenu& menu, const QStringList& path) {
  for (QAction* action : menu.actions()) {
    if (action->text() != path.front()) continue;
    if (path.size() == 1) return action;
    // The first matching entry with a submenu decides, even when the search inside it returns
    // null. A matching entry without a submenu is passed over while path elements remain.
    if (QMenu* sub = action->menu()) return findAction(*sub, path.mid(1));
  }
  return nullptr;
}

// main: a program and a logo; feature/login (checked out in a linked worktree), feature/search with a
// long-bodied commit and a short-bodied one, fix&polish; on main the working tree has a changed
// program, a changed logo and a new staged file.
class RepoDetailHeaderViewTest : public WidgetTest {
 protected:
  // The order of the steps matters: the side branches start at the first commit, the two search
  // commits land on feature/search, and the edits come last, on main, so that they stay
  // uncommitted.
  void SetUp() override {
    WidgetTest::SetUp();
    repo.write("src/main.c", "int main(void) {\n  return 0;\n}\n");
    // The length is passed because the bytes contain zeros, at which a plain C string would end.
    // Git also takes a file with zero bytes for binary, so a change to it has no line counts.
    repo.write("assets/logo.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01", 20));
    repo.commit("Start");
    repo.branch("feature/login");
    repo.branch("fix&polish");
    repo.checkoutNewBranch("feature/search");
    // Twenty body lines are enough to make the header fold the message; the commit after it has a
    // single body line and stays whole.
    longSha = repo.commitFiles({{"src/search.c", "int search(void);\n"}},
                               "Rework the search parser\n\n" + numberedLines(20, "Step"));
    shortSha = repo.commitFiles({{"src/search.c", "int search(int);\n"}}, "Take a limit\n\nOne line of body.");
    // Back to main before the edits below, so that they are measured against the first commit and
    // not against the search branch.
    repo.checkout("main");
    worktree = repo.addWorktree("login-checkout", "feature/login");
    // Against the committed program this adds three lines (the include, the puts and the new
    // return) and removes one, the old return.
    repo.write("src/main.c", "#include <stdio.h>\nint main(void) {\n  puts(\"hi\");\n  return 1;\n}\n");
    // Differs from the committed logo in its last byte, which makes it a changed file that adds
    // nothing to the line totals.
    repo.write("assets/logo.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x02", 20));
    repo.write("NOTES.md", "# Notes\n\nNew.\n");
    // Staged but not committed, so the working-tree diff has to cover the index as well as the
    // unstaged edits.
    repo.stage({"NOTES.md"});
  }

  // Members would otherwise be destroyed after WidgetTest::TearDown. The header goes first because
  // it was built on a reference to the controller.
  void TearDown() override {
    header.reset();
    controller.reset();
    WidgetTest::TearDown();
  }

  // Returns once the branches are loaded; a diff may still be on its way, which is what
  // waitForDiff is for. The folder is a parameter so that a test can open another repository than
  // the fixture's. A failed assertion here leaves this function but not the calling test.
  void open(std::optional<RepoRoute> route, const std::filesystem::path& folder) {
    const Repo entry(RepoID::random(), "fixture", bookmarks->makeBookmark(folder), "main", now(), std::nullopt,
                     std::nullopt);
    controller = std::make_unique<RepoDetailController>(entry, bookmarks, git, reader, highlightCache, route, q);
    header = std::make_unique<RepoDetailHeaderView>(*controller, route, [this] { ++aiReviewPresses; });
    header->resize(kWidth, 120);
    // Shown before a test checks anything, because isVisible is false for a child of a hidden
    // window.
    header->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(header.get()));
    bool done = false;
    controller->loadBranches([&done] { done = true; });
    // qWaitFor runs the event loop, which lets the queued callback arrive. The 30 seconds are a
    // limit: the wait ends as soon as the flag is set.
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
  }

  void waitForDiff() {
    // Both conditions are needed: before a load starts nothing is loading but there is no diff,
    // and during a reload an earlier diff may still be there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->diff() != nullptr && !controller->isLoadingDiff(); }, 30000));
  }

  /// Lays the header out at the test width and its own height, then pictures it.
  void picture(const char* state) {
    QApplication::processEvents();
    // heightForWidth is negative for a widget whose height does not depend on its width; the size
    // hint is used then. The result is at least 60: a size hint of 52 gives 60, one of 90 gives
    // 90.
    header->resize(kWidth, std::max(60, header->heightForWidth(kWidth) > 0 ? header->heightForWidth(kWidth)
                                                                           : header->sizeHint().height()));
    // A second pass lays the children out at the new size before the picture is taken.
    QApplication::processEvents();
    saveScreenshots(*header, "RepoDetailHeader", state);
  }

  // Dereferences without a check, so it is valid only after the header was built with a route.
  RouteHeaderView& route() const { return *header->routeHeader(); }
  // The counterpart for a header built without a route; with one, branchPickerBar is null.
  LegacyBranchPickerBar& bar() const { return *header->branchPickerBar(); }

  /// Clicks the menu button and triggers the entry at `path` in the menu it opens.
  void pick(QAbstractButton* button, const QStringList& path) {
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar().openMenu() != nullptr && bar().openMenu()->isVisible(); }, 30000));
    QMenu* menu = bar().openMenu();
    QAction* action = findAction(*menu, path);
    ASSERT_NE(action, nullptr) << path.join('/').toStdString();
    // Triggering the action directly works for an entry in a submenu too, without opening that
    // submenu on screen.
    action->trigger();
    // A trigger from code does not close the menu, and an open popup would take the next mouse
    // click.
    menu->close();
    // Lets the bar take in the new selection before the caller reads its labels.
    QApplication::processEvents();
  }

  GitRepoBuilder repo;
  // The full ids of the two commits on feature/search; a commit title shows the first seven
  // characters until its subject is known.
  std::string longSha;
  std::string shortSha;
  std::filesystem::path worktree;
  QtMainQueue& q = QtMainQueue::shared();
  std::shared_ptr<BookmarkStoreLive> bookmarks = std::make_shared<BookmarkStoreLive>();
  std::shared_ptr<GitServiceLibgit2> git = std::make_shared<GitServiceLibgit2>();
  std::shared_ptr<FileContentReaderLive> reader = std::make_shared<FileContentReaderLive>();
  std::shared_ptr<HighlightCache> highlightCache = std::make_shared<HighlightCache>(64);
  // Declared before the header, so that plain member destruction also takes the header first.
  std::unique_ptr<RepoDetailController> controller;
  std::unique_ptr<RepoDetailHeaderView> header;
  // Counted by the callback given to the header, so a test can tell one press from two.
  int aiReviewPresses = 0;
};

// A branch route has no commit message and no stored snapshot, so the chip, the badge and the
// message block must all be hidden.
TEST_F(RepoDetailHeaderViewTest, ABranchRouteNamesItsBaseAndOpensTheAIReview) {
  open(RepoRoute::branchAgainstBase("feature/search", "main"), repo.path());
  waitForDiff();
  ASSERT_NE(header->routeHeader(), nullptr);
  EXPECT_EQ(header->branchPickerBar(), nullptr);
  EXPECT_EQ(route().titleLabel()->text(), QStringLiteral("feature/search"));
  EXPECT_TRUE(route().chip()->isHidden());
  EXPECT_TRUE(route().badge()->isHidden());
  // The parent is asked because hiding a widget does not set the hidden flag of its children.
  EXPECT_TRUE(route().messageArea()->parentWidget()->isHidden());
  // Asserted rather than expected, since the next line reads element 0.
  ASSERT_EQ(route().metaLabels().size(), 1U);
  EXPECT_EQ(route().metaLabels()[0]->text(), QStringLiteral("based on main"));
  QAbstractButton* button = route().aiReviewButton();
  ASSERT_TRUE(button->isVisible());
  EXPECT_EQ(button->toolTip(), QStringLiteral("Open AI Review for this diff."));
  EXPECT_EQ(button->height(), 30);
  // The button sits at the right edge, inside the 28-pixel padding.
  EXPECT_EQ(button->mapTo(header.get(), QPoint(button->width(), 0)).x(), kWidth - 28);
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(aiReviewPresses, 1);
  picture("branch");
}

TEST_F(RepoDetailHeaderViewTest, ACommitRouteShowsItsLoadedSubjectAndFoldsALongBody) {
  // The subject in the route is empty, so the title seen after loading can only have come from the
  // commit itself.
  const RepoRoute commitRoute = RepoRoute::commit(longSha, "", std::string("feature/search"));
  const Repo entry(RepoID::random(), "fixture", bookmarks->makeBookmark(repo.path()), "main", now(), std::nullopt,
                   std::nullopt);
  controller = std::make_unique<RepoDetailController>(entry, bookmarks, git, reader, highlightCache, commitRoute, q);
  header = std::make_unique<RepoDetailHeaderView>(*controller, commitRoute, [this] { ++aiReviewPresses; });
  // Before the commit is loaded: the short id stands for the empty route subject.
  EXPECT_EQ(route().titleLabel()->text().toStdString(), longSha.substr(0, 7));
  EXPECT_TRUE(route().messageArea()->parentWidget()->isHidden());
  header->resize(kWidth, 160);
  header->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(header.get()));
  // No callback is passed: what the test waits for is the commit, not the branch list.
  controller->loadBranches();
  ASSERT_TRUE(QTest::qWaitFor([&] { return controller->commit().has_value(); }, 30000));
  QApplication::processEvents();

  EXPECT_EQ(route().titleLabel()->text(), QStringLiteral("Rework the search parser"));
  EXPECT_TRUE(route().chip()->isVisible());
  EXPECT_EQ(route().chip()->height(), 24);
  EXPECT_TRUE(route().metaRow()->isHidden());
  EXPECT_TRUE(route().aiReviewButton()->isVisible());
  ASSERT_TRUE(route().messageArea()->isVisible());
  // A collapsed body has a fixed height of 60 pixels and offers the toggle; the same body is later
  // shown scrolling, at up to 240.
  EXPECT_EQ(route().messageLayout(), RouteHeader::MessageLayout::collapsed);
  EXPECT_EQ(route().messageArea()->height(), 60);
  QAbstractButton* toggle = route().messageToggle();
  ASSERT_TRUE(toggle->isVisible());
  EXPECT_EQ(toggle->text(), QStringLiteral("View more"));
  picture("commit-collapsed");

  QTest::mouseClick(toggle, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_TRUE(route().commitBodyExpanded());
  EXPECT_EQ(toggle->text(), QStringLiteral("View less"));
  // Twenty estimated rows: whole, inside a scroll area no taller than 240.
  EXPECT_EQ(route().messageLayout(), RouteHeader::MessageLayout::scrolling);
  auto* scroll = route().messageArea()->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  EXPECT_TRUE(scroll->isVisible());
  // The window grows to the header's new minimum over the next layout passes.
  EXPECT_TRUE(QTest::qWaitFor([&] { return route().messageArea()->height() > 60; }, 30000))
      << route().messageArea()->height();
  // An upper bound and not an exact height, because the layout decides how much of the 240 pixels
  // the area gets.
  EXPECT_LE(route().messageArea()->height(), 240);
  picture("commit-expanded");

  // Expansion lasts across the controller's changes.
  controller->setSelectedFilePath(std::string("src/search.c"));
  QApplication::processEvents();
  EXPECT_TRUE(route().commitBodyExpanded());
  // The toggle is the same button as before, now labelled "View less", and folds the body again.
  QTest::mouseClick(toggle, Qt::LeftButton);
  EXPECT_EQ(route().messageLayout(), RouteHeader::MessageLayout::collapsed);
}

// The route gives the subject but no branch. One body line fits, so the layout is whole and no
// toggle is offered.
TEST_F(RepoDetailHeaderViewTest, AShortCommitBodyShowsWholeWithoutAToggle) {
  open(RepoRoute::commit(shortSha, "Take a limit", std::nullopt), repo.path());
  ASSERT_TRUE(QTest::qWaitFor([&] { return controller->commit().has_value(); }, 30000));
  // The controller has the commit at this point, but the header may still have to handle the
  // change.
  QApplication::processEvents();
  EXPECT_EQ(route().titleLabel()->text(), QStringLiteral("Take a limit"));
  ASSERT_TRUE(route().messageArea()->isVisible());
  EXPECT_EQ(route().messageLayout(), RouteHeader::MessageLayout::whole);
  EXPECT_TRUE(route().messageToggle()->isHidden());
  // indexOf gives -1 when the text is absent, so this accepts the body line anywhere in the label.
  EXPECT_NE(route().messageArea()->findChild<QLabel*>()->text().indexOf(QStringLiteral("One line of body.")), -1);
}

TEST_F(RepoDetailHeaderViewTest, TheWorkingTreeCountsItsFilesAndLinesAndHasNoAIReviewButton) {
  open(RepoRoute::workingTree(), repo.path());
  waitForDiff();
  QApplication::processEvents();
  EXPECT_EQ(route().titleLabel()->text(), QStringLiteral("Uncommitted changes"));
  EXPECT_TRUE(route().aiReviewButton()->isHidden());
  EXPECT_TRUE(route().badge()->isHidden());
  // The program (+3 −1), the logo (binary: a file without lines) and the new notes (+3).
  std::vector<std::string> texts;
  for (QLabel* label : route().metaLabels()) texts.push_back(label->text().toStdString());
  // The order is files, added, removed. 3 + 3 gives "+6", and the removed count carries the minus
  // sign U+2212, so a plain hyphen would not match.
  EXPECT_EQ(texts, (std::vector<std::string>{"3 files", "+6", "\u22121"}));
  picture("working-tree");
}

// The live diff is loaded first, then replaced by a saved snapshot, and only then compared with
// the working tree. The snapshot has one file where the tree has three changed ones, so the two
// must differ.
TEST_F(RepoDetailHeaderViewTest, AStoredWorkingTreeSnapshotThatNoLongerMatchesIsMarkedOutOfDate) {
  open(RepoRoute::workingTree(), repo.path());
  waitForDiff();
  // A review of an earlier state of the working tree: only the notes file, one line.
  const DiffFile notes("NOTES.md", std::nullopt,
                       {Hunk(0, 1, {DiffLine(DiffLine::Kind::added, "# Notes", std::nullopt, 1)})},
                       DiffFile::Status::added, false);
  controller->showHistoricalSnapshot(DiffSnapshot({notes}, {}, {}));
  // The head workingTreeHead is what marks this review as one of uncommitted changes rather than
  // of a branch.
  const Review review(ReviewID::random(), controller->repo().id, "main", std::string(workingTreeHead), std::nullopt,
                      std::nullopt, ReviewStatus::completed, now(), std::nullopt, std::nullopt, std::nullopt,
                      std::nullopt, ReviewMode::sequential);
  bool checked = false;
  controller->checkHistoricalWorkingTreeDiff(review, [&checked] { checked = true; });
  // The comparison finishes later through its callback; the badge means nothing before that.
  ASSERT_TRUE(QTest::qWaitFor([&] { return checked; }, 30000));
  QApplication::processEvents();
  ASSERT_TRUE(controller->historicalWorkingTreeDiffIsOutOfDate());
  ASSERT_TRUE(route().badge()->isVisible());
  EXPECT_EQ(route().badge()->findChild<QLabel*>()->text(), QStringLiteral("Diff out of date"));
  EXPECT_EQ(route().badge()->toolTip(),
            QStringLiteral("This review shows a saved uncommitted-changes snapshot. The current working-tree diff has "
                           "changed."));
  std::vector<std::string> texts;
  for (QLabel* label : route().metaLabels()) texts.push_back(label->text().toStdString());
  // The counts are the snapshot's, not the tree's: "file" is singular for one, and with no removed
  // line there is no third label.
  EXPECT_EQ(texts, (std::vector<std::string>{"1 file", "+1"}));
  picture("working-tree-out-of-date");
  // The badge follows the title's text on its row, 6 pixels after it.
  auto* title = route().findChild<QLabel*>(QStringLiteral("routeTitle"));
  ASSERT_NE(title, nullptr);
  // The end of the text is measured from the font, because the label may be wider than its text.
  // The width is fractional and is rounded up.
  const int textEnd = title->mapTo(&route(), QPoint(0, 0)).x() +
                      static_cast<int>(std::ceil(QFontMetricsF(title->font()).horizontalAdvance(title->text())));
  const int badgeStart = route().badge()->mapTo(&route(), QPoint(0, 0)).x();
  EXPECT_GE(badgeStart, textEnd);
  // Allows the 6-pixel gap and 2 pixels for rounding: for a text that ends at 220 the badge may
  // start from 220 to 228.
  EXPECT_LE(badgeStart, textEnd + 8) << "title " << title->text().toStdString() << " ends at " << textEnd;
  EXPECT_EQ(clippedWidgets(*header), std::vector<std::string>{});
}

// The picks build on one another: each changes one side and the checks after it rely on the other
// side staying as it was.
TEST_F(RepoDetailHeaderViewTest, TheBranchPickerBarComposesTheDiffByHand) {
  open(std::nullopt, repo.path());
  ASSERT_NE(header->branchPickerBar(), nullptr);
  EXPECT_EQ(header->routeHeader(), nullptr);
  QAbstractButton* base = bar().baseMenuButton();
  QAbstractButton* head = bar().headMenuButton();
  EXPECT_EQ(bar().menuButtonText(base), QStringLiteral("Base: main"));
  EXPECT_EQ(bar().menuButtonText(head), QStringLiteral("Head: main"));
  EXPECT_TRUE(bar().showDiffButton()->isEnabled());

  // A branch checked out in a linked worktree: its folder beside the label, the menu up to 420 wide.
  pick(head, {QStringLiteral("feature"), QStringLiteral("login \u2014 ") + QString::fromStdString(worktree.string())});
  EXPECT_EQ(controller->headSelection(), "feature/login");
  EXPECT_EQ(bar().menuButtonText(head), QStringLiteral("Head: feature/login"));
  EXPECT_EQ(bar().menuButtonWorktree(head), QString::fromStdString(worktree.string()));
  EXPECT_EQ(head->maximumWidth(), 420);
  EXPECT_EQ(controller->diff(), nullptr);  // picking only selects
  picture("picker-worktree");

  // A name with "&" is listed and labelled as it is; without a worktree the menu narrows again.
  pick(head, {QStringLiteral("fix&&polish")});
  // The menu entry was written with "&&" because a single "&" in menu text marks a shortcut
  // letter; the selection holds the branch's real name.
  EXPECT_EQ(controller->headSelection(), "fix&polish");
  EXPECT_EQ(bar().menuButtonText(head), QStringLiteral("Head: fix&polish"));
  EXPECT_EQ(bar().menuButtonWorktree(head), std::nullopt);
  EXPECT_EQ(head->maximumWidth(), 240);

  pick(base, {QStringLiteral("feature"), QStringLiteral("search")});
  EXPECT_EQ(controller->baseSelection(), "feature/search");
  EXPECT_EQ(controller->headSelection(), "fix&polish");

  // "Show diff" loads; while it loads the button is disabled.
  QTest::mouseClick(bar().showDiffButton(), Qt::LeftButton);
  // Read straight after the click with no event loop in between, so the load must be marked as
  // running within the click itself.
  EXPECT_TRUE(controller->isLoadingDiff());
  EXPECT_FALSE(bar().showDiffButton()->isEnabled());
  waitForDiff();
  QApplication::processEvents();
  EXPECT_TRUE(bar().showDiffButton()->isEnabled());
}

// Entering the mode only changes what is shown; the totals stay hidden until Return has loaded a
// diff.
TEST_F(RepoDetailHeaderViewTest, WorkingTreeModeShowsTheLineTotalsAfterReturn) {
  open(std::nullopt, repo.path());
  QTest::mouseClick(bar().workingTreeModeButton(), Qt::LeftButton);
  EXPECT_EQ(controller->diffMode(), RepoDetailController::DiffMode::workingTree);
  EXPECT_TRUE(bar().headMenuButton()->isHidden());
  ASSERT_TRUE(bar().workingTreeHeadLabel()->isVisible());
  // No diff yet: only "Head: working tree".
  EXPECT_TRUE(bar().addedCount()->isHidden());
  EXPECT_TRUE(bar().removedCount()->isHidden());

  // Return is the window's default action.
  QTest::keyClick(header.get(), Qt::Key_Return);
  waitForDiff();
  QApplication::processEvents();
  ASSERT_TRUE(bar().addedCount()->isVisible());
  EXPECT_EQ(bar().addedCount()->text(), QStringLiteral("+6"));
  // The same working tree as in the route header's test, hence the same totals, +6 and the minus
  // sign with 1.
  EXPECT_EQ(bar().removedCount()->text(), QStringLiteral("\u22121"));
  picture("picker-working-tree");

  QTest::mouseClick(bar().branchModeButton(), Qt::LeftButton);
  EXPECT_EQ(controller->diffMode(), RepoDetailController::DiffMode::branchToBranch);
  EXPECT_TRUE(bar().headMenuButton()->isVisible());
  EXPECT_TRUE(bar().workingTreeHeadLabel()->isHidden());
}

// The stored entry still names "main" as its default branch, but that branch does not exist here,
// so both menus fall back to "Select".
TEST_F(RepoDetailHeaderViewTest, ARepositoryWithoutBranchesOffersNothingToShow) {
  GitRepoBuilder empty;
  open(std::nullopt, empty.path());
  EXPECT_TRUE(controller->branches().empty());
  EXPECT_EQ(bar().menuButtonText(bar().baseMenuButton()), QStringLiteral("Base: Select"));
  EXPECT_EQ(bar().menuButtonText(bar().headMenuButton()), QStringLiteral("Head: Select"));
  EXPECT_FALSE(bar().showDiffButton()->isEnabled());
  QTest::keyClick(header.get(), Qt::Key_Return);
  // A load would be marked at once, as the click on "Show diff" shows elsewhere, so no wait is
  // needed to see that Return did nothing.
  EXPECT_FALSE(controller->isLoadingDiff());
  QTest::mouseClick(bar().baseMenuButton(), Qt::LeftButton);
  ASSERT_NE(bar().openMenu(), nullptr);
  EXPECT_TRUE(bar().openMenu()->actions().isEmpty());
  // Closed before the picture, so that no popup is left open while the header is laid out and
  // drawn.
  bar().openMenu()->close();
  picture("picker-empty");
}

}  // namespace
}  // namespace quorvex::testing
