// What showing a Markdown text costs is bounded by what a view shows: the document is built in one
// edit however many runs a paragraph has, and the parser is handed only what a view can show.
#include "DesignSystemComponents/MarkdownDocument.h"
#include "DesignSystemComponents/MarkdownTextDocument.h"
#include "DesignSystemComponents/MarkdownTheme.h"
#include "DesignSystemComponents/MarkdownTree.h"
#include "DesignSystemTokens/Palette.h"

#include "UITestSupport/WidgetTest.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

namespace quorvex {
namespace markdown_cost_tests {

std::string repeated(std::string_view part, std::size_t times) {
  std::string out;
  out.reserve(part.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += part;
  return out;
}

const MarkdownTheme& theme() {
  static const MarkdownTheme t = MarkdownTheme::make(13, std::nullopt, Palette::standard());
  return t;
}

/// A layout that lays nothing out and counts what it is asked: each change it is told of, and each
/// block a cursor wants laid out (what an insert outside an edit block asks for).
class CountingLayout : public QAbstractTextDocumentLayout {
 public:
  explicit CountingLayout(QTextDocument* document) : QAbstractTextDocumentLayout(document) {}

  int changes = 0;
  mutable int blockRequests = 0;

  void draw(QPainter*, const PaintContext&) override {}
  int hitTest(const QPointF&, Qt::HitTestAccuracy) const override { return -1; }
  int pageCount() const override { return 1; }
  QSizeF documentSize() const override { return {}; }
  QRectF frameBoundingRect(QTextFrame*) const override { return {}; }
  QRectF blockBoundingRect(const QTextBlock&) const override {
    ++blockRequests;
    return {};
  }

 protected:
  void documentChanged(int, int, int) override { ++changes; }
};

struct Counts {
  int layoutChanges = 0;
  int blockRequests = 0;
  int contentsChanges = 0;
  int blocks = 0;
  int styledRuns = 0;
  QString text;
};

struct RunShape {
  const char* name;
  const char* run;  // one run, as Markdown, showing "a "
  std::function<bool(const QTextCharFormat&)> styled;
};

Counts buildCounted(const RunShape& shape, std::size_t runs) {
  QTextDocument document;
  auto* layout = new CountingLayout(&document);
  document.setDocumentLayout(layout);
  Counts counts;
  QObject::connect(&document, &QTextDocument::contentsChanged, [&counts] { ++counts.contentsChanges; });
  buildMarkdownTextDocument(document, MarkdownDocument::parse(repeated(shape.run, runs)), theme(), Appearance::light);
  counts.layoutChanges = layout->changes;
  counts.blockRequests = layout->blockRequests;
  counts.blocks = document.blockCount();
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      if (shape.styled(it.fragment().charFormat())) counts.styledRuns += static_cast<int>(it.fragment().length());
    }
  }
  counts.text = document.toPlainText();
  return counts;
}

class MarkdownBuildCost : public testing::WidgetTestWithParam<RunShape> {};

// Asking the layout once per run re-lays the paragraph each time: quadratic in its runs.
TEST_P(MarkdownBuildCost, AParagraphOfManyRunsIsBuiltInOneEditWithItsRunsInPlace) {
  const RunShape& shape = GetParam();
  constexpr std::size_t few = 3;
  constexpr std::size_t many = 500;  // what a view shows whole
  const Counts small = buildCounted(shape, few);
  const Counts large = buildCounted(shape, many);
  EXPECT_EQ(large.layoutChanges, small.layoutChanges);
  EXPECT_EQ(large.blockRequests, small.blockRequests);
  EXPECT_EQ(large.contentsChanges, small.contentsChanges);
  EXPECT_LE(large.layoutChanges, 8) << "the document's settings and the one edit";
  EXPECT_LE(large.contentsChanges, 2);
  // One paragraph holding every run, each "a" in the run's style.
  EXPECT_EQ(large.blocks, 1);
  EXPECT_EQ(large.styledRuns, static_cast<int>(many));
  EXPECT_EQ(large.text, QString::fromStdString(repeated("a ", many)).trimmed());
}

// A view shows as many characters as the limit allows however often the style changes: a run is
// bounded by the characters it shows.
TEST_P(MarkdownBuildCost, AParagraphOfRunsShowsAsManyCharactersAsTheLimitAllows) {
  const RunShape& shape = GetParam();
  const std::size_t count = markdownParsedLengthLimit / std::strlen(shape.run);
  auto document = makeMarkdownTextDocument(MarkdownDocument::parse(repeated(shape.run, count)), theme(),
                                           Appearance::light);
  int runs = 0;
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) ++runs;
  }
  EXPECT_LE(runs, markdownShownLengthLimit + 2) << "and the cut note's";
  const QString text = document->toPlainText();
  const QString whole = QString::fromStdString(repeated("a ", count)).trimmed();
  if (whole.size() <= markdownShownLengthLimit - markdownBlockCost) {
    EXPECT_EQ(text, whole) << "a paragraph within the limit is shown whole";
    return;
  }
  ASSERT_TRUE(text.endsWith(QString::fromUtf8(markdownCutNote)));
  const qsizetype shown = text.size() - qsizetype(std::strlen(markdownCutNote)) - 1;
  EXPECT_GE(shown, markdownShownLengthLimit - 2 * markdownBlockCost) << "one paragraph and the note's";
  EXPECT_LE(shown, markdownShownLengthLimit);
  EXPECT_TRUE(whole.startsWith(text.left(shown)));
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, MarkdownBuildCost,
    ::testing::Values(RunShape{"Links", "[a](https://e.co) ", [](const QTextCharFormat& f) { return f.isAnchor(); }},
                      RunShape{"CodeSpans", "`a` ", [](const QTextCharFormat& f) { return f.fontFixedPitch(); }},
                      RunShape{"Emphasis", "*a* ", [](const QTextCharFormat& f) { return f.fontItalic(); }},
                      RunShape{"Strong", "**a** ",
                               [](const QTextCharFormat& f) { return f.fontWeight() == QFont::DemiBold; }},
                      RunShape{"Strikethrough", "~~a~~ ", [](const QTextCharFormat& f) { return f.fontStrikeOut(); }}),
    [](const auto& info) { return std::string(info.param.name); });

struct FindingShape {
  const char* name;
  const char* paragraph;  // one paragraph of a long finding, as Markdown
};

class MarkdownShownLength : public testing::WidgetTestWithParam<FindingShape> {};

// A long finding shows the limit's characters, less what its blocks count: its styles count nothing.
TEST_P(MarkdownShownLength, ALongFindingShowsTheLimitsCharacters) {
  const FindingShape& shape = GetParam();
  const std::string markdown = repeated(shape.paragraph, markdownParsedLengthLimit / std::strlen(shape.paragraph));
  ASSERT_GE(markdown.size(), markdownParsedLengthLimit * 9 / 10);
  auto document = makeMarkdownTextDocument(MarkdownDocument::parse(markdown), theme(), Appearance::light);
  const QString text = document->toPlainText();
  ASSERT_TRUE(text.endsWith(QString::fromUtf8(markdownCutNote)));
  const int blocks = document->blockCount();
  const qsizetype shown = text.size() - qsizetype(std::strlen(markdownCutNote)) - blocks;
  EXPECT_GE(shown, markdownShownLengthLimit - (blocks + 1) * markdownBlockCost) << blocks << " blocks";
  EXPECT_LE(shown, markdownShownLengthLimit);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, MarkdownShownLength,
    ::testing::Values(
        FindingShape{"Prose", "The limit check in `parse_header` reads *one past* the end of the buffer when the frame "
                              "is exactly as long as the buffer, so the next field is overwritten; see "
                              "[the format](https://example.com/format) and **check the bound** first.\n\n"},
        FindingShape{"DenseCodeSpans", "Calls `a()` then `b()`, `c`, `d`, `e`, `f`, `g`, `h`, `i`, `j`, `k`, `l`, "
                                       "`m`, `n`, `o`, `p`, `q`, `r`, `s`, `t`, `u`, `v`, `w`, `x`, `y` and `z`.\n\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The work of the rows of the tables cmark made for a document: the squares of their cells.
std::size_t parsedRowWork(const MarkdownDocument& document) {
  std::size_t work = 0;
  cmark_iter* iter = cmark_iter_new(document.tree().root.get());
  for (cmark_event_type event = cmark_iter_next(iter); event != CMARK_EVENT_DONE; event = cmark_iter_next(iter)) {
    cmark_node* node = cmark_iter_get_node(iter);
    const char* type = cmark_node_get_type_string(node);
    if (event != CMARK_EVENT_ENTER || !type || (std::strcmp(type, "table_row") != 0 && std::strcmp(type, "table_header") != 0)) {
      continue;
    }
    std::size_t cells = 0;
    for (cmark_node* cell = cmark_node_first_child(node); cell; cell = cmark_node_next(cell)) ++cells;
    work += cells * cells;
  }
  cmark_iter_free(iter);
  return work;
}

/// Bytes of the text's first `characters` characters (all of it when it has fewer).
std::size_t bytesOfCharacters(std::string_view text, std::size_t characters) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == characters) return i;
  }
  return text.size();
}

std::string table(std::size_t columns, std::size_t rows, std::string_view lineEnd = "\n", std::string_view prefix = "",
                  std::string_view between = "") {
  std::string out = std::string(prefix) + repeated("|h", columns) + "|" + std::string(lineEnd);
  out += std::string(prefix) + repeated("|-", columns) + "|" + std::string(lineEnd);
  for (std::size_t r = 0; r < rows; ++r) {
    out += std::string(prefix) + "|x|" + std::string(lineEnd);
    out += between;
  }
  return out;
}

struct ParseCase {
  const char* name;
  std::function<std::string()> markdown;
  bool cut;
};

class MarkdownParseBound : public testing::WidgetTestWithParam<ParseCase> {};

TEST_P(MarkdownParseBound, TheParserIsHandedOnlyWhatAViewCanShow) {
  const ParseCase& c = GetParam();
  const std::string source = c.markdown();
  const MarkdownDocument document = MarkdownDocument::parse(source);
  EXPECT_EQ(document.source(), source) << "the source is kept whole";
  EXPECT_LE(document.parsedLength(), bytesOfCharacters(source, markdownParsedLengthLimit));
  EXPECT_LE(parsedRowWork(document), markdownParsedTableWorkLimit);
  EXPECT_EQ(document.isCut(), c.cut);
  EXPECT_EQ(document.parsedLength() < source.size(), c.cut);
  // A text parsed in part says so at its end, also where what was parsed is shown in full.
  if (c.cut) {
    const QString shown = makeMarkdownTextDocument(document, theme(), Appearance::light)->toPlainText();
    EXPECT_TRUE(shown.endsWith(QString::fromUtf8(markdownCutNote))) << shown.right(200).toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MarkdownParseBound,
    ::testing::Values(
        ParseCase{"WideTableOf1MB", [] { return table(500, 250'000); }, true},
        ParseCase{"SquareTable", [] { return table(1200, 1200); }, true},
        ParseCase{"SquareTableWithCRLF", [] { return table(1200, 1200, "\r\n"); }, true},
        ParseCase{"SquareTableWithCR", [] { return table(1200, 1200, "\r"); }, true},
        ParseCase{"QuotedSquareTable", [] { return table(1000, 1000, "\n", "> "); }, true},
        ParseCase{"SquareTableInAListItem", [] { return "- item\n" + table(1000, 1000, "\n", "  "); }, true},
        // A line of a vertical tab is no blank line: the rows after it are still the table's.
        ParseCase{"SquareTableWithTabLines", [] { return table(1000, 1000, "\n", "", "\v\n"); }, true},
        ParseCase{"HeaderLongerThanTheLimit", [] { return table(12'000, 0); }, true},
        ParseCase{"RowsOfManyPipes", [] { return "|a|\n|-|\n" + repeated(repeated("|", 1000) + "\n", 19); }, true},
        // Each delimiter row that does not match has the lines before it tried as a header.
        ParseCase{"DelimiterRowsThatDoNotMatch", [] { return "a|b|c\n" + repeated("|-|\n", 4990); }, true},
        ParseCase{"PipeLinesBetweenDelimiterRows", [] { return repeated(repeated("|", 50) + "\n|-|\n", 360); }, true},
        ParseCase{"ANumberedList", [] { return repeated("- 1\n", 4000); }, false},
        ParseCase{"ManyTablesApart", [] { return repeated(table(10, 20) + "\n", 40); }, false},
        ParseCase{"NarrowTable", [] { return table(2, 1500); }, false},
        ParseCase{"LongText", [] { return repeated("word ", 200'000); }, true},
        ParseCase{"TwoByteCharacters", [] { return repeated("\xC3\xA9", 30'000); }, true},
        ParseCase{"ManyLongLinks", [] { return repeated("[a](https://example.com/a/rather/long/address) ", 1000); },
                  true},
        ParseCase{"TheLongestToolBody",
                  [] {
                    std::string text = repeated("The **handler** reads `config.timeout` before [it is set](https://e.co).\n\n",
                                                 300);
                    return text.substr(0, markdownParsedLengthLimit);
                  },
                  false},
        ParseCase{"Short", [] { return std::string("short *text* here"); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MarkdownParseBound, TheCutFallsAtTheCharacterLimitOrBeforeALine) {
  const std::string characters = repeated("\xC3\xA9", 30'000);
  EXPECT_EQ(MarkdownDocument::parse(characters).parsedLength(), 2 * markdownParsedLengthLimit);
  // Cut before the row whose work would pass the limit: the header and delimiter rows of 100 cells
  // cost 2 x 100 x 100 and the header's length (197), and each row after them 100 x 100, so 97 fit.
  const std::string wide = table(98, 200);
  const std::size_t parsed = MarkdownDocument::parse(wide).parsedLength();
  ASSERT_LT(parsed, wide.size());
  EXPECT_EQ(wide[parsed - 1], '\n');
  EXPECT_EQ(std::count(wide.begin(), wide.begin() + static_cast<std::ptrdiff_t>(parsed), '\n'), 2 + 97);
}

}  // namespace markdown_cost_tests
}  // namespace quorvex
