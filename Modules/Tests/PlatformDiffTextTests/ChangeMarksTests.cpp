// The minimap's marks from laid-out items, and the shapes the strip draws for them.
#include "PlatformDiffText/ChangeMarks.h"

#include "DiffTextFixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvex {
namespace change_marks_tests {

using fixtures::commentItem;
using fixtures::finding;
using fixtures::lineItem;
using fixtures::note;
using Kind = AlignmentRow::Side::Kind;
using MarkKind = ChangeMark::Kind;
using PlatformDiffText::Item;

// Checks the two steps from laid-out items to the minimap. changeMarks adds up the item heights
// and gives changed or commented items a vertical span with a kind and, for comments, an optional
// severity; minimapShapes then scales those spans to the strip and picks rectangles and colours.
// The split rows come from pairItem, which takes the left side of one line item and the right side
// of another, so the two kinds can be combined freely.
Item pairItem(Kind left, Kind right) {
  AlignmentRow row;
  row.left = std::get<AlignmentRow>(lineItem("- x", left, true)).left;
  row.right = std::get<AlignmentRow>(lineItem("+ y", right, true)).right;
  return row;
}

TEST(ChangeMarksTest, OneMarkPerChangedOrCommentedItem) {
  const std::vector<Item> items{lineItem("  c"),
                                lineItem("+ a", Kind::added),
                                lineItem("- r", Kind::removed),
                                pairItem(Kind::removed, Kind::added),
                                pairItem(Kind::context, Kind::context),
                                commentItem(3, DiffSide::new_, {finding(3, CommentSeverity::suggestion),
                                                                finding(3, CommentSeverity::error),
                                                                finding(3, CommentSeverity::info)}),
                                commentItem(4, DiffSide::old, {}, {note(4, DiffSide::old)}),
                                pairItem(Kind::removed, Kind::context)};
  // Running sums of these give the spans: the items start at 0, 20, 40, 70, 90, 110, 210 and 290.
  // The context pair at 90 gets no mark, but its 20 still pushes the comment down to 110.
  const std::vector<double> heights{20, 20, 30, 20, 20, 100, 80, 20};
  // Of suggestion, error and info the mark keeps error, which is neither first nor last in the
  // list. A row with just a user note has no severity, and a removed line facing context counts as
  // removed.
  const std::vector<ChangeMark> expected{{{20, 40}, MarkKind::added, std::nullopt},
                                         {{40, 70}, MarkKind::removed, std::nullopt},
                                         {{70, 90}, MarkKind::both, std::nullopt},
                                         {{110, 210}, MarkKind::comment, CommentSeverity::error},
                                         {{210, 290}, MarkKind::comment, std::nullopt},
                                         {{290, 310}, MarkKind::removed, std::nullopt}};
  EXPECT_EQ(changeMarks(items, heights), expected);
  // Fewer heights than items: the marks stop there.
  EXPECT_EQ(changeMarks(items, {20, 20}).size(), 1u);
  EXPECT_TRUE(changeMarks({lineItem("  c"), lineItem("  d")}, {20, 20}).empty());
}

TEST(ChangeMarksTest, HashAgreesWithEquality) {
  const ChangeMark a{{0, 20}, MarkKind::comment, CommentSeverity::warning};
  EXPECT_EQ(hashValue(a), hashValue(ChangeMark{{0, 20}, MarkKind::comment, CommentSeverity::warning}));
  // Compares the values, not the hashes, because unequal marks may share a hash.
  EXPECT_NE(a, (ChangeMark{{0, 20}, MarkKind::comment, std::nullopt}));
}

struct ShapeCase {
  const char* name;
  std::vector<ChangeMark> marks;
  // Sets the scale, strip height over document height: 600 over 6000 gives 0.1.
  double documentHeight;
  std::vector<MinimapShape> shapes;
};

class MinimapShapesTest : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(MinimapShapesTest, Shapes) {
  const auto& c = GetParam();
  // In this strip, 12 wide and 600 high, change bars take the right half from x 6 to 12 and
  // comment squares lie at x 2 to 6.
  EXPECT_EQ(minimapShapes(c.marks, c.documentHeight, Rect{0, 0, 12, 600}), c.shapes);
}

// A comment square sits at the scaled top of its span, whatever the height of the span: 0 to 80
// gives y 0. A top of 600 would fall below the strip, so the 4 pt square moves up to 596. A mark
// of both kinds splits the bar into halves of 3. A document height of 0 gives no shapes, as there
// is no scale to compute.
INSTANTIATE_TEST_SUITE_P(
    Marks, MinimapShapesTest,
    ::testing::Values(
        ShapeCase{"OneAddedLineFillsTheStrip", {{{0, 20}, MarkKind::added, std::nullopt}}, 20,
                  {{{6, 0, 6, 600}, MinimapColor::added, false}}},
        // 1 pt of 6000 is 0.1 pt scaled: drawn 2 pt high and pushed up at the very end.
        ShapeCase{"ThinRowAtTheEndStaysInside", {{{5999, 6000}, MarkKind::removed, std::nullopt}}, 6000,
                  {{{6, 598, 6, 2}, MinimapColor::removed, false}}},
        ShapeCase{"BothIsRedLeftGreenRight", {{{0, 300}, MarkKind::both, std::nullopt}}, 600,
                  {{{6, 0, 3, 300}, MinimapColor::removed, false}, {{9, 0, 3, 300}, MinimapColor::added, false}}},
        ShapeCase{"CommentAtTheTop", {{{0, 80}, MarkKind::comment, CommentSeverity::error}}, 600,
                  {{{2, 0, 4, 4}, MinimapColor::commentError, true}}},
        ShapeCase{"CommentAtTheEnd", {{{600, 680}, MarkKind::comment, std::nullopt}}, 600,
                  {{{2, 596, 4, 4}, MinimapColor::commentDefault, true}}},
        ShapeCase{"NoDocumentHeight", {{{0, 20}, MarkKind::added, std::nullopt}}, 0, {}}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvex
