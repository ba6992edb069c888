/*
 * Runs real highlighters over source text and checks the tokens they return. The parameterised
 * tests parse one fixture file per case and compare the capture that wins on chosen pieces of
 * text; further tests cover damaged input, UTF-16 ranges, injected languages, dropped captures and
 * calls from several threads. PredicateTest writes its own JSON query into a temporary resource
 * root, builds a highlighter on it and checks which nodes the patterns keep. Token order matters:
 * where ranges overlap, a later token paints over an earlier one, so host tokens have to come
 * before those of injected languages.
 */
#include "HighlightKit/Highlighter.h"
#include "HighlightKit/HighlighterError.h"
#include "HighlightKit/TreeSitterBinding.h"
#include "HighlightKit/TreeSitterGrammars.h"
#include "PlatformFoundation/Executors.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <map>
#include <memory>

namespace quorvex {
namespace highlighter_tests {

using testing::fixture;
using testing::highlighterFor;
using testing::rangeOf;
using testing::winningCapture;

// A piece of the fixture and the capture expected to win on it. occurrence counts from 0, so main
// with 1 means the second main in the Go fixture; this picks out the place meant when the same
// word also appears earlier.
struct Expected {
  std::string text;
  int occurrence;
  std::string capture;
};

struct LanguageCase {
  std::string name;
  HighlighterLanguage language;
  std::string file;
  std::vector<Expected> expected;
};

class LanguageFixtureTest : public ::testing::TestWithParam<LanguageCase> {};

// Uses the parser binding directly, without queries. If a fixture had a syntax error, its tree
// would hold error nodes, and the capture checks in the next test could fail for a reason
// unrelated to the query.
TEST_P(LanguageFixtureTest, ParsesWithoutErrors) {
  const auto& c = GetParam();
  ts::Parser parser;
  parser.setLanguage(treeSitterLanguage(c.language), rawValue(c.language));
  std::u16string text = text::toUTF16(fixture(c.file));
  ts::Tree tree = parser.parse(text);
  ASSERT_TRUE(tree.root());
  EXPECT_FALSE(ts_node_has_error(*tree.root())) << c.file;
}

TEST_P(LanguageFixtureTest, ColoursTokensWithTheExpectedCaptures) {
  const auto& c = GetParam();
  std::string source = fixture(c.file);
  auto tokens = highlighterFor(c.language).tokens(source);
  for (const auto& e : c.expected) {
    auto range = rangeOf(source, e.text, e.occurrence);
    // A fixture edited so that the text no longer occurs gives an empty range; stopping here keeps
    // it from being dereferenced and prints the text that was not found.
    ASSERT_TRUE(range) << e.text;
    EXPECT_EQ(winningCapture(tokens, *range), e.capture) << c.file << ": " << e.text << " #" << e.occurrence;
    // Every expected capture has a colour of its own in both themes, not the default one.
    for (const HighlightTheme* theme : {&HighlightTheme::light(), &HighlightTheme::dark()}) {
      EXPECT_NE(theme->color(e.capture), theme->color("")) << theme->name << " " << e.capture;
    }
  }
}

// Rows for host languages also name pieces of embedded code: in the HTML row, const as keyword and
// margin as property need the script and style languages to be highlighted too. Captures are
// compared as full names, so println in Java has to win as function.method, and plain function
// would fail. The rows are written by hand and nothing ties them to the fixture folder, so a new
// language needs both a row and a file.
INSTANTIATE_TEST_SUITE_P(
    Languages, LanguageFixtureTest,
    ::testing::Values(
        LanguageCase{"Bash",
                     HighlighterLanguage::bash,
                     "sample.sh",
                     {{"# Greets everyone.", 0, "comment"},
                      {"greet", 0, "function"},
                      {"\"world\"", 0, "string"},
                      {"if", 0, "keyword"}}},
        LanguageCase{"C",
                     HighlighterLanguage::c,
                     "sample.c",
                     {{"/* A point on the plane. */", 0, "comment"},
                      {"struct", 0, "keyword"},
                      {"point", 1, "type"},
                      {"printf", 0, "function"},
                      {"\"%d\\n\"", 0, "string"}}},
        LanguageCase{"Cpp",
                     HighlighterLanguage::cpp,
                     "sample.cpp",
                     {{"// Greets people.", 0, "comment"},
                      {"namespace", 0, "keyword"},
                      {"Greeter", 0, "type"},
                      {"greet", 0, "function"},
                      {"42", 0, "number"},
                      {"\"hello \"", 0, "string"}}},
        LanguageCase{
            "Css",
            HighlighterLanguage::css,
            "sample.css",
            {{"/* Layout. */", 0, "comment"}, {"h1", 0, "tag"}, {"color", 0, "property"}, {"@media", 0, "keyword"}}},
        LanguageCase{"Dart",
                     HighlighterLanguage::dart,
                     "sample.dart",
                     {{"// Shapes.", 0, "comment"},
                      {"class", 0, "keyword"},
                      {"Circle", 0, "type"},
                      {"'shape'", 0, "string"},
                      {"area", 0, "function"}}},
        LanguageCase{"Go",
                     HighlighterLanguage::go,
                     "sample.go",
                     {{"// Shape has an area.", 0, "comment"},
                      {"func", 0, "keyword"},
                      {"Rect", 0, "type"},
                      {"main", 1, "function"},
                      {"Println", 0, "function.method"},
                      {"\"area:\"", 0, "string"}}},
        LanguageCase{"Hcl",
                     HighlighterLanguage::hcl,
                     "sample.hcl",
                     {{"# Network.", 0, "comment"},
                      {"resource", 0, "type"},
                      {"ami", 0, "property"},
                      {"\"ami-123\"", 0, "string"},
                      {"true", 0, "boolean"},
                      {"var", 1, "variable.builtin"}}},
        LanguageCase{"Html",
                     HighlighterLanguage::html,
                     "sample.html",
                     {{"<!-- Page title -->", 0, "comment"},
                      {"head", 0, "tag"},
                      {"lang", 0, "attribute"},
                      {"const", 0, "keyword"},
                      {"42", 0, "number"},
                      {"margin", 0, "property"}}},
        LanguageCase{"Java",
                     HighlighterLanguage::java,
                     "sample.java",
                     {{"/** A greeter. */", 0, "comment"},
                      {"class", 0, "keyword"},
                      {"Greeter", 0, "type"},
                      {"println", 0, "function.method"},
                      {"\"hi \"", 0, "string"}}},
        LanguageCase{"JavaScript",
                     HighlighterLanguage::javascript,
                     "sample.js",
                     {{"// Utilities.", 0, "comment"},
                      {"class", 0, "keyword"},
                      {"count", 0, "function.method"},
                      {"double", 0, "function"},
                      {"\"fs\"", 0, "string"},
                      {"this", 0, "variable.builtin"}}},
        LanguageCase{"Json",
                     HighlighterLanguage::json,
                     "sample.json",
                     {{"\"name\"", 0, "property"},
                      {"\"demo\"", 0, "string"},
                      {"3", 0, "number"},
                      {"true", 0, "constant.builtin"}}},
        LanguageCase{"Kotlin",
                     HighlighterLanguage::kotlin,
                     "sample.kt",
                     {{"// A shape.", 0, "comment"},
                      {"fun", 0, "keyword.function"},
                      {"Shape", 0, "type"},
                      {"import", 0, "keyword.import"},
                      {"1.0", 0, "number"},
                      {"\"a\"", 0, "string"}}},
        LanguageCase{"Markdown",
                     HighlighterLanguage::markdown,
                     "sample.md",
                     {{"Heading", 0, "markup.heading"},
                      {"style", 0, "markup.italic"},
                      {"bold", 0, "markup.strong"},
                      {"`code`", 0, "markup.raw"},
                      {"link", 0, "markup.link"},
                      {"- ", 0, "markup.list"},
                      {"A quote.", 0, "markup.quote"},
                      {"swift", 0, "label"}}},
        LanguageCase{"Php",
                     HighlighterLanguage::php,
                     "sample.php",
                     {{"function", 0, "keyword"},
                      {"Demo", 0, "module"},
                      {"area", 0, "function.method"},
                      {"\"shape\"", 0, "string"}}},
        LanguageCase{"Python",
                     HighlighterLanguage::python,
                     "sample.py",
                     {{"class", 0, "keyword"},
                      {"\"\"\"A circle.\"\"\"", 0, "string"},
                      {"print", 0, "function.builtin"},
                      {"True", 0, "constant.builtin"},
                      {"__init__", 0, "function"}}},
        LanguageCase{"Ruby",
                     HighlighterLanguage::ruby,
                     "sample.rb",
                     {{"# Shapes.", 0, "comment"},
                      {"def", 0, "keyword"},
                      {"\"json\"", 0, "string"},
                      {":ok", 0, "string.special.symbol"},
                      {"nil", 0, "constant.builtin"}}},
        LanguageCase{"Rust",
                     HighlighterLanguage::rust,
                     "sample.rs",
                     {{"/// A circle.", 0, "comment.documentation"},
                      {"struct", 0, "keyword"},
                      {"Circle", 0, "type"},
                      {"println", 0, "function.macro"},
                      {"area", 0, "function"}}},
        LanguageCase{"Scss",
                     HighlighterLanguage::scss,
                     "sample.scss",
                     {{"// Theme.", 0, "comment"},
                      {"@mixin", 0, "keyword"},
                      {"@include", 0, "keyword.import"},
                      {"border-radius", 0, "property"}}},
        LanguageCase{"Sql",
                     HighlighterLanguage::sql,
                     "sample.sql",
                     {{"-- Users.", 0, "comment"},
                      {"SELECT", 0, "keyword"},
                      {"INTEGER", 0, "type.builtin"},
                      {"42", 0, "number"},
                      {"'x'", 0, "string"},
                      {"id", 1, "variable.member"}}},
        LanguageCase{
            "Svelte",
            HighlighterLanguage::svelte,
            "sample.svelte",
            {{"button", 0, "tag"}, {"on:click", 0, "property"}, {"let", 0, "keyword"}, {"color", 0, "property"}}},
        // Every Swift comment also carries @spell; it must keep the comment colour.
        LanguageCase{"Swift",
                     HighlighterLanguage::swift,
                     "sample.swift",
                     {{"// A shape that has an area.", 0, "comment"},
                      {"protocol", 0, "keyword"},
                      {"func", 0, "keyword.function"},
                      {"Square", 0, "type"},
                      {"return", 0, "keyword.return"}}},
        LanguageCase{
            "Toml",
            HighlighterLanguage::toml,
            "sample.toml",
            {{"# Package.", 0, "comment"}, {"\"demo\"", 0, "string"}, {"2021", 0, "number"}, {"false", 0, "boolean"}}},
        LanguageCase{"Tsx",
                     HighlighterLanguage::tsx,
                     "sample.tsx",
                     {{"interface", 0, "keyword"},
                      {"div", 0, "tag"},
                      {"className", 0, "attribute"},
                      {"string", 0, "type.builtin"},
                      {"\"react\"", 0, "string"}}},
        LanguageCase{"TypeScript",
                     HighlighterLanguage::typescript,
                     "sample.ts",
                     {{"// Shapes.", 0, "comment"},
                      {"interface", 0, "keyword"},
                      {"number", 0, "type.builtin"},
                      {"Circle", 0, "type"},
                      {"area", 1, "function.method"},
                      {"radius", 0, "variable.parameter"}}},
        LanguageCase{"Vue",
                     HighlighterLanguage::vue,
                     "sample.vue",
                     {{"<!-- Counter -->", 0, "comment"},
                      {"template", 0, "tag.builtin"},
                      {"button", 0, "tag"},
                      {"class", 0, "tag.attribute"},
                      {"\"btn\"", 0, "string"},
                      {"export", 0, "keyword"},
                      {"color", 0, "property"}}},
        LanguageCase{
            "Yaml",
            HighlighterLanguage::yaml,
            "sample.yaml",
            {{"# Service.", 0, "comment"}, {"name", 0, "property"}, {"3", 0, "number"}, {"true", 0, "boolean"}}}),
    [](const auto& info) { return info.param.name; });

// A diff view shows cut-off files and text in the wrong language; under the sanitizers this shows
// that the scanners read and write only what they own. Each grammar gets its own fixture cut in two
// places and the next language's fixture.
TEST(HighlighterTest, EveryGrammarTakesCutOffAndForeignText) {
  std::vector<std::pair<HighlighterLanguage, std::string>> fixtures;
  // Each file in the fixture folder must map to a language by its own name, so a stray file stops
  // the test at once. The iteration order is unspecified, so which foreign text a grammar gets can
  // differ between systems.
  for (const auto& entry : std::filesystem::directory_iterator(testing::fixturePath(""))) {
    auto language = languageForPath(entry.path().string());
    ASSERT_TRUE(language) << entry.path();
    fixtures.emplace_back(*language, readFile(entry.path()));
  }
  ASSERT_EQ(fixtures.size(), 26U);  // one per language with a grammar
  for (std::size_t i = 0; i < fixtures.size(); ++i) {
    const auto& [language, own] = fixtures[i];
    const std::string& foreign = fixtures[(i + 1) % fixtures.size()].second;
    Highlighter& highlighter = highlighterFor(language);
    // For a fixture of 90 bytes the two cuts are bytes 0 to 44 and 30 to 89: one loses its end,
    // the other its beginning. The cuts count bytes, so they can fall inside a token or a
    // multi-byte character. The third text is the next fixture's, and the modulo above gives the
    // last fixture the first one's text.
    for (const auto& text : {own.substr(0, own.size() / 2), own.substr(own.size() / 3), foreign}) {
      // Token ranges count UTF-16 units, so the limit has to be in the same unit; the byte size
      // would be too generous for non-ASCII text.
      auto length = static_cast<std::int64_t>(text::toUTF16(text).size());
      for (const auto& token : highlighter.tokens(text)) {
        ASSERT_GE(token.range.location, 0);
        ASSERT_LE(token.range.location + token.range.length, length) << rawValue(language);
      }
    }
  }
}

TEST(HighlighterTest, RangesCountUtf16Units) {
  // The emoji before the keyword takes two UTF-16 units.
  std::string source = "/* 😀 */ int x;";
  // The comment fills units 0 to 7, with the emoji at 3 and 4, and a space sits at 8, so int
  // starts at 9. Counted in UTF-8 bytes it would start at 11, and counted in code points at 8.
  auto tokens = highlighterFor(HighlighterLanguage::c).tokens(source);
  EXPECT_EQ(winningCapture(tokens, {9, 3}), "type");
  EXPECT_EQ(winningCapture(tokens, {0, 8}), "comment");
}

TEST(HighlighterTest, HtmlScriptsAreInjectedAfterTheHostTokens) {
  // Two scripts with code and an empty one between them. Both let keywords must be found, in
  // source order and at document positions, and the empty script must add no keyword.
  std::string source = "<script>let a = 1;</script>\n<p>x</p>\n<script></script>\n<script>let b = 2;</script>\n";
  auto tokens = highlighterFor(HighlighterLanguage::html).tokens(source);
  auto firstKeyword =
      std::find_if(tokens.begin(), tokens.end(), [](const auto& t) { return t.captureName == "keyword"; });
  ASSERT_NE(firstKeyword, tokens.end());
  // No HTML token follows the first JavaScript one.
  EXPECT_TRUE(std::none_of(firstKeyword, tokens.end(), [](const auto& t) { return t.captureName == "tag"; }));
  std::vector<HighlightRange> keywords;
  for (const auto& t : tokens) {
    if (t.captureName == "keyword") keywords.push_back(t.range);
  }
  // Comparing the exact list also rules out duplicates, such as a script highlighted twice, and
  // ranges left relative to the script they came from.
  EXPECT_EQ(keywords, (std::vector<HighlightRange>{*rangeOf(source, "let", 0), *rangeOf(source, "let", 1)}));
}

TEST(HighlighterTest, MarkdownInlineTokensFollowAndAreMoved) {
  std::string source = "# Title\n\nSome *em* text.\n";
  auto tokens = highlighterFor(HighlighterLanguage::markdown).tokens(source);
  auto italic =
      std::find_if(tokens.begin(), tokens.end(), [](const auto& t) { return t.captureName == "markup.italic"; });
  ASSERT_NE(italic, tokens.end());
  // The emphasis starts at 14 in the document but at 5 within its paragraph, which begins at 9, so
  // a range left relative to the paragraph would fail here.
  EXPECT_EQ(italic->range, *rangeOf(source, "*em*"));
  EXPECT_TRUE(std::none_of(italic, tokens.end(), [](const auto& t) { return t.captureName == "markup.heading"; }));
}

TEST(HighlighterTest, NonVisualCapturesAreNoTokens) {
  auto tokens = highlighterFor(HighlighterLanguage::swift).tokens("// note\nlet x = 1\n");
  for (const auto& t : tokens) EXPECT_FALSE(isNonVisualCapture(t.captureName)) << t.captureName;
  auto lines =
      highlighterFor(HighlighterLanguage::swift).highlightLines({"// note", "let x = 1"}, HighlightTheme::dark());
  ASSERT_EQ(lines.size(), 2U);
  // A single run means that the comment's colour covers the whole line and that a dropped capture
  // such as spell neither cut it nor cleared it.
  ASSERT_EQ(lines[0].runs().size(), 1U);
  EXPECT_EQ(lines[0].runs()[0].highlightForegroundColor, HighlightTheme::dark().color("comment"));
}

TEST(HighlighterTest, UnparsableTextStillGivesTokens) {
  // The array is never closed and ends in a dangling comma; the parser recovers from such errors,
  // so tokens still come out. Empty text is different: it gives no tokens and no error.
  auto tokens = highlighterFor(HighlighterLanguage::json).tokens("{\"a\": [1, }");
  EXPECT_FALSE(tokens.empty());
  EXPECT_TRUE(highlighterFor(HighlighterLanguage::json).tokens("").empty());
}

TEST(HighlighterTest, CallsFromSeveralThreadsGiveTheSameTokens) {
  std::string source = fixture("sample.ts");
  Highlighter& highlighter = highlighterFor(HighlighterLanguage::typescript);
  auto expected = highlighter.tokens(source);
  std::vector<std::future<std::vector<HighlightToken>>> results;
  for (int i = 0; i < 4; ++i) {
    // The lambda captures source and highlighter by reference, so both must outlive the tasks; the
    // loop over get waits for the results before the test returns, and get also rethrows what a
    // task threw.
    results.push_back(BackgroundExecutor::shared().submit([&] { return highlighter.tokens(source); }));
  }
  for (auto& result : results) EXPECT_EQ(result.get(), expected);
}

/// A query of our own over the JSON grammar, in a resource folder of the test's.
class PredicateTest : public ::testing::Test {
 protected:
  // Writes the query as the module's own JSON query, which takes precedence over a published one,
  // and builds a new highlighter on each call so that the file just written is the one in use. A
  // query that does not compile makes the constructor throw, which ends the calling test.
  std::vector<HighlightToken> tokensWith(const std::string& query, const std::string& source) {
    root_.writeFile("Modules_HighlightKit.bundle/queries/json/highlights.scm", query);
    Highlighter highlighter(HighlighterLanguage::json, HighlightResources(root_.path()));
    return highlighter.tokens(source);
  }
  // Returns the texts under one capture in token order, so that tests can compare words and not
  // offsets. Repeats are kept.
  static std::vector<std::string> capturedTexts(const std::vector<HighlightToken>& tokens, std::string_view capture,
                                                std::string_view source) {
    std::vector<std::string> texts;
    for (const auto& t : tokens) {
      if (t.captureName == capture) {
        // Ranges count UTF-16 units, so the slice is taken from the converted source and converted
        // back; slicing the UTF-8 bytes would be wrong after the first non-ASCII character. The
        // converted string is a temporary that lives until the end of the full expression, long
        // enough for the view on it.
        texts.push_back(
            text::fromUTF16(std::u16string_view(text::toUTF16(source)).substr(t.range.location, t.range.length)));
      }
    }
    return texts;
  }
  TemporaryDirectory root_;
};

TEST_F(PredicateTest, TextPredicatesDecideWhichPatternsMatch) {
  // The source has seven strings, counting keys: a, b, c, x twice, y and z. A string node's text
  // includes its quotation marks, so the predicates compare with escaped quotes and the expected
  // texts carry them too.
  std::string source = R"(["a", "b", "c", 1, 2.5, null, {"x": "x", "y": "z"}])";
  auto tokens = tokensWith(R"(
((string) @eq (#eq? @eq "\"a\""))
((string) @neq (#not-eq? @neq "\"a\""))
((number) @match (#match? @match "^[0-9]+$"))
((number) @nomatch (#not-match? @nomatch "^[0-9]+$"))
((string) @anyof (#any-of? @anyof "\"a\"" "\"b\""))
((string) @notanyof (#not-any-of? @notanyof "\"a\"" "\"b\"" "\"x\"" "\"y\""))
((null) @local (#is-not? local))
(pair key: (string) @samekey value: (string) @_value (#eq? @samekey @_value))
((number) @unknown (#lua-match? @unknown "^%d+$"))
)",
                           source);
  using V = std::vector<std::string>;
  EXPECT_EQ(capturedTexts(tokens, "eq", source), V{"\"a\""});
  EXPECT_EQ(capturedTexts(tokens, "neq", source), (V{"\"b\"", "\"c\"", "\"x\"", "\"x\"", "\"y\"", "\"z\""}));
  EXPECT_EQ(capturedTexts(tokens, "match", source), V{"1"});
  EXPECT_EQ(capturedTexts(tokens, "nomatch", source), V{"2.5"});
  EXPECT_EQ(capturedTexts(tokens, "anyof", source), (V{"\"a\"", "\"b\""}));
  EXPECT_EQ(capturedTexts(tokens, "notanyof", source), (V{"\"c\"", "\"z\""}));
  // #is-not? local is no text predicate: it does not filter.
  EXPECT_EQ(capturedTexts(tokens, "local", source), V{"null"});
  // The helper capture of the pair pattern paints nothing; the key whose value equals it is kept.
  EXPECT_EQ(capturedTexts(tokens, "samekey", source), V{"\"x\""});
  EXPECT_TRUE(capturedTexts(tokens, "_value", source).empty());
  // Predicates we do not evaluate leave their patterns matching.
  EXPECT_EQ(capturedTexts(tokens, "unknown", source), (V{"1", "2.5"}));
}

TEST_F(PredicateTest, RegexPredicatesHoldForRepeatedAndManyDistinctTexts) {
  // Every number twice in a row, and far more distinct numbers than a regex remembers results for.
  std::string source = "[";
  std::vector<std::string> even;
  std::vector<std::string> odd;
  // Builds 0, 0, 1, 1 and so on up to 5999, 5999, that is 12000 numbers, and beside it the
  // expected lists with each number twice in source order. The separator is left out only before
  // the very first number, since JSON allows no leading comma.
  for (int i = 0; i < 6000; ++i) {
    std::string number = std::to_string(i);
    source += (i == 0 ? "" : ", ") + number + ", " + number;
    (i % 2 == 0 ? even : odd).insert((i % 2 == 0 ? even : odd).end(), {number, number});
  }
  source += "]";
  // Both patterns use the same regex, one of them negated, so each number must land in exactly one
  // list: 10 ends in 0 and is even, 11 is odd. A wrong answer for a repeated text would move it to
  // the other list.
  auto tokens = tokensWith(R"(
((number) @even (#match? @even "[02468]$"))
((number) @odd (#not-match? @odd "[02468]$"))
)",
                           source);
  // ASCII source: ranges are byte offsets.
  auto texts = [&](std::string_view capture) {
    std::vector<std::string> result;
    for (const auto& t : tokens) {
      if (t.captureName == capture) result.push_back(source.substr(t.range.location, t.range.length));
    }
    return result;
  };
  EXPECT_EQ(texts("even"), even);
  EXPECT_EQ(texts("odd"), odd);
}

TEST_F(PredicateTest, RegexPredicatesMatchWhatTheRegexFindsWhateverTheTextStartsWith) {
  // Regexes whose first character decides and look-alikes whose first character does not (optional,
  // bypassed by an alternative, or an empty alternative), over texts starting with digits, a minus,
  // letters, a letter beyond ASCII and a digit beyond ASCII.
  std::string source = R"([12, 45, 5, -1, 21, 3, 0.5, 1e5, 7, "b2", "éa", "٣x", "Ab"])";
  struct Row {
    std::string capture;
    std::string regex;  // as spelt in a query string
    std::vector<std::string> matched;
  };
  using V = std::vector<std::string>;
  // In ^[1-3]?5 the first character is optional, so 5 matches by itself, while 45 fails because 4
  // is neither in the range nor a 5. In ^1|5 the anchor binds only to the first alternative, so 45
  // and 0.5 match through a 5 further in. In ^(1|)2 the empty alternative lets 21 match as well as
  // 12. The digit row expects ٣x, since the digit class covers digits beyond ASCII; its backslash
  // is doubled because the query string consumes one level of escaping.
  const std::vector<Row> rows = {
      {"range", R"(^[1-3])", V{"12", "21", "3", "1e5"}},
      {"optional", R"(^[1-3]?5)", V{"5"}},
      {"group", R"(^(12|45)$)", V{"12", "45"}},
      {"bypassed", R"(^1|5)", V{"12", "45", "5", "0.5", "1e5"}},
      {"digit", R"(^[\\d])", V{"12", "45", "5", "21", "3", "0.5", "1e5", "7", "٣x"}},
      {"minus", R"(^-)", V{"-1"}},
      {"repeated", R"(^7*1)", V{"12", "1e5"}},
      {"emptyAlternative", R"(^(1|)2)", V{"12", "21"}},
      {"literal", R"(^1e)", V{"1e5"}},
      {"letters", R"(^[a-z])", V{"b2"}},
      {"upper", R"(^[A-Z][a-z_]*$)", V{"Ab"}},
  };
  std::string query;
  // One pattern per row, all in one query, with the row's capture name telling the results apart.
  // string_content is captured in place of string so that the text has no leading quotation mark,
  // which would otherwise be the first character that ^ sees.
  for (const Row& row : rows) {
    query +=
        "([(number) (string_content)] @" + row.capture + " (#match? @" + row.capture + " \"" + row.regex + "\"))\n";
  }
  auto tokens = tokensWith(query, source);
  for (const Row& row : rows) EXPECT_EQ(capturedTexts(tokens, row.capture, source), row.matched) << row.regex;
}

TEST_F(PredicateTest, NonVisualCapturesOfAnyQueryAreDropped) {
  // The one string node carries both string and spell, and the array carries none and conceal;
  // only string is left, which shows that a dropped capture does not take the others on its node
  // with it.
  std::string source = R"(["a"])";
  auto tokens = tokensWith("(string) @string @spell\n(string) @nospell\n(array) @none @conceal\n", source);
  ASSERT_EQ(tokens.size(), 1U);
  EXPECT_EQ(tokens[0].captureName, "string");
}

}  // namespace
}  // namespace quorvex
