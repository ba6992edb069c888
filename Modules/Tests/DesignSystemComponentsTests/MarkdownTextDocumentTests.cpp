// Markdown to text document: untrusted content stays inert, and the theme's sizes, inks and blocks.
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/MarkdownDocument.h"
#include "DesignSystemComponents/MarkdownTextDocument.h"
#include "DesignSystemComponents/MarkdownTheme.h"
#include "DesignSystemTokens/Palette.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextList>
#include <QTextTable>

#include "UITestSupport/WidgetTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvex {
namespace markdown_text_document_tests {

// Checks the QTextDocument that parsed Markdown turns into, by reading the finished document
// rather than the parse result. Most cases send a Markdown string through build and then either
// look up a stretch of text with runWithText to examine its character format, or read block, list,
// table and frame formats straight from the document. The two parameterized suites compare the
// complete plain text, so a stray or missing character fails them. Expected colours go through ink
// from the same palette tokens the theme is made with, so changing a token's value does not break
// these cases.
QColor ink(const DynamicColor& c, Appearance appearance = Appearance::light) { return toQColor(c, appearance); }

// The default base size of 13 is what the margin checks multiply by: a 0.6 em margin is expected
// as 0.6 * 13 = 7.8. Without a primary colour the theme falls back to the palette's own text ink.
// The parsed Markdown and the theme are temporaries that end with the return statement, so the
// cases also rely on the document outliving both.
std::unique_ptr<QTextDocument> build(const std::string& markdown, std::optional<DynamicColor> primary = std::nullopt,
                                     Appearance appearance = Appearance::light, double baseSize = 13) {
  return makeMarkdownTextDocument(MarkdownDocument::parse(markdown), MarkdownTheme::make(baseSize, primary, Palette::standard()),
                                  appearance);
}

// A stretch of text with a single character format, copied out of its fragment so that it stays
// usable after the block iterator has moved on.
struct Run {
  QString text;
  QTextCharFormat format;
};

// Goes through the blocks in document order, including those inside frames and table cells,
// because block iteration does not stop at frame borders. An empty block has no fragments and adds
// nothing. Neighbouring text with the same format comes back as one run, so a run can hold a whole
// paragraph.
std::vector<Run> runs(const QTextDocument& document) {
  std::vector<Run> out;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      out.push_back(Run{it.fragment().text(), it.fragment().charFormat()});
    }
  }
  return out;
}

// Returns the first run that contains the text, not one equal to it, so a short search string must
// not occur earlier in the document. A miss records a failure without stopping the test; the
// caller goes on with a default Run, and its own checks may then fail as well.
Run runWithText(const QTextDocument& document, const QString& text) {
  for (const Run& run : runs(document)) {
    if (run.text.contains(text)) return run;
  }
  ADD_FAILURE() << "no run with " << text.toStdString();
  return {};
}

// Collects one entry per run, not per link: a link whose text changes format halfway would list
// its target twice. The cases therefore use link texts that form a single run.
QStringList anchors(const QTextDocument& document) {
  QStringList out;
  for (const Run& run : runs(document)) {
    if (run.format.isAnchor()) out << run.format.anchorHref();
  }
  return out;
}

// Looks at the formats rather than the text, because QTextDocument stores an image as a
// placeholder character with an image format. This finds an inserted image even when its data was
// never loaded.
bool hasImageFormat(const QTextDocument& document) {
  for (const Run& run : runs(document)) {
    if (run.format.isImageFormat()) return true;
  }
  return false;
}

class MarkdownTextDocumentTest : public testing::WidgetTest {};

// Untrusted input: what is shown and which anchors exist. Every case also must insert no image and
// keep its text out of any markup interpretation.
struct UntrustedCase {
  // Becomes the last part of the test's name, so it must be unique within the suite and hold only
  // letters, digits and underscores.
  const char* name;
  std::string markdown;
  QString shown;  // the document's plain text
  // The expected targets in document order. An empty list means that no run may be an anchor, even
  // though the link's text is still shown.
  QStringList anchors;
};

class MarkdownUntrustedContentTest : public testing::WidgetTestWithParam<UntrustedCase> {};

// Compares the whole text and the whole anchor list, so an extra anchor fails a case just as a
// missing one does.
TEST_P(MarkdownUntrustedContentTest, ShowsTextAndAnchorsOnlySafeLinks) {
  const auto& c = GetParam();
  auto document = build(c.markdown);
  EXPECT_EQ(document->toPlainText(), c.shown);
  EXPECT_EQ(anchors(*document), c.anchors);
  EXPECT_FALSE(hasImageFormat(*document));
  // Drawing loads nothing either: the document asked for no resource.
  QImage canvas(400, 300, QImage::Format_ARGB32);
  // Declared after the canvas and so destroyed before it, which ends the painting while the image
  // still exists.
  QPainter painter(&canvas);
  document->drawContents(&painter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MarkdownUntrustedContentTest,
    ::testing::Values(
        UntrustedCase{"HttpsLink", "see [docs](https://example.com/docs)", "see docs", {"https://example.com/docs"}},
        UntrustedCase{"MailtoLink", "[mail](mailto:dev@example.com)", "mail", {"mailto:dev@example.com"}},
        UntrustedCase{"MailtoLinkAnchorsOnlyItsAddress", "[mail](mailto:dev@example.com?attach=/etc/passwd)", "mail",
                      {"mailto:dev@example.com"}},
        UntrustedCase{"Autolink", "<http://example.com>", "http://example.com", {"http://example.com"}},
        UntrustedCase{"JavascriptLinkIsPlainText", "[click](javascript:alert(1))", "click", {}},
        UntrustedCase{"FileLinkIsPlainText", "[passwd](file:///etc/passwd)", "passwd", {}},
        UntrustedCase{"RelativeLinkIsPlainText", "[readme](README.md)", "readme", {}},
        UntrustedCase{"RemoteImageShowsItsAltText", "![build status](http://tracker.example/pixel.png)", "build status", {}},
        UntrustedCase{"ImageInsideALinkKeepsTheLink", "[![logo](https://x.example/l.png)](https://example.com)", "logo",
                      {"https://example.com"}},
        UntrustedCase{"HtmlImageTagIsText", "<img src=\"http://tracker.example/p.png\">",
                      "<img src=\"http://tracker.example/p.png\">", {}},
        UntrustedCase{"HtmlBlockIsText", "<div onclick=\"x()\">\n<b>bold?</b>\n</div>",
                      "<div onclick=\"x()\">\n<b>bold?</b>\n</div>", {}},
        UntrustedCase{"InlineHtmlIsText", "a <b>b</b> <a href=\"https://e.example\">c</a>",
                      "a <b>b</b> <a href=\"https://e.example\">c</a>", {}},
        UntrustedCase{"ScriptBlockIsText", "<script>alert(1)</script>", "<script>alert(1)</script>", {}},
        UntrustedCase{"EntitiesAreDecodedButStayText", "&lt;b&gt;x&lt;/b&gt;", "<b>x</b>", {}},
        UntrustedCase{"Empty", "", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MarkdownThemeTest, HeadingSizesFollowTheBaseSize) {
  const MarkdownTheme theme = MarkdownTheme::make(13, std::nullopt, Palette::standard());
  // Indexed by level - 1. The values are compared exactly, not within a tolerance, so the em
  // margins in the theme must be these very constants and not results of arithmetic that could
  // differ in the last bit.
  const double sizes[] = {19, 17, 15, 14, 13, 13};
  const double tops[] = {1.0, 0.9, 0.8, 0.7, 0.6, 0.5};
  const double bottoms[] = {0.4, 0.35, 0.3, 0.25, 0.2, 0.2};
  for (int level = 1; level <= 6; ++level) {
    const auto h = theme.heading(level);
    EXPECT_EQ(h.fontSize, sizes[level - 1]) << level;
    EXPECT_EQ(h.marginTopEm, tops[level - 1]) << level;
    EXPECT_EQ(h.marginBottomEm, bottoms[level - 1]) << level;
    EXPECT_EQ(h.secondaryInk, level == 6) << level;
  }
  // Level one is 6 above the base in both samples, 19 for 13 and 20 for 14, so a table of sizes
  // that ignored the base would fail here.
  EXPECT_EQ(MarkdownTheme::make(14, std::nullopt, Palette::standard()).heading(1).fontSize, 20);
}

TEST_F(MarkdownTextDocumentTest, HeadingsAreSemiboldAtTheirSizeWithBodyRelativeMargins) {
  auto document = build("# One\n\n###### Six\n\nbody");
  const QTextBlock one = document->begin();
  EXPECT_EQ(one.text(), "One");
  const QTextCharFormat oneFormat = runWithText(*document, "One").format;
  // Read as a raw property because QTextCharFormat has no getter for the pixel size. A size that
  // was never set reads as 0 and fails too.
  EXPECT_EQ(oneFormat.property(QTextFormat::FontPixelSize).toInt(), 19);
  EXPECT_EQ(oneFormat.fontWeight(), QFont::DemiBold);
  // The margins are em of the body size, not of the heading's own: 1.0 em gives 13 here, where the
  // heading's size would give 19.
  EXPECT_DOUBLE_EQ(one.blockFormat().topMargin(), 13.0);
  EXPECT_DOUBLE_EQ(one.blockFormat().bottomMargin(), 0.4 * 13);
  // Level six has the same size as the body, so its secondary ink is checked as well.
  const QTextCharFormat six = runWithText(*document, "Six").format;
  EXPECT_EQ(six.property(QTextFormat::FontPixelSize).toInt(), 13);
  EXPECT_EQ(six.foreground().color(), ink(Palette::standard().textSecondary));
  EXPECT_EQ(runWithText(*document, "body").format.property(QTextFormat::FontPixelSize).toInt(), 13);
}

TEST_F(MarkdownTextDocumentTest, PrimaryColourInksBodyAndCodeWhileLinksHeadingSixAndQuotesKeepThePalette) {
  // Stands in for a caller's colour. It has to differ from textPrimary, or the checks could not
  // tell the override from the default.
  const DynamicColor primary = Palette::standard().danger;
  auto document = build("body `code` [link](https://e.example)\n\n###### six\n\n> quoted", primary);
  EXPECT_EQ(runWithText(*document, "body").format.foreground().color(), ink(primary));
  EXPECT_EQ(runWithText(*document, "code").format.foreground().color(), ink(primary));
  EXPECT_EQ(runWithText(*document, "link").format.foreground().color(), ink(Palette::standard().tint));
  EXPECT_EQ(runWithText(*document, "six").format.foreground().color(), ink(Palette::standard().textSecondary));
  EXPECT_EQ(runWithText(*document, "quoted").format.foreground().color(), ink(Palette::standard().textSecondary));

  // The same two runs without a primary colour, to show that the override above is what changed
  // them.
  auto plain = build("body `code`");
  EXPECT_EQ(runWithText(*plain, "body").format.foreground().color(), ink(Palette::standard().textPrimary));
  EXPECT_EQ(runWithText(*plain, "code").format.foreground().color(), ink(Palette::standard().textPrimary));
}

TEST_F(MarkdownTextDocumentTest, InlineStylesOfTheTheme) {
  auto document = build("**strong** *emph* ~~gone~~ `mono` [link](https://e.example)");
  EXPECT_EQ(runWithText(*document, "strong").format.fontWeight(), QFont::DemiBold);
  EXPECT_TRUE(runWithText(*document, "emph").format.fontItalic());
  EXPECT_TRUE(runWithText(*document, "gone").format.fontStrikeOut());
  const QTextCharFormat mono = runWithText(*document, "mono").format;
  EXPECT_TRUE(mono.fontFixedPitch());
  EXPECT_EQ(mono.fontFamilies().toStringList(), QStringList{"JetBrains Mono"});
  // 11.96 has to be rounded; cutting off the fraction would give 11.
  EXPECT_EQ(mono.property(QTextFormat::FontPixelSize).toInt(), 12);  // 0.92 × 13
  EXPECT_EQ(mono.background().color(), ink(Palette::standard().surfaceMuted));
  const QTextCharFormat link = runWithText(*document, "link").format;
  EXPECT_TRUE(link.fontUnderline());
  EXPECT_EQ(link.underlineStyle(), QTextCharFormat::SingleUnderline);
  // The monospaced family must stay on the code run and not spread to the other text of the
  // paragraph.
  EXPECT_EQ(runWithText(*document, "strong").format.fontFamilies().toStringList(), QStringList{"Inter"});
}

TEST_F(MarkdownTextDocumentTest, InlineCodeInAHeadingIsScaledFromTheHeadingSize) {
  auto document = build("# Title `code`");
  // 17.48 rounds to 17. Scaling from the body size instead would give 12, the size of code in a
  // paragraph.
  EXPECT_EQ(runWithText(*document, "code").format.property(QTextFormat::FontPixelSize).toInt(), 17);  // 0.92 × 19
}

TEST_F(MarkdownTextDocumentTest, ParagraphsHaveLineSpacingAndABottomMargin) {
  auto document = build("first\nline\n\nsecond");
  const QTextBlock first = document->begin();
  // A single newline in the source is a soft break and becomes a space; only the blank line starts
  // a new block.
  EXPECT_EQ(first.text(), "first line");
  EXPECT_EQ(first.blockFormat().topMargin(), 0);
  EXPECT_DOUBLE_EQ(first.blockFormat().bottomMargin(), 0.6 * 13);
  EXPECT_EQ(first.blockFormat().lineHeight(), 3);
  // The type decides what the 3 means: with LineDistanceHeight it is extra space between lines,
  // while as a proportional height it would be 3 percent.
  EXPECT_EQ(first.blockFormat().lineHeightType(), QTextBlockFormat::LineDistanceHeight);
  EXPECT_EQ(first.next().text(), "second");
}

TEST_F(MarkdownTextDocumentTest, CodeBlockIsAFullWidthPaddedFrameOfMonospacedLines) {
  auto document = build("before\n\n```cpp\nint a;\n  int b;\n```\n");
  const QList<QTextFrame*> frames = document->rootFrame()->childFrames();
  // Stops the test on a mismatch, because the first frame is accessed right after.
  ASSERT_EQ(frames.size(), 1);
  const QTextFrameFormat format = frames[0]->frameFormat();
  // The frame's kind travels as a custom property of its format, stored as the enumerator's
  // integer value.
  EXPECT_EQ(format.property(markdownFrameKindProperty).toInt(), static_cast<int>(MarkdownFrameKind::codeBlock));
  EXPECT_EQ(format.padding(), 12);
  EXPECT_EQ(format.width(), QTextLength(QTextLength::PercentageLength, 100));
  EXPECT_DOUBLE_EQ(format.topMargin(), 0.6 * 13);
  QStringList lines;
  // Each source line must be a block of its own with its leading spaces kept, and the newline
  // before the closing fence must not add an empty block.
  for (auto it = frames[0]->begin(); !it.atEnd(); ++it) {
    lines << it.currentBlock().text();
  }
  EXPECT_EQ(lines, (QStringList{"int a;", "  int b;"}));
  EXPECT_TRUE(runWithText(*document, "int b;").format.fontFixedPitch());
}

TEST_F(MarkdownTextDocumentTest, ListsTaskListsTablesAndRules) {
  auto document = build("- one\n- [x] done\n- [ ] open\n\n1. first\n2. second\n\n| a | b |\n|:-|-:|\n| 1 | 2 |\n\n---\n");
  // The walk below depends on the order of the source: the three bullet items, then the first
  // numbered one, each taking exactly one block.
  QTextBlock block = document->begin();
  ASSERT_TRUE(block.textList());
  EXPECT_EQ(block.textList()->format().style(), QTextListFormat::ListDisc);
  EXPECT_DOUBLE_EQ(block.blockFormat().topMargin(), 0.2 * 13);
  block = block.next();
  EXPECT_EQ(block.text(), "done");
  // The checkbox is a marker of the block and not part of its text, which is why the text above is
  // "done" without its brackets.
  EXPECT_EQ(block.blockFormat().marker(), QTextBlockFormat::MarkerType::Checked);
  block = block.next();
  EXPECT_EQ(block.blockFormat().marker(), QTextBlockFormat::MarkerType::Unchecked);
  block = block.next();
  ASSERT_TRUE(block.textList());
  EXPECT_EQ(block.textList()->format().style(), QTextListFormat::ListDecimal);
  EXPECT_EQ(block.textList()->count(), 2);

  QTextTable* table = nullptr;
  // Tables are child frames of the root frame, so the cast picks out the first one and passes over
  // other frames.
  for (QTextFrame* frame : document->rootFrame()->childFrames()) {
    table = table ? table : qobject_cast<QTextTable*>(frame);
  }
  ASSERT_TRUE(table);
  // Two rows are the header and one body row; the line of dashes and colons only sets the
  // alignment. Cell (1, 1) is therefore the "2" in the right-aligned column.
  EXPECT_EQ(table->rows(), 2);
  EXPECT_EQ(table->columns(), 2);
  EXPECT_EQ(table->cellAt(1, 1).firstCursorPosition().block().text(), "2");
  EXPECT_EQ(table->cellAt(1, 1).firstCursorPosition().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
  // The search finds the header cell only because none of the list items before the table contains
  // the letter a.
  EXPECT_EQ(runWithText(*document, "a").format.fontWeight(), QFont::DemiBold);

  bool ruled = false;
  for (QTextBlock b = document->begin(); b.isValid(); b = b.next()) {
    // A rule is a block format property and leaves nothing in the text, so every block is searched
    // for it.
    ruled = ruled || b.blockFormat().hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth);
  }
  EXPECT_TRUE(ruled);
}

// Qt's lists count from 1; a list that starts elsewhere shows its own numbers as text.
struct NumberingCase {
  const char* name;
  std::string markdown;
  QString shown;  // the document's plain text
};

class MarkdownListNumberingTest : public testing::WidgetTestWithParam<NumberingCase> {};

// Markers drawn by Qt are not part of the plain text, so a number in the result must have been
// written into the document. A list from 3 gives "3. third", while a list from 1 gives just "one".
TEST_P(MarkdownListNumberingTest, ShowsTheListsOwnNumbers) {
  auto document = build(GetParam().markdown);
  EXPECT_EQ(document->toPlainText(), GetParam().shown);
}

// A number written as text always ends in a full stop, so "7)" is expected as "7.". An empty item
// still keeps its number and the space after it. In the case that opens with code, the last
// newline comes from the empty block that follows the code frame.
INSTANTIATE_TEST_SUITE_P(
    Cases, MarkdownListNumberingTest,
    ::testing::Values(NumberingCase{"StartsAtThree", "3. third\n4. fourth\n", "3. third\n4. fourth"},
                      NumberingCase{"StartsAtZero", "0. zero\n1. one\n", "0. zero\n1. one"},
                      NumberingCase{"ParenthesisDelimiter", "7) seven\n", "7. seven"},
                      NumberingCase{"LooseItemsWithSecondParagraphs", "5. five\n\n   more\n\n6. six\n",
                                    "5. five\nmore\n6. six"},
                      NumberingCase{"NestedListKeepsItsMarkers", "2. two\n   - inner\n3. three\n",
                                    "2. two\ninner\n3. three"},
                      NumberingCase{"NestedListStartingElsewhere", "- outer\n\n  9. nine\n  10. ten\n",
                                    "outer\n9. nine\n10. ten"},
                      // The checkbox stands in the number's place; the item still takes its number.
                      NumberingCase{"TaskItemTakesItsNumber", "4. [ ] task\n5. next\n", "task\n5. next"},
                      NumberingCase{"EmptyItem", "8.\n9. nine\n", "8. \n9. nine"},
                      NumberingCase{"ItemOpeningWithCode", "2. ```\n   x\n   ```\n", "2. \nx\n"},
                      NumberingCase{"StartsAtOneUsesQtsMarkers", "1. one\n2. two\n", "one\ntwo"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MarkdownTextDocumentTest, ANumberWrittenAsTextHangsWhereQtDrawsItsMarkers) {
  auto document = build("3. a third item with words enough to wrap onto more lines\n\n- bullet\n");
  // Narrow enough to wrap the first item, since the checks below need a second line.
  document->setTextWidth(140);
  document->size();  // lays the document out
  QTextBlock numbered = document->begin();
  EXPECT_FALSE(numbered.textList());
  QTextBlock bullet = numbered.next();
  ASSERT_TRUE(bullet.textList());
  // With equal indents, both items belong to the same level, and the comparison of their text
  // positions is meaningful.
  EXPECT_EQ(numbered.blockFormat().indent(), bullet.textList()->format().indent());
  QTextLayout* layout = numbered.layout();
  ASSERT_GE(layout->lineCount(), 2);
  // The item's text and its wrapped lines start where a list item's text starts; the number and a
  // space stand before it.
  const qreal textStart = bullet.layout()->lineAt(0).x();
  // The prefix has three characters, so this is the x position of the item's first letter. Half a
  // pixel of tolerance absorbs fractional glyph widths.
  EXPECT_NEAR(layout->lineAt(0).cursorToX(QStringLiteral("3. ").size()), textStart, 0.5);
  EXPECT_NEAR(layout->lineAt(1).x(), textStart, 0.5);
  EXPECT_LT(layout->lineAt(0).x(), textStart);
  EXPECT_EQ(runWithText(*document, "3. ").format.foreground().color(), ink(Palette::standard().textPrimary));
}

TEST_F(MarkdownTextDocumentTest, AppearanceChangesEveryPaletteInkWithoutReparsing) {
  const MarkdownDocument parsed = MarkdownDocument::parse("body `code` [l](https://e.example)\n\n> q");
  const MarkdownTheme theme = MarkdownTheme::make(13, std::nullopt, Palette::standard());
  // Both documents come from one parse result and one theme, so the appearance is the only thing
  // that can make them differ.
  auto light = makeMarkdownTextDocument(parsed, theme, Appearance::light);
  auto dark = makeMarkdownTextDocument(parsed, theme, Appearance::dark);
  EXPECT_EQ(runWithText(*dark, "body").format.foreground().color(), ink(Palette::standard().textPrimary, Appearance::dark));
  EXPECT_EQ(runWithText(*dark, "code").format.background().color(),
            ink(Palette::standard().surfaceMuted, Appearance::dark));
  EXPECT_NE(runWithText(*light, "body").format.foreground().color(), runWithText(*dark, "body").format.foreground().color());
  EXPECT_EQ(light->toPlainText(), dark->toPlainText());
}

TEST_F(MarkdownTextDocumentTest, EmptyTextGivesAnEmptyDocument) {
  auto document = build("");
  EXPECT_TRUE(document->isEmpty());
  // A QTextDocument never has fewer than one block, so one block is the empty state.
  EXPECT_EQ(document->blockCount(), 1);
  EXPECT_EQ(MarkdownDocument().source(), "");
}

TEST_F(MarkdownTextDocumentTest, DecorationsAreDrawnForCodeBlocksAndQuotes) {
  auto document = build("> quoted text\n\n```\ncode\n```");
  // The height and the frame rectangles read below depend on the layout, so the width has to be
  // set first.
  document->setTextWidth(300);
  const MarkdownTheme theme = MarkdownTheme::make(13, std::nullopt, Palette::standard());
  // The cast drops the fraction of the height; the extra row makes room for it.
  QImage canvas(300, static_cast<int>(document->size().height()) + 1, QImage::Format_ARGB32);
  canvas.fill(Qt::white);
  QPainter painter(&canvas);
  // Only the decorations are painted, not the text, so no glyph can cover a sampled pixel. The
  // theme has to match the one build used, with base size 13 and no primary colour.
  paintMarkdownDecorations(painter, *document, theme, Appearance::light, QRectF(canvas.rect()));
  painter.end();
  // The quote's bar at the left edge of its first line, the code box's fill inside its padding.
  EXPECT_EQ(canvas.pixelColor(0, 4), ink(Palette::standard().border));
  const QList<QTextFrame*> frames = document->rootFrame()->childFrames();
  // The frames follow the source, so the quote is the first and the code block the second.
  ASSERT_EQ(frames.size(), 2);
  const QRectF box = document->documentLayout()->frameBoundingRect(frames[1]);
  // Six pixels in is half of the 12 pixel padding, which puts the sample inside the fill and left
  // of the code.
  EXPECT_EQ(canvas.pixelColor(static_cast<int>(box.left()) + 6, static_cast<int>(box.center().y())),
            ink(Palette::standard().surfaceMuted));
}

}  // namespace
}  // namespace quorvex
