// The repository screen's tab bar: the tabs' symbols and titles, the badge texts, which buttons are
// shown and active for the screen's values, and what a click writes back; pictures light and dark.
#include <gtest/gtest.h>

#include <QTest>

#include "DesignSystemComponents/Symbols.h"
#include "RepoDetailScreen/DiffViewTabBar.h"
#include "UITestSupport/Screenshots.h"
#include "UITestSupport/WidgetTest.h"

namespace quorvex::testing {
namespace diff_view_tab_bar_tests {

TEST(DiffViewTab, TitlesAndSymbols) {
  struct Case {
    DiffViewTab tab;
    std::string_view title;
    std::string_view symbol;
  };
  for (const Case& c : {Case{DiffViewTab::diff, "Diff", "chevron.left.forwardslash.chevron.right"},
                        Case{DiffViewTab::selfReview, "Self Review", "checkmark.bubble"},
                        Case{DiffViewTab::aiReview, "AI Review", "sparkles"}}) {
    EXPECT_EQ(diffViewTabTitle(c.tab), c.title);
    EXPECT_EQ(diffViewTabSystemImage(c.tab), c.symbol);
    // Matching names alone would not show that the symbol exists; the lookup catches a name the
    // symbol set lacks.
    EXPECT_TRUE(hasSymbol(c.symbol)) << c.symbol;
  }
}

TEST(DiffViewTab, BadgeTexts) {
  struct Case {
    std::int64_t added;
    std::int64_t removed;
    DiffLineCountTexts expected;
  };
  // Removed lines carry the minus sign U+2212, not a hyphen. Zero keeps its sign on both sides,
  // and large counts get no grouping: 1234567 becomes "+1234567".
  for (const Case& c : {Case{0, 0, {"+0", "\u22120"}}, Case{12, 3, {"+12", "\u22123"}},
                        Case{1234567, 1000, {"+1234567", "\u22121000"}}}) {
    EXPECT_EQ(diffLineCountTexts(c.added, c.removed), c.expected) << c.added << " " << c.removed;
  }
  // A count of zero still gives a text, "0", and 10000 is neither grouped nor shortened.
  EXPECT_EQ(noteCountText(0), "0");
  EXPECT_EQ(noteCountText(10000), "10000");
}

// The name becomes the last part of the generated test's name, so it must be unique and made of
// letters, digits or underscores.
struct BarCase {
  const char* name;
  DiffViewTabBarInputs inputs;
  /// The shown buttons left to right, the active one in brackets, each with its badge: "[Diff +1 −2] AI Review x".
  std::string expected;
};

class DiffViewTabBarCases : public WidgetTestWithParam<BarCase> {};

// Turns the bar into one line of text that a case can compare whole. The tabs are visited in a
// fixed order, not by position, so this says nothing about where the buttons stand; the click test
// checks that through their geometry.
std::string describe(const DiffViewTabBar& bar) {
  std::string text;
  for (DiffViewTab tab : {DiffViewTab::diff, DiffViewTab::selfReview, DiffViewTab::aiReview}) {
    const DiffViewTabButton* button = bar.button(tab);
    // The parameterized cases never show the bar, so isVisible() would be false for every button.
    // isHidden() tells which ones the bar itself has hidden.
    if (button->isHidden()) continue;
    std::string entry = std::string(diffViewTabTitle(tab));
    // Each badge is preceded by a space even when it is empty, which is why the case with an empty
    // AI text expects "AI Review " with a trailing space.
    for (const std::string& badge : button->badgeTexts()) entry += " " + badge;
    if (button->isActive()) entry = "[" + entry + "]";
    text += (text.empty() ? "" : " | ") + entry;
  }
  return text;
}

TEST_P(DiffViewTabBarCases, ShowsTheScreensValues) {
  DiffViewTabBar bar(GetParam().inputs, [](DiffViewTab) {});
  EXPECT_EQ(describe(bar), GetParam().expected);
}

// The inputs are the selection, added lines, removed lines, AI text and note count. A missing note
// count hides Self Review, while a count of 0 shows it as "Self Review 0". With Self Review
// selected but hidden, no entry is bracketed: the bar does not move the active mark to another
// tab.
INSTANTIATE_TEST_SUITE_P(, DiffViewTabBarCases,
                         ::testing::Values(BarCase{"allThree",
                                                   {DiffViewTab::diff, 12, 3, "[OpenAI] gpt-5", 2},
                                                   "[Diff +12 \u22123] | Self Review 2 | AI Review [OpenAI] gpt-5"},
                                           BarCase{"noNoteCountHidesSelfReview",
                                                   {DiffViewTab::aiReview, 1, 0, "2 models", std::nullopt},
                                                   "Diff +1 \u22120 | [AI Review 2 models]"},
                                           BarCase{"selfReviewSelectedButNotShown",
                                                   {DiffViewTab::selfReview, 0, 0, "x", std::nullopt},
                                                   "Diff +0 \u22120 | AI Review x"},
                                           BarCase{"zeroNotes",
                                                   {DiffViewTab::selfReview, 0, 0, "Select a reviewer", 0},
                                                   "Diff +0 \u22120 | [Self Review 0] | AI Review Select a reviewer"},
                                           BarCase{"emptyAIText",
                                                   {DiffViewTab::diff, 5, 7, "", 1},
                                                   "[Diff +5 \u22127] | Self Review 1 | AI Review "}),
                         [](const auto& info) { return std::string(info.param.name); });

class DiffViewTabBarTest : public WidgetTest {};

TEST_F(DiffViewTabBarTest, AClickWritesTheSelectionAtOnceAlsoForTheActiveTab) {
  std::vector<DiffViewTab> written;
  DiffViewTabBar bar({DiffViewTab::diff, 3, 1, "[OpenAI] gpt-5", 0}, [&](DiffViewTab tab) { written.push_back(tab); });
  bar.resize(720, bar.height());
  bar.show();
  // The positions and sizes read below are settled only once the window has been laid out and
  // exposed.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
  EXPECT_EQ(bar.height(), 38);
  EXPECT_EQ(bar.button(DiffViewTab::diff)->x(), 20);
  EXPECT_EQ(bar.button(DiffViewTab::diff)->height(), 38);

  // The edge of a button's padding takes the click too.
  QTest::mouseClick(bar.button(DiffViewTab::aiReview), Qt::LeftButton, {}, QPoint(1, 1));
  EXPECT_EQ(written, std::vector<DiffViewTab>{DiffViewTab::aiReview});
  // Nobody has called setInputs yet, so the bar moves the active mark by itself on a click instead
  // of waiting for its owner to send the selection back.
  EXPECT_TRUE(bar.button(DiffViewTab::aiReview)->isActive());
  EXPECT_FALSE(bar.button(DiffViewTab::diff)->isActive());
  QTest::mouseClick(bar.button(DiffViewTab::aiReview), Qt::LeftButton);
  // The second click lands on the tab that is already active and is written all the same, giving
  // two equal entries.
  EXPECT_EQ(written, (std::vector<DiffViewTab>{DiffViewTab::aiReview, DiffViewTab::aiReview}));

  // The screen's own change of tab shows too.
  auto inputs = bar.inputs();
  // Starting from the bar's current inputs changes the selection alone and leaves the counts and
  // the AI text as they were.
  inputs.selection = DiffViewTab::selfReview;
  bar.setInputs(inputs);
  EXPECT_TRUE(bar.button(DiffViewTab::selfReview)->isActive());
  // Still the two entries from the clicks: setInputs does not call back, so an owner can pass on a
  // written selection without starting a loop.
  EXPECT_EQ(written.size(), 2U);
  // Tabs stay in order, side by side.
  EXPECT_EQ(bar.button(DiffViewTab::selfReview)->x(), bar.button(DiffViewTab::diff)->geometry().right() + 1);
  EXPECT_EQ(bar.button(DiffViewTab::aiReview)->x(), bar.button(DiffViewTab::selfReview)->geometry().right() + 1);
}

TEST_F(DiffViewTabBarTest, Pictures) {
  // Between them the three bars show each tab active once, with Self Review absent in the second
  // and an empty AI text in the third.
  auto* diff = new DiffViewTabBar({DiffViewTab::diff, 128, 47, "[OpenAI] gpt-5", 3}, [](DiffViewTab) {});
  auto* ai = new DiffViewTabBar({DiffViewTab::aiReview, 0, 0, "2 models", std::nullopt}, [](DiffViewTab) {});
  auto* self = new DiffViewTabBar({DiffViewTab::selfReview, 5, 0, "", 0}, [](DiffViewTab) {});
  // One fixed width for all three keeps the stage's layout from stretching them differently.
  for (auto* bar : {diff, ai, self}) bar->setFixedWidth(640);
  ScreenshotStage stage({diff, ai, self});
  stage.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&stage));
  saveScreenshots(stage, "DiffViewTabBar", "tabs");
}

}  // namespace
}  // namespace quorvex::testing
