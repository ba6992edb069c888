// The snippet box: its gutter, which text each row shows, how its height follows its width, and
// pictures with and without syntax colours.
#include "ReviewPresentation/DiffSnippetView.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "HighlightKit/Highlighter.h"
#include "UITestSupport/Screenshots.h"
#include "UITestSupport/WidgetTest.h"

#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quorvex {
namespace diff_snippet_view_tests {

// A last number of 0 stands for an empty snippet. Otherwise one line is enough, since the cases
// vary only the last number.
std::vector<SnippetLine> linesEndingAt(std::int64_t last) {
  if (last == 0) return {};
  return {SnippetLine{last, "x", true}};
}

struct GutterCase {
  std::string name;
  std::int64_t lastNumber;  // 0: no lines
  double width;
};

// gutterWidth is called without making a view, so this suite needs no widget fixture.
class DiffSnippetGutterTest : public ::testing::TestWithParam<GutterCase> {};

TEST_P(DiffSnippetGutterTest, FitsTheLastNumbersDigits) {
  EXPECT_EQ(DiffSnippetView::gutterWidth(linesEndingAt(GetParam().lastNumber)), GetParam().width);
}

// One and two digits share the minimum of 28, and each further digit adds 8: 99 gives 28, 100
// gives 36 and 1000 gives 44. The values on both sides of each step are listed so that a shifted
// limit shows up.
INSTANTIATE_TEST_SUITE_P(Digits, DiffSnippetGutterTest,
                         ::testing::Values(GutterCase{"NoLines", 0, 28}, GutterCase{"OneDigit", 7, 28},
                                           GutterCase{"TwoDigits", 99, 28}, GutterCase{"ThreeDigits", 100, 36},
                                           GutterCase{"UpTo999", 999, 36}, GutterCase{"FourDigits", 1000, 44}),
                         [](const auto& info) { return info.param.name; });

// QWidget objects need a running QApplication, so the tests that build views use the widget
// fixture.
class DiffSnippetViewTest : public testing::WidgetTest {};

// The map is keyed by line number, not by row index, and is shared as const so that a view can't
// change it.
std::shared_ptr<const HighlightedLineMap> highlightsOf(std::map<int, AttributedText> lines) {
  return std::make_shared<const HighlightedLineMap>(std::move(lines));
}

TEST_F(DiffSnippetViewTest, RowsShowTheirHighlightedEntryElseThePlainText) {
  AttributedText coloured("int x;");
  // The coloured range covers the first three characters, the word "int".
  coloured.setHighlightForegroundColor(0, 3, HighlightColor{0.5, 0.1, 0.6, 1});
  const std::vector<SnippetLine> lines{{1, "plain one", false}, {2, "plain two", true}, {3, "", false}, {4, "four", true}};

  // Rows are counted from 0 and the map from the line numbers: the entry for 2 belongs to row 1
  // and the entry for 4 to row 3. Row 3 has the plain text "four", yet its empty entry wins and
  // shows as one space.
  DiffSnippetView highlighted(lines, highlightsOf({{2, coloured}, {4, AttributedText()}}));
  EXPECT_EQ(highlighted.shownText(0), "plain one") << "no entry: plain text";
  EXPECT_FALSE(highlighted.showsHighlight(0));
  EXPECT_EQ(highlighted.shownText(1), "int x;");
  EXPECT_TRUE(highlighted.showsHighlight(1));
  EXPECT_EQ(highlighted.shownText(2), " ") << "an empty plain text keeps the row's height";
  EXPECT_EQ(highlighted.shownText(3), " ") << "an empty highlighted entry shows as one space";
  EXPECT_TRUE(highlighted.showsHighlight(3));

  // An empty map and a null pointer must behave alike, with each row falling back to its plain
  // text.
  DiffSnippetView emptyMap(lines, highlightsOf({}));
  EXPECT_EQ(emptyMap.shownText(1), "plain two") << "an empty dictionary counts as none";
  DiffSnippetView none(lines, nullptr);
  EXPECT_EQ(none.shownText(1), "plain two");
  EXPECT_FALSE(none.showsHighlight(1));
}

TEST_F(DiffSnippetViewTest, LongLinesWrapSoTheHeightFollowsTheWidth) {
  // The long line has no spaces, so it can wrap only if breaks inside a word are allowed.
  const std::vector<SnippetLine> lines{{10, std::string(200, 'a'), true}, {11, "short", false}};
  DiffSnippetView view(lines);
  EXPECT_TRUE(view.hasHeightForWidth());
  // The width of 4000 is meant to hold all 200 characters on one line, which makes this the height
  // of two unwrapped rows.
  const int wide = view.heightForWidth(4000);
  const int narrow = view.heightForWidth(300);
  EXPECT_GT(narrow, wide * 2) << "the long line wraps onto several lines";
  // The view was laid out at 300 in between, so this would fail if anything from the narrow layout
  // were kept.
  EXPECT_EQ(view.heightForWidth(4000), wide) << "laying out again at a width gives the same height";

  DiffSnippetView twoRows({{1, "a", false}, {2, "b", true}});
  DiffSnippetView oneRow({{1, "a", false}});
  EXPECT_GT(twoRows.heightForWidth(400), oneRow.heightForWidth(400));
}

TEST_F(DiffSnippetViewTest, Pictures) {
  // The sample mixes blank lines, a comment, keywords, a number and a string that is too long for
  // the box, so one picture shows colouring and wrapping together.
  const std::vector<std::string> source{"#include <string>", "", "int answer(int x) {", "  // the answer",
                                        "  return x * 42;", "}", "",
                                        "std::string name() { return \"a rather long string literal that wraps "
                                        "around at the width of the box when it is narrow\"; }"};
  Highlighter highlighter(HighlighterLanguage::cpp);
  std::vector<SnippetLine> lines;
  for (std::size_t i = 0; i < source.size(); ++i) {
    lines.push_back(SnippetLine{static_cast<std::int64_t>(i + 1), source[i], i == 2 || i == 3 || i == 4});
  }
  // highlightLines returns its results in source order from index 0, so i + 1 turns an index into
  // the line number that the view looks up. The colours are part of the text, so each theme needs
  // its own map.
  auto highlightedFor = [&](const HighlightTheme& theme) {
    std::map<int, AttributedText> map;
    const auto coloured = highlighter.highlightLines(source, theme);
    for (std::size_t i = 0; i < coloured.size(); ++i) map[static_cast<int>(i + 1)] = coloured[i];
    return highlightsOf(std::move(map));
  };

  for (const auto appearance : {Appearance::light, Appearance::dark}) {
    const HighlightTheme& theme = appearance == Appearance::dark ? HighlightTheme::dark() : HighlightTheme::light();
    QWidget stage;
    auto* column = new QVBoxLayout(&stage);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    // The layout makes the views children of the stage, which deletes them at the end of each
    // pass. They show plain text, coloured text and a gutter for four digits, with a blank anchor
    // row between the others.
    column->addWidget(new DiffSnippetView(lines));
    column->addWidget(new DiffSnippetView(lines, highlightedFor(theme)));
    column->addWidget(new DiffSnippetView({{998, "// context", false}, {999, "", true}, {1000, "last();", true}}));
    // Wrapped rows make the height depend on the width, so the layout is asked for the height at
    // 460. The margins of 16 leave each view 428.
    stage.resize(460, column->totalHeightForWidth(460));
    testing::saveScreenshot(stage, "DiffSnippetView", "plainHighlightedAndWide", appearance);
  }
}

}  // namespace
}  // namespace quorvex
