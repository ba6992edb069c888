/*
 * Checks a scanner that reads JSON-like text in chunks and reports when a finding object or an
 * outermost object closes. The table cases carry their answers inline: scanCase strips the bars to
 * get the input, and expectedOffsets turns the same bars into byte offsets. The parameterised
 * tests compare these with what consume returns for single bytes, for two chunks cut at every
 * position and for the whole text. The remaining tests look at the state kept between calls, at
 * reset and at a key cut in two.
 */
#include "CoreReviewPromptSupport/ReviewJSONEnvelopeHarvestScanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvex {
namespace harvest_scanner_tests {

/// Byte offsets at which feeding the text one byte at a time reports.
std::vector<std::size_t> eventOffsets(std::string_view text) {
  ReviewJSONEnvelopeHarvestScanner scanner;
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // consume returns one flag per call, however many objects close in the chunk, so feeding
    // single bytes is what ties a report to an exact offset.
    if (scanner.consume(text.substr(i, 1))) offsets.push_back(i);
  }
  return offsets;
}

std::vector<std::size_t> offsetsOf(std::string_view text, std::string_view marker) {
  std::vector<std::size_t> out;
  // The search resumes one byte after the last match began, so overlapping matches count too: "aa"
  // in "aaa" gives 0 and 1.
  for (std::size_t i = text.find(marker); i != std::string_view::npos; i = text.find(marker, i + 1)) out.push_back(i);
  return out;
}

// The name becomes part of the generated test's name, so it must be unique in the table and use
// only letters, digits and underscores.
struct ScanCase {
  const char* name;
  std::string text;
  /// Where events happen: the offsets of each "}" marked by a "|" placed right after it in `marked`.
  std::string marked;
};

/// Builds a case from a text with "|" after every closing byte that must report.
ScanCase scanCase(const char* name, std::string marked) {
  std::string text;
  for (char c : marked) {
    if (c != '|') text += c;
  }
  return {name, text, marked};
}

// Bars are not counted in plain, so at a bar the byte just before it has index plain - 1: "{}|"
// reaches the bar with plain at 2 and yields 1. A bar must therefore follow at least one byte of
// text.
std::vector<std::size_t> expectedOffsets(const std::string& marked) {
  std::vector<std::size_t> out;
  std::size_t plain = 0;
  for (char c : marked) {
    if (c == '|') {
      out.push_back(plain - 1);
    } else {
      ++plain;
    }
  }
  return out;
}

class HarvestScan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(HarvestScan, ReportsExactlyOnTheClosingBytes) {
  EXPECT_EQ(eventOffsets(GetParam().text), expectedOffsets(GetParam().marked));
}

TEST_P(HarvestScan, GivesTheSameEventsForEverySplitIntoTwoChunks) {
  const std::string& text = GetParam().text;
  const std::vector<std::size_t> events = expectedOffsets(GetParam().marked);
  // Both ends are included, so an empty first or second chunk must report nothing.
  for (std::size_t split = 0; split <= text.size(); ++split) {
    ReviewJSONEnvelopeHarvestScanner scanner;
    const bool first = scanner.consume(std::string_view(text).substr(0, split));
    const bool second = scanner.consume(std::string_view(text).substr(split));
    bool expectFirst = false;
    bool expectSecond = false;
    // The byte at e belongs to the first chunk only if e < split: an event at offset 1 falls in
    // the second chunk for split 1 and in the first for split 2. Several events in one chunk set
    // the same flag.
    for (std::size_t e : events) (e < split ? expectFirst : expectSecond) = true;
    EXPECT_EQ(first, expectFirst) << "split at " << split;
    EXPECT_EQ(second, expectSecond) << "split at " << split;
  }
}

TEST_P(HarvestScan, ReportsOnceForTheWholeTextInOneChunk) {
  ReviewJSONEnvelopeHarvestScanner scanner;
  EXPECT_EQ(scanner.consume(GetParam().text), !expectedOffsets(GetParam().marked).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Envelopes, HarvestScan,
    ::testing::Values(
        scanCase("envelope", R"({"title":"t","findings":[{"kind":"a","body":"b"}|,{"kind":"c","body":"d"}|],"readiness":"x"}|)"),
        scanCase("otherArrayKey", R"({"items":[{"a":1},{"b":2}],"x":1}|)"),
        scanCase("topLevelArray", R"([{"a":1},{"b":2}])"),
        scanCase("bracesInStrings", R"({"findings":[{"body":"} ] \" { [","kind":"x"}|]}|)"),
        scanCase("nestedObjectInFinding", R"({"findings":[{"kind":"a","extra":{"n":{"m":1}},"body":"b"}|]}|)"),
        scanCase("findingsAtDepth", R"({"review":{"findings":[{"a":1}|]},"z":{}}|)"),
        scanCase("escapedKeyIsNotFindings", R"({"find\u0069ngs":[{"a":1}]}|)"),
        scanCase("strayClosers", R"(}]{"findings":[{"a":1}|]}|)"),
        // "]" pops the finding, "}" then pops the array (under the envelope, no report), "]" pops the
        // envelope without reporting and the last "}" meets an empty stack.
        scanCase("closingBracketPopsObject", R"({"findings":[{"a":1]}]})"),
        scanCase("multibyteContent", "{\"findings\":[{\"body\":\"h\u00E9llo \U0001F600 \u2192\"}|]}|"),
        scanCase("keyAfterNestedValue", R"({"meta":{"a":1},"findings":[{"k":1}|]}|)"),
        scanCase("laterTopLevelObject", R"({"a":1}| prose {"b":2}|)")),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HarvestScanner, KeepsTheStateItDescribes) {
  ReviewJSONEnvelopeHarvestScanner scanner;
  EXPECT_FALSE(scanner.consume(""));
  EXPECT_FALSE(scanner.sawRootObject());
  EXPECT_FALSE(scanner.consume(R"({"findings":[{"ti)"));
  EXPECT_TRUE(scanner.sawRootObject());
  EXPECT_TRUE(scanner.inString());
  EXPECT_TRUE(scanner.capturingKey());
  EXPECT_EQ(scanner.keyBytes(), "ti");
  // The three open levels are the envelope, the findings array and the finding, whose first key is
  // still being read.
  ASSERT_EQ(scanner.stack().size(), 3U);
  EXPECT_EQ(std::get<ReviewJSONEnvelopeHarvestScanner::ArrayState>(scanner.stack()[1]).key, "findings");
  EXPECT_FALSE(std::get<ReviewJSONEnvelopeHarvestScanner::ObjectState>(scanner.stack()[0]).expectingKey);
  // The chunk stops right after a backslash, so the next chunk's first quote is escaped content,
  // its second one ends the string, and its brace closes the nested object without a report.
  EXPECT_FALSE(scanner.consume(R"(tle":{"x":"\)"));
  EXPECT_TRUE(scanner.escaped());
  // A nested object under "title" leaves the finding's pending key in place until its comma.
  EXPECT_FALSE(scanner.consume(R"(""})"));
  const auto& finding = std::get<ReviewJSONEnvelopeHarvestScanner::ObjectState>(scanner.stack().back());
  EXPECT_EQ(finding.pendingKey, "title");
  EXPECT_FALSE(scanner.consume(R"(,"b":1)"));
  EXPECT_TRUE(scanner.consume("}"));
}

TEST(HarvestScanner, ResetReadsTheNextChunkAsOutsideAString) {
  ReviewJSONEnvelopeHarvestScanner scanner;
  EXPECT_FALSE(scanner.consume(R"({"findings":[{"body":"unfinished)"));
  scanner.reset();
  EXPECT_TRUE(scanner.stack().empty());
  EXPECT_FALSE(scanner.inString());
  EXPECT_FALSE(scanner.sawRootObject());
  // Inside the old string this would end the string and open another one, and report nothing.
  EXPECT_TRUE(scanner.consume(R"(x} {"a":1})"));
}

TEST(HarvestScanner, KeySplitAcrossChunksIsStillFindings) {
  ReviewJSONEnvelopeHarvestScanner scanner;
  // The key's bytes must survive between calls: "fin" and "dings" only match once joined.
  EXPECT_FALSE(scanner.consume(R"({"fin)"));
  EXPECT_FALSE(scanner.consume(R"(dings":[{"a":1)"));
  EXPECT_TRUE(scanner.consume("}"));
}

TEST(HarvestScanner, MarkerOffsetsHelperMatchesTheCases) {
  // Guards the table's "|" convention itself.
  EXPECT_EQ(expectedOffsets("{}|"), (std::vector<std::size_t>{1}));
  EXPECT_EQ(offsetsOf("a}b}", "}"), (std::vector<std::size_t>{1, 3}));
}

}  // namespace
}  // namespace quorvex
