// Hostile Markdown: whatever the text, the document built for it is bounded in depth and length, so
// it can be shown without exhausting the stack or the frame.
#include "DesignSystemComponents/MarkdownDocument.h"
#include "DesignSystemComponents/MarkdownTextDocument.h"
#include "DesignSystemComponents/MarkdownTheme.h"
#include "DesignSystemTokens/Palette.h"

#include "UITestSupport/WidgetTest.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace quorvex {
namespace markdown_bounds_tests {

std::string repeated(std::string_view part, int times) {
  std::string out;
  out.reserve(part.size() * static_cast<std::size_t>(times));
  for (int i = 0; i < times; ++i) out += part;
  return out;
}

/// Walked without recursion, so the check itself copes with any depth.
int deepestFrame(QTextDocument& document) {
  int deepest = 0;
  std::vector<std::pair<QTextFrame*, int>> pending{{document.rootFrame(), 0}};
  while (!pending.empty()) {
    auto [frame, depth] = pending.back();
    pending.pop_back();
    deepest = std::max(deepest, depth);
    for (QTextFrame* child : frame->childFrames()) pending.emplace_back(child, depth + 1);
  }
  return deepest;
}

int tableCells(QTextDocument& document) {
  int cells = 0;
  std::vector<QTextFrame*> pending{document.rootFrame()};
  while (!pending.empty()) {
    QTextFrame* frame = pending.back();
    pending.pop_back();
    if (auto* table = qobject_cast<QTextTable*>(frame)) cells += table->rows() * table->columns();
    for (QTextFrame* child : frame->childFrames()) pending.push_back(child);
  }
  return cells;
}

struct BoundsCase {
  const char* name;
  std::function<std::string()> markdown;
  QString shownText;  // a text the document must contain
  bool cut;
};

class MarkdownBoundsTest : public testing::WidgetTestWithParam<BoundsCase> {};

TEST_P(MarkdownBoundsTest, TheDocumentIsBoundedInDepthAndLength) {
  const BoundsCase& c = GetParam();
  auto document = makeMarkdownTextDocument(MarkdownDocument::parse(c.markdown()),
                                           MarkdownTheme::make(13, std::nullopt, Palette::standard()), Appearance::light);
  const QString text = document->toPlainText();
  EXPECT_TRUE(text.contains(c.shownText)) << text.left(200).toStdString();
  // Quotes nest as frames; one more level is a code block's or table's own frame.
  EXPECT_LE(deepestFrame(*document), markdownNestingLimit + 1);
  const QString note = QString::fromUtf8(markdownCutNote);
  EXPECT_LE(text.size(), markdownShownLengthLimit + document->blockCount() + note.size());
  const int cells = tableCells(*document);
  EXPECT_LE(document->blockCount() - cells, markdownShownLengthLimit / markdownBlockCost + 2);
  EXPECT_LE(cells, markdownShownLengthLimit / markdownCellCost);
  EXPECT_EQ(text.endsWith(note), c.cut);
  // Laid out at a narrow width, no line is wider than the width: a long word breaks. (A table is as
  // wide as its columns.)
  document->setTextWidth(300);
  if (cells == 0) {
    EXPECT_LE(document->idealWidth(), 300.5);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MarkdownBoundsTest,
    ::testing::Values(
        BoundsCase{"DeepQuotes", [] { return repeated(">", 4000) + " deep"; }, "deep", false},
        BoundsCase{"DeepQuotesOfCode", [] { return repeated("> ", 3000) + "    code"; }, "code", false},
        BoundsCase{"DeepLists", [] { return repeated("- ", 4000) + "item"; }, "item", false},
        BoundsCase{"DeepQuotesAndLists", [] { return repeated("> - ", 2000) + "mixed"; }, "mixed", false},
        // As deep as a text the parser is handed whole can be.
        BoundsCase{"DeepEmphasis", [] { return repeated("*", 9'999) + "x" + repeated("*", 9'999); }, "x", false},
        BoundsCase{"DeepImages", [] { return repeated("![", 3'000) + "z" + repeated("](u)", 3'000); }, "z", false},
        BoundsCase{"LongWord", [] { return std::string(1 << 20, 'w'); }, "www", true},
        BoundsCase{"LongCodeLine", [] { return "```\n" + std::string(1 << 20, 'c') + "\n```"; }, "ccc", true},
        BoundsCase{"ManyParagraphs", [] { return repeated("p\n\n", 100'000); }, "p", true},
        BoundsCase{"ManyRules", [] { return repeated("***\n", 50'000); }, "", true},
        BoundsCase{"WideTable",
                   [] { return repeated("|h", 100) + "|\n" + repeated("|-", 100) + "|\n" + repeated("|x|\n", 2000); },
                   "h", true},
        BoundsCase{"UnderTheLimit", [] { return std::string("short *text* here"); }, "short text here", false}),
    [](const auto& info) { return std::string(info.param.name); });

class MarkdownCutTest : public testing::WidgetTest {};

TEST_F(MarkdownCutTest, ACutTextKeepsItsBeginning) {
  const std::string words = repeated("alpha beta ", 10'000);
  auto document = makeMarkdownTextDocument(MarkdownDocument::parse(words),
                                           MarkdownTheme::make(13, std::nullopt, Palette::standard()), Appearance::light);
  const QString text = document->toPlainText();
  EXPECT_TRUE(text.startsWith(QStringLiteral("alpha beta alpha")));
  EXPECT_TRUE(text.endsWith(QString::fromUtf8(markdownCutNote)));
  EXPECT_EQ(document->blockCount(), 2) << "the note is a paragraph of its own";
}

}  // namespace
}  // namespace quorvex
