/*
 * Checks how a finding's path, line and quoted code are tied to a line of the reviewed diff.
 * ReviewedDiffCommentAnchors first turns a diff, a policy and the files' lines after the change
 * into a record of lines that may take a comment. ReviewCommentAnchorResolver then looks a finding
 * up in that record and accepts its line, moves it to where the quoted code is found, or refuses
 * it with a reason. The first half tests the record, including that its texts outlive the objects
 * they came from; the second half tests the normalising of quoted code and the resolver's
 * decisions on one shared sample diff.
 */
#include "CoreReviewPromptSupport/ReviewCommentAnchorResolver.h"
#include "CoreReviewPromptSupport/ReviewedDiffCommentAnchors.h"

#include "DiffBuilders.h"

#include <gtest/gtest.h>

namespace quorvex {
namespace comment_anchors_tests {

using namespace quorvex::testing;
using Reason = ReviewCommentAnchorDiagnosticReason;
using Status = ReviewedDiffFileAnchorStatus;

const ReviewedDiffCommentAnchoringPolicy& prePush() { return ReviewedDiffCommentAnchoringPolicy::localPrePushContextLines(); }

// Builds anchors under a fixed identity. Tests that need a mismatch change one part of it, such as
// head h1 to h2.
ReviewedDiffCommentAnchors anchorsOf(const Diff& diff, const PostChangeLines& lines = {},
                                     const ReviewedDiffCommentAnchoringPolicy& policy = prePush()) {
  return ReviewedDiffCommentAnchors(diff, ReviewedDiffIdentity("main", "feature", "b1", "h1"), policy, lines, std::nullopt);
}

// --- The anchors record -------------------------------------------------------------------------

TEST(ReviewedDiffCommentAnchors, MarksLinesUnderThePolicy) {
  const Diff diff({file("a.c", {Hunk(1, 1, {ctx(1, 1, "keep"), del(2, "old"), add(2, "new")})})});
  const auto anchors = anchorsOf(diff);
  ASSERT_EQ(anchors.files.size(), 1U);
  const auto& lines = anchors.files[0].lines;
  ASSERT_EQ(lines.size(), 3U);
  EXPECT_TRUE(lines[0].isCommentable);
  EXPECT_EQ(lines[0].side, DiffSide::new_);
  // A removed line takes no comment even under the policy that allows context lines.
  EXPECT_FALSE(lines[1].isCommentable);
  EXPECT_EQ(lines[1].side, DiffSide::old);
  EXPECT_EQ(lines[1].status, ReviewedDiffLineStatus::removed);
  EXPECT_TRUE(lines[2].isCommentable);

  const ReviewedDiffCommentAnchoringPolicy addedOnly{"added_only", false};
  const auto strict = anchorsOf(diff, {}, addedOnly);
  EXPECT_FALSE(strict.files[0].lines[0].isCommentable);
  EXPECT_TRUE(strict.files[0].lines[2].isCommentable);
  EXPECT_EQ(prePush().id, "local_pre_push_context_lines");
  EXPECT_TRUE(prePush().allowsContextLines);
}

// A file and the status expected of it; several files match more than one rule, which tests their
// order.
struct StatusCase {
  const char* name;
  DiffFile file;
  Status expected;
};

class AnchorStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(AnchorStatus, FollowsTheFirstRuleThatApplies) {
  EXPECT_EQ(anchorsOf(Diff({GetParam().file})).files[0].anchorStatus, GetParam().expected);
}

Hunk oneLine() { return Hunk(1, 1, {add(1, "x")}); }

// 5000 added lines of ten characters make 50000 characters, before counting line ends.
DiffFile bigFile() {
  std::vector<DiffLine> lines;
  for (int i = 1; i <= 5000; ++i) lines.push_back(add(i, "0123456789"));
  return file("big.c", {Hunk(0, 1, lines)}, DiffFile::Status::added);
}

// The order shows in files that fit two rules. yarn.lock is both binary and a lock file and counts
// as binary; the removed file has a hunk but counts as deleted; the renamed file with a hunk is
// textual, not a mere rename. Without hunks the kind of change decides: modified gives modeOnly,
// renamed gives renameOnly, and added gives noTextualHunks.
INSTANTIATE_TEST_SUITE_P(
    Files, AnchorStatus,
    ::testing::Values(StatusCase{"textual", file("a.c", {oneLine()}), Status::textual()},
                      StatusCase{"binaryLockFile", file("yarn.lock", {}, DiffFile::Status::modified, true), Status::binary()},
                      StatusCase{"removed", file("a.c", {Hunk(1, 0, {del(1, "x")})}, DiffFile::Status::removed), Status::deleted()},
                      StatusCase{"lockFile", file("Cargo.lock", {oneLine()}), Status::omitted(ReviewedDiffOmissionReason::lockFile)},
                      StatusCase{"largeFile", bigFile(), Status::omitted(ReviewedDiffOmissionReason::largeFile)},
                      StatusCase{"modeOnly", file("a.sh", {}), Status::modeOnly()},
                      StatusCase{"renameOnly", file("b.c", {}, DiffFile::Status::renamed, false, "a.c"), Status::renameOnly()},
                      StatusCase{"emptyNewFile", file("e.txt", {}, DiffFile::Status::added), Status::noTextualHunks()},
                      StatusCase{"renamedWithHunks", file("b.c", {oneLine()}, DiffFile::Status::renamed, false, "a.c"),
                                 Status::textual()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReviewedDiffCommentAnchors, BudgetOmissionKeepsLinesAndPostChangeTextNeedsALine) {
  // Five files of about 38000 characters each: the fifth no longer fits the default total budget.
  std::vector<DiffFile> files;
  // Four files come to about 152000 characters and still fit; the fifth would bring the total to
  // about 190000.
  for (const char* path : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}) files.push_back(addedFile(path, 2000, 10));
  const auto anchors = anchorsOf(Diff(files));
  EXPECT_TRUE(anchors.files[3].anchorStatus.isTextual());
  EXPECT_EQ(anchors.files[4].anchorStatus, Status::omitted(ReviewedDiffOmissionReason::diffBudget));
  // Leaving a file out for the budget changes its status but not its lines: all 2000 are recorded
  // and can still take comments.
  EXPECT_EQ(anchors.files[4].lines.size(), 2000U);
  EXPECT_TRUE(anchors.files[4].lines[0].isCommentable);

  // The numbers 0, -1, 1 and 3 are looked up in a file of two lines. Numbers count from 1, so 1
  // finds the first line, while the other three lie outside the file and must give no text instead
  // of a wrong read.
  const Diff diff({file("a.c", {Hunk(1, 0, {add(0, "zero"), add(-1, "neg"), add(1, "one"), add(3, "past")})})});
  const auto withLines = anchorsOf(diff, {{"a.c", {"line one", "line two"}}});
  const auto& l = withLines.files[0].lines;
  EXPECT_EQ(l[0].postChangeText, std::nullopt);
  EXPECT_EQ(l[1].postChangeText, std::nullopt);
  EXPECT_EQ(l[2].postChangeText, "line one");
  EXPECT_EQ(l[3].postChangeText, std::nullopt);
  EXPECT_EQ(anchorsOf(diff, {{"other.c", {"x"}}}).files[0].lines[2].postChangeText, std::nullopt);
  EXPECT_TRUE(anchorsOf(Diff{}).files.empty());
}

// Post-change texts are views into the lines the anchors were built from, which every copy keeps.
TEST(ReviewedDiffCommentAnchors, PostChangeTextsOutliveTheirSourceAndTheOriginal) {
  const Diff diff({file("a.c", {Hunk(1, 1, {add(1, "one"), add(2, "two")})})});
  // Passed as a shared pointer, so that the anchors can keep the lines alive without the test's
  // help.
  auto shared = std::make_shared<const PostChangeLines>(PostChangeLines{{"a.c", {"line one", "line two"}}});
  std::optional<ReviewedDiffCommentAnchors> original(std::in_place, diff, ReviewedDiffIdentity::empty(),
                                                     ReviewedDiffCommentAnchoringPolicy::localPrePushContextLines(),
                                                     shared, std::nullopt);
  // From here the anchors hold the lines; the test has given up its own reference.
  shared.reset();
  const ReviewedDiffCommentAnchors copy = *original;
  // The original goes before the texts are read, so the copy must own a share of the lines itself
  // and not lean on the object it was copied from.
  original.reset();
  ASSERT_EQ(copy.files[0].lines.size(), 2U);
  EXPECT_EQ(copy.files[0].lines[0].postChangeText, "line one");
  EXPECT_EQ(copy.files[0].lines[1].postChangeText, "line two");
}

// Diff line texts are views into the texts the anchors keep, which every copy keeps too.
TEST(ReviewedDiffCommentAnchors, LineTextsOutliveTheDiffAndTheOriginal) {
  // The second file has an empty text and a second hunk: an empty view must stay valid, and the
  // lines of both hunks end up in one list.
  std::optional<Diff> diff(std::in_place, std::vector<DiffFile>{
                                              file("a.c", {Hunk(1, 1, {ctx(1, 1, "kept context line"), del(2, "a removed line of text"),
                                                                       add(2, "an added line of text")})}),
                                              file("b.c", {Hunk(1, 1, {add(1, "")}), Hunk(9, 9, {add(9, "later")})})});
  std::optional<ReviewedDiffCommentAnchors> original(std::in_place, *diff, ReviewedDiffIdentity::empty(), prePush(),
                                                     PostChangeLines{}, std::nullopt);
  // The anchors were built from this diff, so views into its own strings would dangle from here
  // on.
  diff.reset();
  const ReviewedDiffCommentAnchors copy = *original;
  original.reset();
  ASSERT_EQ(copy.files.size(), 2U);
  ASSERT_EQ(copy.files[0].lines.size(), 3U);
  EXPECT_EQ(copy.files[0].lines[0].text, "kept context line");
  EXPECT_EQ(copy.files[0].lines[1].text, "a removed line of text");
  EXPECT_EQ(copy.files[0].lines[2].text, "an added line of text");
  ASSERT_EQ(copy.files[1].lines.size(), 2U);
  EXPECT_EQ(copy.files[1].lines[0].text, "");
  EXPECT_EQ(copy.files[1].lines[1].text, "later");
}

// Texts cut from shared buffers, as a diff read from Git holds them, outlive the buffers, the diff and
// the original, also when the lines of one file come from buffers in turn.
TEST(ReviewedDiffCommentAnchors, LineTextsOfSharedBuffersOutliveTheDiff) {
  std::optional<Diff> diff;
  {
    // The buffers live in this inner block. When it ends, just the texts cut from them, held by
    // the diff, can keep their memory alive.
    const DiffLineText::SharedBuffer first("context one|removed two|added two");
    const DiffLineText::SharedBuffer second("other buffer line");
    // text() takes an offset and a length. In the first buffer "context one" is 0 to 10, a
    // separator sits at 11, "removed two" starts at 12 with 11 bytes and "added two" at 24 with 9.
    // The lines switch from the first buffer to the second and back, and one has length zero.
    diff.emplace(std::vector<DiffFile>{
        file("a.c", {Hunk(1, 1, {DiffLine(DiffLine::Kind::context, first.text(0, 11), 1, 1),
                                 DiffLine(DiffLine::Kind::removed, first.text(12, 11), 2, std::nullopt),
                                 DiffLine(DiffLine::Kind::added, second.text(0, 17), std::nullopt, 2),
                                 DiffLine(DiffLine::Kind::added, first.text(24, 9), std::nullopt, 3),
                                 DiffLine(DiffLine::Kind::added, first.text(0, 0), std::nullopt, 4)})}),
        file("b.c", {Hunk(1, 1, {DiffLine(DiffLine::Kind::added, second.text(6, 6), std::nullopt, 1)})})});
  }
  std::optional<ReviewedDiffCommentAnchors> original(std::in_place, *diff, ReviewedDiffIdentity::empty(), prePush(),
                                                     PostChangeLines{}, std::nullopt);
  // With the diff gone, the anchors must hold what the texts need; the copy below then has to hold
  // it as well.
  diff.reset();
  const ReviewedDiffCommentAnchors copy = *original;
  original.reset();
  std::vector<std::string> texts;
  for (const auto& f : copy.files) {
    for (const auto& line : f.lines) texts.emplace_back(line.text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"context one", "removed two", "other buffer line", "added two", "", "buffer"}));
}

// Anchors given their post-change lines after they were built equal anchors built over them at once,
// whatever post-change texts they held before.
TEST(ReviewedDiffCommentAnchors, PostChangeLinesGivenLaterEqualThoseGivenAtOnce) {
  const Diff diff({file("a.c", {Hunk(1, 1, {ctx(1, 1, "one"), del(2, "two"), add(2, "deux"), add(3, "trois")})}),
                   file("b.c", {Hunk(5, 5, {add(5, "past the end")})}), file("c.c", {Hunk(1, 1, {add(1, "no lines")})})});
  const auto lines = std::make_shared<const PostChangeLines>(
      PostChangeLines{{"a.c", {"one", "deux", "trois"}}, {"b.c", {"only one line"}}});
  // Earlier lines that must leave no trace: they give c.c a text that the final lines do not have,
  // and they give a.c different ones.
  const auto other = std::make_shared<const PostChangeLines>(PostChangeLines{{"c.c", {"stale"}}, {"a.c", {"x", "y"}}});
  const ReviewedDiffCommentAnchors atOnce(diff, ReviewedDiffIdentity::empty(), prePush(), lines, std::nullopt);
  // Starts once from anchors without any lines and once from anchors holding the stale ones.
  for (const auto& before : {std::shared_ptr<const PostChangeLines>(), other}) {
    const ReviewedDiffCommentAnchors built(diff, ReviewedDiffIdentity::empty(), prePush(), before, std::nullopt);
    // This constructor takes everything from the built anchors except the post-change lines, which
    // it replaces.
    const ReviewedDiffCommentAnchors later(built, lines);
    EXPECT_EQ(later, atOnce);
    ASSERT_EQ(later.files[0].lines.size(), 4U);
    EXPECT_EQ(later.files[0].lines[2].postChangeText, "deux");
    EXPECT_FALSE(later.files[1].lines[0].postChangeText);
    // With the stale lines as the start, this text was set before, so it has to be cleared and not
    // just left alone.
    EXPECT_FALSE(later.files[2].lines[0].postChangeText);
  }
}

TEST(ReviewedDiffCommentAnchors, RawValuesRoundTrip) {
  EXPECT_EQ(rawValue(ReviewedDiffOmissionReason::deletedFile), "deleted_file");
  EXPECT_EQ(reviewedDiffOmissionReasonFromRawValue("diff_budget"), ReviewedDiffOmissionReason::diffBudget);
  // The match is exact, so a different case gives no value instead of a near one.
  EXPECT_EQ(reviewedDiffOmissionReasonFromRawValue("Diff_Budget"), std::nullopt);
  EXPECT_EQ(reviewedDiffLineStatusFromRawValue("context"), ReviewedDiffLineStatus::context);
  EXPECT_EQ(reviewCommentAnchorDiagnosticReasonFromRawValue("relocated_snippet"), Reason::relocatedSnippet);
  EXPECT_EQ(reviewCommentAnchorDiagnosticReasonFromRawValue("nope"), std::nullopt);
  EXPECT_EQ(reviewCommentAnchorOutcomeFromRawValue("relocated"), ReviewCommentAnchorDiagnostic::Outcome::relocated);
}

// --- Normalised lines ---------------------------------------------------------------------------

TEST(ReviewCommentAnchorResolver, NormalisesDiffDecorations) {
  // Three things go: the bracketed line number, one leading plus or minus sign, and all
  // whitespace. What is left can be compared however the model spaced it.
  EXPECT_EQ(ReviewCommentAnchorResolver::normalizedLine("[  12] +  let x = 1"), "letx=1");
  EXPECT_EQ(ReviewCommentAnchorResolver::normalizedLine("let x=1"), "letx=1");
  // Dashes in the brackets are dropped like a number.
  EXPECT_EQ(ReviewCommentAnchorResolver::normalizedLine("[ ---] -return y"), "returny");
  // Brackets holding something else are code and stay.
  EXPECT_EQ(ReviewCommentAnchorResolver::normalizedLine("[a] x"), "[a]x");
  // One sign is removed, not a run of them, so an option written with two dashes keeps the second.
  EXPECT_EQ(ReviewCommentAnchorResolver::normalizedLine("--flag"), "-flag");
  EXPECT_EQ(ReviewCommentAnchorResolver::normalizedLine("[] +x"), "x");
  EXPECT_EQ(ReviewCommentAnchorResolver::normalizedLine("[  7] +foo(bar)"), ReviewCommentAnchorResolver::normalizedLine("foo( bar )"));
  EXPECT_EQ(ReviewCommentAnchorResolver::normalizedLine("[\u0663\u0664] y"), "y") << "Arabic-Indic digits are numeric";
  // Lines that are empty once normalised are dropped; if none remains there is no snippet at all,
  // not an empty list.
  EXPECT_EQ(ReviewCommentAnchorResolver::normalizedSnippet(std::string("\n+\n[12]\r\n  \u2028")), std::nullopt);
  // CRLF and the vertical tab both end a line, so three lines come out.
  EXPECT_EQ(ReviewCommentAnchorResolver::normalizedSnippet(std::string("a b\r\nc\u000Bd")),
            (std::vector<std::string>{"ab", "c", "d"}));
  EXPECT_EQ(ReviewCommentAnchorResolver::normalizedSnippet(std::nullopt), std::nullopt);
}

// --- Resolution ----------------------------------------------------------------------------------

RawFinding finding(std::optional<std::string> path, std::optional<std::int64_t> line, std::optional<std::string> target,
                   std::optional<std::string> severity = "warning") {
  // Severity has a default because the resolver refuses a finding without one before it looks at
  // the code; the noSeverity case passes an empty one on purpose.
  return RawFinding{.kind = "bug", .path = std::move(path), .line = line, .severity = std::move(severity), .body = "b",
                    .targetCode = std::move(target)};
}

/// src/a.c: new lines 1–8 in one hunk; "foo(bar);" once at line 5; "dup()" at 3 and 7; line 6 stale.
Diff sampleDiff() {
  return Diff({
      file("src/a.c", {Hunk(1, 1,
                            {ctx(1, 1, "int main() {"), add(2, "  setup();"), add(3, "  dup();"), del(3, "  gone();"),
                             ctx(4, 4, ""), add(5, "  foo( bar );"), add(6, "  stale();"), add(7, "  dup();"),
                             ctx(5, 8, "}")}),
                       Hunk(40, 44, {ctx(40, 44, "tail();")})}),
      file("src/new_name.c", {Hunk(1, 1, {add(1, "moved();"), add(2, "second();")})}, DiffFile::Status::renamed, false,
           "src/old_name.c"),
      file("img.png", {}, DiffFile::Status::modified, true),
      file("twice.c", {oneLine()}),
      file("twice.c", {oneLine()}),
      file("src/replaced.c", {Hunk(0, 1, {add(1, "fresh();")})}, DiffFile::Status::added),
      file("src/other.c", {Hunk(1, 1, {add(1, "x();")})}, DiffFile::Status::renamed, false, "src/replaced.c"),
      file("docs/a&b \"q\"\x1b.md", {Hunk(0, 1, {add(1, "note();")})}, DiffFile::Status::added),
  });
}

PostChangeLines sampleLines() {
  return {{"src/a.c", {"int main() {", "  setup();", "  dup();", "", "  foo( bar );", "  changed since();", "  dup();", "}"}}};
}

// An accepted finding has an anchor and no reason, a relocated one has both, and a refused one has
// just a reason.
struct ResolveCase {
  const char* name;
  RawFinding finding;
  std::optional<ResolvedCommentAnchor> anchor;
  std::optional<Reason> reason;
};

class Resolve : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(Resolve, DecidesOneFinding) {
  const auto anchors = anchorsOf(sampleDiff(), sampleLines());
  // No expected identity is passed, so the decision rests on the finding and the anchors.
  const auto resolution = ReviewCommentAnchorResolver::resolve(GetParam().finding, anchors, std::nullopt);
  EXPECT_EQ(resolution.anchor(), GetParam().anchor);
  EXPECT_EQ(resolution.diagnostic() ? std::optional<Reason>(resolution.diagnostic()->reason) : std::nullopt,
            GetParam().reason);
  // An accepted finding has no diagnostic. Otherwise the request is echoed as the model wrote it,
  // even when the comment was moved, so the two places can be compared.
  if (const auto& d = resolution.diagnostic()) {
    EXPECT_EQ(d->requestedPath, GetParam().finding.path);
    EXPECT_EQ(d->requestedLine, GetParam().finding.line);
    EXPECT_EQ(d->identity, anchors.identity);
    EXPECT_EQ(d->policy, anchors.policy);
    if (d->outcome == ReviewCommentAnchorDiagnostic::Outcome::relocated) {
      // The table's anchor is dereferenced here, so a case expected to be relocated must name one.
      EXPECT_EQ(d->resolvedPath, GetParam().anchor->path);
      EXPECT_EQ(d->resolvedLine, GetParam().anchor->line);
    } else {
      // A refused finding must not suggest a place.
      EXPECT_EQ(d->resolvedPath, std::nullopt);
      EXPECT_EQ(d->resolvedLine, std::nullopt);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Findings, Resolve,
    ::testing::Values(
        ResolveCase{"acceptedAtNamedLine", finding("src/a.c", 5, "[   5] +foo(bar);"), ResolvedCommentAnchor{"src/a.c", 5},
                    std::nullopt},
        ResolveCase{"acceptedEvenThoughElsewhereToo", finding("src/a.c", 3, "dup();"), ResolvedCommentAnchor{"src/a.c", 3},
                    std::nullopt},
        ResolveCase{"relocatedOffByThree", finding("src/a.c", 2, "foo(bar);"), ResolvedCommentAnchor{"src/a.c", 5},
                    Reason::relocatedSnippet},
        ResolveCase{"relocatedToFirstLineOfSnippet", finding("src/a.c", 3, "  setup();\n  dup();"),
                    ResolvedCommentAnchor{"src/a.c", 2}, Reason::relocatedSnippet},
        ResolveCase{"ambiguousSnippet", finding("src/a.c", 5, "dup();"), std::nullopt, Reason::ambiguousSnippet},
        ResolveCase{"staleAtTheNamedLine", finding("src/a.c", 6, "stale();"), std::nullopt, Reason::staleAnchor},
        ResolveCase{"staleFoundElsewhere", finding("src/a.c", 2, "stale();"), std::nullopt, Reason::staleAnchor},
        ResolveCase{"blankLineBreaksTheMatch", finding("src/a.c", 3, "dup();\nfoo(bar);"), std::nullopt,
                    Reason::snippetMismatch},
        ResolveCase{"snippetMismatch", finding("src/a.c", 5, "nowhere()"), std::nullopt, Reason::snippetMismatch},
        ResolveCase{"lineOutsideHunks", finding("src/a.c", 20, "nowhere()"), std::nullopt, Reason::lineNotCommentable},
        ResolveCase{"lineOutsideHunksRelocated", finding("src/a.c", 20, "tail();"), ResolvedCommentAnchor{"src/a.c", 44},
                    Reason::relocatedSnippet},
        ResolveCase{"emptyTargetCode", finding("src/a.c", 5, ""), std::nullopt, Reason::missingTargetCode},
        ResolveCase{"onlyMarkers", finding("src/a.c", 5, "\n+\n-\n[12]\n"), std::nullopt, Reason::missingTargetCode},
        ResolveCase{"noSeverity", finding("src/a.c", 5, "foo(bar);", std::nullopt), std::nullopt,
                    Reason::missingAnchorFields},
        ResolveCase{"noLine", finding("src/a.c", std::nullopt, "foo(bar);"), std::nullopt, Reason::missingAnchorFields},
        ResolveCase{"oldPathOfRename", finding("src/old_name.c", 9, "second();"),
                    ResolvedCommentAnchor{"src/new_name.c", 2}, Reason::relocatedSnippet},
        ResolveCase{"pathBeatsOldPath", finding("src/replaced.c", 1, "fresh();"), ResolvedCommentAnchor{"src/replaced.c", 1},
                    std::nullopt},
        ResolveCase{"ambiguousFile", finding("twice.c", 1, "x"), std::nullopt, Reason::ambiguousFile},
        ResolveCase{"fileNotInDiff", finding("./src/a.c", 5, "foo(bar);"), std::nullopt, Reason::fileNotInDiff},
        ResolveCase{"binaryFile", finding("img.png", 1, "x"), std::nullopt, Reason::nonTextualDiff},
        ResolveCase{"pathAsThePromptWroteIt", finding("docs/a&amp;b &quot;q&quot;\\x1b.md", 1, "note();"),
                    ResolvedCommentAnchor{"docs/a&b \"q\"\x1b.md", 1}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReviewCommentAnchorResolver, ExpectedIdentityIsCheckedFirst) {
  const auto anchors = anchorsOf(sampleDiff(), sampleLines());
  // The head commit is the one part that differs from the anchors' identity.
  const ReviewedDiffIdentity otherHead("main", "feature", "b1", "h2");
  // The finding has no path, line or code and would be refused for that too; staleAnchor as the
  // reason shows that the identity is compared before the fields.
  const auto r = ReviewCommentAnchorResolver::resolve(finding(std::nullopt, std::nullopt, std::nullopt), anchors, otherHead);
  ASSERT_TRUE(r.diagnostic());
  EXPECT_EQ(r.diagnostic()->reason, Reason::staleAnchor);
  EXPECT_EQ(r.diagnostic()->identity, anchors.identity);
  // With an equal identity the check passes and the finding is decided as usual.
  EXPECT_EQ(ReviewCommentAnchorResolver::resolve(finding("src/a.c", 5, "foo(bar);"), anchors, anchors.identity).which(),
            ReviewCommentAnchorResolution::Case::accepted);
}

TEST(ReviewCommentAnchorResolver, ContextLinesNeedAPolicyThatAllowsThem) {
  const ReviewedDiffCommentAnchoringPolicy addedOnly{"added_only", false};
  const auto anchors = anchorsOf(sampleDiff(), sampleLines(), addedOnly);
  const auto r = ReviewCommentAnchorResolver::resolve(finding("src/a.c", 1, "int main() {"), anchors, std::nullopt);
  ASSERT_TRUE(r.diagnostic());
  EXPECT_EQ(r.diagnostic()->reason, Reason::lineNotCommentable);
}

TEST(ReviewCommentAnchorResolver, ConvenienceFormUsesTheDefaultPolicy) {
  EXPECT_EQ(ReviewCommentAnchorResolver::resolvedAnchor(finding("src/a.c", 2, "foo(bar);"), sampleDiff(), sampleLines()),
            (ResolvedCommentAnchor{"src/a.c", 5}));
  // A refusal is an empty result here, without its reason.
  EXPECT_EQ(ReviewCommentAnchorResolver::resolvedAnchor(finding("src/a.c", 2, "nothing"), sampleDiff(), sampleLines()),
            std::nullopt);
}

TEST(ReviewCommentAnchorResolver, FreshnessComparesNormalisedPostChangeText) {
  const auto anchors = anchorsOf(sampleDiff(), sampleLines());
  // The lines are looked up by their number after the change, and those that take no comment are
  // left out.
  const auto lines = anchors.files[0].commentableLinesByNewLine();
  EXPECT_TRUE(ReviewCommentAnchorResolver::isFresh(5, lines)) << "whitespace differences do not count";
  // The diff says "stale();" while the file now says "changed since();".
  EXPECT_FALSE(ReviewCommentAnchorResolver::isFresh(6, lines));
  // 40 is the old number of "tail();", which is 44 after the change, so there is no line to be
  // fresh.
  EXPECT_FALSE(ReviewCommentAnchorResolver::isFresh(40, lines));
  EXPECT_TRUE(ReviewCommentAnchorResolver::isFresh(44, lines)) << "no post-change text there";
  // Candidates are the line numbers at which the snippet can start; more than one makes a snippet
  // ambiguous unless the named line fits.
  EXPECT_EQ(ReviewCommentAnchorResolver::snippetCandidates({"dup();"}, lines), (std::set<std::int64_t>{3, 7}));
  // The snippet's lines must match consecutive numbers from the start given: setup() at 2, then
  // dup() at 3. Starting at 3 fails on the first line.
  EXPECT_TRUE(ReviewCommentAnchorResolver::snippetMatches({"setup();", "dup();"}, 2, lines));
  EXPECT_FALSE(ReviewCommentAnchorResolver::snippetMatches({"setup();", "dup();"}, 3, lines));
}

}  // namespace
}  // namespace quorvex
