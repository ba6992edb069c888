// Width quantisation, the text column, the gutter number a side shows, and the conversions between
// character offsets and UTF-16 units.
#include "PlatformDiffText/DiffTextGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace quorvex {
namespace diff_text_geometry_tests {

// Both expected values belong to the same raw width: textColumn is what textColumnWidth() gives
// for it directly, without the caller quantizing first.
struct WidthCase {
  const char* name;
  double width;
  double quantized;
  double textColumn;
};

class QuantizedWidthTest : public ::testing::TestWithParam<WidthCase> {};

TEST_P(QuantizedWidthTest, Width) {
  const auto& c = GetParam();
  EXPECT_EQ(quantizedWidth(c.width), c.quantized);
  EXPECT_EQ(textColumnWidth(c.width), c.textColumn);
}

// Widths round down to a multiple of 4, and the text column is what remains after taking off 54,
// held at 0: 403 gives 400 and 346, 57.9 gives 56 and 2, 55.9 gives 52 and 0. Negative and NaN
// widths give 0 for both.
INSTANTIATE_TEST_SUITE_P(
    Widths, QuantizedWidthTest,
    ::testing::Values(WidthCase{"Zero", 0, 0, 0}, WidthCase{"Negative", -12, 0, 0}, WidthCase{"UnderOneStep", 3.9, 0, 0},
                      WidthCase{"NotANumber", std::numeric_limits<double>::quiet_NaN(), 0, 0},
                      WidthCase{"JustBelowTheGutter", 55.9, 52, 0}, WidthCase{"FiftyFive", 55, 52, 0},
                      WidthCase{"FiftySevenAndAHalf", 57.5, 56, 2}, WidthCase{"FiftySevenNine", 57.9, 56, 2},
                      WidthCase{"StepBoundary", 60, 60, 6}, WidthCase{"WithinAStep", 403, 400, 346},
                      WidthCase{"NextStep", 404, 404, 350}),
    [](const ::testing::TestParamInfo<WidthCase>& info) { return std::string(info.param.name); });

// At a height of 24, the 14 high rectangle leaves 5 above and 5 below.
TEST(DiffTextGeometryTest, AddCommentRectIsCentred) {
  EXPECT_EQ(addCommentAffordanceRect(24), (Rect{4, 5, 16, 14}));
}

TEST(DiffTextGeometryTest, DisplayedLineNumber) {
  AlignmentRow::Side removed{AlignmentRow::Side::Kind::removed, 7, std::nullopt, AttributedText("- x"), {}, true, false};
  EXPECT_EQ(displayedLineNumber(removed, DiffSide::old, DiffRenderMode::split), 7);
  EXPECT_EQ(displayedLineNumber(removed, DiffSide::new_, DiffRenderMode::split), std::nullopt);
  EXPECT_EQ(displayedLineNumber(removed, DiffSide::old, DiffRenderMode::unified), 7);
  AlignmentRow::Side context{AlignmentRow::Side::Kind::context, 3, 5, AttributedText("  x"), {}, true, false};
  // In unified mode a context line shows its new number, 5, even when asked for the old side; in
  // split mode the side picks the number, here 3.
  EXPECT_EQ(displayedLineNumber(context, DiffSide::old, DiffRenderMode::unified), 5);
  EXPECT_EQ(displayedLineNumber(context, DiffSide::old, DiffRenderMode::split), 3);
}

// The two ranges are written differently: characters holds a lower and an upper bound, utf16 a
// start and a length, so {1, 3} over ASCII becomes {1, 2}. Crossed bounds such as {5, 2} keep the
// start 5 with length 0 and are not swapped.
struct UnitCase {
  const char* name;
  std::string text;
  CharacterRange characters;
  UTF16Range utf16;
};

class UTF16RangeTest : public ::testing::TestWithParam<UnitCase> {};

TEST_P(UTF16RangeTest, Range) {
  const auto& c = GetParam();
  EXPECT_EQ(utf16Range(c.text, c.characters), c.utf16);
}

// "a😀b": the emoji is one character and two UTF-16 units; "e" + combining acute is one character of
// two units.
INSTANTIATE_TEST_SUITE_P(
    Ranges, UTF16RangeTest,
    ::testing::Values(UnitCase{"Ascii", "abcdef", {1, 3}, {1, 2}},
                      UnitCase{"SurrogatePair", "a\xF0\x9F\x98\x80" "b", {1, 3}, {1, 3}},
                      UnitCase{"CombiningMark", "e\xCC\x81x", {0, 1}, {0, 2}},
                      UnitCase{"ClampedPastTheEnd", "abc", {2, 100}, {2, 1}},
                      UnitCase{"CrossedBoundsAreEmpty", "abcdef", {5, 2}, {5, 0}},
                      UnitCase{"NegativeLower", "abc", {-3, 1}, {0, 1}}),
    [](const ::testing::TestParamInfo<UnitCase>& info) { return std::string(info.param.name); });

TEST(DiffTextGeometryTest, CharacterOffsetCountsCharactersBeginningBefore) {
  // The literal is split before b because b is a hex digit and would otherwise be read as part of
  // the \x80 escape.
  const std::string text = "a\xF0\x9F\x98\x80" "b";  // UTF-16: a, high, low, b
  EXPECT_EQ(characterOffset(text, 0), 0);
  EXPECT_EQ(characterOffset(text, 1), 1);
  EXPECT_EQ(characterOffset(text, 2), 2);  // inside the emoji: it began before
  EXPECT_EQ(characterOffset(text, 3), 2);
  EXPECT_EQ(characterOffset(text, 4), 3);
  // An offset beyond the 4 units stops at the character count, 3.
  EXPECT_EQ(characterOffset(text, 40), 3);
  EXPECT_EQ(characterOffset("plain", 3), 3);
}

}  // namespace
}  // namespace quorvex
