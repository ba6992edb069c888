// Intra-line refinement: the tokeniser, the marks of line pairs (Myers' difference with its fixed
// backtrack, merged ranges in character offsets), per-hunk spans, the file lookup, the bounded cache
// and concurrent use; marks from an alignment the caller already has.
#include "CoreDomain/HunkRefiner.h"

#include "PlatformFoundation/Executors.h"

#include "HunkFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace quorvex {
namespace hunk_refiner_tests {

using fixtures::hunkOf;

/// Spans as "0:8..9 1:8..9".
std::string describe(const std::vector<IntraLineSpan>& spans) {
  // The stream position stays 0 until something is written, so separators fall only between spans
  // and an empty list gives "", which is how the cases state "no marks".
  std::ostringstream out;
  for (const auto& s : spans) {
    if (out.tellp() > 0) out << ' ';
    out << s.lineIndex << ':' << s.range.lowerBound << ".." << s.range.upperBound;
  }
  return out.str();
}

// Tokens as "a@0..1|+@1..2". A space could not separate them, since a space in the line is itself
// a token.
std::string describe(const std::vector<HunkRefiner::Token>& tokens) {
  std::ostringstream out;
  for (const auto& t : tokens) {
    if (out.tellp() > 0) out << '|';
    out << t.text << '@' << t.range.lowerBound << ".." << t.range.upperBound;
  }
  return out.str();
}

// One removed and added line with the expected marks. The name becomes part of the test's name, so
// it must be unique in the list and hold only letters, digits and underscores.
struct PairCase {
  const char* name;
  const char* removed;
  const char* added;
  /// Removed line is line 0, added line is line 1.
  const char* spans;
};

class HunkRefinerLinePairTest : public ::testing::TestWithParam<PairCase> {};

TEST_P(HunkRefinerLinePairTest, Spans) {
  const auto& c = GetParam();
  // The line indices 0 and 1 passed here are the numbers before the colon in the expected text;
  // lineSpans puts them into its spans as given.
  EXPECT_EQ(describe(HunkRefiner::lineSpans(c.removed, 0, c.added, 1)), c.spans);
}

// In RenamedWordAndAppendedTerm, "count" and "total" both cover 4..9, and the appended " + 1" is
// four adjacent tokens merged into the single range 23..27. SwappedWords could keep "a", the space
// or "b" at equal cost; the expected marks keep "b", so 0..2 ("a ") is removed and 1..3 (" a") is
// added. A change to the backtrack that still gives shortest scripts can therefore fail these
// cases.
INSTANTIATE_TEST_SUITE_P(
    Cases, HunkRefinerLinePairTest,
    ::testing::Values(
        PairCase{"ChangedOperator", "return a+b;", "return a-b;", "0:8..9 1:8..9"},
        PairCase{"RenamedWordAndAppendedTerm", "let count = items.count", "let total = items.count + 1",
                 "0:4..9 1:4..9 1:23..27"},
        PairCase{"DeeperIndentation", "  foo", "    foo", "1:2..4"},
        PairCase{"WordsAreMarkedWhole", "count", "counter", "0:0..5 1:0..7"},
        PairCase{"EmptyRemovedLine", "", "abc", "1:0..3"},
        PairCase{"IdenticalTexts", "same()", "same()", ""},
        PairCase{"CanonicallyEquivalentTexts", "caf\u00e9", "cafe\u0301", ""},
        // Where several shortest scripts exist, the fixed backtrack decides which tokens are marked.
        PairCase{"SwappedWords", "a b", "b a", "0:0..2 1:1..3"},
        PairCase{"SwappedOperands", "x+y", "y+x", "0:0..2 1:1..3"},
        PairCase{"ReversedList", "a,b,c", "c,b,a", "0:0..1 0:4..5 1:0..1 1:4..5"},
        PairCase{"SwappedArguments", "f(a, b)", "f(b, a)", "0:2..3 0:5..6 1:2..3 1:5..6"},
        PairCase{"RotatedWords", "aa bb aa", "bb aa bb", "0:0..3 1:5..8"},
        // Offsets count characters: a decomposed "é" and a skin-toned emoji are one character each.
        PairCase{"OffsetsCountCharacters", "cafe\u0301 = 1", "caf\u00e9 = 2", "0:7..8 1:7..8"},
        PairCase{"EmojiIsOneCharacter", "x \U0001F44D\U0001F3FD y", "x \U0001F44E y", "0:2..3 1:2..3"}),
    [](const ::testing::TestParamInfo<PairCase>& info) { return std::string(info.param.name); });

// A line and its expected tokens, written in the form that describe gives for tokens.
struct TokenCase {
  const char* name;
  const char* text;
  const char* tokens;
};

class HunkRefinerTokenizeTest : public ::testing::TestWithParam<TokenCase> {};

TEST_P(HunkRefinerTokenizeTest, Tokens) {
  const auto& c = GetParam();
  EXPECT_EQ(describe(HunkRefiner::tokenize(c.text)), c.tokens);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HunkRefinerTokenizeTest,
    ::testing::Values(
        TokenCase{"Empty", "", ""},
        TokenCase{"EachSpaceIsAToken", "a  b", "a@0..1| @1..2| @2..3|b@3..4"},
        TokenCase{"WordsTakeLettersDigitsAndUnderscore", "foo_bar1+x", "foo_bar1@0..8|+@8..9|x@9..10"},
        TokenCase{"PunctuationAndTabs", "f(\tx);", "f@0..1|(@1..2|\t@2..3|x@3..4|)@4..5|;@5..6"},
        TokenCase{"CombiningMarkStaysInItsWord", "nai\u0308ve!", "nai\u0308ve@0..5|!@5..6"},
        TokenCase{"CircledLetterIsAlphabetic", "\u24b6b", "\u24b6b@0..2"},
        TokenCase{"VulgarFractionIsNumeric", "\u00bdx", "\u00bdx@0..2"},
        TokenCase{"ArabicIndicDigitsAreNumeric", "\u0663\u0664+", "\u0663\u0664@0..2|+@2..3"},
        TokenCase{"HanIsAlphabetic", "\u4e00\u4e8c=", "\u4e00\u4e8c@0..2|=@2..3"},
        TokenCase{"UnderscoreWithAMarkIsNotTheUnderscore", "_\u0301a", "_\u0301@0..1|a@1..2"},
        TokenCase{"EmojiIsOneToken", "a\U0001F44D\U0001F3FDb", "a@0..1|\U0001F44D\U0001F3FD@1..2|b@2..3"},
        TokenCase{"CrLfIsOneCharacter", "a\r\nb", "a@0..1|\r\n@1..2|b@2..3"},
        TokenCase{"CrLfIsOneCharacterBesideNonAscii", "\u00e9\r\nb", "\u00e9@0..1|\r\n@1..2|b@2..3"},
        TokenCase{"NoBreakSpaceIsNotAWordCharacter", "a\u00a0b", "a@0..1|\u00a0@1..2|b@2..3"}),
    [](const ::testing::TestParamInfo<TokenCase>& info) { return std::string(info.param.name); });

// Reference answer by dynamic programming, independent of the refiner. t[i][j] is the greatest
// common subsequence length of the first i bytes of a and the first j of b; row 0 and column 0
// stay 0 for the empty prefixes. For "+-" and "-+" the result is 1.
std::size_t lcsLength(const std::string& a, const std::string& b) {
  std::vector<std::vector<std::size_t>> t(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j)
      t[i][j] = a[i - 1] == b[j - 1] ? t[i - 1][j - 1] + 1 : std::max(t[i - 1][j], t[i][j - 1]);
  return t[a.size()][b.size()];
}

/// The characters of a line outside its spans, and how many were inside.
std::pair<std::string, std::size_t> unmarked(const std::string& text, const std::vector<IntraLineSpan>& spans,
                                             std::int64_t line) {
  // Span offsets count characters but index bytes here, so the text must have one byte per
  // character, as the "+-*" lines do.
  std::vector<bool> marked(text.size(), false);
  for (const auto& s : spans) {
    // One list holds the spans of both lines, so those of the other line must be skipped.
    if (s.lineIndex != line) continue;
    for (auto i = s.range.lowerBound; i < s.range.upperBound; ++i) marked[static_cast<std::size_t>(i)] = true;
  }
  std::string kept;
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (marked[i]) {
      ++count;
    } else {
      kept.push_back(text[i]);
    }
  }
  return {kept, count};
}

TEST(HunkRefinerTest, MarksAreAShortestEditScript) {
  // Punctuation characters are one token each, so marks cover tokens one for one; the unmarked
  // tokens of both lines must be a common subsequence of greatest length.
  std::mt19937 random(7);
  // With only three symbols the lines repeat tokens often, which gives many competing scripts of
  // similar length.
  const std::string alphabet = "+-*";
  for (int round = 0; round < 500; ++round) {
    // Lengths run from 0 to 24, so empty lines occur too. The spaces are placeholders, all
    // overwritten below.
    std::string x(random() % 25, ' ');
    std::string y(random() % 25, ' ');
    for (auto& c : x) c = alphabet[random() % alphabet.size()];
    for (auto& c : y) c = alphabet[random() % alphabet.size()];
    if (x == y) continue;
    const auto spans = HunkRefiner::lineSpans(x, 0, y, 1);
    const auto [keptX, markedX] = unmarked(x, spans, 0);
    const auto [keptY, markedY] = unmarked(y, spans, 1);
    // Each kept text is a subsequence of its own line, so equality makes it a common subsequence
    // of both. The next check then shows that none is longer.
    ASSERT_EQ(keptX, keptY) << x << " / " << y;
    ASSERT_EQ(keptX.size(), lcsLength(x, y)) << x << " / " << y;
    // For "+-" and "-+" one character is kept, so 2 + 2 - 2 * 1 = 2 characters must be marked, one
    // in each line.
    ASSERT_EQ(markedX + markedY, x.size() + y.size() - 2 * keptX.size());
  }
}

TEST(HunkRefinerTest, LinePairAtTheEditLimitIsMarked) {
  // Each '+' is a token of its own, so against an empty line this text costs exactly maxEdits
  // insertions or deletions. The adjacent marks merge into one range over the whole line.
  const std::string atLimit(static_cast<std::size_t>(HunkRefiner::maxEdits), '+');
  EXPECT_EQ(describe(HunkRefiner::lineSpans("", 0, atLimit, 1)), "1:0.." + std::to_string(HunkRefiner::maxEdits));
  EXPECT_EQ(describe(HunkRefiner::lineSpans(atLimit, 0, "", 1)), "0:0.." + std::to_string(HunkRefiner::maxEdits));
}

TEST(HunkRefinerTest, LinePairBeyondTheEditLimitIsLeftUnmarked) {
  // One more token than the limit allows, so the pair gets no marks at all rather than a partial
  // set.
  const std::string beyond(static_cast<std::size_t>(HunkRefiner::maxEdits + 1), '+');
  EXPECT_EQ(describe(HunkRefiner::lineSpans("", 0, beyond, 1)), "");
  // The limit counts edits, not tokens: both lines are longer than maxEdits, but replacing "(" by
  // ")" takes just one deletion and one insertion.
  EXPECT_EQ(describe(HunkRefiner::lineSpans("(" + beyond, 0, ")" + beyond, 1)), "0:0..1 1:0..1");
}

TEST(HunkRefinerTest, LongLineWithAFewChangesIsMarked) {
  std::string line;
  // Each round adds a word and a comma, which makes 100,000 tokens in the line.
  for (int i = 0; i < 50'000; ++i) line += "v" + std::to_string(i) + ",";
  std::string changed = line;
  // The replacement has the same length, so the changed word starts at the same offset in both
  // lines. The comma in the search text keeps it from matching a longer number such as v7770.
  changed.replace(changed.find("v777,"), 5, "w777,");
  const auto spans = HunkRefiner::lineSpans(line, 0, changed, 1);
  const auto at = static_cast<std::int64_t>(line.find("v777,"));
  // The range ends at + 4, not + 5, because "v777" is marked whole while the comma after it is
  // unchanged. The text is ASCII, so the byte position from find is also the character offset.
  EXPECT_EQ(describe(spans), "0:" + std::to_string(at) + ".." + std::to_string(at + 4) + " 1:" + std::to_string(at) +
                                 ".." + std::to_string(at + 4));
}

TEST(HunkRefinerTest, HunkSpansFollowThePairsInRowOrder) {
  const Hunk hunk = hunkOf({" keep", "-let x = 1", "-let y = 2", "+let y = 3", "+print(y)", " keep", "-a+b",
                            "+a-b", "-only removed"});
  // Row order: pair (2, 3) of the first block, then pair (6, 7); unpaired lines get nothing.
  EXPECT_EQ(describe(HunkRefiner::spans(hunk)), "2:8..9 3:8..9 6:1..2 7:1..2");
  // Order within a block matters: an added line ahead of a removed one forms no pair. In the order
  // "-x", "+y" such lines do pair, as LookupGroupsSpansByHunkAndLine shows.
  EXPECT_EQ(describe(HunkRefiner::spans(hunkOf({" a", "+b", "-c"}))), "");
}

// A caller that has aligned the hunk hands the alignment over; the refiner marks exactly its pairs.
TEST(HunkRefinerTest, SpansFollowAGivenAlignment) {
  const Hunk hunk = hunkOf({" keep", "-let x = 1", "-let y = 2", "+let y = 3", "+print(y)", " keep", "-a+b", "+a-b"});
  const HunkAlignment own = HunkAligner::align(hunk);
  EXPECT_EQ(HunkRefiner::spans(hunk, own), HunkRefiner::spans(hunk));

  // Another valid alignment of the same lines (the second pair left unpaired): its pairs are marked.
  HunkAlignment other = own;
  // The last row is the pair (6, 7). Splitting it into two single rows still names each line once,
  // so the alignment remains a fit for the hunk.
  other.rows.back() = HunkAlignment::RemovedOnly{6};
  other.rows.emplace_back(HunkAlignment::AddedOnly{7});
  EXPECT_EQ(describe(HunkRefiner::spans(hunk, other)), "2:8..9 3:8..9");

  HunkRefiner refiner(4);
  EXPECT_EQ(describe(refiner.refine(hunk, other)), "2:8..9 3:8..9");
  // The lookup takes the hunk alone, so a result computed from a supplied alignment is found under
  // the hunk itself.
  EXPECT_TRUE(refiner.isCached(hunk));
}

// An alignment that cannot be the hunk's (another hunk's, or pairs naming lines of the wrong kind or
// beyond the hunk) is not used: the hunk is aligned afresh.
TEST(HunkRefinerTest, AnAlignmentThatDoesNotFitTheHunkIsNotUsed) {
  const Hunk hunk = hunkOf({"-a+b", "+a-b"});
  const std::string expected = describe(HunkRefiner::spans(hunk));
  const std::vector<HunkAlignment> misfits = {
      HunkAlignment{},
      HunkAligner::align(hunkOf({" a", "-b", "+c"})),
      HunkAlignment{{HunkAlignment::Pair{1, 0}}},
      HunkAlignment{{HunkAlignment::Pair{0, 5}}},
      HunkAlignment{{HunkAlignment::Pair{-1, 1}}},
      HunkAlignment{{HunkAlignment::Pair{0, 1}, HunkAlignment::Context{0}}},
  };
  for (const auto& misfit : misfits) EXPECT_EQ(describe(HunkRefiner::spans(hunk, misfit)), expected);
}

TEST(HunkRefinerTest, LookupWithAlignmentsEqualsTheLookupWithout) {
  const DiffFile file("src/a.swift", std::nullopt,
                      {hunkOf({"-let count = items.count", "+let total = items.count + 1"}, 10),
                       hunkOf({"-f(a)", "+f(b)", " k", "-x", "+y"}, 40), hunkOf({"-g(1)", "-h(2)", "+h(3)"}, 60)},
                      DiffFile::Status::modified, false);
  // Alignments are matched to hunks by position, so they are collected in the order of file.hunks.
  std::vector<HunkAlignment> alignments;
  for (const auto& hunk : file.hunks) alignments.push_back(HunkAligner::align(hunk));
  // Each lookup runs on a new refiner, so no result can come from a cache filled by an earlier
  // one.
  const IntraLineLookup expected = HunkRefiner(8).lookup(file);
  EXPECT_EQ(HunkRefiner(8).lookup(file, alignments), expected);
  // Hunks beyond the list are aligned by the refiner.
  alignments.pop_back();
  EXPECT_EQ(HunkRefiner(8).lookup(file, alignments), expected);
  EXPECT_EQ(HunkRefiner(8).lookup(file, {}), expected);
}

TEST(HunkRefinerTest, LookupGroupsSpansByHunkAndLine) {
  const DiffFile file("src/a.swift", std::nullopt,
                      {hunkOf({" only context"}, 1), hunkOf({"-let count = items.count", "+let total = items.count + 1"}, 10),
                       hunkOf({"+added only"}, 30), hunkOf({"-f(a)", "+f(b)", " k", "-x", "+y"}, 40)},
                      DiffFile::Status::modified, false);
  HunkRefiner refiner(256);
  const IntraLineLookup lookup = refiner.lookup(file);

  // Only hunks 1 and 3 have pairs. Hunks without spans get no entry, rather than an empty one.
  ASSERT_EQ(lookup.perHunk.size(), 2u);
  EXPECT_FALSE(lookup.isEmpty());
  EXPECT_FALSE(lookup.perHunk.contains(0));
  EXPECT_FALSE(lookup.perHunk.contains(2));
  // The arguments are the hunk's index in the file and the line's index in that hunk, not line
  // numbers, so the hunk starting at 10 is asked for as 1.
  EXPECT_EQ(lookup.ranges(1, 0), (std::vector<CharacterRange>{{4, 9}}));
  EXPECT_EQ(lookup.ranges(1, 1), (std::vector<CharacterRange>{{4, 9}, {23, 27}}));
  EXPECT_EQ(lookup.ranges(3, 0), (std::vector<CharacterRange>{{2, 3}}));
  EXPECT_EQ(lookup.ranges(3, 4), (std::vector<CharacterRange>{{0, 1}}));
  // Asking for a context line, a hunk without an entry or a hunk index past the end gives an empty
  // list, so callers need not check first.
  EXPECT_TRUE(lookup.ranges(3, 2).empty());
  EXPECT_TRUE(lookup.ranges(0, 0).empty());
  EXPECT_TRUE(lookup.ranges(9, 0).empty());

  // A pure function of the file: a fresh refiner, or the cache, gives the same lookup.
  HunkRefiner other(1);
  // With room for one entry this refiner cannot hold all four hunks, so eviction must not affect
  // the result.
  EXPECT_EQ(other.lookup(file), lookup);
  EXPECT_EQ(refiner.lookup(file), lookup);
  // Lookups that compare equal must also hash equal, or hashed containers would treat them as
  // different keys.
  EXPECT_EQ(std::hash<IntraLineLookup>{}(other.lookup(file)), std::hash<IntraLineLookup>{}(lookup));
}

TEST(HunkRefinerTest, FileWithoutPairsHasAnEmptyLookup) {
  HunkRefiner refiner(4);
  // Two ways to have nothing to mark: no hunks, or hunks whose lines never pair because each block
  // has only one side.
  const DiffFile noHunks("a", std::nullopt, {}, DiffFile::Status::added, false);
  const DiffFile noPairs("b", std::nullopt, {hunkOf({" c", "+d"}), hunkOf({"-e"}, 9)}, DiffFile::Status::modified,
                         false);
  for (const DiffFile* file : {&noHunks, &noPairs}) {
    const auto lookup = refiner.lookup(*file);
    EXPECT_TRUE(lookup.isEmpty());
    EXPECT_TRUE(lookup.perHunk.empty());
    EXPECT_TRUE(lookup.ranges(0, 0).empty());
    EXPECT_TRUE(lookup.ranges(1, 1).empty());
  }
}

TEST(HunkRefinerTest, CacheOfOneKeepsOnlyTheNewestHunk) {
  HunkRefiner refiner(1);
  const Hunk first = hunkOf({"-a+b", "+a-b"});
  const Hunk second = hunkOf({"-x = 1", "+x = 2"});

  // A copy, so it can still be compared after the entry has been evicted.
  const auto firstSpans = refiner.refine(first);
  EXPECT_TRUE(refiner.isCached(first));
  const auto secondSpans = refiner.refine(second);
  EXPECT_EQ(refiner.cachedHunkCount(), 1);
  EXPECT_TRUE(refiner.isCached(second));
  EXPECT_FALSE(refiner.isCached(first));

  // A cached hunk is answered from the cache and stays the one entry.
  EXPECT_EQ(refiner.refine(second), secondSpans);
  EXPECT_TRUE(refiner.isCached(second));
  EXPECT_EQ(refiner.cachedHunkCount(), 1);
  // The first hunk was evicted, so it is computed again; the result must equal the earlier one,
  // and storing it pushes out the second.
  EXPECT_EQ(refiner.refine(first), firstSpans);
  EXPECT_FALSE(refiner.isCached(second));
}

TEST(HunkRefinerTest, CacheKeepsAtMostItsCapacityAndCachesEmptyResults) {
  HunkRefiner refiner(3);
  const Hunk noSpans = hunkOf({" context only"});
  EXPECT_TRUE(refiner.refine(noSpans).empty());
  // An empty result is stored like any other; otherwise a hunk without pairs would be worked out
  // again on each request.
  EXPECT_TRUE(refiner.isCached(noSpans));
  // The texts differ in each round, so with the context-only hunk eleven distinct hunks pass
  // through a cache of three.
  for (int i = 0; i < 10; ++i) {
    (void)refiner.refine(hunkOf({"-v = " + std::to_string(i), "+v = " + std::to_string(i + 1)}));
    EXPECT_LE(refiner.cachedHunkCount(), 3);
  }
  // Exactly three, not merely at most three: eviction makes room without emptying the cache.
  EXPECT_EQ(refiner.cachedHunkCount(), 3);
}

TEST(HunkRefinerTest, EqualHunksShareACacheEntry) {
  HunkRefiner refiner(8);
  const Hunk composed = hunkOf({"-caf\u00e9 = 1", "+caf\u00e9 = 2"}, 5);
  const Hunk decomposed = hunkOf({"-cafe\u0301 = 1", "+cafe\u0301 = 2"}, 5);
  (void)refiner.refine(composed);
  // Text equality is canonical, so the composed and decomposed spellings of "é" lead to the same
  // entry.
  EXPECT_TRUE(refiner.isCached(decomposed));
  EXPECT_FALSE(refiner.isCached(hunkOf({"-caf\u00e9 = 1", "+caf\u00e9 = 2"}, 6)));
}

TEST(HunkRefinerDeathTest, CacheSizeMustBePositive) {
  // In this style GoogleTest runs the death test in a freshly started process rather than a plain
  // fork, which matters when other threads may be running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Zero is refused as well as negative sizes, so 1 is the smallest capacity.
  EXPECT_DEATH(HunkRefiner(0), "maxCacheSize must be greater than 0");
  EXPECT_DEATH(HunkRefiner(-3), "maxCacheSize must be greater than 0");
}

TEST(HunkRefinerTest, ConcurrentLookupsAgreeWithASerialRefiner) {
  std::vector<DiffFile> files;
  for (int f = 0; f < 6; ++f) {
    std::vector<Hunk> hunks;
    for (int h = 0; h < 4; ++h) {
      // f * 10 + h differs for each of the 24 hunks, so no two of them can share a cache entry.
      const std::string n = std::to_string(f * 10 + h);
      hunks.push_back(hunkOf({" ctx " + n, "-let v" + n + " = old(" + n + ")", "-print(v" + n + ")",
                              "+let v" + n + " = new(" + n + ")", "+print(v" + n + ", true)"},
                             1 + h * 20));
    }
    files.emplace_back("file" + std::to_string(f), std::nullopt, std::move(hunks), DiffFile::Status::modified, false);
  }
  std::vector<IntraLineLookup> expected;
  {
    // Capacity 256 holds all 24 hunks, so the expected lookups are made without eviction and on
    // one thread.
    HunkRefiner serial(256);
    for (const auto& file : files) expected.push_back(serial.lookup(file));
  }

  // A cache smaller than the working set makes the threads evict one another's entries.
  HunkRefiner shared(5);
  std::atomic<int> mismatches{0};
  TaskGroup group;
  for (int t = 0; t < 8; ++t) {
    // The task number is captured by value because the loop goes on changing t. The rest is
    // captured by reference, so those locals must outlive the tasks; files and expected are only
    // read while they run.
    group.spawn([&, t](const CancelToken&) {
      for (int round = 0; round < 40; ++round) {
        // Tasks start at different files and move on by one each round; tasks 0 and 6 visit the
        // same file in the same round, so hunks are also requested in parallel.
        const std::size_t f = static_cast<std::size_t>((t + round) % 6);
        if (shared.lookup(files[f]) != expected[f]) ++mismatches;
        const auto spans = shared.refine(files[f].hunks[static_cast<std::size_t>(round % 4)]);
        // The static spans call works without the shared refiner, which makes it an independent
        // reference for the cached answer.
        if (spans != HunkRefiner::spans(files[f].hunks[static_cast<std::size_t>(round % 4)])) ++mismatches;
        // The bound must hold while other tasks are inserting, not just once they have finished.
        if (shared.cachedHunkCount() > 5) ++mismatches;
      }
    });
  }
  // All tasks must be done before the final count is read and before the locals they refer to go
  // out of scope.
  group.wait();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_LE(shared.cachedHunkCount(), 5);
}

}  // namespace
}  // namespace quorvex
