/*
 * Checks the lookup, equality, hashing and JSON form of highlight colours and themes. A lookup
 * tries the full capture name, then shorter dotted prefixes, and last the entry with the empty
 * name, which acts as the default colour. The parameterised cases run this against both built-in
 * themes, and a hand-made theme shows what happens when there is no default.
 */
#include "HighlightKit/HighlightTheme.h"
#include "HighlightKit/HighlightedText.h"

#include <gtest/gtest.h>

#include <functional>

namespace quorvex {
namespace highlight_theme_tests {

HighlightColor rgb(double r, double g, double b) { return {r, g, b, 1.0}; }

struct ColorCase {
  std::string name;
  std::string capture;
  HighlightColor light;
  HighlightColor dark;
};

class ThemeColorTest : public ::testing::TestWithParam<ColorCase> {};

TEST_P(ThemeColorTest, FallsBackThroughDottedPrefixes) {
  EXPECT_EQ(HighlightTheme::light().color(GetParam().capture), GetParam().light);
  EXPECT_EQ(HighlightTheme::dark().color(GetParam().capture), GetParam().dark);
}

INSTANTIATE_TEST_SUITE_P(
    Captures, ThemeColorTest,
    ::testing::Values(ColorCase{"Exact", "comment.documentation", rgb(0.3, 0.42, 0.34), rgb(0.58, 0.72, 0.62)},
                      ColorCase{"OneLevelUp", "keyword.function", rgb(0.66, 0.18, 0.51), rgb(0.96, 0.5, 0.78)},
                      ColorCase{"TwoLevelsUp", "function.method.builtin", rgb(0.2, 0.36, 0.78), rgb(0.55, 0.78, 1.0)},
                      ColorCase{"MarkupEntry", "markup.strikethrough", rgb(0.55, 0.55, 0.55), rgb(0.6, 0.6, 0.6)},
                      ColorCase{"UnknownWordTakesDefault", "embedded", rgb(0.1, 0.1, 0.1), rgb(0.95, 0.95, 0.95)},
                      ColorCase{"UnknownDottedTakesDefault", "text.title", rgb(0.1, 0.1, 0.1), rgb(0.95, 0.95, 0.95)},
                      ColorCase{"EmptyNameIsDefault", "", rgb(0.1, 0.1, 0.1), rgb(0.95, 0.95, 0.95)}),
    [](const auto& info) { return info.param.name; });

TEST(HighlightThemeTest, BuiltInsHaveTheSameFortySevenEntries) {
  const auto& light = HighlightTheme::light();
  const auto& dark = HighlightTheme::dark();
  EXPECT_EQ(light.name, "Light");
  EXPECT_EQ(dark.name, "Dark");
  ASSERT_EQ(light.foreground.size(), 47U);
  ASSERT_EQ(dark.foreground.size(), 47U);
  // Equal sizes plus every light capture being present in dark mean that the two key sets are the
  // same, so no reverse loop is needed.
  for (const auto& [capture, color] : light.foreground) {
    EXPECT_TRUE(dark.foreground.contains(capture)) << capture;
    EXPECT_EQ(color.opacity, 1.0) << capture;
  }
  EXPECT_EQ(&HighlightTheme::light(), &light);  // built once
}

// keyword.return loses its last part and finds keyword, while string has neither a prefix left nor
// a default entry and gives no colour.
TEST(HighlightThemeTest, WithoutDefaultEntryUnknownCapturesHaveNoColor) {
  HighlightTheme theme{"Custom", {{"keyword", rgb(1, 0, 0)}}};
  EXPECT_EQ(theme.color("keyword.return"), rgb(1, 0, 0));
  EXPECT_EQ(theme.color("string"), std::nullopt);
  EXPECT_EQ(HighlightTheme{}.color("keyword"), std::nullopt);
}

TEST(HighlightThemeTest, EqualityAndHashCoverNameAndEntries) {
  HighlightTheme a{"T", {{"a", rgb(1, 0, 0)}, {"b", rgb(0, 1, 0)}}};
  // The entries are given in reverse order, so neither equality nor the hash may depend on
  // insertion order; changing one opacity is enough to make the themes differ.
  HighlightTheme b{"T", {{"b", rgb(0, 1, 0)}, {"a", rgb(1, 0, 0)}}};
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<HighlightTheme>{}(a), std::hash<HighlightTheme>{}(b));
  b.foreground["a"].opacity = 0.5;
  EXPECT_NE(a, b);
  EXPECT_NE(HighlightTheme::light(), HighlightTheme::dark());
}

TEST(HighlightColorTest, CodesAsKeyedRecordAndNeedsAllFourKeys) {
  HighlightColor color{0.25, 0.5, 0.75, 1.0};
  EXPECT_EQ(writeJson(encodeJson(color)), R"({"red":0.25,"green":0.5,"blue":0.75,"opacity":1})");
  // Keys may come in any order when decoding, whereas encoding writes them in a fixed one. The
  // components are exact binary fractions, so they can be compared without a tolerance.
  EXPECT_EQ(decodeJson<HighlightColor>(parseJson(R"({"opacity":1,"blue":0.75,"green":0.5,"red":0.25})")), color);
  try {
    (void)decodeJson<HighlightColor>(parseJson(R"({"red":0.25,"green":0.5,"blue":0.75})"));
    FAIL() << "decoded without opacity";
  } catch (const JsonError& error) {
    EXPECT_EQ(error.kind(), JsonError::Kind::keyNotFound);
  }
}

TEST(HighlightForegroundColorAttributeTest, HasTheSystemName) {
  EXPECT_EQ(HighlightForegroundColorAttribute::name, "com.quorvex.highlight.foregroundColor");
}

}  // namespace
}  // namespace quorvex
