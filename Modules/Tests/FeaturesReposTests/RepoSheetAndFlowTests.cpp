/*
 * Drives the repository widgets and the add-repository flow with simulated clicks and keys, then
 * checks the callbacks they fire, the state they show and the screenshots they yield. Widgets
 * report through closures that bump counters or append to vectors owned by the test, so each
 * expectation depends on the steps before it. Work that finishes later is awaited with waitUntil,
 * or forced by firing a timer, before its result is read. The card tests share a fixture whose
 * actions() closures point back at its members.
 */
#include "FeaturesRepos/AddRepoController.h"
#include "FeaturesRepos/AddRepoFlow.h"
#include "FeaturesRepos/AddRepoRow.h"
#include "FeaturesRepos/FolderPicker.h"
#include "FeaturesRepos/InlineReviewRow.h"
#include "FeaturesRepos/RepoAlerts.h"
#include "FeaturesRepos/RepoSettingsSheet.h"
#include "FeaturesRepos/RepoSidebarRow.h"
#include "FeaturesRepos/SelectedRepoCard.h"
#include "DesignSystemComponents/Symbols.h"
#include "DesignSystemTokens/AvatarSwatch.h"
#include "LibraryFixture.h"
#include "UITestSupport/Screenshots.h"
#include "UITestSupport/Timers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace quorvex {
namespace repo_sheet_and_flow_tests {

using testing::at;
using testing::mainQueue;
using testing::waitUntil;
using namespace std::chrono_literals;

// The defaults give a repo with automatic glyph and tint; as above, the constructor takes the tint
// before the glyph.
Repo sampleRepo(std::optional<std::string> glyph = std::nullopt, std::optional<std::string> tint = std::nullopt) {
  return Repo(RepoID::random(), "quorvex", {1, 2}, "main", at(), std::move(tint), std::move(glyph));
}

class RepoSettingsSheetTest : public testing::WidgetTest {};

TEST_F(RepoSettingsSheetTest, editsTheNameColourAndIconAndSavesTheStoredForms) {
  const Repo initial = sampleRepo();
  std::vector<Repo> saved;
  int cancels = 0;
  // Both callbacks only record. Nothing here closes the sheet, which is why it can be edited
  // further after a save.
  RepoSettingsSheet sheet(initial, [&](const Repo& r) { saved.push_back(r); }, [&] { ++cancels; });
  sheet.show();
  QApplication::processEvents();
  EXPECT_EQ(sheet.windowTitle(), "Repository settings");
  EXPECT_EQ(sheet.width(), 460);
  // Cell 0 is "Auto" and swatch n sits in cell n + 1, so the click on cell 4 below must save
  // swatch 3.
  EXPECT_EQ(sheet.tintCells().size(), 13U);
  EXPECT_EQ(sheet.symbolButtons().size(), 24U);
  EXPECT_EQ(sheet.tintCells()[0]->toolTip(), "Auto");
  EXPECT_EQ(sheet.tintCells()[1]->toolTip(), "#" + QString::fromStdString(*AvatarSwatch::all()[0].backgroundHex));
  EXPECT_EQ(sheet.nameField()->placeholderText(), "Repository name");
  EXPECT_EQ(sheet.glyphField()->placeholderText(), "Aa");
  testing::saveScreenshots(sheet, "RepoSettingsSheet", "automatic");

  QTest::mouseClick(sheet.tintCells()[4], Qt::LeftButton);
  QTest::mouseClick(sheet.symbolButtons()[16], Qt::LeftButton);  // star.fill
  // Typing then replaces the loaded name instead of adding to it.
  sheet.nameField()->selectAll();
  QTest::keyClicks(sheet.nameField(), "  Quorvex app ");
  EXPECT_EQ(sheet.draft().glyph(), GlyphChoice::symbol("star.fill"));
  testing::saveScreenshots(sheet, "RepoSettingsSheet", "edited");
  QTest::mouseClick(sheet.saveButton(), Qt::LeftButton);
  // Guards the saved[0] reads that follow.
  ASSERT_EQ(saved.size(), 1U);
  // The typed text was "  Quorvex app ", so the outer spaces are trimmed on saving and the inner
  // one stays.
  EXPECT_EQ(saved[0].name, "Quorvex app");
  EXPECT_EQ(saved[0].tileGlyph, "sf:star.fill");
  EXPECT_EQ(saved[0].tileTint, "#" + *AvatarSwatch::all()[3].backgroundHex);
  EXPECT_EQ(saved[0].id, initial.id);
  EXPECT_EQ(cancels, 0);

  // Typing replaces the symbol chosen earlier: the draft goes from star.fill to the text "xy", and
  // the third key has no effect.
  QTest::keyClicks(sheet.glyphField(), "xyz");
  EXPECT_EQ(sheet.glyphField()->text(), "xy") << "two characters kept";
  EXPECT_EQ(sheet.draft().glyph(), GlyphChoice::text("xy"));
  sheet.glyphField()->selectAll();
  QTest::keyClick(sheet.glyphField(), Qt::Key_Backspace);
  // An emptied field means the automatic glyph, not an empty text glyph.
  EXPECT_EQ(sheet.draft().glyph(), GlyphChoice::automatic());

  sheet.nameField()->selectAll();
  QTest::keyClicks(sheet.nameField(), "   ");
  EXPECT_FALSE(sheet.saveButton()->isEnabled());
  // Return is a second way to save besides the button, so it has to refuse a blank name as well.
  QTest::keyClick(sheet.nameField(), Qt::Key_Return);
  EXPECT_EQ(saved.size(), 1U) << "a blank name is not saved";
  testing::saveScreenshots(sheet, "RepoSettingsSheet", "blankName");
  // Sent to the sheet itself rather than to a field; it must reach the cancel callback exactly
  // once.
  QTest::keyClick(&sheet, Qt::Key_Escape);
  EXPECT_EQ(cancels, 1);
  EXPECT_TRUE(sheet.isVisible()) << "the caller closes the sheet";
}

TEST_F(RepoSettingsSheetTest, offersOnlySymbolsThatCanBeDrawn) {
  for (std::string_view name : tileSymbolChoices) EXPECT_TRUE(hasSymbol(name)) << name;
  // Symbol names checked in addition to the tile choices.
  for (std::string_view name : {"chevron.right", "plus", "gearshape", "sidebar.left", "sparkles"}) {
    EXPECT_TRUE(hasSymbol(name)) << name;
  }
}

// Stands in for the folder dialog: it answers at once with the preset folder and counts the
// requests. An absent folder plays the part of a cancelled dialog.
class FixedFolderPicker final : public FolderPicker {
 public:
  std::optional<std::filesystem::path> folder;
  int asked = 0;
  std::optional<std::filesystem::path> pickFolder(QWidget*) override {
    ++asked;
    return folder;
  }
};

class AddRepoFlowTest : public testing::LibraryFixture {};

// Three starts share one flow and controller: cancelled, a plain folder, then a real repository.
// Each has to settle before the next begins.
TEST_F(AddRepoFlowTest, reportsAFolderThatIsNoRepositoryAndAddsARealOne) {
  QWidget window;
  window.resize(640, 420);
  window.show();
  AddRepoController controller(bookmarks, git, *repos, mainQueue());
  FixedFolderPicker picker;
  std::vector<Repo> added;
  AddRepoFlow flow(controller, picker, &window, [&](const Repo& r) { added.push_back(r); });

  flow.start();  // cancelled picker
  // Runs the event loop for a while, so that an alert posted late would have appeared before the
  // check for none.
  QTest::qWait(50);
  EXPECT_EQ(picker.asked, 1);
  EXPECT_EQ(flow.alert(), nullptr);

  GitRepoBuilder builder;
  // Made beside the repository under the builder's root, so it exists on disk but is not the
  // repository the builder made.
  std::filesystem::create_directories(builder.root() / "notes");
  picker.folder = builder.root() / "notes";
  flow.start();
  // The folder check finishes later, and the alert pointer is dereferenced right after this.
  ASSERT_TRUE(waitUntil([&] { return flow.alert() != nullptr; }));
  QMessageBox* alert = flow.alert();
  EXPECT_EQ(alert->windowTitle(), "Add Repository");
  EXPECT_EQ(alert->text(), QString::fromUtf8("\xE2\x80\x9Cnotes\xE2\x80\x9D is not a Git repository."));
  alert->adjustSize();
  testing::saveScreenshots(*alert, "AddRepository", "notARepository");
  alert->button(QMessageBox::Ok)->click();
  // Dismissing the alert clears the controller's error through the event loop; waiting keeps the
  // old error out of the next start.
  ASSERT_TRUE(waitUntil([&] { return !controller.errorMessage().has_value(); }));

  picker.folder = builder.path();
  flow.start();
  ASSERT_TRUE(waitUntil([&] { return !added.empty(); }));
  EXPECT_EQ(added[0].name, "repo");
  // One entry after three starts: the cancelled and the refused one left nothing in the library.
  EXPECT_EQ(repos->allRepos().size(), 1U);
}

class SelectedRepoCardTest : public testing::WidgetTest {
 protected:
  // Ties the review to the fixture's repo. The Review constructor takes base before head, the
  // reverse of this helper's order.
  Review review(ReviewStatus status, Timestamp createdAt, std::optional<std::string> title,
                std::string head = "feature/login", std::string base = "main") {
    return Review(ReviewID::random(), repo.id, std::move(base), std::move(head), std::nullopt, std::nullopt, status,
                  createdAt, std::nullopt, std::move(title), std::nullopt, std::nullopt, ReviewMode::sequential);
  }
  // The closures capture the fixture, so a card built with them must not call them after the test
  // object is gone.
  RepoEntryActions actions() {
    RepoEntryActions a;
    a.onSelect = [this] { ++selects; };
    a.onEdit = [this] { ++edits; };
    a.onRemove = [this] { ++removes; };
    // Looks the id up at call time, so a test can change which reviews are active after the card
    // is built.
    a.flyout.isActive = [this](const Review& r, Timestamp) { return activeIds.contains(r.id); };
    a.flyout.onSelectReview = [this](const ReviewID& id) { picked.push_back(id); };
    // Records the request only. Nothing here opens or closes the flyout in response.
    a.flyout.onPresentedChange = [this](bool open) { flyoutRequests.push_back(open); };
    return a;
  }

  Repo repo = sampleRepo("sf:hammer.fill", "#2447B5");
  int selects = 0, edits = 0, removes = 0;
  std::unordered_set<ReviewID> activeIds;
  std::vector<ReviewID> picked;
  std::vector<bool> flyoutRequests;
};

// Follows one card through its states: a pulsing review, no pulsing review, clicks, then an empty
// list.
TEST_F(SelectedRepoCardTest, expandedListsTheReviewsAndPulsesTheActiveOne) {
  const Timestamp t = now();
  std::vector<Review> list{review(ReviewStatus::running, t - 10s, "Review the session store"),
                           review(ReviewStatus::failed, t - 2h, std::nullopt),
                           review(ReviewStatus::completed, t - 26h, std::nullopt,
                                  "0123456789abcdef0123456789abcdef01234567",
                                  "0123456789abcdef0123456789abcdef01234567^")};
  // Filled before the card is built, so the first row is active from the start.
  activeIds.insert(list[0].id);
  RepoEntryValues values{repo, list, list[2].id, "feature/login", false, false, false};
  auto* owned = new SelectedRepoCard(values, actions());
  SelectedRepoCard& card = *owned;
  card.setFixedWidth(252);
  testing::ScreenshotStage stage({owned});
  stage.show();
  QApplication::processEvents();
  ASSERT_EQ(card.reviewRows().size(), 3U);
  EXPECT_TRUE(card.row()->hasRunningReview());
  EXPECT_TRUE(card.reviewRows()[0]->isActive());
  EXPECT_FALSE(card.reviewRows()[1]->isActive());
  EXPECT_TRUE(card.reviewRows()[2]->isSelected());
  // With no title, and commit hashes in place of branch names, the title is the first eight digits
  // of the head.
  EXPECT_EQ(card.reviewRows()[2]->titleText(), "01234567");
  // The review is 26 hours old, which counts as one whole day.
  EXPECT_EQ(card.reviewRows()[2]->subtitleText(), "1 day ago");
  testing::saveScreenshots(stage, "SelectedRepoCard", "expanded");

  // Changing the set notifies nobody; the row drops its active state when the next tick asks
  // isActive again.
  activeIds.clear();
  // Within a tick: the test fires the ticker rather than wait for it on a machine of any speed.
  auto* ticker = card.findChild<QTimer*>("selectedRepoCardTicker", Qt::FindDirectChildrenOnly);
  // The lookup needs this exact object name on a direct child, so renaming or reparenting the
  // timer ends the test here.
  ASSERT_NE(ticker, nullptr);
  EXPECT_EQ(ticker->interval(), 400);
  ASSERT_TRUE(testing::fireNow(*ticker));
  EXPECT_FALSE(card.reviewRows()[0]->isActive()) << "within a tick";
  // With no halo pulsing, only the relative times move on: the card ticks at their pace.
  EXPECT_TRUE(ticker->isActive());
  EXPECT_EQ(ticker->interval(), inlineReviewClockTickMs);

  // A point on the card's own row, above the review rows.
  QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(100, 20));
  EXPECT_EQ(selects, 1);
  QTest::mouseClick(card.reviewRows()[1], Qt::LeftButton);
  EXPECT_EQ(picked, std::vector<ReviewID>{list[1].id});
  // Still 1: a click on a review row must not also count as selecting the card it lies in.
  EXPECT_EQ(selects, 1);

  // Updates the live card in place, so the rows are asked for again below instead of using earlier
  // pointers.
  card.setValues(RepoEntryValues{repo, {}, std::nullopt, std::nullopt, false, false, false});
  QApplication::processEvents();
  EXPECT_TRUE(card.reviewRows().empty());
  EXPECT_EQ(card.sizeHint().height(), card.row()->sizeHint().height()) << "no room below the row";
  EXPECT_FALSE(card.row()->hasRunningReview());
}

// The fifth value, true here and false in the expanded test, selects the collapsed form.
TEST_F(SelectedRepoCardTest, collapsedShowsTheSelectionBarAndTheCompactRow) {
  RepoEntryValues values{repo, {review(ReviewStatus::running, now(), "Run")}, std::nullopt, std::nullopt, true,
                         false, false};
  auto* owned = new SelectedRepoCard(values, actions());
  SelectedRepoCard& card = *owned;
  card.setFixedSize(64, 52);
  testing::ScreenshotStage stage({owned});
  stage.show();
  QApplication::processEvents();
  // The bar is centred in the card: (52 - 32) / 2 leaves 10 above and below.
  EXPECT_EQ(card.selectionBarRect(), QRectF(0, 10, 3, 32));
  EXPECT_EQ(card.row()->size(), QSize(52, 52));
  EXPECT_TRUE(card.row()->hasRunningReview());
  ASSERT_NE(card.flyout(), nullptr);
  EXPECT_EQ(card.flyout()->panel(), nullptr) << "open only as the sidebar says";
  testing::saveScreenshots(stage, "SelectedRepoCard", "collapsed");
  // Reports a hover straight to the flyout's timers, without moving a real pointer. The request to
  // open comes later.
  card.flyout()->timers().anchorHoverChanged(true);
  // The 30 seconds are an upper limit; the wait ends with the first request.
  ASSERT_TRUE(waitUntil([&] { return !flyoutRequests.empty(); }, 30s));
  EXPECT_EQ(flyoutRequests, std::vector<bool>{true});
}

class AddRepoRowTest : public testing::WidgetTest {};

// Both rows share one counter, so a click that reached the wrong row would also show up in it.
TEST_F(AddRepoRowTest, followsTheSidebarFormAndIgnoresClicksWhileDisabled) {
  int taps = 0;
  auto* expandedRow = new AddRepoRow(false, false, [&] { ++taps; });
  auto* collapsedRow = new AddRepoRow(true, false, [&] { ++taps; });
  AddRepoRow& expanded = *expandedRow;
  AddRepoRow& collapsed = *collapsedRow;
  // Only the width is fixed, so the height of 64 checked below is not set by this test.
  expanded.setFixedWidth(240);
  collapsed.setFixedSize(collapsed.sizeHint());
  testing::ScreenshotStage stage({expandedRow, collapsedRow});
  stage.show();
  EXPECT_EQ(expanded.height(), 64);
  EXPECT_EQ(collapsed.size(), QSize(52, 52));
  EXPECT_EQ(collapsed.highlightRect(), QRectF(0, 0, 52, 52));
  testing::saveScreenshots(stage, "AddRepoRow", "forms");
  QTest::mouseClick(&expanded, Qt::LeftButton);
  EXPECT_EQ(taps, 1);
  // Qt does not deliver mouse clicks to a disabled widget's handlers, so the count has to stay at
  // 1.
  expanded.setDisabled(true);
  QTest::mouseClick(&expanded, Qt::LeftButton);
  EXPECT_EQ(taps, 1);
}

class RepoAlertsTest : public testing::WidgetTest {};

TEST_F(RepoAlertsTest, NamesAndMessagesFromOutsideAreShownAsPlainText) {
  // Under Qt's default AutoText this string would be taken for rich text, and the tags would be
  // rendered instead of shown.
  const QString hostile = QStringLiteral("<h1>big</h1><img src=\"http://tracker.example/p.png\">");
  QWidget parent;
  QMessageBox* alert = showRepoAlert(&parent, QStringLiteral("Repository"), hostile, {});
  QMessageBox* question = askToRemoveRepo(&parent, RepoRemovalSummary{hostile.toStdString(), 2}, {});
  for (QMessageBox* box : {alert, question}) {
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    // The box's own format is not enough: the labels inside it do the drawing, so those holding
    // the string are checked too.
    for (const QLabel* label : box->findChildren<QLabel*>()) {
      if (label->text().contains(hostile)) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
      }
    }
  }
  // The name must appear in the question unaltered, tags included.
  EXPECT_TRUE(question->text().contains(hostile));
}


}  // namespace
}  // namespace quorvex
