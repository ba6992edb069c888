/*
 * Checks how a diff becomes numbered text for a prompt and how that text is held within size
 * limits. Each file is measured in characters, then either kept whole or replaced by a two-line
 * stub that names the reason for its omission. Rules about a single file are decided apart from
 * the running total that spans the diff. Many limits are computed from the renderer's own output,
 * so they move with the format, while a few literal texts pin the format itself.
 */
#include "CoreReviewPromptSupport/ReviewDiffRenderer.h"

#include "DiffBuilders.h"
#include "PlatformFoundation/TextUnits.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quorvex {
namespace review_diff_renderer_tests {

using namespace quorvex::testing;
using Reason = ReviewDiffRenderer::OmissionReason;

// --- Token estimates ---------------------------------------------------------------------------

TEST(PromptTokenEstimator, RoundsUpPerTextAndPerMessage) {
  const CharacterPromptTokenEstimator four(4);
  EXPECT_EQ(four.estimateTokens(std::string_view("abcd")), 1);
  EXPECT_EQ(four.estimateTokens(std::string_view("abcde")), 2);
  EXPECT_EQ(four.estimateTokens(std::string_view("")), 0);
  EXPECT_EQ(four.estimateTokens(std::int64_t{0}), 0);
  EXPECT_EQ(four.estimateTokens(std::int64_t{-7}), 0);
  // Characters, not bytes: four clusters of several bytes each (é decomposed, a flag, CR LF, ü).
  EXPECT_EQ(four.estimateTokens(std::string_view("e\u0301\U0001F1E9\U0001F1EA\r\n\u00FC")), 1);
  // Two contents of 5 characters cost 2 tokens each, 4 in all; joined first, 10 characters would
  // cost only 3. Roles and names add nothing to the sum.
  const std::vector<ChatMessage> two{{.role = ChatRole::system, .content = "12345"},
                                     {.role = ChatRole::user, .content = "abcde", .name = "ignored"}};
  EXPECT_EQ(four.estimateTokens(two), 4);
  const std::vector<ChatMessage> ones{{.role = ChatRole::user, .content = "a"}, {.role = ChatRole::user, .content = "b"}};
  EXPECT_EQ(four.estimateTokens(ones), 2);
  EXPECT_EQ(four.estimateTokens(std::vector<ChatMessage>{}), 0);
}

TEST(PromptTokenEstimator, RaisesCharactersPerTokenToOneAndComparesByValue) {
  // A divisor below one is raised to one, which rules out a division by zero and makes each
  // character cost one token.
  const CharacterPromptTokenEstimator zero(0);
  EXPECT_EQ(zero.charactersPerToken(), 1);
  EXPECT_EQ(zero.estimateTokens(std::string_view("abc")), 3);
  // Comparison uses the raised divisor, so -3 equals 1, and equal estimators must hash alike to
  // work as keys in an unordered container.
  EXPECT_EQ(CharacterPromptTokenEstimator(-3), CharacterPromptTokenEstimator(1));
  EXPECT_EQ(std::hash<CharacterPromptTokenEstimator>{}(CharacterPromptTokenEstimator(0)),
            std::hash<CharacterPromptTokenEstimator>{}(CharacterPromptTokenEstimator(1)));
  // The largest count leaves a remainder of 3 when divided by 4, hence the extra token. Rounding
  // up with (n + 3) / 4 would overflow here, so the estimate has to divide before it adds.
  EXPECT_EQ(CharacterPromptTokenEstimator(4).estimateTokens(std::numeric_limits<std::int64_t>::max()),
            std::numeric_limits<std::int64_t>::max() / 4 + 1);
}

/// An estimator that defines only the character-count form: the others come from the defaults.
class TwoPerToken final : public PromptTokenEstimator {
 public:
  using PromptTokenEstimator::estimateTokens;
  // Rounds up, so 3 characters cost 2 tokens. The using-declaration above is needed because this
  // override would otherwise hide the inherited overloads for text and messages.
  std::int64_t estimateTokens(std::int64_t n) const override { return n <= 0 ? 0 : (n + 1) / 2; }
};

TEST(PromptTokenEstimator, DefaultsBuildOnTheCharacterCountForm) {
  const TwoPerToken two;
  EXPECT_EQ(two.estimateTokens(std::string_view("abc")), 2);
  EXPECT_EQ(two.estimateTokens(std::vector<ChatMessage>{{.content = "a"}, {.content = "abc"}}), 3);
}

// --- One file ---------------------------------------------------------------------------------

TEST(ReviewDiffRenderer, RendersAFileWithNewSideNumbersAndMarks) {
  const DiffFile f = file("src/app.c", {Hunk(10, 10,
                                             {ctx(10, 10, "int a = 1;"), del(11, "int b = 2;"), add(11, "int b = 3;"),
                                              add(12, "int c = 4;"), ctx(12, 13, "return a;")})});
  EXPECT_EQ(ReviewDiffRenderer::renderFile(f),
            "--- src/app.c (modified)\n"
            "@@ hunk 1: lines 10\u201312 \u2192 10\u201313 @@\n"
            "[  10]  int a = 1;\n"
            "[ ---] -int b = 2;\n"
            "[  11] +int b = 3;\n"
            "[  12] +int c = 4;\n"
            "[  13]  return a;");
}

TEST(ReviewDiffRenderer, RendersHeadersRangesAndWideNumbers) {
  // Without hunks the text is the header alone, with no newline at its end, and a renamed file's
  // old path isn't printed.
  EXPECT_EQ(ReviewDiffRenderer::renderFile(file("a/b.txt", {}, DiffFile::Status::renamed, false, "old/b.txt")),
            "--- a/b.txt (renamed)");
  // A hunk with no lines on one side repeats that side's start as its end, so the old range reads
  // 0 to 0 instead of running backwards.
  EXPECT_EQ(ReviewDiffRenderer::renderFile(file("n.txt", {Hunk(0, 1, {add(1, "a"), add(2, "b"), add(3, "c")})},
                                                DiffFile::Status::added)),
            "--- n.txt (new)\n@@ hunk 1: lines 0\u20130 \u2192 1\u20133 @@\n[   1] +a\n[   2] +b\n[   3] +c");
  EXPECT_EQ(ReviewDiffRenderer::renderFile(
                file("d.txt", {Hunk(4, 0, {del(4, "x")}), Hunk(99999, 123456, {ctx(99999, 123456, "y")})},
                     DiffFile::Status::removed)),
            "--- d.txt (deleted)\n@@ hunk 1: lines 4\u20134 \u2192 0\u20130 @@\n[ ---] -x\n"
            "@@ hunk 2: lines 99999\u201399999 \u2192 123456\u2013123456 @@\n[123456]  y");
}

TEST(ReviewDiffRenderer, WritesTheStubOfAnOmittedFile) {
  // The stub sums both hunks: 8 + 4 added lines give +12, and 1 + 2 deleted lines give -3.
  std::vector<DiffLine> first;
  for (int i = 1; i <= 8; ++i) first.push_back(add(i, "x"));
  first.push_back(del(1, "y"));
  std::vector<DiffLine> second;
  for (int i = 20; i <= 23; ++i) second.push_back(add(i, "x"));
  second.push_back(del(20, "y"));
  second.push_back(del(21, "y"));
  const DiffFile f = file("Package.resolved", {Hunk(1, 1, first), Hunk(20, 20, second)});
  // The token figure is the caller's and is printed as passed in; the stub doesn't measure the
  // file itself.
  EXPECT_EQ(ReviewDiffRenderer::omittedFileText(f, Reason::lockFile, 250),
            "--- Package.resolved (modified)\n"
            "[diff omitted] Lock file omitted from AI review. Summary: +12 -3, 2 hunk(s), approx 250 diff tokens omitted.");
}

// One file with the reason expected for it. renderedChars goes to the rule as a plain number, so
// the size limit can be tried without building a long diff.
struct OmissionCase {
  const char* name;
  DiffFile file;
  std::int64_t renderedChars;
  std::optional<Reason> expected;
};

class OmissionReasonTest : public ::testing::TestWithParam<OmissionCase> {};

TEST_P(OmissionReasonTest, FirstMatchingRuleWins) {
  ReviewDiffRenderer::Options options;
  options.maxFileChars = 100;
  options.userExcludedPaths = {"secret/keys.txt", "gone.bin"};
  EXPECT_EQ(ReviewDiffRenderer::omissionReason(GetParam().file, GetParam().renderedChars, options), GetParam().expected);
}

// The order of the rules shows where several apply: an excluded path comes before deletion, and
// deletion before binary. Excluded paths match exactly, including case, and a renamed file is
// judged by its new path alone. Lock files are recognised by the last path component, either by
// name or by a .lock ending in any case, so a directory called yarn.lock doesn't count. A
// combining accent after the k makes a different last character, and the ending no longer matches.
INSTANTIATE_TEST_SUITE_P(
    Rules, OmissionReasonTest,
    ::testing::Values(
        OmissionCase{"excluded", file("secret/keys.txt", {}), 1, Reason::userExcludedPath},
        OmissionCase{"excludedAndRemovedBinary", file("gone.bin", {}, DiffFile::Status::removed, true), 1,
                     Reason::userExcludedPath},
        OmissionCase{"excludedOtherCase", file("Secret/Keys.txt", {}), 1, std::nullopt},
        OmissionCase{"renamedFromExcludedPath",
                     file("public/keys.txt", {}, DiffFile::Status::renamed, false, "secret/keys.txt"), 1, std::nullopt},
        OmissionCase{"removedBinary", file("img.png", {}, DiffFile::Status::removed, true), 1, Reason::wholeFileDeletion},
        OmissionCase{"binary", file("img.png", {}, DiffFile::Status::modified, true), 1, Reason::binary},
        OmissionCase{"cargoLock", file("Cargo.lock", {}), 1, Reason::lockFile},
        OmissionCase{"nestedYarnLock", file("web/yarn.lock", {}), 1, Reason::lockFile},
        OmissionCase{"lockSuffixAnyCase", file("deps.LOCK", {}), 1, Reason::lockFile},
        OmissionCase{"goSum", file("go.sum", {}), 1, Reason::lockFile},
        OmissionCase{"terraform", file("infra/.terraform.lock.hcl", {}), 1, Reason::lockFile},
        OmissionCase{"lockInDirectoryOnly", file("yarn.lock/readme.md", {}), 1, std::nullopt},
        OmissionCase{"lockfileTxt", file("lockfile.txt", {}), 1, std::nullopt},
        OmissionCase{"lockWithCombiningMark", file("deps.lock\u0301", {}), 1, std::nullopt},
        OmissionCase{"exactlyMaxFileChars", file("a.c", {}), 100, std::nullopt},
        OmissionCase{"oneOverMaxFileChars", file("a.c", {}), 101, Reason::largeFile}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The budget rule ------------------------------------------------------------------------------

std::int64_t lengthOf(const DiffFile& f) { return textunits::characterCount(ReviewDiffRenderer::renderFile(f)); }

TEST(ReviewDiffRenderer, EmptyDiffRendersNothing) {
  const auto rendered = ReviewDiffRenderer::render(Diff{});
  EXPECT_EQ(rendered.text, "");
  EXPECT_TRUE(rendered.files.empty());
  EXPECT_EQ(rendered.omittedFileCount(), 0);
}

TEST(ReviewDiffRenderer, FirstFileCountsNoSeparatorAndEqualityFits) {
  const DiffFile a = addedFile("a.txt", 3);
  const DiffFile b = addedFile("b.txt", 2);
  const CharacterPromptTokenEstimator four(4);
  ReviewDiffRenderer::Options options;
  // The budget is exactly what both files need; the extra character is the newline that joins
  // them. A total equal to the limit still fits.
  options.maxTotalChars = lengthOf(a) + 1 + lengthOf(b);
  auto rendered = ReviewDiffRenderer::render(Diff({a, b}), options, four);
  EXPECT_FALSE(rendered.files[0].isOmitted());
  EXPECT_FALSE(rendered.files[1].isOmitted());
  EXPECT_EQ(rendered.text, ReviewDiffRenderer::renderFile(a) + "\n" + ReviewDiffRenderer::renderFile(b));

  options.maxTotalChars -= 1;
  rendered = ReviewDiffRenderer::render(Diff({a, b}), options, four);
  EXPECT_FALSE(rendered.files[0].isOmitted());
  EXPECT_EQ(rendered.files[1].omissionReason, Reason::diffBudget);

  // If the first file were charged for a newline, it would exceed this limit by one.
  options.maxTotalChars = lengthOf(a);
  rendered = ReviewDiffRenderer::render(Diff({a}), options, four);
  EXPECT_FALSE(rendered.files[0].isOmitted()) << "the very first file needs no separator";
}

TEST(ReviewDiffRenderer, LaterSmallFileStillFitsAfterABudgetStub) {
  const DiffFile first = addedFile("first.txt", 20);
  const DiffFile second = addedFile("second.txt", 20);
  const DiffFile big = addedFile("big.txt", 200);
  const DiffFile tiny = addedFile("tiny.txt", 1, 1);
  const CharacterPromptTokenEstimator four(4);
  // The stub quotes the token estimate of the full rendering, so its length depends on the digits
  // of that number. It has to be built with the same estimator that render gets, or the sum below
  // would be off.
  const std::string bigStub = ReviewDiffRenderer::omittedFileText(big, Reason::diffBudget, four.estimateTokens(std::string_view(ReviewDiffRenderer::renderFile(big))));
  ReviewDiffRenderer::Options options;
  // Room for the first two files, the third file's stub (with its separator) and the tiny file.
  options.maxTotalChars = lengthOf(first) + 1 + lengthOf(second) + 1 + textunits::characterCount(bigStub) + 1 + lengthOf(tiny);
  // A file too big for what remains doesn't end the walk: its stub is charged, and the next file
  // is tried against what is left.
  const auto rendered = ReviewDiffRenderer::render(Diff({first, second, big, tiny}), options, four);
  ASSERT_EQ(rendered.files.size(), 4U);
  EXPECT_FALSE(rendered.files[0].isOmitted());
  EXPECT_FALSE(rendered.files[1].isOmitted());
  EXPECT_EQ(rendered.files[2].omissionReason, Reason::diffBudget);
  EXPECT_EQ(rendered.files[2].text, bigStub);
  EXPECT_FALSE(rendered.files[3].isOmitted()) << "the stub and its separator were counted, and the tiny file fits";

  options.maxTotalChars -= 1;
  EXPECT_TRUE(ReviewDiffRenderer::render(Diff({first, second, big, tiny}), options, four).files[3].isOmitted());
}

TEST(ReviewDiffRenderer, FileLevelStubsCountNoSeparatorButLaterFilesDo) {
  const DiffFile lock = file("Cargo.lock", {Hunk(1, 1, {add(1, "x")})});
  const DiffFile a = addedFile("a.txt", 2);
  const CharacterPromptTokenEstimator four(4);
  const std::string lockStub =
      ReviewDiffRenderer::omittedFileText(lock, Reason::lockFile, four.estimateTokens(std::string_view(ReviewDiffRenderer::renderFile(lock))));
  ReviewDiffRenderer::Options options;
  // A lock file's stub is charged to the budget like kept text, and the file after it pays its own
  // length plus one for the newline.
  options.maxTotalChars = textunits::characterCount(lockStub) + 1 + lengthOf(a);
  EXPECT_FALSE(ReviewDiffRenderer::render(Diff({lock, a}), options, four).files[1].isOmitted());
  options.maxTotalChars -= 1;
  EXPECT_TRUE(ReviewDiffRenderer::render(Diff({lock, a}), options, four).files[1].isOmitted())
      << "a file after a stub still counts its separator";
}

TEST(ReviewDiffRenderer, OmittedFilesReportTheirFullSizeAndTheSums) {
  const DiffFile lock = file("yarn.lock", {Hunk(1, 1, {add(1, "aaaa"), add(2, "bbbb")})});
  const DiffFile kept = addedFile("src/a.c", 3);
  const CharacterPromptTokenEstimator four(4);
  const auto rendered = ReviewDiffRenderer::render(Diff({lock, kept}), ReviewDiffRenderer::Options::default_(), four);
  const auto& l = rendered.files[0];
  const std::string full = ReviewDiffRenderer::renderFile(lock);
  // Source figures describe the full rendering even though only the stub is in the output;
  // renderedChars measures what was really written.
  EXPECT_EQ(l.sourceChars, textunits::characterCount(full));
  EXPECT_EQ(l.omittedSourceChars, l.sourceChars);
  EXPECT_EQ(l.estimatedSourceTokens, four.estimateTokens(std::string_view(full)));
  EXPECT_EQ(l.estimatedOmittedSourceTokens, l.estimatedSourceTokens);
  EXPECT_EQ(l.renderedChars(), textunits::characterCount(l.text));
  const auto& k = rendered.files[1];
  EXPECT_EQ(k.omittedSourceChars, 0);
  EXPECT_EQ(k.estimatedOmittedSourceTokens, 0);
  EXPECT_EQ(rendered.totalSourceChars(), l.sourceChars + k.sourceChars);
  EXPECT_EQ(rendered.totalOmittedSourceChars(), l.sourceChars);
  EXPECT_EQ(rendered.totalEstimatedSourceTokens(), l.estimatedSourceTokens + k.estimatedSourceTokens);
  EXPECT_EQ(rendered.totalEstimatedOmittedSourceTokens(), l.estimatedSourceTokens);
  EXPECT_EQ(rendered.omittedFileCount(), 1);
  EXPECT_EQ(rendered.text, l.text + "\n" + k.text);
}

TEST(ReviewDiffRenderer, DefaultOptionsAndLockNames) {
  const auto& d = ReviewDiffRenderer::Options::default_();
  EXPECT_EQ(d.maxFileChars, 40000);
  EXPECT_EQ(d.maxTotalChars, 160000);
  EXPECT_TRUE(d.userExcludedPaths.empty());
  EXPECT_EQ(ReviewDiffRenderer::lockFileNames().size(), 22U);
  EXPECT_EQ(rawValue(Reason::wholeFileDeletion), "wholeFileDeletion");
}

TEST(ReviewDiffRenderer, CountsCharactersNotBytes) {
  // "é" as e + combining accent is one character of three bytes; CR LF inside a line is one.
  const DiffFile f = file("x", {Hunk(1, 1, {add(1, "e\u0301e\u0301\r")})});
  const std::string full = ReviewDiffRenderer::renderFile(f);
  ReviewDiffRenderer::Options options;
  // The limit equals the character count, which the accents, dashes and arrow make smaller than
  // the byte count. Comparing bytes with it would omit this file as too large.
  options.maxFileChars = textunits::characterCount(full);
  EXPECT_LT(options.maxFileChars, static_cast<std::int64_t>(full.size()));
  EXPECT_FALSE(ReviewDiffRenderer::render(Diff({f}), options, CharacterPromptTokenEstimator(4)).files[0].isOmitted());
}

TEST(ReviewDiffRenderer, SizesAgreeWithCountingTheWholeRendering) {
  // These texts can merge with their surroundings once rendered: a trailing \r joins the newline
  // after it, and a leading accent joins the mark before it. Adding up the lengths of the parts
  // would count such a character twice, so a count made without the whole text has to look across
  // each seam.
  const std::vector<std::string> texts{"plain", "", "\r", "ends in cr\r", "\u0301combining first", "e\u0301",
                                       "\U0001F469\u200D\U0001F4BB", "\u0600prepend", "tab\tand \u00E9", "\r\n"};
  std::vector<DiffFile> files;
  for (std::size_t f = 0; f < texts.size(); ++f) {
    std::vector<DiffLine> lines;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      // Shifting the texts by the file's index puts each one at each position over the ten files,
      // so each appears in both added and deleted lines.
      const std::string& t = texts[(f + i) % texts.size()];
      lines.push_back(i % 3 == 0 ? del(static_cast<std::int64_t>(i) + 1, t) : add(static_cast<std::int64_t>(i) + 1, t));
    }
    files.push_back(file("f" + std::to_string(f) + "\r", {Hunk(1, 1, lines), Hunk(40, 40, {}), Hunk(50, 50, {add(50, texts[f])})}));
  }
  files.push_back(file("empty\r", {Hunk(1, 1, {}), Hunk(2, 2, {})}));
  const auto rendered = ReviewDiffRenderer::render(Diff(files), ReviewDiffRenderer::Options::default_(), TwoPerToken());
  // The character estimator's files are counted without their text, and rendered only when kept.
  ReviewDiffRenderer::Options tight;
  // Room for the first two files and the newline between them, to the character. That leaves
  // nothing for the rest, so they become stubs.
  tight.maxTotalChars = textunits::characterCount(ReviewDiffRenderer::renderFile(files[0])) + 1 +
                        textunits::characterCount(ReviewDiffRenderer::renderFile(files[1]));
  const CharacterPromptTokenEstimator byCharacters(3);
  const auto counted = ReviewDiffRenderer::render(Diff(files), tight, byCharacters);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string full = ReviewDiffRenderer::renderFile(files[i]);
    EXPECT_EQ(rendered.files[i].sourceChars, textunits::characterCount(full)) << i;
    EXPECT_EQ(rendered.files[i].estimatedSourceTokens, TwoPerToken().estimateTokens(std::string_view(full))) << i;
    EXPECT_EQ(counted.files[i].sourceChars, textunits::characterCount(full)) << i;
    EXPECT_EQ(counted.files[i].estimatedSourceTokens, byCharacters.estimateTokens(std::string_view(full))) << i;
    if (!counted.files[i].isOmitted()) {
      ++kept;
      EXPECT_EQ(counted.files[i].text, full) << i;
    }
  }
  EXPECT_GT(kept, 0U);
  EXPECT_LT(kept, files.size());
}

// A diff of many files, counted block by block on several threads for the character estimator, renders
// as it does when every file is rendered and counted one after the other.
TEST(ReviewDiffRenderer, ManyFilesCountedAheadRenderAsOneByOne) {
  const std::vector<std::string> texts{"plain", "", "ends in cr\r", "\u0301combining first", "\U0001F469\u200D\U0001F4BB",
                                       "tab\tand \u00E9"};
  std::vector<DiffFile> files;
  for (std::size_t f = 0; f < 700; ++f) {
    std::vector<DiffLine> lines;
    for (std::size_t i = 0; i < f % 9; ++i) lines.push_back(add(static_cast<std::int64_t>(i) + 1, texts[(f + i) % texts.size()]));
    files.push_back(f % 50 == 7 ? file("gone" + std::to_string(f), {Hunk(1, 1, lines)}, DiffFile::Status::removed)
                                : file("f" + std::to_string(f), {Hunk(1, 1, lines)}));
  }
  ReviewDiffRenderer::Options options;
  options.maxTotalChars = 3000;
  const Diff diff(files);
  // TwoPerToken and a character estimator of 2 both compute n / 2 rounded up, so the results could
  // differ only through the way the files are counted. That is what lets the two whole results be
  // compared.
  const auto oneByOne = ReviewDiffRenderer::render(diff, options, TwoPerToken());
  const auto countedAhead = ReviewDiffRenderer::render(diff, options, CharacterPromptTokenEstimator(2));
  EXPECT_EQ(countedAhead, oneByOne);
  EXPECT_GT(oneByOne.omittedFileCount(), 0);
  EXPECT_LT(oneByOne.omittedFileCount(), 700);
}

TEST(ReviewDiffRenderer, OmissionReasonsAgreeWithTheRendering) {
  // Kept files, file-level stubs and budget stubs; a small file that still fits after a stub; then so
  // many stubs that the budget is spent, and after them every kind of file again.
  std::vector<DiffFile> files{addedFile("a.c", 900, 30), addedFile("b.c", 900, 30),
                              file("gone.c", {}, DiffFile::Status::removed), addedFile("c.c", 900, 30),
                              file("pic.png", {}, DiffFile::Status::modified, true), addedFile("Cargo.lock", 2),
                              addedFile("d.c", 900, 30), addedFile("e.c", 900, 30), addedFile("small.c", 3)};
  for (int i = 0; i < 150; ++i) files.push_back(addedFile("stub" + std::to_string(i) + ".c", 500, 30));
  // The reasons for the seven files added below, in the same order. Rules about the file itself
  // still win after the budget is spent: only late.c and nearly.c report the budget.
  const std::vector<std::optional<Reason>> tail{Reason::largeFile, Reason::diffBudget, Reason::lockFile,
                                                Reason::wholeFileDeletion, Reason::binary, Reason::diffBudget,
                                                Reason::largeFile};
  for (DiffFile f : {addedFile("huge.c", 5000, 30), addedFile("late.c", 3), addedFile("yarn.lock", 2),
                     file("gone2.c", {}, DiffFile::Status::removed), file("pic2.png", {}, DiffFile::Status::added, true),
                     addedFile("nearly.c", 950, 30), addedFile("over.c", 1100, 30)}) {
    files.push_back(std::move(f));
  }
  const Diff diff(files);
  const auto rendered = ReviewDiffRenderer::render(diff);
  std::vector<std::optional<Reason>> expected;
  for (const auto& f : rendered.files) expected.push_back(f.omissionReason);
  // omissionReasons gives the verdicts without the text, yet each budget verdict depends on what
  // was charged before it. Its stub lengths have to agree exactly with render's, or a later file
  // could get a different answer.
  EXPECT_EQ(ReviewDiffRenderer::omissionReasons(diff), expected);
  EXPECT_EQ(std::vector(expected.end() - static_cast<std::ptrdiff_t>(tail.size()), expected.end()), tail);
  EXPECT_EQ(expected[8], std::nullopt);
  // Stubs are written even when nothing is left of the budget, so maxTotalChars limits which files
  // are kept whole and not the length of the text. Here the stubs carry the total more than 1000
  // characters past it.
  EXPECT_GT(textunits::characterCount(rendered.text), ReviewDiffRenderer::Options::default_().maxTotalChars + 1000);
  EXPECT_EQ(ReviewDiffRenderer::omissionReasons(Diff{}), std::vector<std::optional<Reason>>{});
}

}  // namespace
}  // namespace quorvex
