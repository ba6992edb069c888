// Line pairing: blocks, scoring in characters with the spaces-and-tab trim, the stable candidate order,
// greedy non-crossing selection, the bit-parallel distance and the whole alignment against plain
// reference forms, and the size limits.
#include "CoreDomain/HunkAligner.h"

#include "HunkFixtures.h"

#include "PlatformFoundation/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace quorvex {
namespace hunk_aligner_tests {

using fixtures::hunkOf;

/// Rows as "c0 p1,2 r3 a4".
std::string describe(const HunkAlignment& alignment) {
  std::ostringstream out;
  for (const auto& row : alignment.rows) {
    // The write position is above zero once something has been written, so a space goes only
    // between rows and an empty alignment gives an empty text.
    if (out.tellp() > 0) out << ' ';
    // A row holds exactly one of the four types and get_if gives null for the others, so only one
    // of these lines writes.
    if (auto* c = std::get_if<HunkAlignment::Context>(&row)) out << 'c' << c->lineIndex;
    if (auto* p = std::get_if<HunkAlignment::Pair>(&row)) out << 'p' << p->removedIndex << ',' << p->addedIndex;
    if (auto* r = std::get_if<HunkAlignment::RemovedOnly>(&row)) out << 'r' << r->lineIndex;
    if (auto* a = std::get_if<HunkAlignment::AddedOnly>(&row)) out << 'a' << a->lineIndex;
  }
  return out.str();
}

struct AlignCase {
  const char* name;
  // The first character of each entry gives the line's kind: space for context, "-" for removed,
  // "+" for added. The expected rows hold indices into this whole list, not into one side of it.
  std::vector<std::string> lines;
  const char* rows;
};

class HunkAlignerRowsTest : public ::testing::TestWithParam<AlignCase> {};

TEST_P(HunkAlignerRowsTest, Rows) {
  const auto& c = GetParam();
  EXPECT_EQ(describe(HunkAligner::align(hunkOf(c.lines))), c.rows);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HunkAlignerRowsTest,
    ::testing::Values(
        AlignCase{"EmptyHunk", {}, ""},
        AlignCase{"ContextOnly", {" a", " b", " c"}, "c0 c1 c2"},
        AlignCase{"OneAgainstOneIsAlwaysPaired", {"-foo", "+bar"}, "p0,1"},
        AlignCase{"OneAgainstOneEmptyAndLong", {"-", "+a long line that shares nothing"}, "p0,1"},
        AlignCase{"NeitherRemovedLineReachesThreshold", {"-qqqqqqqq", "-zzzzzzzz", "+abc"}, "r0 r1 a2"},
        AlignCase{"CrossingPairIsDropped", {"-alpha()", "-beta()", "+beta()", "+alpha()"}, "a2 p0,3 r1"},
        AlignCase{"AddedThenRemovedAreTwoBlocks", {"+new", "-new"}, "a0 r1"},
        AlignCase{"AddedOnlyBlock", {" x", "+a", "+b", " y"}, "c0 a1 a2 c3"},
        AlignCase{"RemovedOnlyBlock", {"-a", "-b"}, "r0 r1"},
        AlignCase{"BestPairWinsItsLines",
                  {" func main() {", "-    let x = 1", "-    let y = 2", "+    let y = 3", "+    print(y)", " }"},
                  "c0 r1 p2,3 a4 c5"},
        AlignCase{"EqualScoresPreferTheDiagonal", {"-x", "-x", "+x", "+x"}, "p0,2 p1,3"},
        AlignCase{"IndentationOnlyChangesPairInOrder",
                  {"-if a {", "-  b()", "-}", "+    if a {", "+      b()", "+    }"}, "p0,3 p1,4 p2,5"},
        // Score exactly 0.4 ("abcde" -> "abxyz": 3 edits over 5 characters) is kept.
        AlignCase{"ScoreAtThresholdIsKept", {"-abcde", "-zzzzzzzzzz", "+abxyz"}, "p0,2 r1"},
        AlignCase{"ScoreBelowThresholdIsDropped", {"-abcde", "-zzzzzzzzzz", "+axyzw"}, "r0 r1 a2"},
        AlignCase{"BlocksKeepTheirOrder", {"-a1", "+a2", " k", "-b1", "-b2", "+b2"}, "p0,1 c2 r3 p4,5"}),
    [](const ::testing::TestParamInfo<AlignCase>& info) { return std::string(info.param.name); });

TEST(HunkAlignerTest, StartsPlayNoPart) {
  Hunk hunk = hunkOf({"-let a = 1", "-let b = 2", "+let b = 3"});
  const auto first = HunkAligner::align(hunk);
  // Only the start numbers change, and the rows must stay the same because they hold line indices,
  // not file line numbers.
  hunk.oldStart = 900;
  hunk.newStart = 0;
  EXPECT_EQ(HunkAligner::align(hunk), first);
}

TEST(HunkAlignerTest, RowsEqualAndHashByCaseAndPayload) {
  const HunkAlignment a{{HunkAlignment::Context{0}, HunkAlignment::Pair{1, 2}}};
  const HunkAlignment b{{HunkAlignment::Context{0}, HunkAlignment::Pair{1, 2}}};
  const HunkAlignment c{{HunkAlignment::RemovedOnly{0}, HunkAlignment::Pair{1, 2}}};
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<HunkAlignment>{}(a), std::hash<HunkAlignment>{}(b));
  EXPECT_NE(a, c);
  // Both rows carry index 3, so the hash has to include the case as well as the payload.
  EXPECT_NE(hashValue(HunkAlignment::Row(HunkAlignment::RemovedOnly{3})),
            hashValue(HunkAlignment::Row(HunkAlignment::AddedOnly{3})));
}

struct ScoreCase {
  const char* name;
  const char* removed;
  const char* added;
  double score;
};

class HunkAlignerScoreTest : public ::testing::TestWithParam<ScoreCase> {};

TEST_P(HunkAlignerScoreTest, Score) {
  const auto& c = GetParam();
  EXPECT_DOUBLE_EQ(HunkAligner::similarity(c.removed, c.added), c.score);
}

// The score is 1 minus the edit distance divided by the longer length, in characters after
// trimming. "kitten" and "sitting" are 3 edits apart over 7 characters, giving 1 - 3/7. A CR LF
// pair is one character, so "a\r\nb" against "a\nb" is one replacement over three characters.
// "x\r" keeps its CR, so it is one edit over two, or 0.5.
INSTANTIATE_TEST_SUITE_P(
    Cases, HunkAlignerScoreTest,
    ::testing::Values(
        ScoreCase{"IndentationOnly", "  return x", "\t\treturn x", 1.0},
        ScoreCase{"TwoBlankLines", "", "   ", 1.0},
        ScoreCase{"NoBreakAndIdeographicSpacesAreTrimmed", "\u00a0x\u3000", "x", 1.0},
        ScoreCase{"LineBreakIsNotTrimmed", "x\r", "x", 0.5},
        ScoreCase{"ZeroWidthSpaceIsNotTrimmed", "\u200bx", "x", 0.5},
        ScoreCase{"InnerSpacesCount", "a b", "ab", 1.0 - 1.0 / 3.0},
        ScoreCase{"CanonicallyEquivalentTextsAreEqual", "caf\u00e9", "cafe\u0301", 1.0},
        ScoreCase{"CanonicallyEquivalentCharactersMatch", "caf\u00e9!", "cafe\u0301?", 0.8},
        ScoreCase{"CharactersAreGraphemeClusters", "a\U0001F44D\U0001F3FD", "b\U0001F44D\U0001F3FD", 0.5},
        ScoreCase{"FlagIsOneCharacter", "\U0001F1E9\U0001F1EA", "\U0001F1EB\U0001F1F7", 0.0},
        ScoreCase{"CrLfIsOneCharacter", "a\r\nb", "a\nb", 1.0 - 1.0 / 3.0},
        ScoreCase{"CrLfIsOneCharacterBesideNonAscii", "\u00e9\r\nb", "\u00e9\nb", 1.0 - 1.0 / 3.0},
        ScoreCase{"KittenSitting", "kitten", "sitting", 1.0 - 3.0 / 7.0},
        ScoreCase{"NothingShared", "abc", "xyz", 0.0}),
    [](const ::testing::TestParamInfo<ScoreCase>& info) { return std::string(info.param.name); });

/// The two-row distance exactly as written down, as the reference for the bit-parallel one.
std::int64_t referenceLevenshtein(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  std::vector<std::int64_t> previous(b.size() + 1);
  std::vector<std::int64_t> current(b.size() + 1);
  // Turning an empty sequence into the first j elements takes j insertions.
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = static_cast<std::int64_t>(j);
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The first column is the reverse: i + 1 elements are deleted to reach an empty sequence.
    current[0] = static_cast<std::int64_t>(i + 1);
    for (std::size_t j = 0; j < b.size(); ++j) {
      const std::int64_t cost = a[i] == b[j] ? 0 : 1;
      // The three choices are replacing or keeping the element, inserting one from b, and deleting
      // one from a. Each adds one edit, except that keeping an equal element is free.
      current[j + 1] = std::min({previous[j] + cost, current[j] + 1, previous[j + 1] + 1});
    }
    // The finished row becomes the previous one, which is why the result is read from there. With
    // an empty a the loop does not run and the result is the length of b.
    std::swap(previous, current);
  }
  return previous[b.size()];
}

TEST(HunkAlignerTest, BitParallelDistanceMatchesTheTwoRowDistance) {
  // The seed is fixed, and the numbers are reduced with a remainder instead of a library
  // distribution, whose results may differ between standard libraries. A failing round can
  // therefore be repeated.
  std::mt19937 random(20240611);
  // Lengths around the 64-position word boundaries and past the direct-table width of 8 words,
  // over small and large alphabets.
  const std::vector<std::size_t> lengths = {0, 1, 2, 31, 63, 64, 65, 127, 128, 129, 200, 511, 513, 700};
  for (int round = 0; round < 250; ++round) {
    const std::size_t n = lengths[random() % lengths.size()];
    const std::size_t m = lengths[random() % lengths.size()];
    // Two symbols give many chance matches, while 300 give mostly mismatches, so both dense and
    // sparse match patterns are tried.
    const std::uint32_t alphabet = (round % 3 == 0) ? 2 : (round % 3 == 1 ? 5 : 300);
    std::vector<std::uint32_t> a(n);
    std::vector<std::uint32_t> b(m);
    for (auto& c : a) c = random() % alphabet;
    for (auto& c : b) c = random() % alphabet;
    // The copy is made only when the lengths already agree, so the n and m in the failure message
    // stay true.
    if (round % 4 == 0 && n == m) b = a;  // identical sequences too
    ASSERT_EQ(HunkAligner::levenshtein(a, b), referenceLevenshtein(a, b)) << "round " << round << " n " << n << " m " << m;
  }
}

/// The alignment exactly as written down, as the reference for the aligner: every combination
/// scored with the two-row distance over NFC characters, a stable sort, the greedy selection.
HunkAlignment referenceAlign(const Hunk& hunk, double threshold) {
  struct Scored {
    std::int64_t r;
    std::int64_t a;
    double score;
  };
  // Splits a text into grapheme clusters and puts each into NFC, so that canonically equivalent
  // characters compare equal as strings.
  auto characters = [](std::string_view text) {
    std::vector<std::string> out;
    for (const auto& g : text::graphemes(text)) out.push_back(text::nfc(text.substr(g.offset, g.length)));
    return out;
  };
  auto score = [&](std::string_view x, std::string_view y) {
    const auto tx = text::trim(x, text::TrimSet::spacesAndTab);
    const auto ty = text::trim(y, text::TrimSet::spacesAndTab);
    if (text::canonicallyEqual(tx, ty)) return 1.0;
    const auto cx = characters(tx);
    const auto cy = characters(ty);
    const std::size_t longer = std::max(cx.size(), cy.size());
    // This guards the division below against a length of zero.
    if (longer == 0) return 1.0;
    // Character numbers by first appearance, so the two-row distance above can compare them.
    std::map<std::string, std::uint32_t> numbers;
    // Both texts share one number table, so the same character gets the same number in each. For
    // example, "aba" gives 0, 1, 0, and a following "bc" gives 1, 2.
    auto numbered = [&](const std::vector<std::string>& cs) {
      std::vector<std::uint32_t> out;
      for (const auto& c : cs) out.push_back(numbers.try_emplace(c, static_cast<std::uint32_t>(numbers.size())).first->second);
      return out;
    };
    const auto nx = numbered(cx);
    const auto ny = numbered(cy);
    return 1.0 - static_cast<double>(referenceLevenshtein(nx, ny)) / static_cast<double>(longer);
  };
  const auto& lines = hunk.lines;
  HunkAlignment out;
  std::size_t i = 0;
  while (i < lines.size()) {
    if (lines[i].kind == DiffLine::Kind::context) {
      out.rows.emplace_back(HunkAlignment::Context{static_cast<std::int64_t>(i++)});
      continue;
    }
    // A block is a run of removed lines and then a run of added ones, read in that order. Added
    // lines followed by removed ones therefore make two blocks. The current line is not context,
    // so at least one of the loops moves i forward and the outer loop ends.
    std::vector<std::int64_t> removed;
    std::vector<std::int64_t> added;
    while (i < lines.size() && lines[i].kind == DiffLine::Kind::removed) removed.push_back(static_cast<std::int64_t>(i++));
    while (i < lines.size() && lines[i].kind == DiffLine::Kind::added) added.push_back(static_cast<std::int64_t>(i++));
    // One of the lists is empty here, so only one of the two loops writes rows.
    if (removed.empty() || added.empty()) {
      for (auto r : removed) out.rows.emplace_back(HunkAlignment::RemovedOnly{r});
      for (auto a : added) out.rows.emplace_back(HunkAlignment::AddedOnly{a});
      continue;
    }
    // A single removed line against a single added one is paired without a score, however
    // different the texts are.
    if (removed.size() == 1 && added.size() == 1) {
      out.rows.emplace_back(HunkAlignment::Pair{removed[0], added[0]});
      continue;
    }
    std::vector<Scored> candidates;
    // The order of these loops, removed first and then added, is the last tie-breaker, because the
    // stable sort below keeps it for candidates that are otherwise equal.
    for (auto r : removed) {
      for (auto a : added) {
        const double s = score(lines[static_cast<std::size_t>(r)].text, lines[static_cast<std::size_t>(a)].text);
        // The comparison includes the threshold itself, so a score of exactly 0.4 is kept at 0.4.
        if (s >= threshold) candidates.push_back({r, a, s});
      }
    }
    // This is how far a pair lies from joining lines at the same position in their runs. The first
    // removed line with the second added one gives 1.
    auto diagonal = [&](const Scored& c) { return std::abs((c.r - removed[0]) - (c.a - added[0])); };
    std::stable_sort(candidates.begin(), candidates.end(), [&](const Scored& p, const Scored& q) {
      if (p.score != q.score) return p.score > q.score;
      return diagonal(p) < diagonal(q);
    });
    std::vector<Scored> selected;
    std::set<std::int64_t> usedR;
    std::set<std::int64_t> usedA;
    // Candidates come best first, and one that is accepted is never taken back. A later candidate
    // is dropped if it reuses a line or crosses an accepted pair, even if dropping an earlier pair
    // would have let in more.
    for (const auto& c : candidates) {
      if (usedR.contains(c.r) || usedA.contains(c.a)) continue;
      // Finds the place that keeps the selection ordered by removed index. Its added indices rise
      // in the same order, so checking the two neighbours is enough to rule out a crossing with
      // any selected pair.
      std::size_t p = 0;
      while (p < selected.size() && selected[p].r <= c.r) ++p;
      const bool aboveLower = p == 0 || selected[p - 1].a < c.a;
      const bool belowUpper = p == selected.size() || c.a < selected[p].a;
      if (!aboveLower || !belowUpper) continue;
      selected.insert(selected.begin() + static_cast<std::ptrdiff_t>(p), c);
      usedR.insert(c.r);
      usedA.insert(c.a);
    }
    std::int64_t nextR = removed[0];
    std::int64_t nextA = added[0];
    // Before each pair, the skipped removed lines are written first and then the skipped added
    // ones. For the single pair 0 with 3 in a block of removed 0, 1 and added 2, 3, this writes a2
    // and p0,3, and the loops below write r1.
    for (const auto& s : selected) {
      for (; nextR < s.r; ++nextR) out.rows.emplace_back(HunkAlignment::RemovedOnly{nextR});
      for (; nextA < s.a; ++nextA) out.rows.emplace_back(HunkAlignment::AddedOnly{nextA});
      out.rows.emplace_back(HunkAlignment::Pair{s.r, s.a});
      nextR = s.r + 1;
      nextA = s.a + 1;
    }
    // Writes what remains after the last pair. If nothing was selected, this is the whole block,
    // removed lines before added ones.
    for (; nextR <= removed.back(); ++nextR) out.rows.emplace_back(HunkAlignment::RemovedOnly{nextR});
    for (; nextA <= added.back(); ++nextA) out.rows.emplace_back(HunkAlignment::AddedOnly{nextA});
  }
  return out;
}

/// A random line over a few words and characters, so that scores fall on both sides of the
/// threshold; lengths cross the 64- and 128-character word boundaries, and some lines carry
/// non-ASCII characters (composed and decomposed forms of the same letter among them),
/// indentation, tabs or nothing at all. A third of the lines draw on other characters, so that
/// some distances are far beyond any threshold.
std::string randomLine(std::mt19937& random, std::size_t maxLength) {
  static const std::vector<std::string> pieces = {"a",  "b",  "ab", "ba", " ",  "(",      ")",      "x1",
                                                  "\t", "=",  ";",  "\u00e9", "e\u0301", "\u4e00", "\U0001F600"};
  static const std::vector<std::string> others = {"k", "l", "mm", " ", "\u00e9"};
  const auto& from = random() % 3 == 0 ? others : pieces;
  // About a third of the lines start with zero to five spaces, which the scoring trims away.
  std::string line(random() % 3 == 0 ? random() % 6 : 0, ' ');
  // The length counts bytes, and the last piece may run past it. If the indentation already
  // reaches it, the line holds only spaces or nothing.
  const std::size_t length = random() % (maxLength + 1);
  while (line.size() < length) line += from[random() % from.size()];
  return line;
}

TEST(HunkAlignerTest, AlignmentMatchesTheReferenceOnRandomHunks) {
  std::mt19937 random(20261216);
  for (int round = 0; round < 400; ++round) {
    std::vector<std::string> lines;
    // Length and threshold change together: rounds ending in 0 to 4 try every length at 0.4, and
    // those ending in 5 to 9 take the lengths from 8 to 260 with thresholds 0.0, 0.6, 0.75, 0.9
    // and 0.97.
    const std::size_t maxLength = std::vector<std::size_t>{8, 30, 70, 140, 260}[static_cast<std::size_t>(round) % 5];
    // Long lines come with fewer lines per run, because the reference scores every combination in
    // time proportional to the product of the two lengths.
    const std::size_t maxLines = maxLength > 100 ? 5 : 12;
    const int blocks = 1 + static_cast<int>(random() % 3);
    for (int b = 0; b < blocks; ++b) {
      if (random() % 2) lines.push_back(" context");
      // The count may be zero, so runs with only one side also occur, as do neighbouring runs that
      // join into one block.
      const std::size_t removedCount = random() % maxLines;
      const std::size_t addedCount = random() % maxLines;
      std::vector<std::string> removedTexts;
      for (std::size_t r = 0; r < removedCount; ++r) removedTexts.push_back(randomLine(random, maxLength));
      for (const auto& text : removedTexts) lines.push_back("-" + text);
      for (std::size_t a = 0; a < addedCount; ++a) {
        // Some added lines are edits or copies of removed ones, so that high scores and ties occur.
        std::string text = randomLine(random, maxLength);
        if (!removedTexts.empty() && random() % 2) {
          text = removedTexts[random() % removedTexts.size()];
          // This overwrites one byte, which may lie inside a multi-byte character. The aligner and
          // the reference must agree on such text too.
          if (random() % 2 && !text.empty()) text[random() % text.size()] = 'q';
          // The leading tab is trimmed before scoring, so a line changed only in this way still
          // scores 1.0 and produces ties.
          if (random() % 3 == 0) text = "\t" + text;
        }
        lines.push_back("+" + text);
      }
    }
    const Hunk hunk = hunkOf(lines);
    // Higher thresholds let fewer distances reach them, so more of them stop early.
    const double threshold = std::vector<double>{0.4, 0.4, 0.4, 0.4, 0.4, 0.0, 0.6, 0.75, 0.9, 0.97}[static_cast<std::size_t>(round) % 10];
    ASSERT_EQ(describe(HunkAligner::align(hunk, threshold)), describe(referenceAlign(hunk, threshold)))
        << "round " << round;
  }
}

std::vector<std::string> repeated(std::size_t count, const std::string& line, char kind) {
  // The kind character goes in front of the text, in the form that hunkOf takes.
  return std::vector<std::string>(count, std::string(1, kind) + line);
}

TEST(HunkAlignerTest, BlockAtTheCombinationLimitIsAligned) {
  // Equal lines score 1.0 without a distance, so the test stays fast at the limit itself.
  const std::int64_t side = 500;
  static_assert(500 * 500 == HunkAligner::maxBlockCombinations);
  auto lines = repeated(side, "same", '-');
  auto added = repeated(side, "same", '+');
  lines.insert(lines.end(), added.begin(), added.end());
  const auto alignment = HunkAligner::align(hunkOf(lines));
  ASSERT_EQ(alignment.rows.size(), static_cast<std::size_t>(side));
  for (std::int64_t i = 0; i < side; ++i) {
    // Every combination scores 1.0, so the distance from the diagonal decides and line i pairs
    // with line i of the other run, whose indices start after the 500 removed lines.
    EXPECT_EQ(alignment.rows[static_cast<std::size_t>(i)], HunkAlignment::Row(HunkAlignment::Pair{i, side + i}));
  }
}

TEST(HunkAlignerTest, BlockBeyondTheCombinationLimitIsLeftUnpaired) {
  const std::int64_t removedCount = 500;
  // 500 times 501 is 250,500, one added line more than the limit of 250,000 allows.
  const std::int64_t addedCount = 501;
  auto lines = repeated(removedCount, "same", '-');
  auto added = repeated(addedCount, "same", '+');
  lines.insert(lines.end(), added.begin(), added.end());
  // The context line after the block shows that the alignment goes on past a block it leaves
  // unpaired; its index is 1001.
  lines.emplace_back(" after");
  const auto alignment = HunkAligner::align(hunkOf(lines));
  ASSERT_EQ(alignment.rows.size(), static_cast<std::size_t>(removedCount + addedCount + 1));
  for (std::int64_t i = 0; i < removedCount; ++i)
    EXPECT_EQ(alignment.rows[static_cast<std::size_t>(i)], HunkAlignment::Row(HunkAlignment::RemovedOnly{i}));
  for (std::int64_t i = removedCount; i < removedCount + addedCount; ++i)
    EXPECT_EQ(alignment.rows[static_cast<std::size_t>(i)], HunkAlignment::Row(HunkAlignment::AddedOnly{i}));
  EXPECT_EQ(alignment.rows.back(), HunkAlignment::Row(HunkAlignment::Context{removedCount + addedCount}));
}

/// Removed lines X and Y against one added line equal to X. Only X against the added line can
/// score (Y is too short to reach the threshold), so the test measures the limit, not the distance.
std::vector<std::string> longBlock(std::size_t length, std::size_t shortLength) {
  std::string line;
  for (std::size_t i = 0; i < length; ++i) line.push_back(static_cast<char>('a' + i % 23));
  // The short line can score at most 0.25 in these tests: going from about 10,000 to 40,000
  // characters takes at least 30,000 edits. It still adds its length to the product that the limit
  // is checked against.
  return {"-" + line, "-" + std::string(shortLength, 'q'), "+" + line};
}

TEST(HunkAlignerTest, BlockAtTheCharacterLimitIsAligned) {
  // (40,000 + 10,000) removed characters times 40,000 added ones is exactly the limit.
  static_assert(50'000LL * 40'000LL == HunkAligner::maxBlockCharacterProduct);
  EXPECT_EQ(describe(HunkAligner::align(hunkOf(longBlock(40'000, 10'000)))), "p0,2 r1");
}

TEST(HunkAlignerTest, BlockBeyondTheCharacterLimitIsLeftUnpaired) {
  // One character more on either line is enough: 50,001 times 40,000 is 2,000,040,000, and 50,001
  // times 40,001 is 2,000,090,001, both above 2,000,000,000.
  EXPECT_EQ(describe(HunkAligner::align(hunkOf(longBlock(40'000, 10'001)))), "r0 r1 a2");
  EXPECT_EQ(describe(HunkAligner::align(hunkOf(longBlock(40'001, 10'000)))), "r0 r1 a2");
}

TEST(HunkAlignerTest, OneAgainstOneIsPairedWhateverItsLength) {
  // The product of the two lengths is about 10 to the power of 12, far beyond the character limit,
  // so the pair shows that the limit does not apply to one line against one.
  const std::string huge(1'000'000, 'x');
  EXPECT_EQ(describe(HunkAligner::align(hunkOf({"-" + huge, "+" + huge + "y"}))), "p0,1");
}

}  // namespace
}  // namespace quorvex
