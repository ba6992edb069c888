// The repository path bar: the crumb values' equality and hashing, and the bar's crumbs, separators,
// clicks, truncation and accessory, with pictures light and dark.
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QImage>
#include <QTest>
#include <cstdlib>
#include <unordered_set>

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "RepoDetailScreen/RepoPathControl.h"
#include "RepoDetailScreen/RepoPathItem.h"
#include "UITestSupport/Screenshots.h"
#include "UITestSupport/ToolTips.h"
#include "UITestSupport/WidgetTest.h"

namespace quorvex::testing {
namespace repo_path_control_tests {

// MARK: - Values

// "é" precomposed and as "e" + combining acute: canonically equal texts.
const std::string composed = "caf\u00e9";
// The two spellings differ in bytes: in UTF-8 the precomposed one takes 5 and this one 6. A plain
// byte comparison would call them different, so the cases built on this pair fail unless equality
// and hashing both treat canonically equal text as the same.
const std::string decomposed = "cafe\u0301";

// One pair of selections and whether they must compare equal. The name becomes the test's suffix,
// so it has to be unique in the suite and limited to characters gtest accepts in test names.
struct SelectionCase {
  const char* name;
  RepoPathSelection a;
  RepoPathSelection b;
  bool equal;
};

class RepoPathSelectionValues : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(RepoPathSelectionValues, EqualityAndHash) {
  const auto& c = GetParam();
  EXPECT_EQ(c.a == c.b, c.equal);
  // Checked in both directions, so a comparison that depends on which side an operand stands
  // fails.
  EXPECT_EQ(c.b == c.a, c.equal);
  // Only equal pairs are compared by hash. Unequal values may legally share one, so a check in the
  // other direction would demand more than a hash promises.
  if (c.equal) {
    EXPECT_EQ(hashValue(c.a), hashValue(c.b));
  }
}

// The empty first argument leaves the suite without a prefix, giving names such as
// RepoPathSelectionValues.EqualityAndHash/sameBranch. The branch cases change the branch alone,
// the base alone, or swap the two, so ignoring either part or its position shows up as a failure
// of one named case.
INSTANTIATE_TEST_SUITE_P(
    , RepoPathSelectionValues,
    ::testing::Values(SelectionCase{"repoAndRepo", RepoPathSelection::repo(), RepoPathSelection::repo(), true},
                      SelectionCase{"repoAndBranch", RepoPathSelection::repo(), RepoPathSelection::branch("", ""),
                                    false},
                      SelectionCase{"sameBranch", RepoPathSelection::branch("feature", "main"),
                                    RepoPathSelection::branch("feature", "main"), true},
                      SelectionCase{"otherBranch", RepoPathSelection::branch("feature", "main"),
                                    RepoPathSelection::branch("feature2", "main"), false},
                      SelectionCase{"otherBase", RepoPathSelection::branch("feature", "main"),
                                    RepoPathSelection::branch("feature", "develop"), false},
                      SelectionCase{"branchAndBaseSwapped", RepoPathSelection::branch("a", "b"),
                                    RepoPathSelection::branch("b", "a"), false},
                      SelectionCase{"canonicallyEqualNames", RepoPathSelection::branch(composed, "main"),
                                    RepoPathSelection::branch(decomposed, "main"), true}),
    [](const auto& info) { return std::string(info.param.name); });

struct ItemCase {
  const char* name;
  RepoPathItem a;
  RepoPathItem b;
  bool equal;
};

class RepoPathItemValues : public ::testing::TestWithParam<ItemCase> {};

TEST_P(RepoPathItemValues, EqualityAndHash) {
  const auto& c = GetParam();
  EXPECT_EQ(c.a == c.b, c.equal);
  if (c.equal) {
    EXPECT_EQ(hashValue(c.a), hashValue(c.b));
  }
}

// The base value of the item cases. Each unequal case below changes exactly one of its title,
// symbol or selection, so a failing case points at the field that equality overlooks.
const RepoPathItem repoItem{"quorvex", "shippingbox", RepoPathSelection::repo()};

INSTANTIATE_TEST_SUITE_P(
    , RepoPathItemValues,
    ::testing::Values(
        ItemCase{"same", repoItem, repoItem, true},
        ItemCase{"otherTitle", repoItem, RepoPathItem{"other", "shippingbox", RepoPathSelection::repo()}, false},
        ItemCase{"otherSymbol", repoItem, RepoPathItem{"quorvex", "folder", RepoPathSelection::repo()}, false},
        ItemCase{"selectionAndNone", repoItem, RepoPathItem{"quorvex", "shippingbox", std::nullopt}, false},
        ItemCase{"otherSelection", repoItem,
                 RepoPathItem{"quorvex", "shippingbox", RepoPathSelection::branch("quorvex", "main")}, false},
        ItemCase{"bothWithoutSelection", RepoPathItem{"a1b2c3d", "number", std::nullopt},
                 RepoPathItem{"a1b2c3d", "number", std::nullopt}, true},
        ItemCase{"canonicallyEqualTitles", RepoPathItem{composed, "shippingbox", std::nullopt},
                 RepoPathItem{decomposed, "shippingbox", std::nullopt}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Equality and hash have to work together in a set: if two equal items hashed differently, they
// could land in different buckets and both be kept.
TEST(RepoPathItemSets, KeepOneOfCanonicallyEqualItems) {
  const std::unordered_set<RepoPathItem> items{
      RepoPathItem{composed, "folder", RepoPathSelection::branch(composed, "main")},
      RepoPathItem{decomposed, "folder", RepoPathSelection::branch(decomposed, "main")},
      RepoPathItem{decomposed, "folder", std::nullopt}};
  // The first two items match in symbol and, canonically, in title and branch, so they collapse
  // into one. The third has the same title but no selection and stays separate: three inserted,
  // two kept.
  EXPECT_EQ(items.size(), 2U);
}

// MARK: - The bar

class RepoPathControlTest : public WidgetTest {
 protected:
  /// Lays the control out at `width` inside a strip and shows it.
  RepoPathStrip* show(RepoPathControl* control, int width) {
    // A further call destroys the strip shown before, so a test that loops builds a new control
    // for each round and must not use widgets from an earlier one.
    strip.reset(new RepoPathStrip(control));
    // Only the width is imposed; the height stays the one the strip chose for itself, which
    // TheStripPadsItsControl relies on when it checks for 32.
    strip->resize(width, strip->height());
    strip->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(strip.get()));
    return strip.get();
  }

  // Builds a control whose handler appends each reported selection to `selected`. It has no parent
  // yet, so the caller passes it on to show() or to a strip. Without an accessory argument the
  // builder is an empty function.
  RepoPathControl* control(std::vector<RepoPathItem> items, RepoPathControl::AccessoryBuilder accessory = {}) {
    return new RepoPathControl(
        std::move(items), [this](const RepoPathSelection& selection) { selected.push_back(selection); }, accessory);
  }

  // The position is in the widget's own coordinates, and the empty braces mean no keyboard
  // modifiers.
  static void click(QWidget* widget, QPoint at) { QTest::mouseClick(widget, Qt::LeftButton, {}, at); }
  static void click(QWidget* widget) { click(widget, widget->rect().center()); }

  std::unique_ptr<RepoPathStrip> strip;
  // What the handler reported, in click order. gtest makes a new fixture for each test, so it
  // starts empty.
  std::vector<RepoPathSelection> selected;
};

TEST_F(RepoPathControlTest, OneChevronBeforeEveryCrumbButTheFirst) {
  struct Case {
    std::size_t items;
    int separators;
  };
  // Covers the empty bar as well: n crumbs need n - 1 separators, but zero crumbs need zero and
  // not -1.
  for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{2, 1}, Case{3, 2}}) {
    std::vector<RepoPathItem> items(c.items, RepoPathItem{"crumb", "folder", std::nullopt});
    auto* bar = control(items, [] { return new RepoPathButton("arrow.up.to.line", "help", "label"); });
    show(bar, 480);
    EXPECT_EQ(bar->crumbs().size(), c.items) << c.items << " items";
    EXPECT_EQ(bar->separatorCount(), c.separators) << c.items << " items";
    // The accessory stays, at the trailing end, whatever the crumbs.
    ASSERT_NE(bar->accessory(), nullptr);
    EXPECT_TRUE(bar->accessory()->isVisible());
    // QRect::right() is x + width - 1, so touching the trailing edge means width() - 1. In a 480
    // wide strip the bar is 456 wide and the accessory's last column is 455.
    EXPECT_EQ(bar->accessory()->geometry().right(), bar->width() - 1);
  }
}

TEST_F(RepoPathControlTest, ACrumbWithASelectionReportsItOncePerClickAndOneWithoutNever) {
  auto* bar = control(
      {RepoPathItem{"quorvex", "shippingbox", RepoPathSelection::repo()},
       RepoPathItem{"feature/login", "arrow.triangle.branch", RepoPathSelection::branch("feature/login", "develop")},
       RepoPathItem{"a1b2c3d", "number", std::nullopt}});
  show(bar, 600);
  const auto crumbs = bar->crumbs();
  ASSERT_EQ(crumbs.size(), 3U);

  // The crumb without a selection is clicked first, while nothing has been recorded, so the empty
  // list can only speak for this click.
  click(crumbs[2]);
  EXPECT_TRUE(selected.empty());
  // The padding at the crumb's edge is part of its button.
  click(crumbs[0], QPoint(1, 1));
  click(crumbs[1]);
  ASSERT_EQ(selected.size(), 2U);
  EXPECT_EQ(selected[0], RepoPathSelection::repo());
  // Stops the test if the second report is no branch selection, since the next lines dereference
  // the payload.
  ASSERT_NE(selected[1].branchPayload(), nullptr);
  EXPECT_EQ(selected[1].branchPayload()->branch, "feature/login");
  EXPECT_EQ(selected[1].branchPayload()->base, "develop");
  EXPECT_TRUE(crumbs[0]->isInteractive());
  EXPECT_FALSE(crumbs[2]->isInteractive());
  for (auto* crumb : crumbs) EXPECT_EQ(testing::shownToolTip(*crumb), crumb->accessibleName());
}

TEST_F(RepoPathControlTest, EqualItemsAreSeparateCrumbs) {
  auto* bar = control({repoItem, repoItem});
  show(bar, 480);
  const auto crumbs = bar->crumbs();
  ASSERT_EQ(crumbs.size(), 2U);
  EXPECT_EQ(bar->separatorCount(), 1);
  // Clicks the second of two equal items: it must answer in its own right, which fails if equal
  // items were merged into one crumb.
  click(crumbs[1]);
  EXPECT_EQ(selected.size(), 1U);
}

// Markup in a branch name is text in the tooltip too.
TEST_F(RepoPathControlTest, ALongTitleIsCutInTheMiddleAndStaysWholeInItsTooltip) {
  // Both titles begin with "feature/" and finish with "end", so the same checks serve the plain
  // text and the one with tags.
  for (const std::string title : {"feature/a-really-long-branch-name-that-never-fits-in-the-bar-at-all-end",
                                  "feature/<h1>a-really-long-branch-name</h1>-that-never-fits-in-the-bar-end"}) {
    auto* bar = control({RepoPathItem{"quorvex", "shippingbox", RepoPathSelection::repo()},
                         RepoPathItem{title, "arrow.triangle.branch", std::nullopt}},
                        [] { return new RepoPathButton("arrow.up.to.line", "help", "label"); });
    show(bar, 320);
    const auto crumbs = bar->crumbs();
    ASSERT_EQ(crumbs.size(), 2U);
    const QString shown = crumbs[1]->shownTitle();
    // U+2026 is the ellipsis character. Finding it while both the start and the end of the title
    // survive shows that the cut fell in between.
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith("feature/")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("end")) << shown.toStdString();
    EXPECT_EQ(testing::shownToolTip(*crumbs[1]).toStdString(), title);
    EXPECT_EQ(crumbs[1]->accessibleName().toStdString(), title);
    // The accessory and the space before it keep their room.
    EXPECT_GE(bar->accessory()->x() - crumbs[1]->parentWidget()->geometry().right() - 1, 8 + 12 + 8);
    // The shortening is taken from the long crumb alone; the short one before it keeps its full
    // title.
    EXPECT_EQ(crumbs[0]->shownTitle(), "quorvex");
  }
}

TEST_F(RepoPathControlTest, TheAccessoryIsBuiltOnceAndNewItemsReplaceOnlyChangedCrumbs) {
  int built = 0;
  auto* bar = control({repoItem}, [&built] {
    ++built;
    return new RepoPathButton("arrow.up.to.line", "help", "label");
  });
  show(bar, 480);
  EXPECT_EQ(built, 1);
  EXPECT_EQ(bar->accessory()->parentWidget(), bar);
  // Kept to compare widget identity: setting an equal item must leave this very crumb in place,
  // not build a lookalike.
  RepoPathCrumb* first = bar->crumbs()[0];
  bar->setItems({repoItem});
  EXPECT_EQ(bar->crumbs()[0], first);
  bar->setItems({repoItem, RepoPathItem{"main", "arrow.triangle.branch", std::nullopt}});
  EXPECT_EQ(bar->crumbs().size(), 2U);
  // Two setItems() calls have passed by now, one of them adding a crumb, and the builder has still
  // run only the one time.
  EXPECT_EQ(built, 1);
}

TEST_F(RepoPathControlTest, AHandlerThatReplacesTheCrumbsDuringTheClickIsSafe) {
  // Declared before the control is made because the handler captures the variable by reference. It
  // is still null while the constructor runs and is set before the click that first uses it.
  RepoPathControl* bar = nullptr;
  bar = new RepoPathControl({repoItem}, [&](const RepoPathSelection& selection) {
    selected.push_back(selection);
    bar->setItems({RepoPathItem{"elsewhere", "folder", std::nullopt}});
  });
  show(bar, 480);
  click(bar->crumbs()[0]);
  // Lets the event loop run, so that work left queued by the click, such as deferred deletion of
  // the replaced crumb, happens before the checks.
  QTest::qWait(10);
  ASSERT_EQ(bar->crumbs().size(), 1U);
  EXPECT_EQ(bar->crumbs()[0]->item().title, "elsewhere");
  EXPECT_EQ(selected.size(), 1U);
}

TEST_F(RepoPathControlTest, TheStripPadsItsControl) {
  auto* bar = control({repoItem});
  show(bar, 480);
  EXPECT_EQ(strip->height(), 32);
  // The strip leaves 12 on the left and right and 4 above and below: 480 - 24 = 456 wide and 32 -
  // 8 = 24 high.
  EXPECT_EQ(bar->geometry(), QRect(12, 4, 480 - 24, 24));
}

/// Equal but for rounding.
bool near(const QColor& a, const QColor& b) {
  // Each channel may be off by 2, so 100 matches 102 but not 103. Alpha is not compared.
  return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 && std::abs(a.blue() - b.blue()) <= 2;
}

/// The colour of the most opaque pixel the button draws (over nothing).
QColor inkOf(RepoPathButton& button) {
  QImage image(button.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  // Passing DrawChildren alone leaves out the window background that render() paints by default.
  // With it, opaque background pixels could be picked instead of the icon's ink.
  button.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  QColor best(0, 0, 0, 0);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      // The comparison is strict, so the first of several equally opaque pixels wins, and a button
      // that draws nothing yields transparent black. Faint edge pixels are poor samples because
      // premultiplied storage rounds their colour heavily.
      if (pixel.alpha() > best.alpha()) best = pixel;
    }
  }
  return best;
}

TEST_F(RepoPathControlTest, AButtonsColourFollowsItsTargetAndItsClicksItsEnabledState) {
  QWidget holder;
  auto* button = new RepoPathButton("chevron.left", "Previous commit", "Previous commit", Palette::standard(), &holder);
  int clicks = 0;
  QObject::connect(button, &QAbstractButton::clicked, [&clicks] { ++clicks; });
  holder.show();
  EXPECT_EQ(button->size(), QSize(22, 22));
  EXPECT_EQ(button->toolTip(), "Previous commit");
  const Appearance appearance = AppearanceSource::shared().appearance();
  const QColor secondary = toQColor(Palette::standard().textSecondary, appearance);
  const QColor quaternary = toQColor(Palette::standard().textQuaternary, appearance);
  // If both palette entries resolved to the same colour, the checks below could not tell a button
  // with a target from one without.
  ASSERT_NE(secondary.rgb(), quaternary.rgb());

  EXPECT_TRUE(near(inkOf(*button), secondary)) << inkOf(*button).name().toStdString();
  // Disabled with a target (a lookup running): still secondary, but clicks do nothing.
  button->setEnabled(false);
  EXPECT_TRUE(near(inkOf(*button), secondary)) << inkOf(*button).name().toStdString();
  click(button);
  EXPECT_EQ(clicks, 0);
  button->setHasTarget(false);
  EXPECT_TRUE(near(inkOf(*button), quaternary)) << inkOf(*button).name().toStdString();
  button->setEnabled(true);
  // The bottom left pixel of the 22 by 22 button, whose rows run from 0 to 21: the whole square
  // takes clicks, not just the icon. The button still has no target, so the click counts because
  // it is enabled.
  click(button, QPoint(0, 21));
  EXPECT_EQ(clicks, 1);
}

TEST_F(RepoPathControlTest, Pictures) {
  // Returns a new row on every call, since two of the strips below each need an accessory of their
  // own. The second button shows the state without a target, next to one that has it.
  auto accessory = [] {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(new RepoPathButton("chevron.left", "Previous commit", "Previous commit"));
    auto* next = new RepoPathButton("chevron.right", "Next commit", "Next commit");
    next->setHasTarget(false);
    next->setEnabled(false);
    layout->addWidget(next);
    return row;
  };
  auto* full = new RepoPathStrip(control(
      {RepoPathItem{"quorvex", "shippingbox", RepoPathSelection::repo()},
       RepoPathItem{"feature/login", "arrow.triangle.branch", RepoPathSelection::branch("feature/login", "main")},
       RepoPathItem{"a1b2c3d", "number", std::nullopt}},
      accessory));
  full->setFixedWidth(560);
  auto* workingTree = new RepoPathStrip(control({RepoPathItem{"quorvex", "shippingbox", RepoPathSelection::repo()},
                                                 RepoPathItem{"Working Tree", "folder", std::nullopt}}));
  workingTree->setFixedWidth(560);
  auto* narrow = new RepoPathStrip(
      control({RepoPathItem{"quorvex-desktop-client", "shippingbox", RepoPathSelection::repo()},
               RepoPathItem{"feature/a-really-long-branch-name-that-never-fits", "arrow.triangle.branch", std::nullopt},
               RepoPathItem{"a1b2c3d", "number", std::nullopt}},
              accessory));
  // As narrow as a screen's layout makes it: its crumbs at their least.
  narrow->setFixedWidth(narrow->minimumSizeHint().width());
  ScreenshotStage stage({full, workingTree, narrow});
  stage.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&stage));
  saveScreenshots(stage, "RepoPathControl", "crumbs");
}

}  // namespace
}  // namespace quorvex::testing
