// A line of any length is laid out, measured, hit-tested and drawn from a bounded part of it: a
// line longer than the bound (a minified bundle, a data file) shows its first whole characters and a
// note of how many bytes are left out; shorter lines are drawn whole as before. Counted, not timed.
#include "PlatformDiffText/AlignmentRowText.h"
#include "PlatformDiffText/DiffItemRenderer.h"
#include "PlatformDiffText/MeasurementCache.h"
#include "PlatformDiffText/RowLayoutView.h"

#include "DesignSystemComponents/Fonts.h"
#include "DiffTextFixtures.h"
#include "PlatformFoundation/Text.h"
#include "UITestSupport/WidgetTest.h"

#include <QTest>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quorvex {
namespace long_line_tests {

using fixtures::fileOf;
using fixtures::hunkAt;

constexpr std::size_t kMegabyte = 1'000'000;

std::string repeated(const std::string& unit, std::size_t bytes) {
  std::string text;
  text.reserve(bytes + unit.size());
  while (text.size() < bytes) text += unit;
  return text;
}

struct LineCase {
  const char* name;
  std::string text;
  bool shortened;
};

std::vector<LineCase> lineCases() {
  const std::size_t bound = DiffTextMetrics::maxDrawnBodyBytes;
  return {
      {"minified, no break", repeated("x", kMegabyte), true},
      {"minified code", repeated("var a=b+c;", kMegabyte), true},
      {"two-byte letters", "+" + repeated("\xC3\xA9", kMegabyte), true},
      {"emoji sequences", repeated("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB ", kMegabyte), true},
      {"combining marks", repeated("e\xCC\x81\xCC\x82", kMegabyte), true},
      {"at the bound", repeated("y", bound), false},
      {"one byte over", repeated("y", bound + 1), true},
      {"ordinary", "  return value + 1;", false},
  };
}

class LongLineTest : public testing::WidgetTest {
 protected:
  QFont font = quorvex::font(FontDescriptor{FontFamily::code, 12, FontWeight::regular});
};

TEST_F(LongLineTest, ALineIsLaidOutFromItsBoundedPartWithANoteOfWhatIsLeftOut) {
  for (const auto& c : lineCases()) {
    SCOPED_TRACE(c.name);
    const AttributedText body(c.text);
    const DrawnText drawn = drawnText(body);
    const std::string_view shown = drawnBodyBytes(c.text);
    const QString note = c.shortened ? shortenedLineNote(c.text.size() - shown.size()) : QString();
    // Before anything is laid out: what every layout takes is bounded.
    ASSERT_LE(static_cast<std::size_t>(drawn.string.size()), DiffTextMetrics::maxDrawnBodyBytes + note.size());
    EXPECT_EQ(shown.size() < c.text.size(), c.shortened);
    EXPECT_LE(shown.size(), DiffTextMetrics::maxDrawnBodyBytes);
    // Whole characters of the line: its first clusters, and no more than one cluster short of the bound.
    const std::size_t characters = text::graphemeCount(shown);
    EXPECT_EQ(text::prefixGraphemes(c.text, characters), shown);
    if (c.shortened) {
      const std::string_view withNext = text::prefixGraphemes(c.text, characters + 1);
      EXPECT_GT(withNext.size(), DiffTextMetrics::maxDrawnBodyBytes);
    }
    EXPECT_EQ(drawn.string.left(drawn.shownLength), QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size())));
    EXPECT_EQ(drawn.string.mid(drawn.shownLength), note);

    // Laid out at a hidden page's 30 pt and at an ordinary column: the layout holds the drawn string.
    for (const double width : {30.0, 600.0}) {
      const auto layout = rowTextLayout(drawn, font, width);
      EXPECT_EQ(layout->text().size(), drawn.string.size());
      EXPECT_LE(layout->lineCount(), drawn.string.size());
    }

    // A point below the text is past every drawn character: the note is not part of the line.
    AlignmentRow::Side side;
    side.body = body;
    EXPECT_EQ(sideCharacterOffset(side, font, 600, Point{599, 1e9}), static_cast<std::int64_t>(characters));
    EXPECT_EQ(sideCharacterOffset(side, font, 600, Point{0, 0}), 0);
  }
}

TEST_F(LongLineTest, TheNoteCountsTheBytesLeftOut) {
  const std::string line = repeated("x", kMegabyte);
  const DrawnText drawn = drawnText(AttributedText(line));
  const std::size_t hidden = kMegabyte - DiffTextMetrics::maxDrawnBodyBytes;
  EXPECT_TRUE(drawn.string.endsWith(QStringLiteral("The rest of this line, %1 more bytes, is not shown; open the file in an "
                                                   "editor to read all of it.")
                                        .arg(hidden)));
}

TEST_F(LongLineTest, TheNoteOfARenderedLineCountsItsBytesNotDrawn) {
  // The bound counts the body, sign included: of a 300,000-byte added line 9,998 bytes are drawn.
  const std::string line = repeated("x", 300'000);
  const auto rendered =
      DiffItemRenderer::render(fileOf({hunkAt(0, 1, {"+" + line})}), {line}, nullptr, {}, nullptr, DiffRenderMode::unified);
  const std::string& body = alignmentRow(rendered.items.at(0))->right->body.text();
  const std::string_view sign = DiffItemRenderer::signPrefix(AlignmentRow::Side::Kind::added);
  const std::size_t drawnOfLine = drawnBodyBytes(body).size() - sign.size();
  EXPECT_EQ(drawnOfLine, DiffTextMetrics::maxDrawnBodyBytes - sign.size());
  EXPECT_TRUE(drawnText(AttributedText(body)).string.endsWith(shortenedLineNote(line.size() - drawnOfLine)));
  EXPECT_TRUE(drawnText(AttributedText(body)).string.contains(QStringLiteral("290002 more bytes")));
}

TEST_F(LongLineTest, ColoursAndMarksOfTheLeftOutPartAreNotDrawn) {
  std::string line = repeated("abc ", kMegabyte);
  AttributedText body(line);
  // A colour across the cut, one wholly past it.
  body.setHighlightForegroundColor(8'000, 4'000, HighlightColor{0.2, 0.45, 0.85, 1});
  body.setHighlightForegroundColor(500'000, 10, HighlightColor{0.8, 0.1, 0.1, 1});
  const DrawnText drawn = drawnText(body);
  for (const auto& range : drawn.formats) EXPECT_LE(range.start + range.length, drawn.shownLength);
  ASSERT_FALSE(drawn.formats.isEmpty());
  EXPECT_EQ(drawn.formats.back().start + drawn.formats.back().length, drawn.shownLength);
  const std::string_view shown = drawnBodyBytes(line);
  EXPECT_EQ(utf16Range(shown, CharacterRange{500'000, 500'010}).length, 0);
  EXPECT_EQ(characterOffset(shown, 1'000'000), static_cast<std::int64_t>(text::graphemeCount(shown)));
}

TEST_F(LongLineTest, TheMeasurementKeyHoldsTheDrawnPartAndTheLength) {
  int measured = 0;
  MeasurementCache cache(LineMetrics{12, -3.5, 0.5}, 4, 80, nullptr, [&](const AlignmentRow::Side&, double) {
    ++measured;
    return 32.0;
  });
  const std::string head = repeated("x", kMegabyte);
  const auto item = fixtures::lineItem(head + "a");
  const auto sameDrawn = fixtures::lineItem(head + "b");
  const auto longer = fixtures::lineItem(head + "ab");
  const MeasurementIdentity identity = MeasurementCache::identity(item);
  const auto& side = *std::get<MeasurementIdentity::Alignment>(identity.value).right;
  EXPECT_EQ(side.text, std::string(drawnBodyBytes(head)));
  EXPECT_EQ(side.length, kMegabyte + 1);
  (void)cache.height(item, 600);
  (void)cache.height(sameDrawn, 600);
  EXPECT_EQ(measured, 1) << "the same drawn part and length draw the same height";
  (void)cache.height(longer, 600);
  EXPECT_EQ(measured, 2) << "another length draws another note";
}

class LongLineViewTest : public testing::WidgetTest,
                         public ::testing::WithParamInterface<DiffRenderMode> {
 protected:
  std::unique_ptr<RowLayoutView> view;
};

TEST_P(LongLineViewTest, AOneLineFileOfAMegabyteLaysOutItsBoundedPart) {
  const std::string line = repeated("function(a){return a+1};", kMegabyte);
  const std::vector<std::string> head{line};
  const DiffFile file = fileOf({hunkAt(0, 1, {"+" + line})});
  const DiffRenderMode mode = GetParam();
  view = std::make_unique<RowLayoutView>(DiffItemRenderer::render(file, head, nullptr, {}, nullptr, mode), mode,
                                         Appearance::light);
  // Measured while hidden and narrow, then shown at a real width.
  view->resize(84, 30);
  (void)view->grab();
  view->resize(900, 600);
  view->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  (void)view->grab();
  const AlignmentRowView* row = view->lineViewAt(0, DiffSide::new_);
  ASSERT_NE(row, nullptr);
  ASSERT_NE(row->textLayout(), nullptr);
  ASSERT_TRUE(row->side().has_value());
  const std::string& body = row->side()->body.text();
  ASSERT_GT(body.size(), line.size());
  const QString note = shortenedLineNote(body.size() - drawnBodyBytes(body).size());
  EXPECT_LE(static_cast<std::size_t>(row->textLayout()->text().size()), DiffTextMetrics::maxDrawnBodyBytes + note.size());
  EXPECT_TRUE(row->textLayout()->text().endsWith(note));
  // The row is as high as its drawn lines.
  EXPECT_LE(view->itemHeight(0), row->textLayout()->lineCount() * 40.0);
}

INSTANTIATE_TEST_SUITE_P(Modes, LongLineViewTest, ::testing::Values(DiffRenderMode::unified, DiffRenderMode::split),
                         [](const auto& info) { return info.param == DiffRenderMode::unified ? "unified" : "split"; });

}  // namespace long_line_tests
}  // namespace quorvex
