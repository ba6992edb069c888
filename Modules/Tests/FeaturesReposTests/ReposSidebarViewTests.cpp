/*
 * Drives ReposSidebarView with synthetic mouse, key and menu events over a real
 * ReposListViewModel, and checks what the widgets show and what they report. Data flows from the
 * stores through the model into the widgets, while clicks come back through ReposSidebarActions
 * into counters and lists of the fixture. The tests never call observe() themselves and rely on
 * the sidebar for it, so makeSidebar() comes before any wait on the model. After a wait or a new
 * selection they process events before reading the card and the items. Many tests also save
 * screenshots of the state they reach.
 */
#include "FeaturesRepos/ReposSidebarView.h"

#include "FeaturesRepos/AddRepoRow.h"
#include "FeaturesRepos/CollapsedRepoFlyout.h"
#include "FeaturesRepos/InlineReviewRow.h"
#include "FeaturesRepos/RepoSidebarItem.h"
#include "FeaturesRepos/RepoSidebarRow.h"
#include "FeaturesRepos/ReposListViewModel.h"
#include "FeaturesRepos/SelectedRepoCard.h"
#include "LibraryFixture.h"
#include "UITestSupport/LayoutChecks.h"
#include "UITestSupport/Screenshots.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvex {
namespace repos_sidebar_view_tests {

using testing::at;
using testing::mainQueue;
using testing::waitUntil;
using namespace std::chrono_literals;

// Finds menus and message boxes that the view opens as windows of their own. Hidden ones are
// skipped, because a closed window can remain in the list until it is deleted. With several
// visible windows of type T the first in the list is returned, so a test should close one before
// it looks for the next.
template <typename T>
T* openTopLevel() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* found = qobject_cast<T*>(widget); found && found->isVisible()) return found;
  }
  return nullptr;
}

// Compares the whole label, so it must match exactly. Returns null if no button carries it.
QAbstractButton* buttonNamed(QMessageBox& box, const QString& text) {
  for (QAbstractButton* button : box.buttons()) {
    if (button->text() == text) return button;
  }
  return nullptr;
}

class ReposSidebarViewTest : public testing::LibraryFixture {
 protected:
  void SetUp() override {
    LibraryFixture::SetUp();
    model = std::make_unique<ReposListViewModel>(*repos, *reviews, *comments, bookmarks, git, mainQueue());
    // An hour between polls keeps the periodic refresh out of these tests. A test that needs the
    // current branch calls refreshCurrentBranches() itself.
    model->setBranchRefreshPause(1h);
  }
  void TearDown() override {
    // The sidebar was built on a reference to the model, and the model on the stores of the
    // fixture, so they are taken down in that order.
    sidebar.reset();
    model.reset();
    LibraryFixture::TearDown();
  }

  // The callbacks only record what was reported and change nothing in the sidebar. A click on a
  // repository therefore does not select it; a test does that with setSelection(). The default
  // size suits the expanded sidebar, and tests of the collapsed one pass a width of 64.
  void makeSidebar(QSize size = {280, 640}) {
    ReposSidebarActions actions;
    actions.onAddTap = [this] { ++addTaps; };
    actions.onSelectRepo = [this](const RepoID& id) { selectedRepos.push_back(id); };
    actions.onSelectReview = [this](const ReviewID& id) { selectedReviews.push_back(id); };
    actions.onEditRepo = [this](const RepoID& id) { editedRepos.push_back(id); };
    actions.onToggle = [this] { ++toggles; };
    sidebar = std::make_unique<ReposSidebarView>(*model, actions);
    sidebar->resize(size);
    sidebar->show();
  }

  // Three repositories, the newest first: "quorvex" (on a real folder, branch feature) with a running
  // review among five, "design-notes" with one completed review and "tools" with none.
  void seedLibrary() {
    builder.commitEmpty("first");
    builder.checkoutNewBranch("feature/login");
    toolsRepo = storeRepo("tools", at(), std::nullopt);
    notesRepo = storeRepo("design-notes", at(1min), std::nullopt);
    // Only the stored copy gets the tint and the glyph. notesRepo keeps its earlier values, and
    // the tests use nothing of it but the id.
    Repo tinted = notesRepo;
    tinted.tileTint = "#2447B5";
    tinted.tileGlyph = "sf:book.closed.fill";
    repos->update(tinted);
    mainRepo = storeRepo("quorvex", at(2min), builder.path());
    const Timestamp recent = now();
    // i runs from 0 to 3, which gives ages of 1 to 4 hours. The running review below is 9 hours
    // old and so ranks fifth, outside the three that the sidebar shows. Only the newest gets a
    // title, which lets a test recognise the first row.
    for (int i = 0; i < 4; ++i) {
      storeReview(mainRepo.id, ReviewStatus::completed, recent - std::chrono::hours(1 + i),
                  i == 0 ? std::optional<std::string>("Tidy the login form") : std::nullopt);
    }
    runningReview = storeReview(mainRepo.id, ReviewStatus::running, recent - std::chrono::hours(9));
    storeReview(notesRepo.id, ReviewStatus::completed, recent - 2min, "Typography pass");
  }

  // Waits for the data of seedLibrary() and returns false if it does not arrive in time. The
  // branches need a refresh of their own here, since the next poll would be an hour away. Call it
  // after makeSidebar().
  bool waitForLibrary() {
    if (!waitUntil([&] { return model->rows().size() == 3 && model->reviews(mainRepo.id).size() == 5; })) return false;
    model->refreshCurrentBranches();  // the first refresh ran before the list arrived
    return waitUntil([&] { return model->currentBranchByRepo().contains(mainRepo.id); });
  }

  GitRepoBuilder builder;
  // All three start as the same placeholder with one shared random id. They can be told apart only
  // after seedLibrary() has replaced them.
  Repo toolsRepo{RepoID::random(), "", {}, "", {}, {}, {}};
  Repo notesRepo = toolsRepo;
  Repo mainRepo = toolsRepo;
  std::optional<Review> runningReview;
  std::unique_ptr<ReposListViewModel> model;
  std::unique_ptr<ReposSidebarView> sidebar;
  int addTaps = 0;
  int toggles = 0;
  std::vector<RepoID> selectedRepos;
  std::vector<ReviewID> selectedReviews;
  std::vector<RepoID> editedRepos;
};

TEST_F(ReposSidebarViewTest, expandedShowsTheSelectedCardItemsAndTheAddRow) {
  seedLibrary();
  makeSidebar();
  ASSERT_TRUE(waitForLibrary());
  sidebar->setSelection(SidebarSelection::repo(mainRepo.id));
  // Gives queued updates their turn, so that the card and the items below reflect the new
  // selection.
  QApplication::processEvents();

  ASSERT_NE(sidebar->card(), nullptr);
  EXPECT_EQ(sidebar->card()->values().repo.id, mainRepo.id);
  ASSERT_EQ(sidebar->card()->reviewRows().size(), 3U) << "the three newest of five";
  EXPECT_EQ(sidebar->card()->reviewRows()[0]->titleText(), "Tidy the login form");
  EXPECT_EQ(sidebar->card()->row()->branchText(), "feature/login");
  EXPECT_FALSE(sidebar->card()->row()->hasRunningReview()) << "the card looks only at its three reviews";
  ASSERT_NE(sidebar->item(notesRepo.id), nullptr);
  // The selected repository is shown as the card in place of its item, so looking up an item for
  // it finds nothing.
  EXPECT_EQ(sidebar->item(mainRepo.id), nullptr);
  EXPECT_EQ(sidebar->item(toolsRepo.id)->row()->branchText(), "main") << "no current branch: the default";
  // The card does not move to a special place: the entries keep the order of the model's rows,
  // newest first, and the card stands where its item would.
  EXPECT_EQ(sidebar->entries(),
            (std::vector<QWidget*>{sidebar->card(), sidebar->item(notesRepo.id), sidebar->item(toolsRepo.id)}));
  EXPECT_FALSE(sidebar->emptyState()->isVisible());
  EXPECT_TRUE(sidebar->addRow()->isVisible());
  EXPECT_EQ(sidebar->chromeButton(ReposSidebarView::ChromeButton::toggle)->toolTip(), "Hide sidebar");
  testing::saveScreenshots(*sidebar, "ReposSidebar", "expanded");

  // This click is only recorded, so the selection stays on the main repository and its card is
  // still there for the next click.
  QTest::mouseClick(sidebar->item(notesRepo.id), Qt::LeftButton);
  EXPECT_EQ(selectedRepos, std::vector<RepoID>{notesRepo.id});
  QTest::mouseClick(sidebar->card()->reviewRows()[1], Qt::LeftButton);
  ASSERT_EQ(selectedReviews.size(), 1U);
  EXPECT_EQ(selectedReviews[0], model->reviews(mainRepo.id)[1].id);
  QTest::mouseClick(sidebar->addRow(), Qt::LeftButton);
  EXPECT_EQ(addTaps, 1);
  sidebar->setAdding(true);
  // The second click must leave the counter at 1, since setAdding(true) blocks the row.
  QTest::mouseClick(sidebar->addRow(), Qt::LeftButton);
  EXPECT_EQ(addTaps, 1) << "disabled while an add runs";
}

TEST_F(ReposSidebarViewTest, aRowOpensTheReviewItShowsAfterANewerReviewMovedTheRowsOn) {
  seedLibrary();
  makeSidebar();
  ASSERT_TRUE(waitForLibrary());
  sidebar->setSelection(SidebarSelection::repo(mainRepo.id));
  QApplication::processEvents();
  ASSERT_NE(sidebar->card(), nullptr);
  ASSERT_EQ(sidebar->card()->reviewRows().size(), 3U);
  // The widget pointers are kept to prove later that the rows were reused. Only a reused row can
  // go wrong in the way tested here, by reporting the review it was first made for.
  const std::vector<InlineReviewRow*> rowsBefore = sidebar->card()->reviewRows();

  const Review newest = storeReview(mainRepo.id, ReviewStatus::completed, now(), "A newer review");
  // Checks the widget and not just the model, as the row takes on its new review some time after
  // the store has changed.
  ASSERT_TRUE(waitUntil([&] {
    QApplication::processEvents();
    return !sidebar->card()->reviewRows().empty() && sidebar->card()->reviewRows()[0]->review().id == newest.id;
  }));
  // Compares pointers. If the rows had been rebuilt, the clicks below would no longer test a
  // reused row, so the test stops here.
  ASSERT_EQ(sidebar->card()->reviewRows(), rowsBefore) << "the same three rows, with new texts";
  const std::vector<Review> shown = model->reviews(mainRepo.id);
  // The new review moved the others down by one: the rows now show it and the reviews that are 1
  // and 2 hours old, and the one of 3 hours has dropped out. Every click must report the review
  // shown at that moment.
  for (std::size_t i = 0; i < 3; ++i) {
    InlineReviewRow* row = sidebar->card()->reviewRows()[i];
    EXPECT_EQ(row->review().id, shown[i].id);
    QTest::mouseClick(row, Qt::LeftButton);
    ASSERT_EQ(selectedReviews.size(), i + 1);
    EXPECT_EQ(selectedReviews[i], shown[i].id) << "row " << i << " shows " << row->titleText().toStdString();
  }
}

TEST_F(ReposSidebarViewTest, aSelectedReviewShowsItsRepositoryAsAnItemWithTheRunningDot) {
  seedLibrary();
  makeSidebar();
  ASSERT_TRUE(waitForLibrary());
  // Selecting a review is different from selecting its repository: no card is shown, and the
  // repository stays an ordinary item.
  sidebar->setSelection(SidebarSelection::review(runningReview->id));
  QApplication::processEvents();
  EXPECT_EQ(sidebar->card(), nullptr);
  ASSERT_NE(sidebar->item(mainRepo.id), nullptr);
  // The item carries only the three newest reviews, yet its dot takes all five into account. The
  // running one is the fifth and would be missed if the dot were worked out from the three.
  EXPECT_TRUE(sidebar->item(mainRepo.id)->row()->hasRunningReview()) << "the fifth review runs";
  EXPECT_EQ(sidebar->item(mainRepo.id)->values().reviews.size(), 3U);
  EXPECT_FALSE(sidebar->item(notesRepo.id)->row()->hasRunningReview());
  testing::saveScreenshots(*sidebar, "ReposSidebar", "reviewSelected");

  reviews->updateStatus(ReviewStatus::completed, now(), std::nullopt, runningReview->id);
  ASSERT_TRUE(waitUntil([&] { return !sidebar->item(mainRepo.id)->row()->hasRunningReview(); }));
}

TEST_F(ReposSidebarViewTest, emptyLibraryOffersToAddExpandedAndNothingCollapsed) {
  makeSidebar();
  // The list is empty before and after the first delivery, so there is no change to wait for and a
  // fixed pause has to do.
  QTest::qWait(100);
  EXPECT_TRUE(sidebar->emptyState()->isVisible());
  EXPECT_FALSE(sidebar->addRow()->isVisible());
  EXPECT_EQ(sidebar->emptyStateButton()->text(), QString::fromUtf8("Add a repository\xE2\x80\xA6"));
  // Takes the first label found in the sidebar, so this check depends on the message of the empty
  // state coming before any other label.
  EXPECT_TRUE(sidebar->findChildren<QLabel*>().front()->text() == "No repositories yet.");
  testing::saveScreenshots(*sidebar, "ReposSidebar", "empty");
  QTest::mouseClick(sidebar->emptyStateButton(), Qt::LeftButton);
  EXPECT_EQ(addTaps, 1);
  sidebar->setAdding(true);
  // A running add disables only the button that would start another one. The settings button keeps
  // working.
  EXPECT_FALSE(sidebar->emptyStateButton()->isEnabled());
  EXPECT_TRUE(sidebar->chromeButton(ReposSidebarView::ChromeButton::settings)->isEnabled());

  sidebar->setCollapsed(true);
  sidebar->resize(64, 640);
  QApplication::processEvents();
  // The message is hidden in the collapsed sidebar even though the library is still empty.
  EXPECT_FALSE(sidebar->emptyState()->isVisible());
  EXPECT_EQ(sidebar->chromeButton(ReposSidebarView::ChromeButton::toggle)->toolTip(), "Show sidebar");
  testing::saveScreenshots(*sidebar, "ReposSidebar", "emptyCollapsed");
}

TEST_F(ReposSidebarViewTest, collapsedOpensTheFlyoutOnRestAndAReviewClickClosesItFirst) {
  seedLibrary();
  makeSidebar({64, 640});
  sidebar->setCollapsed(true);
  sidebar->resize(64, 640);
  ASSERT_TRUE(waitForLibrary());
  sidebar->setSelection(SidebarSelection::repo(notesRepo.id));
  QApplication::processEvents();
  ASSERT_NE(sidebar->card(), nullptr);
  EXPECT_FALSE(sidebar->card()->selectionBarRect().isEmpty());
  RepoSidebarItem* item = sidebar->item(mainRepo.id);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->row()->width(), item->width());
  // The collapsed highlight is a 52 pixel square in a sidebar 64 pixels wide, whereas an expanded
  // item fills its whole row.
  EXPECT_EQ(item->highlightRect().size(), QSizeF(52, 52));
  testing::saveScreenshots(*sidebar, "ReposSidebar", "collapsed");

  ASSERT_NE(item->flyout(), nullptr);
  // Hover is passed straight to the flyout's timers, so the test does not depend on the real
  // pointer. The flyout opens after a delay, hence the wait below.
  item->flyout()->timers().anchorHoverChanged(true);
  ASSERT_TRUE(waitUntil([&] { return sidebar->flyoutRepoId() == mainRepo.id; }, 30s));
  CollapsedRepoFlyoutPanel* panel = item->flyout()->panel();
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(panel->width(), 280);
  ASSERT_EQ(panel->rows().size(), 3U);
  EXPECT_EQ(panel->branchText(), "feature/login");
  testing::saveScreenshots(*panel, "CollapsedRepoFlyout", "reviews");

  // The id is copied before the click, because the click closes the flyout and the row may not
  // outlive it.
  const ReviewID clicked = panel->rows()[2]->review().id;
  QTest::mouseClick(panel->rows()[2], Qt::LeftButton);
  // There is no wait here: the flyout must already be closed when the click returns.
  EXPECT_EQ(sidebar->flyoutRepoId(), std::nullopt);
  EXPECT_EQ(selectedReviews, std::vector<ReviewID>{clicked});

  // A repository without reviews says so.
  sidebar->item(toolsRepo.id)->flyout()->timers().anchorHoverChanged(true);
  ASSERT_TRUE(waitUntil([&] { return sidebar->flyoutRepoId() == toolsRepo.id; }, 30s));
  // Each item has its own flyout, so the panel is fetched again from the other item.
  CollapsedRepoFlyoutPanel* empty = sidebar->item(toolsRepo.id)->flyout()->panel();
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->rows().empty());
  ASSERT_FALSE(empty->findChildren<QLabel*>().isEmpty());
  EXPECT_EQ(empty->findChildren<QLabel*>().front()->text(), "No recent reviews");
  testing::saveScreenshots(*empty, "CollapsedRepoFlyout", "noReviews");
  // The key goes to the panel itself, and the flyout must be closed as soon as the call returns.
  QTest::keyClick(empty, Qt::Key_Escape);
  EXPECT_EQ(sidebar->flyoutRepoId(), std::nullopt) << "Escape dismisses";

  sidebar->setCollapsed(false);
  QApplication::processEvents();
  EXPECT_EQ(sidebar->item(mainRepo.id)->flyout(), nullptr) << "expanded has no flyout";
}

// Opens the entry's context menu and checks its entries; returns it.
QMenu* openEntryMenu(QWidget* entry) {
  // The event carries the same point twice, in the entry's own coordinates and on the screen.
  // sendEvent() delivers it at once, so the menu has to open without blocking or the checks below
  // would not be reached.
  QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(20, 20), entry->mapToGlobal(QPoint(20, 20)));
  QApplication::sendEvent(entry, &menuEvent);
  QMenu* menu = nullptr;
  // The condition also stores the menu it finds. EXPECT is used with a null check, because the
  // ASSERT macros can only be used in functions that return void.
  EXPECT_TRUE(waitUntil([&] { return (menu = openTopLevel<QMenu>()) != nullptr; }, 30s));
  if (!menu) return nullptr;
  EXPECT_EQ(menu->actions().size(), 3);
  EXPECT_EQ(menu->actions()[0]->text(), QString::fromUtf8("Repo settings\xE2\x80\xA6"));
  // The separator counts as an action, so callers reach the settings entry at index 0 and the
  // removal at index 2.
  EXPECT_TRUE(menu->actions()[1]->isSeparator());
  EXPECT_EQ(menu->actions()[2]->text(), "Remove from list");
  return menu;
}

// Records which repositories were to be cancelled. The list stays empty as long as the user has
// not confirmed a removal.
class CancelSpy final : public ReviewRunCanceller {
 public:
  void cancelRunningReviews(const RepoID& repoId) override { cancelled.push_back(repoId); }
  std::vector<RepoID> cancelled;
};

TEST_F(ReposSidebarViewTest, removingAsksFirstNamingTheRepositoryAndItsReviews) {
  seedLibrary();
  makeSidebar();
  CancelSpy canceller;
  model->setRunCanceller(&canceller);
  ASSERT_TRUE(waitForLibrary());

  QMenu* menu = openEntryMenu(sidebar->item(notesRepo.id));
  ASSERT_NE(menu, nullptr);
  testing::saveScreenshots(*menu, "ReposSidebar", "entryMenu");
  menu->actions()[0]->trigger();
  // Closed by hand, since triggering the action directly does not do it, and the next search for
  // an open menu must not find this one.
  menu->close();
  EXPECT_EQ(editedRepos, std::vector<RepoID>{notesRepo.id});

  // Goes through the menu up to the open question and can be repeated, once for Cancel and once
  // for Remove. It returns null if no menu opened. The question is awaited because the model
  // delivers the summary it needs through a callback.
  const auto askToRemove = [&]() -> QMessageBox* {
    QMenu* m = openEntryMenu(sidebar->item(mainRepo.id));
    if (!m) return nullptr;
    m->actions()[2]->trigger();
    m->close();
    EXPECT_TRUE(waitUntil([&] { return sidebar->openQuestion() != nullptr; }, 30s));
    return sidebar->openQuestion();
  };
  QMessageBox* question = askToRemove();
  ASSERT_NE(question, nullptr);
  EXPECT_EQ(question->text(), QString::fromUtf8("Remove \xE2\x80\x9Cquorvex\xE2\x80\x9D from the list?"));
  // The count covers all stored reviews of the repository, including the running one, and not just
  // the three the sidebar shows.
  EXPECT_TRUE(question->informativeText().startsWith("Its 5 reviews, with their findings and transcripts"))
      << question->informativeText().toStdString();
  question->adjustSize();
  testing::saveScreenshots(*question, "ReposSidebar", "removeQuestion");
  buttonNamed(*question, "Cancel")->click();
  // A removal would finish only some time after the click, so the unchanged rows mean something
  // only after a pause.
  QTest::qWait(200);
  EXPECT_EQ(model->rows().size(), 3U) << "cancel keeps it";
  EXPECT_TRUE(canceller.cancelled.empty());

  question = askToRemove();
  ASSERT_NE(question, nullptr);
  buttonNamed(*question, "Remove")->click();
  ASSERT_TRUE(waitUntil([&] { return model->rows().size() == 2; }));
  EXPECT_EQ(canceller.cancelled, std::vector<RepoID>{mainRepo.id});
  // The model has dropped the row by now, but the widget follows later and is awaited separately.
  ASSERT_TRUE(waitUntil([&] { return sidebar->item(mainRepo.id) == nullptr; }));
  EXPECT_EQ(sidebar->entries().size(), 2U);
}

TEST_F(ReposSidebarViewTest, aFailedEditIsShownAsAnAlert) {
  makeSidebar();
  const Repo neverStored(RepoID::random(), "ghost", {1}, "main", at(), std::nullopt, std::nullopt);
  // No callback is passed here: the sidebar has to notice the model's error message and show it
  // without help from the caller.
  model->update(neverStored);
  QMessageBox* alert = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (alert = openTopLevel<QMessageBox>()) != nullptr; }));
  EXPECT_EQ(alert->windowTitle(), "Repository Settings");
  EXPECT_TRUE(alert->text().startsWith("Could not save repository settings: ")) << alert->text().toStdString();
  alert->adjustSize();
  testing::saveScreenshots(*alert, "ReposSidebar", "editFailed");
  alert->button(QMessageBox::Ok)->click();
  // Confirming the alert also clears the message in the model, so the same error is not left
  // standing.
  ASSERT_TRUE(waitUntil([&] { return !model->errorMessage().has_value(); }));
}

TEST_F(ReposSidebarViewTest, aLateLeaveOfOneChromeButtonDoesNotClearTheNext) {
  makeSidebar();
  using Chrome = ReposSidebarView::ChromeButton;
  // When the pointer moves quickly, the enter of the next button can arrive before the leave of
  // the previous one. The late leave of settings must not clear appearance; a leave counts only
  // for the button that is still marked as hovered.
  sidebar->chromeHoverChanged(Chrome::settings, true);
  sidebar->chromeHoverChanged(Chrome::appearance, true);
  sidebar->chromeHoverChanged(Chrome::settings, false);
  EXPECT_EQ(sidebar->hoveredChrome(), Chrome::appearance);
  sidebar->chromeHoverChanged(Chrome::appearance, false);
  EXPECT_EQ(sidebar->hoveredChrome(), std::nullopt);
  EXPECT_EQ(sidebar->chromeButton(Chrome::settings)->toolTip(), QString::fromUtf8("Settings\xE2\x80\xA6"));
  EXPECT_EQ(sidebar->chromeButton(Chrome::appearance)->toolTip(), "Appearance");
  QTest::mouseClick(sidebar->chromeButton(Chrome::toggle), Qt::LeftButton);
  EXPECT_EQ(toggles, 1);
}

TEST_F(ReposSidebarViewTest, expandingCancelsAPendingFlyoutOpen) {
  seedLibrary();
  makeSidebar({64, 640});
  sidebar->setCollapsed(true);
  ASSERT_TRUE(waitForLibrary());
  RepoSidebarItem* item = sidebar->item(notesRepo.id);
  ASSERT_NE(item->flyout(), nullptr);
  item->flyout()->timers().anchorHoverChanged(true);
  // Makes sure that an open is really pending. Without it the test would also pass if the hover
  // had never started a timer.
  EXPECT_TRUE(item->flyout()->timers().isOpenPending());
  sidebar->setCollapsed(false);
  // Gives an open that was not cancelled the time to show up.
  QTest::qWait(600);
  EXPECT_EQ(sidebar->flyoutRepoId(), std::nullopt);
}

TEST_F(ReposSidebarViewTest, hoveringAnExpandedItemFillsItsWholeRow) {
  seedLibrary();
  makeSidebar();
  ASSERT_TRUE(waitForLibrary());
  RepoSidebarItem* item = sidebar->item(toolsRepo.id);
  // Expanded, the highlight is as large as the item, unlike the fixed square of the collapsed
  // sidebar.
  EXPECT_EQ(item->highlightRect(), QRectF(item->rect()));
  QTest::mouseMove(item, QPoint(120, 20));
  ASSERT_TRUE(waitUntil([&] { return item->isHovered(); }, 30s));
  testing::saveScreenshots(*sidebar, "ReposSidebar", "hovered");
  // Moves the pointer off the item, to a point near the bottom of the 640 pixel high sidebar, so
  // that the hover has to end.
  QTest::mouseMove(sidebar.get(), QPoint(140, 600));
  ASSERT_TRUE(waitUntil([&] { return !item->isHovered(); }, 30s));
}

TEST_F(ReposSidebarViewTest, aCutSubtitleKeepsItsTimeWhole) {
  const Repo repo = storeRepo("quorvex", at(), builder.path());
  struct Case {
    const char* name;
    std::string base;
    std::string head;
    std::chrono::seconds age;
    const char* time;
  };
  // Both scopes are too long for the widths tested. The ages cover two forms of the time: 5
  // seconds gives "just now" and 2 hours gives "2 hr. ago".
  const std::vector<Case> cases = {
      {"working tree", "main", std::string(workingTreeHead), 5s, "just now"},
      {"long branch", "main", "feature/a-branch-name-that-is-far-too-long", 2h, "2 hr. ago"},
  };
  std::vector<QWidget*> shown;
  for (const Case& c : cases) {
    Review review = makeReview(repo.id, ReviewStatus::completed, now() - c.age, "Tidy the login form");
    review.branchBase = c.base;
    review.branchHead = c.head;
    InlineReviewRow row(review, false, false, now(), nullptr);
    // The cut has to adapt to the width. At 200 and at 170 pixels the text must still end with the
    // separator and the full time, so the ellipsis can only fall into the scope before it.
    for (const int width : {200, 170}) {
      row.resize(width, row.heightForWidth(width));
      const QString drawn = row.drawnSubtitleText();
      EXPECT_TRUE(drawn.endsWith(QStringLiteral(" \u00B7 ") + QString::fromUtf8(c.time)))
          << c.name << " at " << width << ": " << drawn.toStdString();
      EXPECT_TRUE(drawn.contains(QChar(0x2026))) << c.name << " is cut in its scope: " << drawn.toStdString();
    }
    // The row above lives only for this pass and is resized in it, so the picture needs a row of
    // its own with a fixed size.
    auto* pictured = new InlineReviewRow(review, false, false, now(), nullptr);
    pictured->setFixedSize(200, pictured->heightForWidth(200));
    shown.push_back(pictured);
  }
  // The stage takes exactly the two rows made from the cases. A further case has to be added here
  // to be pictured and checked for clipping.
  testing::ScreenshotStage stage({shown[0], shown[1]});
  testing::saveScreenshots(stage, "InlineReviewRow", "cut-subtitles");
  stage.show();
  EXPECT_EQ(testing::clippedWidgets(stage), std::vector<std::string>{});
}

TEST_F(ReposSidebarViewTest, longNamesAndBranchesAreCutInANarrowSidebar) {
  builder.commitEmpty("first");
  builder.checkoutNewBranch("feature/a-branch-name-that-is-far-too-long-for-the-sidebar");
  const Repo repo = storeRepo("a-repository-with-a-very-long-name-indeed", at(), builder.path());
  Review review = makeReview(repo.id, ReviewStatus::completed, now() - 3min,
                             "A review title long enough to wrap over more than the three lines the row allows for it "
                             "in the sidebar card");
  reviews->create(review, {});
  makeSidebar({200, 420});
  // waitForLibrary() expects the three seeded repositories, so this test takes the same steps for
  // its single one: list first, then refresh, then the branch.
  ASSERT_TRUE(waitUntil([&] { return model->rows().size() == 1 && model->reviews(repo.id).size() == 1; }));
  model->refreshCurrentBranches();
  ASSERT_TRUE(waitUntil([&] { return model->currentBranchByRepo().contains(repo.id); }));
  sidebar->setSelection(SidebarSelection::repo(repo.id));
  QApplication::processEvents();
  ASSERT_NE(sidebar->card(), nullptr);
  ASSERT_EQ(sidebar->card()->reviewRows().size(), 1U);
  InlineReviewRow* row = sidebar->card()->reviewRows()[0];
  EXPECT_LE(row->x() + row->width(), sidebar->card()->width()) << "inside the card";
  // Half the width would need more lines for the same title. An equal height therefore shows that
  // the limit on title lines is already reached at the full width.
  const int threeLines = row->heightForWidth(row->width());
  EXPECT_EQ(threeLines, row->heightForWidth(row->width() / 2)) << "at most three title lines";
  testing::saveScreenshots(*sidebar, "ReposSidebar", "narrow");
}

}  // namespace
}  // namespace quorvex
