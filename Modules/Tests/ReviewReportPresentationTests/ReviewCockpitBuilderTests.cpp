/*
 * Checks how the cockpit's verdict, counts and short texts are worked out from plain findings,
 * without building a widget. `Builder::build` takes comments, annotations and an optional
 * readiness and yields a model; `finishedHeadline` then either passes that model's verdict on or
 * replaces it when no reviewer finished, and `breakdownBarWidths` splits a width by its counts.
 * Most tests are tables whose rows hold input and expected text together. The helpers build
 * findings from a kind and a severity alone, as the other fields stay at the fixtures' defaults.
 */
#include "ReviewReportPresentation/ReviewCockpitBuilder.h"

#include "ReportFixtures.h"

#include <gtest/gtest.h>

namespace quorvex {
namespace review_cockpit_builder_tests {

using testing::makeAnnotation;
using testing::makeComment;
using Builder = ReviewCockpitBuilder;
using K = CommentKind;
using S = CommentSeverity;

// `breakdown` is compared as an ordered list, so a row fixes the order of the kinds as well as
// their counts.
struct VerdictCase {
  const char* name;
  std::vector<std::pair<K, S>> comments;
  int annotations;
  std::optional<ReviewReadiness> readiness;
  SeverityTone tone;
  std::string headline;
  std::string detail;
  std::vector<Builder::SeverityCount> breakdown;
};

// Only kind and severity vary; file, line and text are the same for each comment, and nothing is
// merged for that: two equal specs count as two findings.
std::vector<Comment> commentsOf(const std::vector<std::pair<K, S>>& specs) {
  std::vector<Comment> comments;
  for (auto [kind, severity] : specs) comments.push_back(makeComment(kind, severity));
  return comments;
}

std::vector<ReviewAnnotation> annotationsOf(int count) {
  std::vector<ReviewAnnotation> annotations;
  for (int i = 0; i < count; ++i) annotations.push_back(makeAnnotation());
  return annotations;
}

class Verdicts : public ::testing::TestWithParam<VerdictCase> {};

// Annotations count towards the total just like comments, although their number alone never makes
// the verdict worse than a suggestion.
TEST_P(Verdicts, FollowTheFindingsAndTheReadiness) {
  const auto& c = GetParam();
  auto model = Builder::build(commentsOf(c.comments), annotationsOf(c.annotations), c.readiness);
  EXPECT_EQ(model.verdict, (Builder::Verdict{c.tone, c.headline, c.detail}));
  EXPECT_EQ(model.totalFindings, static_cast<std::int64_t>(c.comments.size()) + c.annotations);
  EXPECT_EQ(model.breakdown, c.breakdown);
}

using T = SeverityTone;
using R = ReviewReadiness;

// A bug of any severity, or an error of another kind, is "to clear"; a warning is "to weigh".
// Readiness can raise the verdict but not lower it, and does nothing without findings. In
// "twoNotesNeedChanges" it raises the tone to warning while no finding is itself that grave, so 0
// of 2 gives "2 notes to weigh before merge." In "bugAndTwoNotes" 1 of 3 gives "1 to clear, 2 more
// to weigh." Breakdown tones follow the kind, not the severity: error questions stay info, and
// absent kinds get no entry.
INSTANTIATE_TEST_SUITE_P(
    Table, Verdicts,
    ::testing::Values(
        VerdictCase{"nothing", {}, 0, std::nullopt, T::suggestion, "All clear", "Nothing to flag in this diff.", {}},
        VerdictCase{"nothingEvenWithMajorRework", {}, 0, R::majorRework, T::suggestion, "All clear",
                    "Nothing to flag in this diff.", {}},
        VerdictCase{"twoNotes", {}, 2, std::nullopt, T::suggestion, "Looks good to me", "2 notes worth a glance.",
                    {{T::info, "Notes", 2}}},
        VerdictCase{"oneNote", {}, 1, std::nullopt, T::suggestion, "Looks good to me", "1 note worth a glance.",
                    {{T::info, "Notes", 1}}},
        VerdictCase{"twoNotesNeedChanges", {}, 2, R::needsChanges, T::warning, "Worth another pass",
                    "2 notes to weigh before merge.", {{T::info, "Notes", 2}}},
        VerdictCase{"bugAndTwoNotes", {{K::bug, S::info}}, 2, std::nullopt, T::error, "Needs a look",
                    "1 to clear, 2 more to weigh.", {{T::error, "Bugs", 1}, {T::info, "Notes", 2}}},
        VerdictCase{"errorQuestions", {{K::question, S::error}, {K::question, S::error}}, 0, std::nullopt, T::error,
                    "Needs a look", "2 to clear before merge.", {{T::info, "Questions", 2}}},
        VerdictCase{"nitWarningAmongMinor",
                    {{K::nit, S::warning}, {K::question, S::info}, {K::proposal, S::suggestion},
                     {K::agreement, S::info}},
                    0, std::nullopt, T::warning, "Worth another pass", "1 to weigh, 3 more to consider.",
                    {{T::warning, "Nits", 1}, {T::suggestion, "Proposals", 1}, {T::info, "Questions", 1},
                     {T::info, "Agreements", 1}}},
        VerdictCase{"warningBugBlocks", {{K::bug, S::warning}}, 0, std::nullopt, T::error, "Needs a look",
                    "1 to clear before merge.", {{T::error, "Bugs", 1}}},
        VerdictCase{"agreementsMajorRework",
                    {{K::agreement, S::info}, {K::agreement, S::info}, {K::agreement, S::info}}, 0, R::majorRework,
                    T::error, "Needs a look", "3 notes to weigh before merge.", {{T::info, "Agreements", 3}}},
        VerdictCase{"readyNeverLowers", {{K::bug, S::error}}, 0, R::readyToMerge, T::error, "Needs a look",
                    "1 to clear before merge.", {{T::error, "Bugs", 1}}},
        VerdictCase{"minorRaisesToOne", {}, 3, R::minorComments, T::suggestion, "Looks good to me",
                    "3 notes worth a glance.", {{T::info, "Notes", 3}}},
        VerdictCase{"breakdownOrder", {{K::agreement, S::info}, {K::bug, S::info}, {K::proposal, S::info}}, 0,
                    std::nullopt, T::error, "Needs a look", "1 to clear, 2 more to weigh.",
                    {{T::error, "Bugs", 1}, {T::suggestion, "Proposals", 1}, {T::info, "Agreements", 1}}},
        VerdictCase{"everyKind",
                    {{K::refinement, S::info}, {K::counterpoint, S::info}, {K::explanation, S::info},
                     {K::nit, S::info}},
                    0, std::nullopt, T::suggestion, "Looks good to me", "4 notes worth a glance.",
                    {{T::warning, "Nits", 1}, {T::info, "Explanations", 1}, {T::warning, "Counterpoints", 1},
                     {T::suggestion, "Refinements", 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

// `primary` is the part of `total` that decided the verdict, so the rest is total minus primary: 2
// of 5 leaves 3.
struct SentenceCase {
  std::int64_t primary;
  std::int64_t total;
  std::string sentence;
};

class DetailSentences : public ::testing::TestWithParam<SentenceCase> {};

// The two phrases passed here appear only where they apply: with no primary findings neither is
// used, and with nothing left over the second is dropped for "before merge".
TEST_P(DetailSentences, SplitPrimaryFromTheRest) {
  EXPECT_EQ(Builder::detailSentence(GetParam().primary, GetParam().total, "to clear", "more to weigh"),
            GetParam().sentence);
}

// Only the first row's single note takes the singular. Large counts are written without a
// separator, as in "1200".
INSTANTIATE_TEST_SUITE_P(Table, DetailSentences,
                         ::testing::Values(SentenceCase{0, 1, "1 note to weigh before merge."},
                                           SentenceCase{0, 3, "3 notes to weigh before merge."},
                                           SentenceCase{2, 2, "2 to clear before merge."},
                                           SentenceCase{2, 5, "2 to clear, 3 more to weigh."},
                                           SentenceCase{1200, 2500, "1200 to clear, 1300 more to weigh."}));

// The level runs from 0 for nothing to 3 for an error. Annotations bring it to 1 and no further:
// four of them give 1, and beside a warning the level is the warning's 2.
TEST(VerdictLevel, AnnotationsAloneNeverRaiseIt) {
  EXPECT_EQ(Builder::level({}, 0), 0);
  EXPECT_EQ(Builder::level({}, 4), 1);
  EXPECT_EQ(Builder::level(commentsOf({{K::nit, S::warning}}), 1), 2);
  EXPECT_EQ(Builder::level(commentsOf({{K::nit, S::warning}, {K::nit, S::error}}), 2), 3);
}

// The annotations stand for findings that were kept even though their reviewers may have failed.
struct HeadlineCase {
  const char* name;
  std::vector<ReviewerOutcome> outcomes;
  int annotations;
  CockpitHeadline headline;
};

class FinishedHeadlines : public ::testing::TestWithParam<HeadlineCase> {};

// The model is built first and always holds a verdict; the outcomes then decide whether it may be
// shown.
TEST_P(FinishedHeadlines, JudgeOnlyWhenAReviewerFinished) {
  auto model = Builder::build({}, annotationsOf(GetParam().annotations), std::nullopt);
  EXPECT_EQ(finishedHeadline(model, GetParam().outcomes), GetParam().headline);
}

// One success among failures is enough to show the verdict, and an empty list counts as unknown,
// not as failure. When all failed or were cancelled the tone is nullopt, so "All clear" cannot be
// claimed for a diff nobody finished reading; the detail then mentions kept findings only if there
// are some.
INSTANTIATE_TEST_SUITE_P(
    Table, FinishedHeadlines,
    ::testing::Values(
        HeadlineCase{"unknownOutcomes", {}, 0, {T::suggestion, "All clear", "Nothing to flag in this diff."}},
        HeadlineCase{"oneSucceeded",
                     {ReviewerOutcome::failed("timeout"), ReviewerOutcome::succeeded()},
                     0,
                     {T::suggestion, "All clear", "Nothing to flag in this diff."}},
        HeadlineCase{"allFailed",
                     {ReviewerOutcome::failed("timeout"), ReviewerOutcome::cancelled()},
                     0,
                     {std::nullopt, "Reviewers did not finish", "No reviewer finished its pass."}},
        HeadlineCase{"cancelledWithOneKept",
                     {ReviewerOutcome::cancelled()},
                     1,
                     {std::nullopt, "Reviewers did not finish", "No reviewer finished its pass; 1 finding was kept."}},
        HeadlineCase{"failedWithTwoKept",
                     {ReviewerOutcome::failed("x")},
                     2,
                     {std::nullopt, "Reviewers did not finish",
                      "No reviewer finished its pass; 2 findings were kept."}}),
    [](const auto& info) { return std::string(info.param.name); });

// Zero gets its own sentence instead of "0 findings so far."
TEST(CockpitTexts, RunningDetail) {
  EXPECT_EQ(runningDetail(0), "Scanning the diff…");
  EXPECT_EQ(runningDetail(1), "1 finding so far.");
  EXPECT_EQ(runningDetail(7), "7 findings so far.");
}

struct TokenCase {
  std::optional<std::int64_t> prompt;
  std::optional<std::int64_t> completion;
  std::string text;
};

class TokenTexts : public ::testing::TestWithParam<TokenCase> {};

// A missing count adds nothing, so nullopt and 500 give "500". Only when both are missing is there
// a dash, which keeps unknown apart from a real zero.
TEST_P(TokenTexts, SumThePresentCounts) {
  ReviewSummary summary(ReviewID::random(), "", "m", GetParam().prompt, GetParam().completion, std::nullopt, now());
  EXPECT_EQ(tokenText(summary), GetParam().text);
}

// From a sum of 1000 on the text is in thousands with one decimal: 600 + 400 gives "1.0k" and
// 12000 + 345 gives "12.3k", while 999 stays as it is.
INSTANTIATE_TEST_SUITE_P(Table, TokenTexts,
                         ::testing::Values(TokenCase{std::nullopt, std::nullopt, "—"}, TokenCase{999, 0, "999"},
                                           TokenCase{600, 400, "1.0k"}, TokenCase{12000, 345, "12.3k"},
                                           TokenCase{std::nullopt, 500, "500"}));

TEST(CockpitTexts, TokensWithoutSummaryAreADash) { EXPECT_EQ(tokenText(std::nullopt), "—"); }

TEST(CockpitTexts, ElapsedMinutesAndSeconds) {
  // Both ends of each span derive from this one reading, so the test does not depend on how long
  // it runs.
  auto start = now();
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  EXPECT_EQ(cockpitElapsedText(start, start + seconds(75)), "1:15");
  // Parts of a second are cut off and not rounded: 75.9 seconds still read 1:15.
  EXPECT_EQ(cockpitElapsedText(start, start + milliseconds(75900)), "1:15");
  // There is no hour field: 3725 seconds are 62 minutes and 5 seconds.
  EXPECT_EQ(cockpitElapsedText(start, start + seconds(3725)), "62:05");
  // An end before the start reads as zero and not as a negative time.
  EXPECT_EQ(cockpitElapsedText(start + seconds(30), start), "0:00");
}

TEST(CockpitTexts, ReviewerLines) {
  // Zero reviewers read as one, so the count never goes below "1 reviewer".
  EXPECT_EQ(reviewerCountText(0), "1 reviewer");
  EXPECT_EQ(reviewerCountText(1), "1 reviewer");
  EXPECT_EQ(reviewerCountText(5), "5 reviewers");
  ReviewSummary summary(ReviewID::random(), "", "gpt-5", std::nullopt, std::nullopt, std::nullopt, now());
  EXPECT_EQ(reviewerDetailText({}, std::nullopt, ReviewMode::sequential), "sequential");
  // The summary's model stands in only when there are no reviewer names; the next case passes both
  // and the model is gone.
  EXPECT_EQ(reviewerDetailText({}, summary, ReviewMode::parallel), "gpt-5 · parallel");
  // A name that occurs twice is shown once, at its first place.
  EXPECT_EQ(reviewerDetailText({"OpenAI", "Anthropic", "OpenAI"}, summary, ReviewMode::sequential),
            "OpenAI · Anthropic · sequential");
}

TEST(CockpitTexts, BarCapsulesShareTheWidthLeftByTheGaps) {
  auto three = Builder::build(commentsOf({{K::bug, S::info}, {K::nit, S::info}, {K::question, S::info},
                                          {K::question, S::info}}),
                              {}, std::nullopt);
  // Three kinds leave two gaps of 3, so 206 - 6 = 200 is shared by count: 1, 1 and 2 of 4 findings
  // give 50, 50 and 100. These divide exactly, which lets the doubles be compared with ==.
  EXPECT_EQ(breakdownBarWidths(three, 206), (std::vector<double>{50, 50, 100}));
  auto one = Builder::build(commentsOf({{K::bug, S::info}}), {}, std::nullopt);
  // A single capsule has no gap and takes the whole width.
  EXPECT_EQ(breakdownBarWidths(one, 120), (std::vector<double>{120}));
  // The gaps alone need 6, more than the 4 there are, so each width stops at zero and does not
  // turn negative.
  EXPECT_EQ(breakdownBarWidths(three, 4), (std::vector<double>{0, 0, 0}));
}

}  // namespace
}  // namespace quorvex
