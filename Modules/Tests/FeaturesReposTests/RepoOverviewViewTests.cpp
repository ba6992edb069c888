// The overview page over fixture repositories: what it shows while loading, loaded, with a branch
// picked from the menu, with a merged branch, with keyboard focus, detached and clean, and when the
// folder cannot be read; clicks open their routes. Each state is pictured light and dark.

#include "FeaturesRepos/BranchNodeMenuItem.h"
#include "FeaturesRepos/BranchSearchPopup.h"
#include "FeaturesRepos/CommitRow.h"
#include "FeaturesRepos/RepoOverviewController.h"
#include "FeaturesRepos/RepoOverviewDisplayRules.h"
#include "FeaturesRepos/RepoOverviewView.h"
#include "FeaturesReposTests/RepoOverviewFixtures.h"
#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemTokens/Palette.h"
#include "TestSupport/TemporaryDirectory.h"
#include "UITestSupport/LayoutChecks.h"
#include "UITestSupport/Screenshots.h"

#include <QAbstractAnimation>
#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QDir>
#include <QKeySequence>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace quorvex {
namespace repo_overview_view_tests {

using testing::ObservedGitService;
using testing::overviewBookmarks;
using testing::overviewMainQueue;
using testing::ReadGate;
using testing::waitFor;

// Follows the titles one menu level at a time, comparing the raw action text, so a doubled "&" or
// a worktree suffix must be part of the path. The path must not be empty, since front() is read at
// once. At a match with a submenu the answer of that submenu is final; later siblings with the
// same title are not tried. Null means that no such entry exists.
QAction* findAction(QMenu& menu, const QStringList& path) {
  for (QAction* action : menu.actions()) {
    if (action->text() != path.front()) continue;
    if (path.size() == 1) return action;
    if (QMenu* sub = action->menu()) return findAction(*sub, path.mid(1));
  }
  return nullptr;
}

// The tests share one observed git service for the whole process, so its hooks and counts are
// cleared around each test. The page, its cache and the recorded routes belong to the single test.
class RepoOverviewViewTest : public testing::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    overviewMainQueue();
    // Tests compare absolute read counts, such as one "commits" read after the first load, so
    // counting has to start from zero.
    git().reset();
  }
  void TearDown() override {
    // The page goes first because it holds references to the cache and the service, and its route
    // callback writes into this fixture. The short wait then runs the event loop, so that events
    // still queued are handled before the base class tears down.
    page_.reset();
    git().reset();
    QTest::qWait(20);
    WidgetTest::TearDown();
  }

  static ObservedGitService& git() { return ObservedGitService::shared(); }

  // Opens a page on the fixture's cache, so a second call in one test starts from what the first
  // visit kept. Routes are recorded in routes_ instead of being followed. The returned reference
  // is valid until the page is reset or another one is opened.
  RepoOverviewView& open(const Repo& repo, QSize size = QSize(900, 760)) {
    page_ = std::make_unique<RepoOverviewView>(repo, overviewBookmarks(), git(), cache_, overviewMainQueue(),
                                               [this](const RepoRoute& route) { routes_.push_back(route); });
    page_->resize(size);
    page_->show();
    return *page_;
  }

  // Waits until the page is at rest: the load and the commits read are over, a list has arrived
  // and its fade has ended. A read held back by a gate must be released first, or the wait fails.
  // A failed ASSERT leaves this helper but not the calling test, which goes on to its own checks.
  void waitSettled() {
    ASSERT_TRUE(waitFor([&] {
      auto& c = page_->controller();
      return !c.isLoading() && !c.isLoadingCommits() && c.commitsLoaded();
    }));
    // The list's fade, also the first list's fade-in that has no outgoing picture: over once no
    // animation of the page runs (a loaded machine draws late frames).
    ASSERT_TRUE(waitFor([&] {
      // The animations are looked up again on each poll, since a fade may start or be deleted
      // between two polls.
      const auto animations = page_->findChildren<QAbstractAnimation*>();
      return page_->commitsSection().findChild<QLabel*>(QStringLiteral("outgoingCommits")) == nullptr &&
             std::none_of(animations.begin(), animations.end(),
                          [](const QAbstractAnimation* a) { return a->state() == QAbstractAnimation::Running; });
    }));
    (void)testing::layoutsSettleUnclipped(*page_);
  }

  // Chooses a branch through the same menu the picker builds, without showing it. The menu has no
  // parent, so the unique_ptr owns it. The path holds the titles as displayed, one per level. The
  // picker's text changes during the trigger, but the rows need waitSettled() before they can be
  // checked.
  void pick(const QStringList& path) {
    std::unique_ptr<QMenu> menu(page_->commitsSection().makeBranchMenu(nullptr));
    QAction* action = findAction(*menu, path);
    ASSERT_NE(action, nullptr) << path.join('/').toStdString();
    action->trigger();
  }

  // Declared before page_, so it is destroyed after the page that refers to it, and it outlives a
  // page_.reset() within a test.
  RepoOverviewCache cache_{16};
  std::unique_ptr<RepoOverviewView> page_;
  std::vector<RepoRoute> routes_;
};

// Walks one page through its states in order: held loading, main loaded, a picked branch, a merged
// branch and back to main. The steps build on each other, because read counts and routes add up
// over the whole test.
TEST_F(RepoOverviewViewTest, ShowsTheCheckedOutBranchItsChangesAndCommitsAndFollowsAPickedBranch) {
  GitRepoBuilder fixture;
  // Dividing a nanosecond count by a billion gives whole seconds, and 3600 puts the time one hour
  // back: 1,700,000,000,000,000,000 becomes 1,700,000,000 and then 1,699,996,400.
  testing::buildOverviewRepository(fixture, now().time_since_epoch().count() / 1'000'000'000 - 3600);
  const Repo repo = testing::overviewRepo(fixture.path());

  auto gate = std::make_shared<ReadGate>();
  // The hook must be in place before the page opens, because opening starts the load. It holds
  // back the "branches" read alone, which freezes the page in its loading state for the checks
  // below. The lambda shares ownership of the gate, so the gate lives as long as the hook does.
  git().setHook([gate](const std::string& operation, const std::string&) {
    if (operation == "branches") gate->wait();
  });
  RepoOverviewView& page = open(repo);
  RepoCommitsOverviewSection& section = page.commitsSection();
  EXPECT_EQ(page.headerText(), QString());
  EXPECT_EQ(page.workingTreeCard(), QStringLiteral("placeholder"));
  // A dash stands in the picker while no branch is known. The empty message has to stay absent as
  // well, since an unfinished load must not look like an empty branch.
  EXPECT_EQ(section.pickerText(), QStringLiteral("\u2014"));
  EXPECT_FALSE(section.showsBranchDiffButton());
  EXPECT_EQ(section.emptyMessage(), std::nullopt);
  EXPECT_TRUE(section.rows().empty());
  testing::saveScreenshots(page, "RepoOverview", "loading");
  // From here the load can finish. Without this the wait below would run out.
  gate->open();
  waitSettled();

  EXPECT_EQ(page.headerText(), QStringLiteral("main"));
  EXPECT_EQ(git().count("commits"), 1) << "the load's own read of main serves the list";
  EXPECT_EQ(page.workingTreeCard(), QStringLiteral("changes"));
  EXPECT_TRUE(page.uncommittedText().contains(QStringLiteral("2 uncommitted changes")));
  EXPECT_TRUE(page.uncommittedText().contains(QStringLiteral("across 2 files \u00B7 1 staged")));
  EXPECT_EQ(page.accessMessage(), std::nullopt);
  EXPECT_EQ(section.pickerText(), QStringLiteral("main"));
  EXPECT_EQ(section.backToText(), std::nullopt);
  EXPECT_FALSE(section.showsBranchDiffButton());
  // The list stops at fifty commits and says "latest"; a shorter list, as for the picked branch
  // below, states its plain count.
  EXPECT_EQ(section.countText(), QStringLiteral("latest 50 commits"));
  // An ASSERT rather than an EXPECT, because the next lines index into the rows.
  ASSERT_EQ(section.rows().size(), 50U);
  EXPECT_TRUE(section.rows()[0]->isHead());
  EXPECT_FALSE(section.rows()[1]->isHead());
  EXPECT_EQ(section.rows()[0]->dayLabel(), commitDayLabel(section.rows()[0]->commit().date, now(),
                                                          QTimeZone::systemTimeZone(), QLocale()));
  EXPECT_EQ(section.rows()[0]->subjectLine(), QStringLiteral("Change number 200"));
  // The row puts the message body on the same line as the subject, two spaces after it, with its
  // paragraphs run together.
  EXPECT_EQ(section.rows()[1]->subjectLine().toStdString(),
            "Change number 199  Explains change 198. Second paragraph.");
  testing::saveScreenshots(page, "RepoOverview", "loaded");
  EXPECT_EQ(testing::clippedWidgets(page), std::vector<std::string>{});

  pick({QStringLiteral("feature"), QStringLiteral("login")});
  EXPECT_EQ(section.pickerText(), QStringLiteral("feature/login"));
  waitSettled();
  // Picking a branch costs exactly one more commits read, on top of the one made by the load.
  EXPECT_EQ(git().count("commits"), 2);
  // The header keeps naming the checked-out branch; a pick changes the commits list alone.
  EXPECT_EQ(page.headerText(), QStringLiteral("main"));
  EXPECT_EQ(section.backToText(), QStringLiteral("Back to main"));
  EXPECT_TRUE(section.showsBranchDiffButton());
  EXPECT_EQ(section.countText(), QStringLiteral("3 commits"));
  ASSERT_EQ(section.rows().size(), 3U);
  EXPECT_EQ(section.rows()[0]->commit().subject, "Login step 3");
  EXPECT_FALSE(section.rows()[0]->isHead()) << "the tip of a branch that is not checked out is not HEAD";
  testing::saveScreenshots(page, "RepoOverview", "branch-picked");

  // Three ways to leave the page, in the order in which routes_ is checked below: the diff
  // command, a commit row and the changes card. The click points are relative to the clicked
  // widget.
  section.openBranchDiff();
  QTest::mouseClick(section.rows()[1], Qt::LeftButton, {}, QPoint(300, 20));
  QTest::mouseClick(page.uncommittedButton(), Qt::LeftButton, {}, QPoint(40, 20));
  ASSERT_EQ(routes_.size(), 3U);
  EXPECT_EQ(routes_[0], RepoRoute::branchAgainstBase("feature/login", "main"));
  // The commit route carries the listed branch, not the checked-out one, so the commit opens in
  // the context in which it was clicked.
  EXPECT_EQ(routes_[1], RepoRoute::commit(section.rows()[1]->commit().sha, "Login step 2", std::string("feature/login")));
  EXPECT_EQ(routes_[2], RepoRoute::workingTree());

  pick({QStringLiteral("release"), QStringLiteral("1.0")});
  waitSettled();
  // The branch has nothing that main lacks, so its list is empty and the message names the base.
  // The count is absent then, rather than reading "0 commits".
  EXPECT_EQ(section.emptyMessage(), QStringLiteral("Merged into main."));
  EXPECT_EQ(section.countText(), std::nullopt);
  testing::saveScreenshots(page, "RepoOverview", "merged-branch");

  auto* backTo = page.findChild<QAbstractButton*>(QStringLiteral("backTo"));
  ASSERT_NE(backTo, nullptr);
  QTest::mouseClick(backTo, Qt::LeftButton);
  // The picker answers the click at once, while the fifty rows are back only after the new list
  // has settled.
  EXPECT_EQ(section.pickerText(), QStringLiteral("main"));
  waitSettled();
  EXPECT_EQ(section.rows().size(), 50U);
  EXPECT_TRUE(section.rows()[0]->isHead());
}

// The pixel of `area` on `page` farthest from the area's top-left pixel: the text's ink.
QColor inkedPixel(QWidget& page, const QRect& area) {
  // On a scaled display the grabbed image has more pixels than the area has points, so the loops
  // run over the image's own size.
  const QImage image = page.grab(area).toImage();
  // Works as long as the corner pixel is bare background. If the whole area has one colour, that
  // colour is returned.
  const QColor background = image.pixelColor(0, 0);
  auto distance = [](const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
  };
  QColor inked = background;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      // Smoothed glyph edges are blends of ink and background and so lie closer to the background.
      // The farthest pixel is therefore the one nearest to the pure ink.
      if (distance(image.pixelColor(x, y), background) > distance(inked, background)) inked = image.pixelColor(x, y);
    }
  }
  return inked;
}

// Sum of the channel differences, from 0 for equal colours to 765 for black against white. (255,
// 0, 0) against (200, 30, 0) gives 55 + 30 + 0 = 85, which just passes the limit of 90 used below.
int colourDistance(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// Checks the pixels drawn rather than a style value, in both appearances, so a label that inherits
// the button's own text colour is noticed.
TEST_F(RepoOverviewViewTest, TheChangesCardDrawsItsCountsAndSummaryInTheirOwnInks) {
  GitRepoBuilder fixture;
  testing::buildOverviewRepository(fixture, now().time_since_epoch().count() / 1'000'000'000 - 3600);
  RepoOverviewView& page = open(testing::overviewRepo(fixture.path()));
  waitSettled();
  ASSERT_EQ(page.workingTreeCard(), QStringLiteral("changes"));
  const Palette& palette = Palette::standard();
  struct Ink {
    QString prefix;
    DynamicColor colour;
  };
  // The labels are found by how their text begins. The removed count starts with the minus sign
  // U+2212, not with a hyphen, so a "-" here would find nothing.
  const std::vector<Ink> inks = {{QStringLiteral("+"), palette.success},
                                 {QString(QChar(0x2212)), palette.danger},
                                 {QStringLiteral("across"), palette.textTertiary}};
  for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
    AppearanceSource::shared().setSetting(appearance == Appearance::light ? AppearanceSource::Setting::light
                                                                          : AppearanceSource::Setting::dark);
    // Lets the page take up the new appearance before it is grabbed; otherwise the pixels could
    // still show the previous one.
    QApplication::processEvents();
    for (const Ink& ink : inks) {
      QLabel* label = nullptr;
      for (QLabel* candidate : page.uncommittedButton()->findChildren<QLabel*>()) {
        if (candidate->text().startsWith(ink.prefix)) label = candidate;
      }
      ASSERT_NE(label, nullptr) << ink.prefix.toStdString();
      // The label's rectangle is mapped into page coordinates because the grab is taken from the
      // page, which includes the card's background behind the text.
      const QColor drawn = inkedPixel(page, QRect(label->mapTo(&page, QPoint(0, 0)), label->size()));
      const QColor expected = toQColor(ink.colour, appearance);
      // The colour the label would have if it took the button's text colour instead of its own.
      const QColor buttonText = toQColor(palette.textPrimary, appearance);
      EXPECT_LT(colourDistance(drawn, expected), 90)
          << label->text().toStdString() << " drawn " << drawn.name().toStdString() << ", ink "
          << expected.name().toStdString();
      // The limit of 90 alone could pass for an ink that lies near the button's text colour, so
      // the pixel must also be closer to its own ink than to that one.
      EXPECT_LT(colourDistance(drawn, expected), colourDistance(drawn, buttonText)) << label->text().toStdString();
    }
  }
}

TEST_F(RepoOverviewViewTest, KeyboardFocusShowsOnlyAfterTabAndEscapeClearsIt) {
  GitRepoBuilder fixture;
  testing::buildOverviewRepository(fixture, now().time_since_epoch().count() / 1'000'000'000 - 3600);
  RepoOverviewView& page = open(testing::overviewRepo(fixture.path()));
  waitSettled();
  // A widget reports focus only while its window is active, so the hasFocus() checks depend on
  // this.
  page.activateWindow();
  RepoCommitsOverviewSection& section = page.commitsSection();
  // Focus from the mouse must not draw the focus mark, although the row does have the focus.
  section.rows()[0]->setFocus(Qt::MouseFocusReason);
  EXPECT_FALSE(section.rows()[0]->showsKeyboardFocus());
  QTest::keyClick(section.rows()[0], Qt::Key_Tab);
  EXPECT_TRUE(section.userTabbed());
  // The Tab key moves the focus from the first row to the second, and the mark has to move along
  // with it.
  ASSERT_TRUE(waitFor([&] { return section.rows()[1]->hasFocus(); }));
  EXPECT_TRUE(section.rows()[1]->showsKeyboardFocus());
  EXPECT_FALSE(section.rows()[0]->showsKeyboardFocus());
  testing::saveScreenshots(page, "RepoOverview", "keyboard-focus");
  // Escape both forgets that Tab was used and takes the focus away, so no row keeps a mark.
  QTest::keyClick(section.rows()[1], Qt::Key_Escape);
  EXPECT_FALSE(section.userTabbed());
  EXPECT_FALSE(section.rows()[1]->hasFocus());
  EXPECT_FALSE(section.rows()[1]->showsKeyboardFocus());

  QAbstractButton* card = page.uncommittedButton();
  ASSERT_NE(card, nullptr);
  card->setFocus(Qt::MouseFocusReason);
  QTest::keyClick(card, Qt::Key_Tab);
  // The page keeps a flag of its own for the changes card, apart from the one the commits section
  // keeps for its rows, so both are tested.
  EXPECT_TRUE(page.userTabbed());
  // Tab has moved the focus away from the card. It is put back so that the later hasFocus() check
  // proves that Escape removed it.
  card->setFocus(Qt::TabFocusReason);
  QTest::keyClick(card, Qt::Key_Escape);
  EXPECT_FALSE(page.userTabbed());
  EXPECT_FALSE(card->hasFocus());
}

// Combines the narrow window with a checkout that is on no branch and has no changes, including a
// subject too long for its row.
TEST_F(RepoOverviewViewTest, ADetachedCleanCheckoutAtTheMinimumSize) {
  GitRepoBuilder fixture;
  fixture.commitFiles({{"a.txt", "one\n"}}, "First commit");
  fixture.commitFiles({{"a.txt", "two\n"}},
                      "A subject long enough to be cut at the end of the row when the window is at its smallest size");
  fixture.checkoutNewBranch("topic");
  fixture.commitFiles({{"b.txt", "b\n"}}, "Topic work");
  // The checkout now sits on main's last commit without being on main. The history from there has
  // two commits, which is why "Topic work" is not counted below.
  fixture.detach("main");
  RepoOverviewView& page = open(testing::overviewRepo(fixture.path()), QSize(560, 420));
  waitSettled();
  EXPECT_EQ(page.headerText(), QStringLiteral("Detached HEAD"));
  EXPECT_EQ(page.workingTreeCard(), QStringLiteral("clean"));
  RepoCommitsOverviewSection& section = page.commitsSection();
  EXPECT_EQ(section.pickerText(), QStringLiteral("HEAD"));
  EXPECT_FALSE(section.showsBranchDiffButton());
  // Without a checked-out branch there is nothing to go back to, so the link is absent.
  EXPECT_EQ(section.backToText(), std::nullopt);
  EXPECT_EQ(section.countText(), QStringLiteral("2 commits"));
  std::unique_ptr<QMenu> menu(section.makeBranchMenu(nullptr));
  // Guards the indexing below: the "HEAD" entry, a separator and at least one branch.
  ASSERT_GE(menu->actions().size(), 3);
  EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("HEAD"));
  // The icon marks "HEAD" as the current choice.
  EXPECT_FALSE(menu->actions()[0]->icon().isNull());
  EXPECT_TRUE(menu->actions()[1]->isSeparator());
  testing::saveScreenshots(page, "RepoOverview", "detached-clean-minimum");
  // Loading and building the menu open nothing by themselves, so the single route below comes from
  // the click.
  EXPECT_EQ(routes_.size(), 0U);
  QTest::mouseClick(section.rows()[0], Qt::LeftButton, {}, QPoint(200, 20));
  ASSERT_EQ(routes_.size(), 1U);
  // The route carries "HEAD" as its branch, the same label the picker shows.
  EXPECT_EQ(routes_[0].commitPayload()->branch, std::optional<std::string>("HEAD"));
}

TEST_F(RepoOverviewViewTest, AFolderThatCannotBeReadShowsTheAccessCardAndTheAlert) {
  GitRepoBuilder fixture;
  testing::buildOverviewRepository(fixture, now().time_since_epoch().count() / 1'000'000'000 - 3600);
  const Repo repo = testing::overviewRepo(fixture.path());
  {
    // A first visit leaves the overview in the cache.
    open(repo);
    waitSettled();
    // Drops the page but not the cache, so the second visit starts with the kept overview.
    page_.reset();
  }
  // The folder is no longer at the path the repository refers to, so the reads of the second visit
  // fail.
  std::filesystem::rename(fixture.path(), fixture.root() / "moved");
  RepoOverviewView& page = open(repo);
  EXPECT_EQ(page.headerText(), QStringLiteral("main"));  // the kept overview at once
  // Checked before any waiting, so these rows can only come from the cache.
  EXPECT_EQ(page.commitsSection().rows().size(), 50U);
  ASSERT_TRUE(waitFor([&] { return page.accessMessage().has_value(); }));
  EXPECT_EQ(page.accessMessage(), QString::fromUtf8(folderAccessLostMessage));
  ASSERT_TRUE(waitFor([&] { return page.alert() != nullptr; }));
  QMessageBox* alert = page.alert();
  EXPECT_EQ(alert->windowTitle(), QStringLiteral("Repository"));
  // The load and the commits read both fail; the alert shows whichever failure came last.
  const QString reason = QString::fromUtf8(folderAccessLostMessage);
  EXPECT_TRUE(alert->text() == QStringLiteral("Could not load repository: ") + reason ||
              alert->text() == QStringLiteral("Could not load commits: ") + reason)
      << alert->text().toStdString();
  // The failure leaves the kept content in place; the card and the alert are added to it.
  EXPECT_EQ(page.headerText(), QStringLiteral("main"));
  testing::saveScreenshots(page, "RepoOverview", "access-unavailable");
  // The alert is brought to its natural size so that its picture shows the whole text.
  alert->resize(alert->sizeHint());
  testing::saveScreenshots(*alert, "RepoOverview", "access-alert");

  ASSERT_EQ(alert->buttons().size(), 1);
  EXPECT_EQ(alert->buttons()[0]->text(), QStringLiteral("OK"));
  QTest::mouseClick(alert->buttons()[0], Qt::LeftButton);
  // Dismissing the alert clears the error, but the folder is still unreadable, so the access card
  // has to stay.
  ASSERT_TRUE(waitFor([&] { return !page.controller().errorMessage().has_value(); }));
  EXPECT_TRUE(page.accessMessage().has_value());
}

// One row per menu entry. A null selection means that nothing is chosen, inWorktree gives the
// branch a worktree path, and a null symbol means no icon.
struct EntryCase {
  const char* name;
  const char* fullName;
  const char* selection;
  bool inWorktree;
  const char* title;
  const char* symbol;
};

class BranchMenuEntries : public ::testing::TestWithParam<EntryCase> {};

TEST_P(BranchMenuEntries, ShowTheSelectionAndWorktrees) {
  const EntryCase& c = GetParam();
  // A tree built from a single name is one chain, so the first child of each group leads to the
  // leaf: "feature/x" goes through the group "feature" to "x". The nodes must stay alive while
  // leaf points into them.
  auto nodes = BranchTree::build({c.fullName});
  const BranchNode* leaf = &nodes[0];
  while (leaf->kind() == BranchNode::Case::group) leaf = &leaf->children()[0];
  WorktreePaths paths;
  if (c.inWorktree) paths.emplace(c.fullName, "/home/me/src/wt");
  // A worktree of another branch is present in each case, so a title with a path proves that the
  // lookup went by the branch's own name.
  paths.emplace("other", "/srv/other");
  const auto selection = c.selection ? std::optional<std::string>(c.selection) : std::nullopt;
  // The home folder is passed in, which makes the short form independent of the machine:
  // "/home/me/src/wt" is shown as "~/src/wt".
  const BranchMenuEntry entry = branchMenuEntry(*leaf, selection, paths, QStringLiteral("/home/me"));
  EXPECT_EQ(entry.title.toStdString(), c.title);
  EXPECT_EQ(entry.symbol, c.symbol ? std::optional<std::string>(c.symbol) : std::nullopt);
}

// The check mark takes precedence over the worktree symbol, while the path stays in the title. The
// last row selects "x", which is the label of "feature/x" but not its name, and so marks nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, BranchMenuEntries,
    ::testing::Values(EntryCase{"Plain", "main", nullptr, false, "main", nullptr},
                      EntryCase{"Selected", "feature/x", "feature/x", false, "x", "checkmark"},
                      EntryCase{"SelectedInWorktree", "feature/x", "feature/x", true, "x \u2014 ~/src/wt", "checkmark"},
                      EntryCase{"InWorktree", "feature/x", "main", true, "x \u2014 ~/src/wt", "arrow.up.right.square"},
                      EntryCase{"SelectionIsTheLabelNotTheName", "feature/x", "x", false, "x", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The leaf's text is just "x", so the callback has to get the full name from the node and not from
// the menu text.
TEST_F(RepoOverviewViewTest, ChoosingANestedBranchSelectsItsFullName) {
  QMenu menu;
  std::optional<std::string> chosen;
  for (const auto& node : BranchTree::build({"main", "feature/ui/x"})) {
    addBranchNodeMenuItem(menu, node, std::string("main"), {}, [&](const std::string& name) { chosen = name; });
  }
  QAction* x = findAction(menu, {QStringLiteral("feature"), QStringLiteral("ui"), QStringLiteral("x")});
  ASSERT_NE(x, nullptr);
  // "main" is the selection here, so the nested branch has no icon while the top-level one does.
  EXPECT_TRUE(x->icon().isNull());
  x->trigger();
  EXPECT_EQ(chosen, "feature/ui/x");
  EXPECT_FALSE(findAction(menu, {QStringLiteral("main")})->icon().isNull());
}

// Git allows "&" in branch names; Qt would take the next letter for a mnemonic and hide the "&".
TEST_F(RepoOverviewViewTest, AmpersandsInBranchNamesAreShownLiterally) {
  QMenu menu;
  std::optional<std::string> chosen;
  // The worktree path contains an "&" too, since it ends up in the same title and needs the same
  // doubling.
  const WorktreePaths paths{{"R&D/fix&polish", "/srv/r&d"}};
  for (const auto& node : BranchTree::build({"R&D/fix&polish", "a&b"})) {
    addBranchNodeMenuItem(menu, node, std::nullopt, paths, [&](const std::string& name) { chosen = name; });
  }
  QAction* group = findAction(menu, {QStringLiteral("R&&D")});
  ASSERT_NE(group, nullptr);
  // Qt reads "&&" as one literal "&", so a title doubled correctly has no mnemonic.
  EXPECT_TRUE(QKeySequence::mnemonic(group->text()).isEmpty());
  QAction* leaf = findAction(menu, {QStringLiteral("R&&D"), QStringLiteral("fix&&polish \u2014 /srv/r&&d")});
  ASSERT_NE(leaf, nullptr);
  EXPECT_TRUE(QKeySequence::mnemonic(leaf->text()).isEmpty());
  QAction* plain = findAction(menu, {QStringLiteral("a&&b")});
  ASSERT_NE(plain, nullptr);
  EXPECT_TRUE(QKeySequence::mnemonic(plain->text()).isEmpty());
  leaf->trigger();
  // The doubling belongs to the display; the name handed to the callback is the branch's real one.
  EXPECT_EQ(chosen, "R&D/fix&polish");
  // Each "&" is doubled on its own, even when two stand side by side: three in the input become
  // six.
  EXPECT_EQ(literalMenuText(QStringLiteral("&&x&")).toStdString(), "&&&&x&&");
}

// A repository of many branches: the picker opens a searchable list, not a menu past the screen's
// edge, and every branch is reached by typing part of its name.
TEST_F(RepoOverviewViewTest, EveryOfManyBranchesIsReachedByTypingPartOfItsName) {
  GitRepoBuilder fixture;
  fixture.write("a.txt", "one\n");
  const std::string head = fixture.commit("first");
  std::string refs;
  constexpr int kBranches = 3000;
  for (int i = 0; i < kBranches; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "b-%05d", i);
    // One line per branch, all pointing at the same commit, for a single git process to read from
    // its input. Starting a process for each of the 3000 branches would make the test slow.
    refs += "create refs/heads/" + std::string(name) + " " + head + "\n";
  }
  (void)fixture.git({"update-ref", "--stdin"}, refs);
  RepoOverviewView& page = open(testing::overviewRepo(fixture.path()), QSize(900, 760));
  waitSettled();
  RepoCommitsOverviewSection& section = page.commitsSection();
  // The one extra is the branch that was checked out when the fixture made its first commit.
  ASSERT_EQ(page.controller().branches().size(), static_cast<std::size_t>(kBranches) + 1);
  ASSERT_TRUE(section.usesBranchSearch());

  BranchSearchPopup* popup = section.makeBranchSearch(nullptr);
  popup->popUp(QPoint(0, 0));
  // The popup must be on screen before its height is measured and keys are sent to it.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
  EXPECT_EQ(popup->shownCount(), kBranches + 1);
  // The list is no taller than its fourteen rows, whatever the count.
  EXPECT_LT(popup->height(), 600);
  testing::saveScreenshots(*popup, "RepoOverview", "branchSearch");
  // The filter ignores case and matches part of a name: "B-0284" leaves b-02840 to b-02849, which
  // are ten names.
  QTest::keyClicks(popup->filterField(), QStringLiteral("B-0284"));
  ASSERT_EQ(popup->shownCount(), 10);
  EXPECT_EQ(popup->shownName(0), "b-02840");
  // The first match is selected to begin with, so one step down and Return pick the second,
  // b-02841. The keys go to the filter field, which passes them on to the list.
  QTest::keyClick(popup->filterField(), Qt::Key_Down);
  QTest::keyClick(popup->filterField(), Qt::Key_Return);
  EXPECT_EQ(page.controller().commitsBranch(), std::optional<std::string>("b-02841"));

  // The branch checked out, last in the list, is reached too; the popup is gone once one is picked.
  QPointer<BranchSearchPopup> again = section.makeBranchSearch(nullptr);
  again->popUp(QPoint(0, 0));
  QTest::keyClicks(again->filterField(), QStringLiteral("mai"));
  ASSERT_EQ(again->shownCount(), 1);
  QTest::keyClick(again->filterField(), Qt::Key_Return);
  EXPECT_EQ(page.controller().commitsBranch(), std::optional<std::string>("main"));
  // Waited for, because the deletion need not have happened by the time the key press returns.
  EXPECT_TRUE(waitFor([&] { return again.isNull(); }));
}

// A few branches keep the menu.
TEST_F(RepoOverviewViewTest, AFewBranchesKeepTheMenu) {
  GitRepoBuilder fixture;
  testing::buildOverviewRepository(fixture, now().time_since_epoch().count() / 1'000'000'000 - 3600);
  open(testing::overviewRepo(fixture.path()));
  waitSettled();
  // The counterpart of the test above: with the fixture's few branches the picker still opens the
  // menu.
  EXPECT_FALSE(page_->commitsSection().usesBranchSearch());
}

}  // namespace
}  // namespace quorvex

namespace quorvex {
namespace repo_overview_view_tests {

// The widest header the page has to hold in its smallest window: a long branch name, the worktree
// mark, the way back and the diff button side by side.
TEST_F(RepoOverviewViewTest, AtTheMinimumSizeThePickedBranchInAWorktreeFitsTheHeader) {
  GitRepoBuilder fixture;
  testing::buildOverviewRepository(fixture, now().time_since_epoch().count() / 1'000'000'000 - 3600);
  fixture.git({"branch", "feature/a-rather-long-branch-name-for-the-picker", "feature/login"});
  // With the branch checked out in a linked worktree, its menu title gains that folder's path, so
  // pick() below has to give the whole title, shortened against the same home folder.
  fixture.addWorktree("login-worktree", "feature/a-rather-long-branch-name-for-the-picker");
  RepoOverviewView& page = open(testing::overviewRepo(fixture.path()), QSize(560, 420));
  waitSettled();
  pick({QStringLiteral("feature"), QStringLiteral("a-rather-long-branch-name-for-the-picker \u2014 ") +
                                       abbreviatedPath(fixture.root() / "login-worktree", QDir::homePath())});
  waitSettled();
  RepoCommitsOverviewSection& section = page.commitsSection();
  EXPECT_TRUE(section.pickerShowsWorktree());
  EXPECT_EQ(section.backToText(), QStringLiteral("Back to main"));
  auto* picker = page.findChild<QWidget*>(QStringLiteral("branchPicker"));
  auto* backTo = page.findChild<QWidget*>(QStringLiteral("backTo"));
  auto* diff = page.findChild<QWidget*>(QStringLiteral("showBranchDiff"));
  // All three are dereferenced below, so the test stops here if one was not found.
  ASSERT_TRUE(picker && backTo && diff);
  // geometry() is relative to the parent widget, so these comparisons hold for widgets laid out in
  // the same row.
  EXPECT_LE(picker->geometry().right(), backTo->geometry().left());
  EXPECT_LE(backTo->geometry().right(), diff->geometry().left());
  // The point at x = width is the section's right edge. Mapped into the page, it must not lie
  // beyond the visible part.
  EXPECT_LE(section.mapTo(&page, QPoint(section.width(), 0)).x(), page.viewport()->width());
  EXPECT_LE(diff->mapTo(&page, QPoint(diff->width(), 0)).x(), page.viewport()->width());
  EXPECT_LE(page.widget()->width(), page.viewport()->width());
  // A scroll range of zero shows that nothing on the page, the header included, is wider than the
  // window.
  EXPECT_EQ(page.horizontalScrollBar()->maximum(), 0);
  testing::saveScreenshots(page, "RepoOverview", "worktree-branch-minimum");
}

}  // namespace
}  // namespace quorvex

namespace quorvex {
namespace repo_overview_view_tests {

TEST_F(RepoOverviewViewTest, AnotherCheckedOutBranchIsShownWithItsBaseAndTabMarksTheChangesCard) {
  GitRepoBuilder fixture;
  testing::buildOverviewRepository(fixture, now().time_since_epoch().count() / 1'000'000'000 - 3600);
  // The checkout moves before the page opens, so this branch is the listed one without any pick.
  // Hence there is no way back, while the diff button shows because the branch has a base.
  fixture.git({"checkout", "-q", "feature/ui/x"});
  RepoOverviewView& page = open(testing::overviewRepo(fixture.path()));
  waitSettled();
  EXPECT_EQ(page.headerText(), QStringLiteral("feature/ui/x based on main"));
  EXPECT_EQ(page.commitsSection().pickerText(), QStringLiteral("feature/ui/x"));
  EXPECT_EQ(page.commitsSection().backToText(), std::nullopt);
  EXPECT_TRUE(page.commitsSection().showsBranchDiffButton());

  QAbstractButton* card = page.uncommittedButton();
  ASSERT_NE(card, nullptr);
  page.activateWindow();
  card->setFocus(Qt::MouseFocusReason);
  EXPECT_FALSE(page.uncommittedShowsKeyboardFocus());
  QTest::keyClick(card, Qt::Key_Tab);
  // The Tab key moved the focus on from the card, so it is returned with the Tab reason before the
  // mark is checked.
  card->setFocus(Qt::TabFocusReason);
  EXPECT_TRUE(page.userTabbed());
  EXPECT_TRUE(page.uncommittedShowsKeyboardFocus());
  testing::saveScreenshots(page, "RepoOverview", "based-on-card-focus");
}

}  // namespace
}  // namespace quorvex

namespace quorvex {
namespace repo_overview_view_tests {

// The fixture starts with two uncommitted changes. The edit of file5 makes three and the edit of
// file6 makes four, so each count tells which writes the page has read.
TEST_F(RepoOverviewViewTest, FollowsChangesOnDiskWhileShownAndStopsWhenHidden) {
  GitRepoBuilder fixture;
  testing::buildOverviewRepository(fixture, now().time_since_epoch().count() / 1'000'000'000 - 3600);
  RepoOverviewView& page = open(testing::overviewRepo(fixture.path()));
  waitSettled();
  // Edits are followed through the watch, so the write below waits until it is running.
  ASSERT_TRUE(waitFor([&] { return page.controller().isWatching(); }));
  ASSERT_TRUE(testing::writeUntilNoticed(fixture, "src/file5.txt", "edited while the page is shown\n", [&] {
    return page.uncommittedText().contains(QStringLiteral("3 uncommitted changes"));
  }));

  // A reload under way when the watch ends still finishes, and could read the next write.
  ASSERT_TRUE(waitFor([&] { return !page.controller().isReloadingAfterAChange(); }));
  page.hide();
  // The watch ends during hide() itself, which is why this is checked without waiting.
  EXPECT_FALSE(page.controller().isWatching());
  fixture.write("src/file6.txt", "edited while the page is hidden\n");
  // That nothing happens can only be shown by giving it time: a watch still running would have a
  // chance to bring the fourth change in here.
  QTest::qWait(500);
  EXPECT_TRUE(page.uncommittedText().contains(QStringLiteral("3 uncommitted changes")));
  page.show();
  // No file is written after show(), so the page must read the state again by itself when it
  // returns to view.
  ASSERT_TRUE(waitFor([&] { return page.uncommittedText().contains(QStringLiteral("4 uncommitted changes")); }));
}

}  // namespace
}  // namespace quorvex

namespace quorvex {
namespace repo_overview_view_tests {

// A widget without an opacity effect is drawn fully opaque, so its absence counts as 1.0. This
// also covers a list whose fade is over.
double opacityOf(const QWidget& widget) {
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget.graphicsEffect());
  return effect ? effect->opacity() : 1.0;
}

TEST_F(RepoOverviewViewTest, PickingAnotherBranchCrossFadesTheOldListIntoTheNew) {
  GitRepoBuilder fixture;
  testing::buildOverviewRepository(fixture, now().time_since_epoch().count() / 1'000'000'000 - 3600);
  RepoOverviewView& page = open(testing::overviewRepo(fixture.path()));
  waitSettled();
  RepoCommitsOverviewSection& section = page.commitsSection();
  ASSERT_EQ(section.findChild<QLabel*>(QStringLiteral("outgoingCommits")), nullptr);
  // The widget that holds the rows stays the same across picks while its rows are replaced, so
  // this pointer is used to the end of the test. Its size is noted before the pick, for comparison
  // with the picture of the old list.
  QWidget* list = section.rows().front()->parentWidget();
  const QSize before = list->size();

  pick({QStringLiteral("feature"), QStringLiteral("login")});
  auto* outgoing = section.findChild<QLabel*>(QStringLiteral("outgoingCommits"));
  ASSERT_NE(outgoing, nullptr) << "the old list stays in view while it fades out";
  EXPECT_TRUE(outgoing->isVisible());
  // A pixmap on a scaled display has more pixels than points; the device-independent size takes
  // the scale out, so the picture must cover the old list exactly.
  EXPECT_EQ(outgoing->pixmap().deviceIndependentSize().toSize(), before);
  EXPECT_EQ(outgoing->geometry().topLeft(), list->geometry().topLeft());
  // The fade starts from what was on screen: the picture is opaque and the new list invisible, so
  // the pick causes no jump.
  EXPECT_DOUBLE_EQ(opacityOf(*outgoing), 1.0);
  EXPECT_DOUBLE_EQ(opacityOf(*list), 0.0);

  QTest::qWait(60);
  // The fade may be over by now on a slow machine. The label is looked up again before the older
  // pointer is used, because it would dangle then. While both exist, their opacities add up to
  // one, such as 0.7 and 0.3.
  if (section.findChild<QLabel*>(QStringLiteral("outgoingCommits"))) {
    EXPECT_NEAR(opacityOf(*outgoing) + opacityOf(*list), 1.0, 1e-6) << "both follow one curve";
  }

  // A second change in the middle of a fade starts over from what is shown now.
  pick({QStringLiteral("release"), QStringLiteral("1.0")});
  // The new fade replaces the picture of the one it interrupts, so pictures do not pile up.
  EXPECT_EQ(section.findChildren<QLabel*>(QStringLiteral("outgoingCommits")).size(), 1);

  waitSettled();
  EXPECT_EQ(section.findChild<QLabel*>(QStringLiteral("outgoingCommits")), nullptr);
  // The effect is removed after the fade, and the list is painted directly again.
  EXPECT_EQ(list->graphicsEffect(), nullptr);
  EXPECT_EQ(section.emptyMessage(), QStringLiteral("Merged into main."));
}

// Qt shows a tooltip that looks like markup as rich text, so a branch name with a tag in it has to
// be escaped there, while the picker shows it as it is.
TEST_F(RepoOverviewViewTest, MarkupInABranchNameIsShownAsTextInTheTooltips) {
  GitRepoBuilder fixture;
  testing::buildOverviewRepository(fixture, now().time_since_epoch().count() / 1'000'000'000 - 3600);
  fixture.git({"branch", "<b>bold", "feature/login"});
  RepoOverviewView& page = open(testing::overviewRepo(fixture.path()));
  waitSettled();
  pick({QStringLiteral("<b>bold")});
  waitSettled();
  // Renders the tooltip as rich text and returns what a reader would see. An unescaped "<b>bold"
  // would come out as "bold". The checks inside are EXPECTs because an ASSERT cannot be used in a
  // function that returns a value, so a widget that was not found yields an empty text.
  const auto shown = [&](const char* name) {
    auto* widget = page.findChild<QWidget*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    QTextDocument document;
    document.setHtml(widget ? widget->toolTip() : QString());
    return document.toPlainText().toStdString();
  };
  EXPECT_EQ(page.commitsSection().pickerText(), QStringLiteral("<b>bold"));
  EXPECT_EQ(shown("branchPicker"), "<b>bold");
  // The button's tooltip is compared next, so the button has to be on offer for this branch.
  ASSERT_TRUE(page.commitsSection().showsBranchDiffButton());
  EXPECT_EQ(shown("showBranchDiff"), "Diff <b>bold against main.");
}

}  // namespace
}  // namespace quorvex
