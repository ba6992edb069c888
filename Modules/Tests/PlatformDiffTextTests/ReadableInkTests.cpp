// The inks of syntax colours on the diff's row fills and intra-line marks: every colour of the
// built-in themes reads (4.5:1) on the added and removed fills and marks of its own appearance, and a
// colour that already reads is left as it is.

#include "DesignSystemComponents/Colors.h"
#include "HighlightKit/HighlightTheme.h"
#include "PlatformDiffText/AlignmentRowText.h"
#include "PlatformDiffText/DiffTextStyle.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvex {
namespace readable_ink_tests {

struct FillCase {
  const char* name;
  Appearance appearance;
  bool added;
};

class SyntaxInks : public ::testing::TestWithParam<FillCase> {};

TEST_P(SyntaxInks, EveryThemeColourReadsOnTheRowFillAndTheIntraLineMark) {
  const DiffTextColors colors = DiffTextColors::resolve(GetParam().appearance);
  const QColor row = composited(GetParam().added ? colors.addedRow : colors.removedRow, colors.canvas);
  const QColor mark = composited(GetParam().added ? colors.addedIntraLine : colors.removedIntraLine, row);
  const HighlightTheme& theme =
      GetParam().appearance == Appearance::dark ? HighlightTheme::dark() : HighlightTheme::light();
  // One line: the first half of it unmarked, the second half under a mark, all in one colour.
  const std::vector<UTF16Range> marks{{4, 4}};
  for (const auto& [capture, colour] : theme.foreground) {
    QTextLayout::FormatRange run;
    run.start = 0;
    run.length = 8;
    run.format.setForeground(toQColor(colour));
    const auto fixes = readableInkRanges({run}, 8, colors.bodyText, row, marks, mark);
    const auto inkAt = [&](int position) {
      for (const auto& fix : fixes) {
        if (position >= fix.start && position < fix.start + fix.length) return fix.format.foreground().color();
      }
      return toQColor(colour);
    };
    EXPECT_GE(contrastRatio(inkAt(0), row), readableContrast) << '"' << capture << "\" on the row";
    EXPECT_GE(contrastRatio(inkAt(4), mark), readableContrast) << '"' << capture << "\" on the mark";
    if (contrastRatio(toQColor(colour), row) >= readableContrast) {
      EXPECT_EQ(inkAt(0), toQColor(colour)) << '"' << capture << "\" already reads on the row";
    }
  }
  // Text without a syntax colour takes the body ink, which reads as it is.
  EXPECT_TRUE(readableInkRanges({}, 8, colors.bodyText, row, marks, mark).empty());
}

INSTANTIATE_TEST_SUITE_P(Fills, SyntaxInks,
                         ::testing::Values(FillCase{"LightAdded", Appearance::light, true},
                                           FillCase{"LightRemoved", Appearance::light, false},
                                           FillCase{"DarkAdded", Appearance::dark, true},
                                           FillCase{"DarkRemoved", Appearance::dark, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReadableInkRanges, SplitsRunsAtMarksAndLeavesReadableRunsAlone) {
  const QColor row(0x22, 0x3F, 0x26);
  const QColor mark(0x27, 0x74, 0x33);
  QTextLayout::FormatRange readable;
  readable.start = 0;
  readable.length = 3;
  readable.format.setForeground(QColor(0xF2, 0xF2, 0xF2));
  QTextLayout::FormatRange faint;
  faint.start = 3;
  faint.length = 5;
  faint.format.setForeground(QColor(0x7D, 0x8C, 0x99));
  const auto fixes = readableInkRanges({readable, faint}, 10, QColor(255, 255, 255, 217), row, {{5, 10}}, mark);
  ASSERT_EQ(fixes.size(), 2);
  EXPECT_EQ(fixes[0].start, 3);
  EXPECT_EQ(fixes[0].length, 2);
  EXPECT_EQ(fixes[1].start, 5);
  EXPECT_EQ(fixes[1].length, 3) << "the body ink after the run reads on the mark; a mark past the text is cut";
  EXPECT_NE(fixes[0].format.foreground().color(), fixes[1].format.foreground().color());
}

}  // namespace
}  // namespace quorvex
