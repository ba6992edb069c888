/*
 * Checks how the tokens of a whole text are divided into coloured lines. A plain reference version
 * cuts every token against every line, and the highlighter's own `highlightLines` must equal it
 * for fixtures, nested tokens and a sequence of calls on one highlighter. Other tests state the
 * expected runs directly, for empty input, a block comment and a script within HTML. Token ranges
 * count UTF-16 units from the start of the joined text, while each line's runs start again at
 * zero.
 */
#include "HighlightKit/Highlighter.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

namespace quorvex {
namespace highlight_lines_tests {

using testing::fixture;
using testing::highlighterFor;
using testing::joined;
using testing::linesOf;

Highlighter& cHighlighter() { return highlighterFor(HighlighterLanguage::c); }

// No lines give no results, but one empty line still gives one entry, so results keep matching the
// input by index.
TEST(HighlightLinesTest, NoLinesAndOneEmptyLine) {
  EXPECT_TRUE(cHighlighter().highlightLines({}, HighlightTheme::light()).empty());
  auto one = cHighlighter().highlightLines({""}, HighlightTheme::light());
  ASSERT_EQ(one.size(), 1U);
  EXPECT_EQ(one[0], AttributedText(""));
}

TEST(HighlightLinesTest, BlockCommentColoursEveryLineItCovers) {
  std::vector<std::string> lines{"int a;", "/* one", "   two", "   three */", "int b;"};
  auto result = cHighlighter().highlightLines(lines, HighlightTheme::light());
  ASSERT_EQ(result.size(), lines.size());
  auto comment = HighlightTheme::light().color("comment");
  // Each covered line must be a single run over its full length, leading spaces included.
  // Comparing with the byte size works because these lines are ASCII, where bytes and UTF-16 units
  // agree.
  for (std::size_t i = 1; i <= 3; ++i) {
    EXPECT_EQ(result[i].text(), lines[i]);
    ASSERT_EQ(result[i].runs().size(), 1U) << i;
    EXPECT_EQ(result[i].runs()[0].length, lines[i].size()) << i;
    EXPECT_EQ(result[i].runs()[0].highlightForegroundColor, comment) << i;
  }
  EXPECT_NE(result[0].runs()[0].highlightForegroundColor, comment);
}

/// The per-line colouring spelled out the slow way: every token against every line.
std::vector<AttributedText> naiveHighlightLines(Highlighter& highlighter, const std::vector<std::string>& lines,
                                                const HighlightTheme& theme) {
  // Tokenising the joined text once lets a comment or string that spans lines be recognised; line
  // by line, its later lines would be read as code.
  auto tokens = highlighter.tokens(joined(lines));
  std::vector<AttributedText> result;
  std::int64_t start = 0;
  for (const auto& line : lines) {
    auto length = static_cast<std::int64_t>(text::toUTF16(line).size());
    std::vector<HighlightToken> parts;
    for (const auto& token : tokens) {
      // Cuts the token to this line. For lines of 6 units each, the third starts at 14; a token at
      // 7 with length 25 ends at 32, so `from` is 14 and `to` is 20, giving the part {0, 6}.
      std::int64_t from = std::max(token.range.location, start);
      std::int64_t to = std::min(start + length, token.range.location + token.range.length);
      // Drops tokens that miss the line or touch only its line break. The parts keep the token
      // order, which decides overlaps.
      if (from < to) parts.push_back({{from - start, to - from}, token.captureName});
    }
    result.push_back(HighlightedAttributedStringBuilder::build(line, parts, theme));
    // The extra unit is the line break between joined lines.
    start += length + 1;
  }
  return result;
}

// `file` names a fixture written in `language`, and `name` becomes part of the test name.
struct LinesCase {
  std::string name;
  HighlighterLanguage language;
  std::string file;
};

class HighlightLinesEquivalenceTest : public ::testing::TestWithParam<LinesCase> {};

TEST_P(HighlightLinesEquivalenceTest, MatchesTokenByLineDistribution) {
  Highlighter& highlighter = highlighterFor(GetParam().language);
  // Non-ASCII text and a string spanning lines keep the offsets honest.
  std::vector<std::string> lines = linesOf(fixture(GetParam().file));
  // This line is 9 UTF-16 units but 13 bytes and 8 code points, so an offset counted in the wrong
  // unit shifts the lines after it. Whether it is a comment in the fixture's language does not
  // matter, as both versions see the same text.
  lines.insert(lines.begin(), "// é 😀 ü");
  for (const HighlightTheme* theme : {&HighlightTheme::light(), &HighlightTheme::dark()}) {
    auto fast = highlighter.highlightLines(lines, *theme);
    auto slow = naiveHighlightLines(highlighter, lines, *theme);
    // Must be fatal: the loop below indexes both results by the size of the first.
    ASSERT_EQ(fast.size(), slow.size());
    for (std::size_t i = 0; i < fast.size(); ++i) EXPECT_EQ(fast[i], slow[i]) << "line " << i + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, HighlightLinesEquivalenceTest,
                         ::testing::Values(LinesCase{"Cpp", HighlighterLanguage::cpp, "sample.cpp"},
                                           LinesCase{"TypeScript", HighlighterLanguage::typescript, "sample.ts"},
                                           LinesCase{"Html", HighlighterLanguage::html, "sample.html"},
                                           LinesCase{"Markdown", HighlighterLanguage::markdown, "sample.md"}),
                         [](const auto& info) { return info.param.name; });

// Tokens nested in one that spans lines come after it but go to earlier lines than its last one, and
// overlapping tokens on one line need the later one to win: both away from the common case.
TEST(HighlightLinesTest, NestedAndOverlappingTokensMatchTheSlowWay) {
  Highlighter& highlighter = highlighterFor(HighlighterLanguage::typescript);
  // The template string runs from the first line into the third, where a block comment opens and
  // reaches into the fourth, so the third line holds parts of two spanning tokens. In the last
  // line, a character of two UTF-16 units sits between two substitutions.
  std::vector<std::string> lines{"const a = `first ${one}",
                                 "second ${two} and ${Three}",
                                 "third`; /* a block",
                                 "   comment */ let b = `x${y}`;",
                                 "const é = `${ü} 😀 ${MAX_SIZE}`;"};
  for (const HighlightTheme* theme : {&HighlightTheme::light(), &HighlightTheme::dark()}) {
    auto fast = highlighter.highlightLines(lines, *theme);
    auto slow = naiveHighlightLines(highlighter, lines, *theme);
    ASSERT_EQ(fast.size(), slow.size());
    for (std::size_t i = 0; i < fast.size(); ++i) EXPECT_EQ(fast[i], slow[i]) << "line " << i + 1;
  }
}

// A highlighter keeps its working buffers between calls: nothing of a call may reach the next one,
// whether the next text is shorter or longer, or takes the other path for pieces out of line order.
TEST(HighlightLinesTest, EachCallOfASequenceMatchesTheSlowWay) {
  Highlighter& highlighter = highlighterFor(HighlighterLanguage::typescript);
  std::vector<std::string> many;
  for (int copy = 0; copy < 20; ++copy) {
    for (auto& line : linesOf(fixture("sample.ts"))) many.push_back(std::move(line));
    // Every copy adds a template string over two lines and characters outside ASCII, so the gap
    // between byte and UTF-16 offsets grows through the text.
    many.push_back("const s = `a ${b}");
    many.push_back("c ${d} é`; // 😀");
  }
  struct Step {
    std::string name;
    std::vector<std::string> lines;
    const HighlightTheme* theme;
  };
  // The order matters: a long text comes first, shorter and empty ones follow, then the long one
  // returns, so leftovers of a larger call would show in a smaller one. The 20 copies add two
  // lines each to `many`, which makes the cut at 40 valid whatever the fixture's length.
  const std::vector<Step> steps{
      {"many lines", many, &HighlightTheme::dark()},
      {"nested tokens", {"let t = `one ${x}", "two ${y}`;", "/* a", "b */ f();"}, &HighlightTheme::light()},
      {"one line", {"let x = 1;"}, &HighlightTheme::dark()},
      {"no lines", {}, &HighlightTheme::light()},
      {"one empty line", {""}, &HighlightTheme::dark()},
      {"many lines again", many, &HighlightTheme::light()},
      {"first lines only", std::vector<std::string>(many.begin(), many.begin() + 40), &HighlightTheme::dark()},
  };
  for (const Step& step : steps) {
    auto fast = highlighter.highlightLines(step.lines, *step.theme);
    auto slow = naiveHighlightLines(highlighter, step.lines, *step.theme);
    ASSERT_EQ(fast.size(), slow.size()) << step.name;
    for (std::size_t i = 0; i < fast.size(); ++i) EXPECT_EQ(fast[i], slow[i]) << step.name << ", line " << i + 1;
  }
}

TEST(HighlightLinesTest, InjectedTokensDecideTheirOverlap) {
  Highlighter& html = highlighterFor(HighlighterLanguage::html);
  auto lines = html.highlightLines({"<script>", "const x = 1;", "</script>"}, HighlightTheme::light());
  ASSERT_EQ(lines.size(), 3U);
  ASSERT_FALSE(lines[1].runs().empty());
  // The script body is JavaScript inside HTML, so the first run must be the injected keyword
  // alone, not a run of the surrounding HTML token over the whole line.
  EXPECT_EQ(lines[1].runs()[0].length, 5U);  // "const"
  EXPECT_EQ(lines[1].runs()[0].highlightForegroundColor, HighlightTheme::light().color("keyword"));
}

}  // namespace
}  // namespace quorvex
