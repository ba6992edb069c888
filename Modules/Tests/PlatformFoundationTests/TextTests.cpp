/*
 * Pins down text functions that accept any bytes as UTF-8 and share one rule: each maximal
 * ill-formed part reads as a single U+FFFD. Tables drive decoding, grapheme splitting, trim sets
 * and line splitting, and plain tests cover the rest, from UTF-16 to case mapping. The decoding
 * table sends every input through the scalar and UTF-16 readers too, so that they cannot drift
 * apart. Functions that cut text, such as trim and the grapheme prefix and suffix, give back the
 * original bytes, whereas graphemeStrings and nfc give decoded text.
 */
#include "PlatformFoundation/Text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quorvex::text {
namespace text_tests {

// Spelled out as bytes, so the expected texts do not depend on encodeScalar, which is itself under
// test here.
const std::string kFFFD = "\xEF\xBF\xBD";

// The count is the number of ill-formed parts in the input, which can be smaller than its number
// of bad bytes.
std::string replacements(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += kFFFD;
  return out;
}

// --- Lossy decoding ---------------------------------------------------------------------------

struct LossyCase {
  const char* name;
  std::string bytes;
  std::string decoded;
};

void PrintTo(const LossyCase& c, std::ostream* os) { *os << c.name; }

class DecodeUTF8LossyTest : public ::testing::TestWithParam<LossyCase> {};

TEST_P(DecodeUTF8LossyTest, ReplacesEachMaximalSubpart) {
  const LossyCase& c = GetParam();
  EXPECT_EQ(decodeUTF8Lossy(c.bytes), c.decoded);
  // Well-formed text passes through decoding unchanged and ill-formed text cannot, so this
  // comparison gives the expected validity without a field for it.
  EXPECT_EQ(isValidUTF8(c.bytes), c.bytes == c.decoded);
  EXPECT_TRUE(isValidUTF8(decodeUTF8Lossy(c.bytes)));
  // Every other reader sees the same text.
  EXPECT_EQ(fromUTF16(toUTF16(c.bytes)), c.decoded);
  EXPECT_EQ(fromScalars(toScalars(c.bytes)), c.decoded);
  // One side counts over the raw bytes and the other over the decoded text: an ill-formed part
  // counts as one scalar.
  EXPECT_EQ(scalarCount(c.bytes), toScalars(c.decoded).size());
}

// A sequence that starts correctly and is cut short is one part, so F0 9F 98 gives one
// replacement. If the second byte is already out of range for its lead, as in E0 80, ED A0 or F4
// 90, the lead stands alone and each byte after it is replaced too, giving 3, 3 and 4. In
// standardExample the three parts before b are F1 80 80, E1 80 and C2.
INSTANTIATE_TEST_SUITE_P(
    Table, DecodeUTF8LossyTest,
    ::testing::Values(
        LossyCase{"empty", "", ""}, LossyCase{"ascii", "plain text", "plain text"},
        LossyCase{"wellFormedAllLengths", "a\u00e9\u20ac\U0001F600", "a\u00e9\u20ac\U0001F600"},
        LossyCase{"truncatedFourByte", "\xF0\x9F\x98", replacements(1)},
        LossyCase{"truncatedFourByteThenASCII", "\xF0\x9F\x98x", replacements(1) + "x"},
        LossyCase{"truncatedThreeByte", "a\xE2\x82", "a" + replacements(1)},
        LossyCase{"overlongTwoByte", "\xC0\xAF", replacements(2)},
        LossyCase{"overlongThreeByte", "\xE0\x80\xAF", replacements(3)},
        LossyCase{"overlongFourByte", "\xF0\x8F\xBF\xBF", replacements(4)},
        LossyCase{"surrogate", "\xED\xA0\x80", replacements(3)},
        LossyCase{"aboveMaximum", "\xF4\x90\x80\x80", replacements(4)},
        LossyCase{"maximum", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        LossyCase{"loneContinuation", "a\x80z", "a" + replacements(1) + "z"},
        LossyCase{"invalidLeads", "\xF5\xFF\xC1", replacements(3)},
        LossyCase{"leadInterruptedByLead", "\xE2\xE2\x82\xAC", replacements(1) + "\u20ac"},
        // The example of the Unicode standard, section 3.9 (U+FFFD substitution of maximal subparts).
        LossyCase{"standardExample", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
                  "a" + replacements(3) + "b" + replacements(1) + "c" + replacements(2) + "d"},
        // Past the word-at-a-time ASCII scan.
        LossyCase{"afterLongASCII", std::string(21, 'a') + "\xC3" + "b", std::string(21, 'a') + kFFFD + "b"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Scalars and UTF-16 -----------------------------------------------------------------------

TEST(UTF16Test, RoundTripsAstralScalars) {
  // U+1F600 and U+1D11E lie above U+FFFF and take a surrogate pair each, so five scalars become
  // seven units.
  const std::string text = "a\u00e9\U0001F600\U0001D11E\u4e2d";
  const std::u16string units = toUTF16(text);
  EXPECT_EQ(units, (std::u16string{u'a', 0x00E9, 0xD83D, 0xDE00, 0xD834, 0xDD1E, 0x4E2D}));
  EXPECT_EQ(fromUTF16(units), text);
}

TEST(UTF16Test, LoneSurrogatesBecomeReplacementCharacters) {
  EXPECT_EQ(fromUTF16(std::u16string{0xD83D, u'x'}), kFFFD + "x");
  // A low surrogate followed by a high one is not a pair, so each is replaced separately.
  EXPECT_EQ(fromUTF16(std::u16string{0xDE00, 0xD83D}), replacements(2));
  EXPECT_EQ(fromUTF16(std::u16string{u'a', 0xD83D}), "a" + kFFFD);
}

TEST(TextScalarTest, EncodesAndCountsScalars) {
  EXPECT_EQ(toScalars("a\u00e9\U0001F600"), (std::u32string{U'a', 0xE9, 0x1F600}));
  EXPECT_EQ(encodeScalar(0x20AC), "\u20ac");
  // Surrogates and values above 0x10FFFF have no UTF-8 form, so they are encoded as U+FFFD and the
  // output stays well formed.
  EXPECT_EQ(encodeScalar(0xD800), kFFFD);
  EXPECT_EQ(encodeScalar(0x110000), kFFFD);
  // Nineteen letters of one byte and one of two: 21 bytes, but 20 scalars.
  EXPECT_EQ(scalarCount(std::string(19, 'x') + "\u00e9"), 20u);
}

TEST(TextScalarTest, ScalarViewGivesOffsetsAndReplacements) {
  const std::string text = "a\xC0\u00e9";
  std::vector<std::tuple<std::size_t, std::size_t, char32_t>> seen;
  for (auto [offset, length, scalar] : ScalarView(text)) seen.emplace_back(offset, length, scalar);
  // Offsets and lengths count input bytes even for a replaced part: C0 has length 1, not the 3
  // bytes of U+FFFD, so the é starts at 2.
  EXPECT_EQ(seen, (std::vector<std::tuple<std::size_t, std::size_t, char32_t>>{
                      {0, 1, U'a'}, {1, 1, 0xFFFD}, {2, 2, 0xE9}}));
  EXPECT_FALSE(decodeScalar(text, 1).wellFormed);
  // The end is a sentinel and not a second iterator; a view of empty text is at its end from the
  // start.
  EXPECT_TRUE(ScalarView("").begin() == std::default_sentinel);
}

TEST(GeneralCategoryTest, GroupsMajorClasses) {
  EXPECT_EQ(generalCategoryGroup(U'\u00e9'), GeneralCategoryGroup::letter);
  EXPECT_EQ(generalCategoryGroup(0x0301), GeneralCategoryGroup::mark);
  EXPECT_EQ(generalCategoryGroup(0x0663), GeneralCategoryGroup::number);
  EXPECT_EQ(generalCategoryGroup(U'_'), GeneralCategoryGroup::punctuation);
  EXPECT_EQ(generalCategoryGroup(U'+'), GeneralCategoryGroup::symbol);
  EXPECT_EQ(generalCategoryGroup(0x00A0), GeneralCategoryGroup::separator);
  // The zero width joiner is a format character and so falls under other, not mark, although it
  // holds emoji clusters together further down.
  EXPECT_EQ(generalCategoryGroup(0x200D), GeneralCategoryGroup::other);
}

// "_" is punctuation: it makes identifiers, not alphanumerics. Every byte test agrees with the scalar
// test on ASCII.
TEST(GeneralCategoryTest, IdentifierScalarsAreAlphanumericsAndUnderscore) {
  // The combining accent U+0301 and the Arabic digit U+0663 belong here as well, since membership
  // goes by general category and is not limited to ASCII.
  for (const char32_t scalar : {U'a', U'Z', U'7', U'\u00e9', char32_t{0x0301}, char32_t{0x0663}}) {
    EXPECT_TRUE(isAlphanumericScalar(scalar)) << static_cast<std::uint32_t>(scalar);
    EXPECT_TRUE(isIdentifierScalar(scalar)) << static_cast<std::uint32_t>(scalar);
  }
  EXPECT_FALSE(isAlphanumericScalar(U'_'));
  EXPECT_TRUE(isIdentifierScalar(U'_'));
  for (const char32_t scalar : {U'-', U'+', U' ', char32_t{0x00A0}, char32_t{0x200D}}) {
    EXPECT_FALSE(isIdentifierScalar(scalar)) << static_cast<std::uint32_t>(scalar);
  }
  for (int c = 0; c < 0x80; ++c) {
    EXPECT_EQ(isASCIIIdentifierByte(static_cast<char>(c)), isIdentifierScalar(static_cast<char32_t>(c))) << c;
  }
  // C3 is the first byte of letters such as é. The byte test answers for ASCII alone, so a caller
  // that wants those letters has to decode the scalar first.
  EXPECT_FALSE(isASCIIIdentifierByte('\xC3'));
}

// --- Graphemes --------------------------------------------------------------------------------

struct GraphemeCase {
  const char* name;
  std::string text;
  std::vector<GraphemeRange> ranges;
};

void PrintTo(const GraphemeCase& c, std::ostream* os) { *os << c.name; }

class GraphemeTest : public ::testing::TestWithParam<GraphemeCase> {};

TEST_P(GraphemeTest, SplitsIntoExtendedClusters) {
  const GraphemeCase& c = GetParam();
  EXPECT_EQ(graphemes(c.text), c.ranges);
  EXPECT_EQ(graphemeCount(c.text), c.ranges.size());
  // front and back below are undefined on an empty vector.
  if (c.ranges.empty()) return;
  EXPECT_EQ(prefixGraphemes(c.text, 1), c.text.substr(0, c.ranges.front().length));
  EXPECT_EQ(suffixGraphemes(c.text, 1), c.text.substr(c.ranges.back().offset));
}

// Three people of 4 bytes and two joiners of 3 make 4 + 3 + 4 + 3 + 4 = 18, all in one cluster.
const std::string kFamily = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // 18 bytes
const std::string kFrance = "\U0001F1EB\U0001F1F7";                          // 8 bytes
// Regional indicators pair up from the start of a run: France then Germany splits at byte 8, and a
// third indicator left without a partner is a cluster of its own.
const std::string kGermany = "\U0001F1E9\U0001F1EA";

// Ranges are an offset and a length in bytes. CR LF stays together, but a mark after a lone CR or
// LF does not attach to it, so "\r" and U+0301 give {0, 1} and {1, 2}. The three jamo of 3 bytes
// each form one syllable of 9.
INSTANTIATE_TEST_SUITE_P(
    Table, GraphemeTest,
    ::testing::Values(
        GraphemeCase{"empty", "", {}}, GraphemeCase{"ascii", "ab", {{0, 1}, {1, 1}}},
        GraphemeCase{"crlfIsOne", "a\r\nb", {{0, 1}, {1, 2}, {3, 1}}},
        GraphemeCase{"loneCRAndLF", "\r\r\n\n", {{0, 1}, {1, 2}, {3, 1}}},
        GraphemeCase{"combiningMark", "e\u0301x", {{0, 3}, {3, 1}}},
        GraphemeCase{"marksAfterLongASCII", "abcdefghijklmnopqrstuvwxyz\u0301\u0302",
                     [] {
                       std::vector<GraphemeRange> r;
                       for (std::size_t i = 0; i < 25; ++i) r.push_back({i, 1});
                       // The z at offset 25 takes both marks with it: 1 + 2 + 2 = 5 bytes.
                       r.push_back({25, 5});
                       return r;
                     }()},
        GraphemeCase{"markAfterCR", "\r\u0301", {{0, 1}, {1, 2}}},
        GraphemeCase{"markAfterLF", "a\n\u0301b\r\n\u00e9", {{0, 1}, {1, 1}, {2, 2}, {4, 1}, {5, 2}, {7, 2}}},
        GraphemeCase{"flags", kFrance + kGermany, {{0, 8}, {8, 8}}},
        GraphemeCase{"oddRegionalIndicator", kFrance + "\U0001F1E9x", {{0, 8}, {8, 4}, {12, 1}}},
        GraphemeCase{"zwjFamily", "x" + kFamily + "y", {{0, 1}, {1, 18}, {19, 1}}},
        GraphemeCase{"skinTone", "\U0001F44D\U0001F3FD!", {{0, 8}, {8, 1}}},
        GraphemeCase{"hangulJamo", "\u1100\u1161\u11A8\uD55C", {{0, 9}, {9, 3}}},
        // Ill-formed bytes read as U+FFFD, which a mark can extend; offsets stay in the input bytes.
        GraphemeCase{"illFormedWithMark", "a\xC0\u0301b", {{0, 1}, {1, 3}, {4, 1}}},
        GraphemeCase{"truncatedSequence", "\xF0\x9F\x98" "a", {{0, 3}, {3, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A long text assembled from clusters that never join their neighbours, with ASCII runs long and
// short, so the hand-stepped ASCII runs and ICU hand over to each other in every way.
TEST(GraphemeTest, LongMixedTextMatchesItsPieces) {
  // A new piece must not join its neighbours: a lone "\r" would merge with a following "\n", and a
  // leading mark or a single regional indicator would spoil the expected ranges too. The six ASCII
  // pieces have to stay first, because two draws in three pick from indexes 0 to 5.
  const std::vector<std::string> pieces = {"a", "Z", " ", "\t", "\r\n", "\n", "e\u0301", "\u00e9", kFrance,
                                           kFamily, "\uD55C", "\u1100\u1161\u11A8", "\u4e2d", "\U0001F600"};
  // The seed is fixed and the C++ standard defines the output of mt19937, so each run builds the
  // same text and a failure can be repeated.
  std::mt19937 random(42);
  std::string text;
  std::vector<GraphemeRange> expected;
  std::vector<std::string> expectedStrings;
  for (int i = 0; i < 5000; ++i) {
    // Mostly ASCII, as source code is.
    const std::size_t index = random() % 3 != 0 ? random() % 6 : random() % pieces.size();
    // Has to come before the append below, while the size of the text is still the offset of this
    // piece.
    expected.push_back({text.size(), pieces[index].size()});
    expectedStrings.push_back(pieces[index]);
    text += pieces[index];
  }
  ASSERT_EQ(graphemes(text), expected);
  EXPECT_EQ(graphemeStrings(text), expectedStrings);
  EXPECT_EQ(graphemeCount(text), expected.size());
  for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{17}, std::size_t{2500}, std::size_t{4999}}) {
    // A prefix of n clusters ends where cluster n - 1 ends, and a suffix of n starts at cluster
    // 5000 - n. Zero is handled apart, since count - 1 would wrap around and expected[5000] is
    // past the end.
    const std::size_t prefixEnd = count == 0 ? 0 : expected[count - 1].offset + expected[count - 1].length;
    EXPECT_EQ(prefixGraphemes(text, count).size(), prefixEnd) << count;
    const std::size_t suffixStart = count == 0 ? text.size() : expected[expected.size() - count].offset;
    EXPECT_EQ(suffixGraphemes(text, count).size(), text.size() - suffixStart) << count;
  }
}

TEST(GraphemeTest, CountsPureASCIIWithCarriageReturns) {
  // The first text is a, CR LF, CR LF, b. In the second only the middle CR has an LF to join,
  // which leaves CR, CR LF, CR.
  EXPECT_EQ(graphemeCount("a\r\n\r\nb"), 4u);
  EXPECT_EQ(graphemeCount("\r\r\n\r"), 3u);
  EXPECT_EQ(graphemeCount(std::string(1000, 'x')), 1000u);
}

TEST(GraphemeTest, PrefixAndSuffixKeepWholeClusters) {
  // Five clusters: the accented e, the family, a, b and CR LF. A count beyond that gives the whole
  // text.
  const std::string text = "e\u0301" + kFamily + "ab\r\n";
  EXPECT_EQ(prefixGraphemes(text, 2), "e\u0301" + kFamily);
  EXPECT_EQ(prefixGraphemes(text, 99), text);
  EXPECT_EQ(prefixGraphemes(text, 0), "");
  EXPECT_EQ(suffixGraphemes(text, 1), "\r\n");
  EXPECT_EQ(suffixGraphemes(text, 3), "ab\r\n");
  EXPECT_EQ(suffixGraphemes(text, 4), kFamily + "ab\r\n");
  EXPECT_EQ(suffixGraphemes(text, 99), text);
  EXPECT_EQ(suffixGraphemes(text, 0), "");
  // Views of ill-formed input are views of the bytes given.
  EXPECT_EQ(prefixGraphemes("\xC0\xC0z", 2), "\xC0\xC0");
  // The cut-off sequence is one ill-formed part, so the last cluster is all three of its bytes.
  EXPECT_EQ(suffixGraphemes("a\xF0\x9F\x98", 1), "\xF0\x9F\x98");
}

TEST(GraphemeTest, StringsOfIllFormedInputAreDecoded) {
  // Unlike the views above, these strings hold decoded text: C0 becomes U+FFFD, and the mark then
  // attaches to it.
  EXPECT_EQ(graphemeStrings("a\xC0\u0301"), (std::vector<std::string>{"a", kFFFD + "\u0301"}));
}

// --- Canonical equivalence --------------------------------------------------------------------

TEST(CanonicalTest, ComposedAndDecomposedFormsAreEqual) {
  const std::string composed = "caf\u00e9";
  const std::string decomposed = "cafe\u0301";
  EXPECT_EQ(nfc(decomposed), composed);
  EXPECT_EQ(nfd(composed), decomposed);
  EXPECT_TRUE(canonicallyEqual(composed, decomposed));
  // Texts that compare equal must hash alike, or CanonicalHash and CanonicalEqual could not serve
  // the same container.
  EXPECT_EQ(canonicalHash(composed), canonicalHash(decomposed));
  EXPECT_EQ(canonicalCompare(composed, decomposed), 0);
  // Singletons and reordered marks.
  EXPECT_TRUE(canonicallyEqual("\u212B", "\u00C5"));
  // The dot above and the dot below have different combining classes, so their order carries no
  // meaning and normalising puts them in one fixed order.
  EXPECT_TRUE(canonicallyEqual("q\u0307\u0323", "q\u0323\u0307"));
  EXPECT_EQ(canonicalHash("q\u0307\u0323"), canonicalHash("q\u0323\u0307"));
}

TEST(CanonicalTest, DistinctTextsDiffer) {
  EXPECT_FALSE(canonicallyEqual("cafe", "caf\u00e9"));
  EXPECT_FALSE(canonicallyEqual("\u00e9", "\u00e8"));
  EXPECT_FALSE(canonicallyEqual("e\u0301", "e\u0300"));
  // Compatibility forms are not canonical ones.
  EXPECT_FALSE(canonicallyEqual("\uFB01", "fi"));
  EXPECT_TRUE(canonicallyEqual("", ""));
}

TEST(CanonicalTest, OrdersNFCFormsByScalarValue) {
  EXPECT_LT(canonicalCompare("a", "b"), 0);
  EXPECT_GT(canonicalCompare("b", "a"), 0);
  EXPECT_LT(canonicalCompare("ab", "abc"), 0);
  // Decomposed "é" starts with "e" but composes to U+00E9, which sorts after "f".
  EXPECT_GT(canonicalCompare("e\u0301", "f"), 0);
  // Scalar order, not UTF-16 order (where the surrogate pair would come first).
  EXPECT_LT(canonicalCompare("\uFF61", "\U0001F600"), 0);
  EXPECT_LT(canonicalCompare("z", "\u00e9"), 0);
}

TEST(CanonicalTest, HashedContainersFindEquivalentKeys) {
  std::unordered_map<std::string, int, CanonicalHash, CanonicalEqual> map;
  map["cafe\u0301"] = 1;
  EXPECT_EQ(map.count("caf\u00e9"), 1u);
  // The composed spelling finds the entry made under the decomposed one, so this replaces the
  // value 1 and adds no entry. The stored key keeps its first spelling.
  map["caf\u00e9"] = 2;
  EXPECT_EQ(map.size(), 1u);
  EXPECT_EQ(map.at("cafe\u0301"), 2);
}

TEST(CanonicalTest, IllFormedInputComparesAsDecoded) {
  // A broken byte equals a genuine U+FFFD, so canonically equal texts may differ in their bytes
  // even when no accent is involved.
  EXPECT_TRUE(canonicallyEqual("a\xC0", "a" + kFFFD));
  EXPECT_EQ(canonicalHash("a\xC0"), canonicalHash("a" + kFFFD));
  EXPECT_EQ(nfc("\xC0"), kFFFD);
}

// --- Trimming ---------------------------------------------------------------------------------

struct TrimSetCase {
  const char* name;
  char32_t scalar;
  bool spacesAndTab;
  bool whitespacesAndNewlines;
  bool whiteSpaceProperty;
};

void PrintTo(const TrimSetCase& c, std::ostream* os) { *os << c.name; }

class TrimSetTest : public ::testing::TestWithParam<TrimSetCase> {};

TEST_P(TrimSetTest, Membership) {
  const TrimSetCase& c = GetParam();
  EXPECT_EQ(isInTrimSet(c.scalar, TrimSet::spacesAndTab), c.spacesAndTab);
  EXPECT_EQ(isInTrimSet(c.scalar, TrimSet::whitespacesAndNewlines), c.whitespacesAndNewlines);
  EXPECT_EQ(isInTrimSet(c.scalar, TrimSet::whiteSpaceProperty), c.whiteSpaceProperty);
}

// In these rows the last two sets agree throughout, and spacesAndTab differs from them only by
// leaving out the line breaks. Invisible characters such as U+200B and U+FEFF are in none of the
// sets, nor is the control U+001C.
INSTANTIATE_TEST_SUITE_P(
    Table, TrimSetTest,
    ::testing::Values(TrimSetCase{"space", 0x20, true, true, true}, TrimSetCase{"tab", 0x09, true, true, true},
                    TrimSetCase{"lineFeed", 0x0A, false, true, true},
                    TrimSetCase{"verticalTab", 0x0B, false, true, true},
                    TrimSetCase{"carriageReturn", 0x0D, false, true, true},
                    TrimSetCase{"nextLine", 0x85, false, true, true},
                    TrimSetCase{"noBreakSpace", 0xA0, true, true, true},
                    TrimSetCase{"ogham", 0x1680, true, true, true},
                    TrimSetCase{"narrowNoBreakSpace", 0x202F, true, true, true},
                    TrimSetCase{"ideographicSpace", 0x3000, true, true, true},
                    TrimSetCase{"lineSeparator", 0x2028, false, true, true},
                    TrimSetCase{"paragraphSeparator", 0x2029, false, true, true},
                    TrimSetCase{"fileSeparator", 0x1C, false, false, false},
                    TrimSetCase{"zeroWidthSpace", 0x200B, false, false, false},
                    TrimSetCase{"byteOrderMark", 0xFEFF, false, false, false},
                    TrimSetCase{"mongolianVowelSeparator", 0x180E, false, false, false},
                    TrimSetCase{"letter", U'a', false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextTrimTest, RemovesOnlyOuterScalarsOfTheSet) {
  EXPECT_EQ(trim("\u00A0 a  b\t\u3000", TrimSet::spacesAndTab), "a  b");
  // The newlines are not in this set and stop the trim at once, so the spaces inside them are not
  // reached.
  EXPECT_EQ(trim("\n a \n", TrimSet::spacesAndTab), "\n a \n");
  EXPECT_EQ(trim("\r\n a \u2028", TrimSet::whitespacesAndNewlines), "a");
  EXPECT_EQ(trim("\u2028x\u2028", TrimSet::spacesAndTab), "\u2028x\u2028");
  EXPECT_EQ(trim("\u0085x\u00A0\n", TrimSet::whiteSpaceProperty), "x");
  EXPECT_EQ(trim(" \t\u00A0", TrimSet::spacesAndTab), "");
  EXPECT_EQ(trim("", TrimSet::whiteSpaceProperty), "");
  EXPECT_EQ(trimLeading("  a  ", TrimSet::spacesAndTab), "a  ");
  EXPECT_EQ(trimTrailing("  a  ", TrimSet::spacesAndTab), "  a");
  // Trimming from the end has to step back over whole scalars: U+3000 goes with all three of its
  // bytes, and the é before it keeps both of its own.
  EXPECT_EQ(trimTrailing("\u00e9\u3000", TrimSet::spacesAndTab), "\u00e9");
}

TEST(TextTrimTest, IllFormedBytesStopTheTrim) {
  EXPECT_EQ(trim(" \xC0 a ", TrimSet::spacesAndTab), "\xC0 a");
  EXPECT_EQ(trim(" a \xE2\x80", TrimSet::spacesAndTab), "a \xE2\x80");
  // A well-formed scalar has at most three continuation bytes, so a step backwards finds no lead
  // for these four. They are ill-formed and stay, while the space behind them goes.
  EXPECT_EQ(trim(" a \x80\x80\x80\x80 ", TrimSet::spacesAndTab), "a \x80\x80\x80\x80");
}

// --- Case -------------------------------------------------------------------------------------

TEST(TextCaseTest, LowercasesWithFullRootMappings) {
  EXPECT_EQ(lowercased("HeLLo"), "hello");
  EXPECT_EQ(lowercased("\u00C0\u00C9"), "\u00e0\u00e9");
  EXPECT_EQ(lowercased("\u0130"), "i\u0307");
  EXPECT_EQ(lowercased("I"), "i");
  // Per-scalar mapping: no final sigma.
  EXPECT_EQ(lowercased("\u039F\u0394\u039F\u03A3"), "\u03BF\u03B4\u03BF\u03C3");
  EXPECT_EQ(lowercased("\u03A3\u03A3 A"), "\u03C3\u03C3 a");
  EXPECT_EQ(lowercased("\u0410\u0411\U00010400"), "\u0430\u0431\U00010428");
}

TEST(TextCaseTest, UppercasesWithFullRootMappings) {
  EXPECT_EQ(uppercased("hello"), "HELLO");
  EXPECT_EQ(uppercased("\u00e0\u00e9"), "\u00C0\u00C9");
  // The full mapping may turn one scalar into two: ß becomes SS here, and the ligature U+FB01
  // becomes FI below.
  EXPECT_EQ(uppercased("stra\u00DFe"), "STRASSE");
  EXPECT_EQ(uppercased("i"), "I");
  EXPECT_EQ(uppercased("\uFB01"), "FI");
}

// --- Hex digits and lines ---------------------------------------------------------------------

TEST(HexDigitTest, IncludesFullWidthForms) {
  // Both ends of each accepted range, in ASCII and in the full-width forms. The next list holds
  // their neighbours just outside, and U+0660, which is a decimal digit in Arabic script but no
  // hex digit.
  for (const char32_t c : {U'0', U'9', U'a', U'f', U'A', U'F', char32_t{0xFF10}, char32_t{0xFF19}, char32_t{0xFF21},
                           char32_t{0xFF26}, char32_t{0xFF41}, char32_t{0xFF46}}) {
    EXPECT_TRUE(isHexDigit(c)) << static_cast<std::uint32_t>(c);
  }
  for (const char32_t c : {U'g', U'G', U'/', U':', U'@', U'`', char32_t{0xFF1A}, char32_t{0xFF27}, char32_t{0xFF47},
                           char32_t{0x0660}, char32_t{0xFF0F}}) {
    EXPECT_FALSE(isHexDigit(c)) << static_cast<std::uint32_t>(c);
  }
}

TEST(HexDigitTest, AllHexDigitsNeedsOnlyHexClusters) {
  EXPECT_TRUE(isAllHexDigits("deadBEEF0129"));
  EXPECT_TRUE(isAllHexDigits("\uFF10\uFF46"));
  // Empty text is refused, although it holds no character that is not a hex digit.
  EXPECT_FALSE(isAllHexDigits(""));
  // The accent and the b form one cluster, which is not a hex digit even though b alone is.
  EXPECT_FALSE(isAllHexDigits("ab\u0301"));
  EXPECT_FALSE(isAllHexDigits("12 "));
  EXPECT_FALSE(isAllHexDigits("a\xC0"));
}

struct SplitCase {
  const char* name;
  std::string text;
  // These views point at string literals, so they stay valid however often the case is copied.
  std::vector<std::string_view> lines;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class SplitLinesTest : public ::testing::TestWithParam<SplitCase> {};

// The text is the stored parameter and not a temporary, so the views that come back still point at
// live bytes during the comparison.
TEST_P(SplitLinesTest, Splits) { EXPECT_EQ(splitLines(GetParam().text), GetParam().lines); }

// An ending closes a line instead of separating two, so "a\n" is one line and "a\n\n" is two, and
// empty text has none. CR LF is one ending, whereas LF CR is two and gives two empty lines.
INSTANTIATE_TEST_SUITE_P(Table, SplitLinesTest,
                         ::testing::Values(SplitCase{"empty", "", {}}, SplitCase{"oneLine", "a", {"a"}},
                                         SplitCase{"finalEndingAddsNoLine", "a\n", {"a"}},
                                         SplitCase{"onlyEnding", "\n", {""}},
                                         SplitCase{"emptyLineKept", "a\n\nb", {"a", "", "b"}},
                                         SplitCase{"trailingEmptyLine", "a\n\n", {"a", ""}},
                                         SplitCase{"allEndings", "a\r\nb\rc\nd", {"a", "b", "c", "d"}},
                                         SplitCase{"crThenLfIsOneEnding", "\r\n\r\n", {"", ""}},
                                         SplitCase{"lfThenCrIsTwo", "\n\r", {"", ""}},
                                         SplitCase{"finalCR", "a\r", {"a"}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvex::text
