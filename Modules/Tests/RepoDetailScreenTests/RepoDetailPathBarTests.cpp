// The repository screen's path bar: its crumbs and accessory derived from the route and the diff
// controller (a table of screen states), then the bar over a live controller on a fixture repository:
// stepping through a branch's commits, the latest commit of a branch, the crumbs' selections; pictures
// light and dark.
#include <gtest/gtest.h>

#include <QTest>

#include "FeaturesDiff/RepoDetailController.h"
#include "GitKitLibgit2/GitServiceLibgit2.h"
#include "HighlightKit/HighlightCache.h"
#include "PlatformBookmarks/BookmarkStoreLive.h"
#include "PlatformBookmarks/FileContentReaderLive.h"
#include "PlatformQt/QtMainQueue.h"
#include "RepoDetailScreen/RepoDetailPathBar.h"
#include "RepoDetailScreen/RepoPathControl.h"
#include "TestSupport/GitRepoBuilder.h"
#include "UITestSupport/Screenshots.h"
#include "UITestSupport/WidgetTest.h"

namespace quorvex::testing {
namespace repo_detail_path_bar_tests {

// MARK: - The rules

const std::string tipSha = std::string(40, 'c');
// The three ids differ in every digit, so a seven-character cut such as "bbbbbbb" names its commit
// without doubt in the expected strings. Down the feature branch the order is tip, middle, root,
// newest first.
const std::string middleSha = std::string(40, 'b');
const std::string rootSha = std::string(40, 'a');

// Builds a commit that can be told apart by its id alone: "ccc..." gets the short id "ccccccc" and
// the subject "Subject of c". The id must have at least one character, as the table's ids do.
CommitInfo commitOf(const std::string& sha) {
  return CommitInfo(sha, sha.substr(0, 7), "", "", "Subject of " + sha.substr(0, 1), std::nullopt, Timestamp{}, {}, 0,
                    0);
}

/// "title[symbol]" with "->repo" or "->branch(name,base)" for a clickable crumb, joined by " > ".
std::string describe(const std::vector<RepoPathItem>& items) {
  std::string text;
  for (const RepoPathItem& item : items) {
    std::string entry = item.title + "[" + item.systemImage + "]";
    // A crumb without a selection gets no arrow, so an expected string also fails when a crumb
    // becomes clickable by mistake.
    if (item.selection) {
      // The payload pointer is null for a selection that is not a branch, and such a selection is
      // printed as the repository's.
      const auto* branch = item.selection->branchPayload();
      entry += branch ? "->branch(" + branch->branch + "," + branch->base + ")" : "->repo";
    }
    // The separator depends on the text gathered so far, so the first crumb gets none and an empty
    // list gives an empty string.
    text += (text.empty() ? "" : " > ") + entry;
  }
  return text;
}

/// "T" has a target, "E" takes clicks, "@sha7/branch" the request of a click; "-" for each missing.
std::string describe(const RepoDetailPathButtonState& button) {
  // Target and enabled state are written separately because they can differ: while the latest
  // commit reloads the button reads "T-@ccccccc/feature", keeping its target and request but
  // taking no clicks.
  std::string text = std::string(button.hasTarget ? "T" : "-") + (button.isEnabled ? "E" : "-");
  if (button.request) text += "@" + button.request->commit.sha.substr(0, 7) + "/" + button.request->branch;
  return text;
}

// Prints only the fields that belong to the chosen accessory. A value left in the fields of
// another accessory does not show up in the table's comparison.
std::string describe(const RepoDetailPathBarState& state) {
  switch (state.accessory) {
    case RepoDetailPathBarState::Accessory::none: return "none";
    case RepoDetailPathBarState::Accessory::commitSteps:
      return std::string("steps:") + (state.stepsEnabled ? "on" : "off") + " prev:" + describe(state.previous) +
             " next:" + describe(state.next);
    case RepoDetailPathBarState::Accessory::latestCommit: return "latest:" + describe(state.latest);
  }
  // Every enumerator returns inside the switch, so this line only serves a value outside the
  // enumeration. Leaving out a default case lets the compiler warn when an accessory is added.
  return {};
}

// One row of the table: the inputs and the two strings that describe() must give for the resulting
// state. The name becomes part of the test's name, so GoogleTest needs it unique and made of
// letters, digits and underscores.
struct PathCase {
  const char* name;
  RepoDetailPathBarInputs inputs;
  std::string items;
  std::string accessory;
};

// The common starting point of the rows: a route and three branches, with no head selection,
// commit or loading flag set here. Each row then sets just what it is about.
RepoDetailPathBarInputs inputs(std::optional<RepoRoute> route) {
  RepoDetailPathBarInputs in;
  in.repoName = "quorvex";
  in.defaultBranch = "main";
  in.route = std::move(route);
  // The order matters: release and feature both point at tipSha, and release comes first. No
  // branch points at middleSha, which the rows for a commit outside any branch tip rely on.
  in.branches = {BranchRef("main", rootSha, false, std::nullopt), BranchRef("release", tipSha, false, std::nullopt),
                 BranchRef("feature", tipSha, true, std::nullopt)};
  return in;
}

// Takes the inputs by value, applies the change to that copy and returns it, so a row can be
// written as a single expression inside the list of values.
template <typename Change>
RepoDetailPathBarInputs with(RepoDetailPathBarInputs in, Change change) {
  change(in);
  return in;
}

// The branch is optional and decides the accessory: with "feature" the rows expect commit steps,
// with nullopt they expect none, even where a branch crumb is found through the tip.
const auto commitRoute = [](const std::string& sha, std::optional<std::string> branch) {
  return RepoRoute::commit(sha, "Subject", std::move(branch));
};

class RepoDetailPathBarRules : public ::testing::TestWithParam<PathCase> {};

// Calls the deriving function directly, with no widget or repository, so loading states can be set
// as plain flags instead of being caught in time.
TEST_P(RepoDetailPathBarRules, CrumbsAndAccessory) {
  const RepoDetailPathBarState state = repoDetailPathBarState(GetParam().inputs);
  EXPECT_EQ(describe(state.items), GetParam().items);
  EXPECT_EQ(describe(state), GetParam().accessory);
}

// The prefix is empty, so a test is named by its row alone after the slash. In the row with wide
// digits each character takes three bytes in UTF-8: seven characters are 21 bytes, while a cut
// after seven bytes would fall inside the third character.
INSTANTIATE_TEST_SUITE_P(
    , RepoDetailPathBarRules,
    ::testing::Values(
        PathCase{"workingTree",
                 with(inputs(RepoRoute::workingTree()),
                      [](auto& in) {
                        in.workingTreeMode = true;
                        in.headSelection = std::nullopt;
                      }),
                 "quorvex[shippingbox]->repo > Working Tree[folder]", "none"},
        PathCase{"commitAtABranchTipTakesTheFirstBranchPointingAtIt",
                 with(inputs(commitRoute(tipSha, std::nullopt)),
                      [](auto& in) {
                        // The route names no branch, so the branch crumb has to come from the
                        // list. Two branches match this id and the first, release, is expected,
                        // with the default branch main as its base.
                        in.singleCommitSha = tipSha;
                        in.commit = commitOf(tipSha);
                      }),
                 "quorvex[shippingbox]->repo > release[arrow.triangle.branch]->branch(release,main) > "
                 "ccccccc[number]",
                 "none"},
        PathCase{"commitNoBranchPointsAtShowsSevenCharactersUntilLoaded",
                 with(inputs(commitRoute(middleSha, std::nullopt)), [](auto& in) { in.singleCommitSha = middleSha; }),
                 "quorvex[shippingbox]->repo > bbbbbbb[number]", "none"},
        PathCase{"commitIdOfWideDigitsIsCutBetweenCharacters",
                 with(inputs(commitRoute("\uff41\uff42\uff43\uff44\uff45\uff46\uff41\uff42", std::nullopt)),
                      [](auto& in) { in.singleCommitSha = "\uff41\uff42\uff43\uff44\uff45\uff46\uff41\uff42"; }),
                 "quorvex[shippingbox]->repo > \uff41\uff42\uff43\uff44\uff45\uff46\uff41[number]", "none"},
        PathCase{"commitFromABranchWhileItsNeighboursLoad",
                 with(inputs(commitRoute(middleSha, "feature")),
                      [](auto& in) {
                        // No neighbour is given yet, so besides the steps being off both buttons
                        // lack a target and a request.
                        in.singleCommitSha = middleSha;
                        in.isLoadingCommitNavigation = true;
                      }),
                 "quorvex[shippingbox]->repo > feature[arrow.triangle.branch]->branch(feature,main) > bbbbbbb[number]",
                 "steps:off prev:-- next:--"},
        PathCase{"commitFromABranchWithBothNeighbours",
                 with(inputs(commitRoute(middleSha, "feature")),
                      [](auto& in) {
                        in.singleCommitSha = middleSha;
                        in.commit = commitOf(middleSha);
                        // Previous means newer here: the step back from the middle commit leads to
                        // the tip, and next leads to the older root.
                        in.previousCommit = commitOf(tipSha);
                        in.nextCommit = commitOf(rootSha);
                      }),
                 "quorvex[shippingbox]->repo > feature[arrow.triangle.branch]->branch(feature,main) > bbbbbbb[number]",
                 "steps:on prev:TE@ccccccc/feature next:TE@aaaaaaa/feature"},
        PathCase{"tipCommitFromABranchHasNoPrevious",
                 with(inputs(commitRoute(tipSha, "feature")),
                      [](auto& in) {
                        // The previous commit stays unset, which must turn off that button alone
                        // while the steps as a whole remain on.
                        in.singleCommitSha = tipSha;
                        in.nextCommit = commitOf(middleSha);
                      }),
                 "quorvex[shippingbox]->repo > feature[arrow.triangle.branch]->branch(feature,main) > ccccccc[number]",
                 "steps:on prev:-- next:TE@bbbbbbb/feature"},
        PathCase{"branchRouteBeforeItsLatestCommitIsKnown",
                 with(inputs(RepoRoute::branchAgainstBase("feature", "develop")),
                      [](auto& in) { in.headSelection = "feature"; }),
                 "quorvex[shippingbox]->repo > feature[arrow.triangle.branch]->branch(feature,develop)", "latest:--"},
        PathCase{"branchRouteWhileItsLatestCommitReloads",
                 with(inputs(RepoRoute::branchAgainstBase("feature", "develop")),
                      [](auto& in) {
                        in.headSelection = "feature";
                        // The commit from the last load is still present during the reload. The
                        // button is expected to keep it as its target and only stop taking clicks.
                        in.latestBranchCommit = commitOf(tipSha);
                        in.isLoadingLatestBranchCommit = true;
                      }),
                 "quorvex[shippingbox]->repo > feature[arrow.triangle.branch]->branch(feature,develop)",
                 "latest:T-@ccccccc/feature"},
        PathCase{"branchRouteWithItsLatestCommit",
                 with(inputs(RepoRoute::branchAgainstBase("feature", "develop")),
                      [](auto& in) {
                        in.headSelection = "feature";
                        in.latestBranchCommit = commitOf(tipSha);
                      }),
                 "quorvex[shippingbox]->repo > feature[arrow.triangle.branch]->branch(feature,develop)",
                 "latest:TE@ccccccc/feature"},
        PathCase{
            "branchRouteEqualToItsBase",
            with(inputs(RepoRoute::branchAgainstBase("main", "main")), [](auto& in) { in.headSelection = "main"; }),
            "quorvex[shippingbox]->repo > main[arrow.triangle.branch]->branch(main,main)", "latest:--"},
        PathCase{"noRouteWithAHeadTakesTheDefaultBranchAsBase",
                 with(inputs(std::nullopt), [](auto& in) { in.headSelection = "topic"; }),
                 "quorvex[shippingbox]->repo > topic[arrow.triangle.branch]->branch(topic,main)", "none"},
        PathCase{"noRouteWorkingTreeMode",
                 with(inputs(std::nullopt),
                      [](auto& in) {
                        // A head selection is present too, so this row checks that working tree
                        // mode wins over it: no topic crumb appears.
                        in.headSelection = "topic";
                        in.workingTreeMode = true;
                      }),
                 "quorvex[shippingbox]->repo > Working Tree[folder]", "none"},
        PathCase{"noRouteNoHead", inputs(std::nullopt), "quorvex[shippingbox]->repo", "none"}),
    [](const auto& info) { return std::string(info.param.name); });

// MARK: - The bar over a live controller

class RepoDetailPathBarTest : public WidgetTest {
 protected:
  // Builds a history of three commits: the first before feature is created, then two on feature.
  // The middle commit therefore has a neighbour on each side, and feature is two commits ahead of
  // its starting point.
  void SetUp() override {
    WidgetTest::SetUp();
    rootCommit = builder.commitFiles({{"src/a.txt", "1\n2\n3\n"}}, "First");
    builder.checkoutNewBranch("feature");
    middleCommit = builder.commitFiles({{"src/a.txt", "1\ntwo\n3\n"}}, "Spell two");
    tipCommit = builder.commitFiles({{"src/a.txt", "1\ntwo\nthree\n"}}, "Spell three");
    repo = Repo(RepoID::random(), "fixture", bookmarks->makeBookmark(builder.path()), "main", now(), std::nullopt,
                std::nullopt);
  }

  /// The controller on `route`, its branches and diff loaded, under a bar 640 wide.
  void open(RepoRoute route) {
    // The old bar was built on a reference to the old controller, so it must go before the next
    // line replaces that controller.
    bar.reset();
    controller = std::make_unique<RepoDetailController>(repo, bookmarks, git, reader, highlightCache, route, q);
    // Both callbacks only record what was asked for. Nothing moves the controller to another
    // route, so a test can click several buttons from the same starting state.
    bar = std::make_unique<RepoDetailPathBar>(
        *controller, [this](const RepoPathSelection& selection) { selections.push_back(selection); },
        [this](const CommitInfo& commit, const std::string& branch) { navigations.emplace_back(commit.sha, branch); });
    bar->resize(640, bar->height());
    bar->show();
    // The ASSERT macros return from the enclosing function, which is why this helper and await()
    // must return void.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(bar.get()));
    await([&](auto done) { controller->loadBranches(done); });
    // The diff is polled for on the controller, as no completion is at hand here. Both conditions
    // are needed: a diff may not exist yet, or may exist while another load runs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->diff() != nullptr && !controller->isLoadingDiff(); }, 30000));
  }

  // Turns a call that reports through a callback into one that waits. qWaitFor keeps the event
  // loop running, so completions delivered on the main thread can arrive; one that fires at once
  // is fine too, since the flag is then already set.
  static void await(const std::function<void(std::function<void()>)>& start) {
    bool done = false;
    start([&done] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
  }

  [[nodiscard]] std::vector<std::string> crumbTitles() const {
    std::vector<std::string> titles;
    for (auto* crumb : bar->control()->crumbs()) titles.push_back(crumb->item().title);
    return titles;
  }

  // Sends real mouse events instead of calling a slot, so a disabled button or a crumb without a
  // selection gets the chance to ignore them.
  static void click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton); }

  QtMainQueue& q = QtMainQueue::shared();
  GitRepoBuilder builder;
  std::string rootCommit;
  std::string middleCommit;
  std::string tipCommit;
  std::shared_ptr<BookmarkStoreLive> bookmarks = std::make_shared<BookmarkStoreLive>();
  std::shared_ptr<GitServiceLibgit2> git = std::make_shared<GitServiceLibgit2>();
  std::shared_ptr<FileContentReaderLive> reader = std::make_shared<FileContentReaderLive>();
  std::shared_ptr<HighlightCache> highlightCache = std::make_shared<HighlightCache>(64);
  // Holds placeholder values until SetUp() assigns the repository with a bookmark to the builder's
  // path.
  Repo repo{RepoID::random(), "", {}, "main", now(), std::nullopt, std::nullopt};
  std::unique_ptr<RepoDetailController> controller;
  // Declared after the controller because members are destroyed in reverse order: the bar goes
  // first, then the controller it refers to, then the services.
  std::unique_ptr<RepoDetailPathBar> bar;
  std::vector<RepoPathSelection> selections;
  std::vector<std::pair<std::string, std::string>> navigations;
};

TEST_F(RepoDetailPathBarTest, StepsThroughTheCommitsOfItsBranch) {
  open(RepoRoute::commit(middleCommit, "Spell two", "feature"));
  // open() waits for the diff only; the commit's own details are a separate condition.
  ASSERT_TRUE(QTest::qWaitFor([&] { return controller->commit().has_value(); }, 30000));
  EXPECT_EQ(crumbTitles(), (std::vector<std::string>{"fixture", "feature", middleCommit.substr(0, 7)}));
  EXPECT_EQ(bar->latestButton(), nullptr);
  ASSERT_NE(bar->previousButton(), nullptr);
  ASSERT_NE(bar->nextButton(), nullptr);
  EXPECT_EQ(bar->previousButton()->toolTip(), "Previous commit");
  EXPECT_EQ(bar->nextButton()->accessibleName(), "Next commit");

  // While the neighbours load, both chevrons are off.
  bool loaded = false;
  // await() would not do here: the two checks below must run after the load has started and before
  // the event loop can deliver its result.
  controller->loadCommitNavigation([&loaded] { loaded = true; });
  EXPECT_FALSE(bar->previousButton()->isEnabled());
  EXPECT_FALSE(bar->nextButton()->isEnabled());
  ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 30000));
  EXPECT_TRUE(bar->previousButton()->isEnabled());
  EXPECT_TRUE(bar->nextButton()->isEnabled());
  saveScreenshots(*bar, "RepoDetailPathBar", "commitSteps");

  click(bar->previousButton());
  // The first click did not change the route, so this step also starts from the middle commit and
  // asks for the root.
  click(bar->nextButton());
  using Step = std::pair<std::string, std::string>;
  EXPECT_EQ(navigations, (std::vector<Step>{{tipCommit, "feature"}, {rootCommit, "feature"}}));

  // The branch crumb leads to the branch against the default branch; the commit crumb nowhere.
  const auto crumbs = bar->control()->crumbs();
  // The crumbs are repository, branch and commit, in that order. Clicking the commit between the
  // other two must add nothing, so exactly two selections remain, the branch first.
  click(crumbs[1]);
  click(crumbs[2]);
  click(crumbs[0]);
  ASSERT_EQ(selections.size(), 2U);
  EXPECT_EQ(selections[0], RepoPathSelection::branch("feature", "main"));
  EXPECT_EQ(selections[1], RepoPathSelection::repo());
}

TEST_F(RepoDetailPathBarTest, TheTipOfItsBranchHasNoNewerCommit) {
  open(RepoRoute::commit(tipCommit, "Spell three", "feature"));
  await([&](auto done) { controller->loadCommitNavigation(done); });
  EXPECT_FALSE(bar->previousButton()->isEnabled());
  // The button is off for lack of a newer commit, not because of a load, which the missing target
  // shows.
  EXPECT_FALSE(bar->previousButton()->hasTarget());
  EXPECT_TRUE(bar->nextButton()->isEnabled());
  click(bar->previousButton());
  EXPECT_TRUE(navigations.empty());
}

TEST_F(RepoDetailPathBarTest, OpensTheLatestCommitOfABranchShownAgainstItsBase) {
  open(RepoRoute::branchAgainstBase("feature", "main"));
  EXPECT_EQ(crumbTitles(), (std::vector<std::string>{"fixture", "feature"}));
  ASSERT_NE(bar->latestButton(), nullptr);
  EXPECT_EQ(bar->previousButton(), nullptr);
  EXPECT_EQ(bar->latestButton()->toolTip(), "View the latest commit on this branch.");
  EXPECT_EQ(bar->latestButton()->accessibleName(), "View Latest Commit");
  // open() does not load the latest commit, so the button is present but has nothing to open yet.
  EXPECT_FALSE(bar->latestButton()->isEnabled());

  bool loaded = false;
  controller->loadLatestBranchCommit([&loaded] { loaded = true; });
  EXPECT_FALSE(bar->latestButton()->isEnabled());
  ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 30000));
  // An ASSERT, because the click below proves nothing on a disabled button.
  ASSERT_TRUE(bar->latestButton()->isEnabled());
  saveScreenshots(*bar, "RepoDetailPathBar", "latestCommit");
  click(bar->latestButton());
  using Step = std::pair<std::string, std::string>;
  EXPECT_EQ(navigations, (std::vector<Step>{{tipCommit, "feature"}}));
}

TEST_F(RepoDetailPathBarTest, TheWorkingTreeCrumbIsNotClickable) {
  // Written but not committed, so the working tree differs from the last commit and there is a
  // change to show.
  builder.write("src/a.txt", "uncommitted\n");
  open(RepoRoute::workingTree());
  EXPECT_EQ(crumbTitles(), (std::vector<std::string>{"fixture", "Working Tree"}));
  EXPECT_EQ(bar->control()->accessory(), nullptr);
  click(bar->control()->crumbs()[1]);
  EXPECT_TRUE(selections.empty());
  saveScreenshots(*bar, "RepoDetailPathBar", "workingTree");
}

}  // namespace
}  // namespace quorvex::testing
