/*
 * Checks how a list of tokens becomes coloured runs over a text, and how those runs split, merge
 * and survive a JSON round trip. Token positions count UTF-16 units, while runs index the stored
 * string directly, so the cases mix ASCII, an accented letter and an emoji. Results are compared
 * through describe, which prints the runs in a compact form against a fixed two-colour theme.
 */
#include "HighlightKit/HighlightedText.h"

#include <gtest/gtest.h>

#include <sstream>

namespace quorvex {
namespace highlighted_text_tests {

HighlightColor rgb(double r, double g, double b) { return {r, g, b, 1.0}; }

const HighlightColor red = rgb(1, 0, 0);
const HighlightColor green = rgb(0, 1, 0);
// Defined after red and green because initialisation at namespace scope follows the order of
// definition. It has no entry with the empty name, so a capture such as type gets no colour at
// all.
const HighlightTheme theme{"T", {{"keyword", red}, {"string", green}}};

HighlightToken token(std::int64_t location, std::int64_t length, std::string capture) {
  return {{location, length}, std::move(capture)};
}

/// Runs as "text=colour" pieces: "r" red, "g" green, "-" none.
std::string describe(const AttributedText& text) {
  std::ostringstream out;
  for (const auto& run : text.runs()) {
    out << '[' << text.text().substr(run.offset, run.length) << ']';
    if (!run.highlightForegroundColor) {
      out << '-';
    } else if (*run.highlightForegroundColor == red) {
      out << 'r';
    } else if (*run.highlightForegroundColor == green) {
      out << 'g';
    } else {
      out << '?';
    }
  }
  return out.str();
}

struct BuildCase {
  std::string name;
  std::string text;
  std::vector<HighlightToken> tokens;
  std::string expected;
};

class BuilderTest : public ::testing::TestWithParam<BuildCase> {};

TEST_P(BuilderTest, ColoursTheTokensInOrder) {
  const auto& c = GetParam();
  AttributedText result = HighlightedAttributedStringBuilder::build(c.text, c.tokens, theme);
  EXPECT_EQ(result.text(), c.text);
  EXPECT_EQ(describe(result), c.expected);
}

// Tokens are applied in list order, so in LaterTokenWinsOverlap the keyword at 1 to 3 repaints the
// middle of the string at 0 to 4 and leaves a green quote on either side. A token that does not
// fit is skipped whole, not clipped: location 1 with length 2 ends at 3, past the two units of ab.
// The same holds for one that would start or end inside a surrogate pair.
INSTANTIATE_TEST_SUITE_P(
    Tokens, BuilderTest,
    ::testing::Values(
        BuildCase{"NoTokens", "int x", {}, "[int x]-"}, BuildCase{"EmptyText", "", {token(0, 1, "keyword")}, ""},
        BuildCase{"OneToken", "if (x)", {token(0, 2, "keyword")}, "[if]r[ (x)]-"},
        BuildCase{"LaterTokenWinsOverlap",
                  "\"if\" x",
                  {token(0, 4, "string"), token(1, 2, "keyword")},
                  "[\"]g[if]r[\"]g[ x]-"},
        BuildCase{"EqualColoursMerge", "ab", {token(0, 1, "keyword"), token(1, 1, "keyword.return")}, "[ab]r"},
        BuildCase{"NegativeLocationSkipped", "ab", {token(-1, 2, "keyword")}, "[ab]-"},
        BuildCase{"EmptyTokenSkipped", "ab", {token(0, 0, "keyword")}, "[ab]-"},
        BuildCase{"PastTheEndSkipped", "ab", {token(1, 2, "keyword")}, "[ab]-"},
        BuildCase{"NoColourSkipped", "ab", {token(0, 2, "type")}, "[ab]-"},
        BuildCase{"NonVisualCapturesDoNotPaint",
                  "ab",
                  {token(0, 2, "keyword"), token(0, 2, "spell"), token(0, 1, "_helper"), token(1, 1, "none")},
                  "[ab]r"},
        // "😀" is two UTF-16 units: the keyword after it starts at 3, not 2.
        BuildCase{"AstralCharacterCountsTwice", "😀 if", {token(3, 2, "keyword")}, "[😀 ]-[if]r"},
        BuildCase{"CuttingASurrogatePairSkipped", "😀x", {token(0, 1, "keyword"), token(1, 2, "string")}, "[😀x]-"},
        BuildCase{"BmpCharactersCountOnce", "é if", {token(2, 2, "keyword")}, "[é ]-[if]r"}),
    [](const auto& info) { return info.param.name; });

TEST(AttributedTextTest, SetColourSplitsAndMergesRuns) {
  AttributedText text("abcdef");
  text.setHighlightForegroundColor(1, 2, red);
  EXPECT_EQ(describe(text), "[a]-[bc]r[def]-");
  // Colouring d next to the red bc must extend that run, not add a second one; clearing the whole
  // text then has to leave it equal to one that was never coloured.
  text.setHighlightForegroundColor(3, 1, red);
  EXPECT_EQ(describe(text), "[a]-[bcd]r[ef]-");
  text.setHighlightForegroundColor(0, 6, std::nullopt);
  EXPECT_EQ(describe(text), "[abcdef]-");
  EXPECT_EQ(text, AttributedText("abcdef"));
}

TEST(AttributedTextTest, JsonKeepsTheColouredRuns) {
  AttributedText text = HighlightedAttributedStringBuilder::build("if x", {token(0, 2, "keyword")}, theme);
  Json json = encodeJson(text);
  // Text pieces and attribute objects alternate, with an empty object for an uncoloured run; a
  // piece with no object after it is rejected.
  EXPECT_EQ(writeJson(json),
            R"(["if",{"com.quorvex.highlight.foregroundColor":{"red":1,"green":0,"blue":0,"opacity":1}}," x",{}])");
  EXPECT_EQ(decodeJson<AttributedText>(json), text);
  EXPECT_THROW((void)decodeJson<AttributedText>(parseJson(R"(["a"])")), JsonError);
}

}  // namespace
}  // namespace quorvex
