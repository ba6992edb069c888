// The pure rules of the run views as tables: tool labels, timeline summaries and pinning, the live
// indicators' clock, the banner's counts, rows and time lines, the chip states and the reviewer slots.
#include "PlatformFoundation/SettingsStore.h"
#include "ReviewRunPresentation/LiveIndicatorRules.h"
#include "ReviewRunPresentation/ReviewActivityDeveloperOptions.h"
#include "ReviewRunPresentation/ReviewerChipRules.h"
#include "ReviewRunPresentation/RunBannerRules.h"
#include "ReviewRunPresentation/TimelineRules.h"
#include "ReviewRunPresentation/ToolActivityLabels.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <chrono>

namespace quorvex {
namespace run_rules_tests {

// Feeds fixed inputs to free functions of the run views and compares what they return, without
// building a widget or waiting on an event loop. Five rules are written as tables: a case struct,
// a parameterised test that calls the rule, and an instantiation whose lambda takes the test's
// name from the case. The others are single tests that walk through a few calls. Small builders
// such as this one and group() fill in the fields that a rule's cases do not vary. The tests share
// only constants, except that the last one sets Qt's default locale for the whole process.
AgentToolActivity activity(std::optional<std::string> kind, std::optional<std::string> title,
                           std::vector<AgentToolLocation> locations = {}) {
  return AgentToolActivity{"t", std::move(title), std::move(kind), std::nullopt, std::move(locations), std::nullopt};
}

struct ToolCase {
  const char* name;
  AgentToolActivity activity;
  ToolRowLabel label;
  // A view of a string literal, which lives as long as the program, so cases can be copied without
  // the text going away.
  std::string_view symbol;
};

class ToolLabelTest : public ::testing::TestWithParam<ToolCase> {};

TEST_P(ToolLabelTest, LabelsTheRow) {
  EXPECT_EQ(toolRowLabel(GetParam().activity), GetParam().label);
  // The symbol is chosen from the kind alone, and by exact case: "READ" is labelled "Read" like
  // "read", yet gets the wrench instead of the document.
  EXPECT_EQ(toolSymbolName(GetParam().activity.kind), GetParam().symbol);
}

// The third label value is true in just those rows whose detail comes from a location. A read
// takes its detail from the first location and ignores the title; a search does the reverse, so
// "Grep for x" located in "a" has no detail. The title "Searched  parseHunk " splits into a verb
// and a term trimmed of blanks, but "Searched " has no term and stays whole. A missing or empty
// title falls back to a word made from the kind, and without a kind to "Tool". gtest needs the
// case names unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    ToolActivityLabels, ToolLabelTest,
    ::testing::Values(
        ToolCase{"ReadWithLine", activity("read", std::nullopt, {AgentToolLocation("docs/guide/intro.md", 42)}),
                 {"Read", "intro.md:42", true}, "doc.text"},
        ToolCase{"ReadWithoutLine", activity("read", std::nullopt, {AgentToolLocation("docs/guide/intro.md", std::nullopt)}),
                 {"Read", "intro.md", true}, "doc.text"},
        ToolCase{"OnlyTheFirstLocation",
                 activity("read", "x", {AgentToolLocation("a/x.md", std::nullopt), AgentToolLocation("b/y.md", std::nullopt)}),
                 {"Read", "x.md", true}, "doc.text"},
        ToolCase{"ListWithoutLocations", activity("list", std::nullopt), {"Listed", std::nullopt, false}, "folder"},
        ToolCase{"SearchedTerm", activity("search", "Searched  parseHunk "), {"Searched", "parseHunk", false}, "magnifyingglass"},
        ToolCase{"SearchedNothing", activity("search", "Searched "), {"Searched ", std::nullopt, false}, "magnifyingglass"},
        ToolCase{"SearchOtherTitle", activity("search", "Grep for x", {AgentToolLocation("a", 1)}),
                 {"Grep for x", std::nullopt, false}, "magnifyingglass"},
        ToolCase{"SearchWithoutTitle", activity("search", std::nullopt), {"Searched", std::nullopt, false}, "magnifyingglass"},
        ToolCase{"ExecuteWithLocation", activity("execute", "Run tests", {AgentToolLocation("Makefile", std::nullopt)}),
                 {"Run tests", "Makefile", true}, "terminal"},
        ToolCase{"CustomKindCapitalised", activity("custom_tool", std::nullopt), {"Custom_tool", std::nullopt, false},
                 "wrench.and.screwdriver"},
        ToolCase{"EveryWordCapitalised", activity("fetch", std::nullopt), {"Fetch", std::nullopt, false}, "globe"},
        ToolCase{"NothingAtAll", activity(std::nullopt, std::nullopt), {"Tool", std::nullopt, false}, "wrench.and.screwdriver"},
        ToolCase{"EmptyTitleWithTrailingSlash", activity(std::nullopt, "", {AgentToolLocation("a/b/", std::nullopt)}),
                 {"Tool", "b", true}, "wrench.and.screwdriver"},
        ToolCase{"RootPath", activity("edit", "Edit", {AgentToolLocation("/", std::nullopt)}), {"Edit", "/", true}, "pencil"},
        ToolCase{"KindsKeepCase", activity("READ", std::nullopt), {"Read", std::nullopt, false}, "wrench.and.screwdriver"},
        ToolCase{"Think", activity("think", "Plan"), {"Plan", std::nullopt, false}, "brain"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ToolActivityLabels, CapitalisesEachBlankSeparatedWord) {
  // The rest of each word is lowered, not just its first letter raised.
  EXPECT_EQ(capitalized("hELLO wORLD"), "Hello World");
  // The first letter lies outside ASCII, so changing case byte by byte would not give this result.
  EXPECT_EQ(capitalized("élan vital"), "Élan Vital");
  EXPECT_EQ(lastPathComponent(""), "");
  // Empty components are skipped, so a doubled slash, like the trailing one of "a/b/" in the table
  // above, does not produce an empty name.
  EXPECT_EQ(lastPathComponent("a//b"), "b");
}

// Gives a node and its activity the same number as id, since i is raised only on the second use:
// two kinds yield "0" and "1". The ids are unique within one group but repeat from group to group.
ReviewActivityGroup group(std::optional<ReviewerID> reviewer, std::vector<ReviewActivityNode::Kind> kinds) {
  ReviewActivityGroup g{std::move(reviewer), {}, false};
  int i = 0;
  for (auto kind : kinds) {
    ReviewActivityNode node;
    node.kind = kind;
    node.id = std::to_string(i);
    node.activity.id = std::to_string(i++);
    g.nodes.push_back(node);
  }
  return g;
}

using K = ReviewActivityNode::Kind;

struct SummaryCase {
  const char* name;
  std::vector<K> kinds;
  bool showRaw;
  // Empty when there is nothing to count, so that no "0 tools" is ever expected.
  std::optional<std::string> summary;
};

class SummaryTest : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(SummaryTest, CountsToolsAndShownThoughts) {
  const auto& p = GetParam();
  EXPECT_EQ(activitySummary({group(ReviewerID("p/a"), p.kinds)}, p.showRaw), p.summary);
  // For the same nodes both functions must give the same text, but groupSummary returns a plain
  // string, so its way of saying "nothing" is the empty string rather than an empty optional.
  EXPECT_EQ(groupSummary(group(ReviewerID("p/a"), p.kinds), p.showRaw), p.summary.value_or(""));
}

// Only tools and thoughts count, and thoughts only while raw ones are shown. Tool, reasoning, tool
// therefore gives "2 tools" when hidden and "2 tools · 1 thought" when shown, while the status and
// plan nodes of OneTool add nothing. Each noun takes its plural from its own count.
INSTANTIATE_TEST_SUITE_P(TimelineRules, SummaryTest,
                         ::testing::Values(SummaryCase{"NoNodes", {}, true, std::nullopt},
                                           SummaryCase{"TwoToolsThoughtsHidden", {K::tool, K::reasoning, K::tool}, false, "2 tools"},
                                           SummaryCase{"TwoToolsOneThought", {K::tool, K::reasoning, K::tool}, true,
                                                       "2 tools \u00B7 1 thought"},
                                           SummaryCase{"OneTool", {K::tool, K::status, K::plan}, true, "1 tool"},
                                           SummaryCase{"OnlyHiddenThoughts", {K::reasoning, K::reasoning}, false, std::nullopt},
                                           SummaryCase{"OnlyThoughts", {K::reasoning, K::reasoning}, true, "2 thoughts"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TimelineRules, OmittedReviewerAndStateTexts) {
  const auto groups = std::vector{group(ReviewerID("p/a"), {K::tool}), group(ReviewerID("p/b"), {K::tool, K::tool}),
                                  group(std::nullopt, {K::tool})};
  // Leaving out "p/b" removes its two tools, so the total below is 1 + 1 = 2 instead of 4. The
  // group without a reviewer must survive the filter, and it goes by a fixed identity.
  const auto shown = visibleGroups(groups, ReviewerID("p/b"));
  ASSERT_EQ(shown.size(), 2U);
  EXPECT_EQ(shown[1].identity(), "__solo__");
  EXPECT_EQ(activitySummary(shown, false), std::optional<std::string>("2 tools"));
  EXPECT_EQ(groupStateText(ReviewActivityPhase::running, ""), "running");
  EXPECT_EQ(groupStateText(ReviewActivityPhase::running, "1 tool"), "running \u00B7 1 tool");
  // A queued group shows its state alone, even when a summary is passed in; only the running state
  // joins the two with a dot.
  EXPECT_EQ(groupStateText(ReviewActivityPhase::queued, "1 tool"), "queued");
  EXPECT_EQ(groupStateText(ReviewActivityPhase::finished, ""), "");
}

// A snapshot holds the scroll offset and then the distance left to the content's end, as
// scrollSnapshot computes them further down.
struct PinCase {
  const char* name;
  bool wasPinned;
  ScrollSnapshot before;
  ScrollSnapshot after;
  bool pinned;
};

class PinTest : public ::testing::TestWithParam<PinCase> {};

TEST_P(PinTest, FollowsTheReader) {
  const auto& p = GetParam();
  EXPECT_EQ(updatedPinning(p.wasPinned, p.before, p.after), p.pinned);
}

// Being less than 20 from the end pins the view whatever the movement was: 19.5 does, exactly 20
// does not, and a move up by 5 that ends 15 away stays pinned. Farther out, moving up by 2 lets go
// while moving up by 1 is tolerated, and any other movement keeps the earlier state. Growing
// content changes the distance but not the offset, from {0, 0} to {0, 120}, so it must not look
// like the reader scrolling away.
INSTANTIATE_TEST_SUITE_P(TimelineAutoScroll, PinTest,
                         ::testing::Values(PinCase{"ContentGrowsUnderAPinnedView", true, {0, 0}, {0, 120}, true},
                                           PinCase{"UpTwoPointsFarAway", true, {500, 300}, {498, 302}, false},
                                           PinCase{"UpExactlyOnePoint", true, {500, 300}, {499, 301}, true},
                                           PinCase{"BackWithinTwenty", false, {100, 400}, {480.5, 19.5}, true},
                                           PinCase{"ExactlyTwentyIsNotWithin", false, {100, 400}, {480, 20}, false},
                                           PinCase{"UpFiveButNearTheEnd", true, {500, 10}, {495, 15}, true},
                                           PinCase{"DownKeepsPinned", true, {100, 300}, {200, 200}, true},
                                           PinCase{"UnpinnedStaysUnpinned", false, {100, 300}, {200, 200}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TimelineAutoScroll, SnapshotIsDistanceFromTheContentEnd) {
  // The distance is content height less offset less visible height: 1000 - 300 - 400 = 300.
  EXPECT_EQ(scrollSnapshot(1000, 300, 400), (ScrollSnapshot{300, 300}));
  // Scrolled past the end, the distance is negative and is not clamped: 1000 - 620 - 400 = -20.
  EXPECT_EQ(scrollSnapshot(1000, 620, 400), (ScrollSnapshot{620, -20}));
}

TEST(LiveIndicators, TurnAndPulseByTheClock) {
  // One turn takes one second and only the fraction counts: 0.25 × 360 = 90 degrees. 12.25 is
  // exact in binary, whereas 0.4 and 1.2 below are not, hence their tolerance.
  EXPECT_DOUBLE_EQ(spinnerAngle(12.25), 90);
  EXPECT_DOUBLE_EQ(spinnerAngle(12.0), 0);
  EXPECT_NEAR(pulsePhase(0.4), 1, 1e-12);
  // The pulse is sampled at its two extremes: at 0.4 the line is 1.8 wide with opacity 0.7, at 1.2
  // it is 1.0 wide with opacity 0.3. The active ring follows the same clock with a narrower range.
  EXPECT_NEAR(pulseLineWidth(0.4), 1.8, 1e-12);
  EXPECT_NEAR(pulseOpacity(0.4), 0.7, 1e-12);
  EXPECT_NEAR(pulseLineWidth(1.2), 1.0, 1e-12);
  EXPECT_NEAR(pulseOpacity(1.2), 0.3, 1e-12);
  EXPECT_NEAR(activeRingLook(0.4).lineWidth, 1.6, 1e-12);
  EXPECT_NEAR(activeRingLook(0.4).opacity, 0.55, 1e-12);
  EXPECT_NEAR(activeRingLook(1.2).opacity, 0.2, 1e-12);
}

TEST(ReviewActivityDeveloperOptions, RawThoughtsAreHiddenUnlessSet) {
  auto settings = makeSettingsStoreMemory();
  EXPECT_FALSE(showRawReviewThoughts(*settings));
  // A string under the key does not count as a switch that is on, whatever it says; only a stored
  // boolean does.
  settings->setString(showRawReviewThoughtsKey, "yes");
  EXPECT_FALSE(showRawReviewThoughts(*settings));
  settings->setBool(showRawReviewThoughtsKey, true);
  EXPECT_TRUE(showRawReviewThoughts(*settings));
  // The developer settings pane's switch, under its own key.
  auto pane = makeSettingsStoreMemory();
  // The key is spelt out rather than taken from the constant, so the test pins the stored text
  // itself, which existing settings depend on.
  pane->setBool("dev.showRawReviewThoughts", true);
  EXPECT_TRUE(showRawReviewThoughts(*pane));
}

struct ChipCase {
  const char* name;
  // Counted from 1, whereas runningIndex counts from 0, so the reviewer at work is the one whose
  // ordinal less 1 equals the index.
  std::int64_t ordinal;
  std::optional<std::int64_t> runningIndex;
  std::optional<ReviewerOutcome> outcome;
  std::optional<ReviewActivityPhase> parallel;
  ReviewerChipState state;
  bool dimmed;
};

class ChipTest : public ::testing::TestWithParam<ChipCase> {};

TEST_P(ChipTest, StateFromOutcomeActivityOrIndex) {
  const auto& p = GetParam();
  const auto state = reviewerChipState(p.ordinal, p.runningIndex, p.outcome, p.parallel);
  EXPECT_EQ(state, p.state);
  EXPECT_EQ(isDimmed(state), p.dimmed);
}

using S = ReviewerChipState;
// An outcome wins over both the index and the parallel phase. With index 2, ordinal 3 is active as
// 3 - 1 = 2, and ordinals 1 and 2 lie before it and are complete; with index 0, ordinal 2 lies
// after it and is queued. An index beyond the roster, such as 7, leaves each chip complete, and so
// does knowing nothing at all. Only queued and cancelled chips are dimmed.
INSTANTIATE_TEST_SUITE_P(
    ReviewerChip, ChipTest,
    ::testing::Values(ChipCase{"OutcomeWinsOverIndex", 1, 0, ReviewerOutcome::succeeded(), std::nullopt, S::succeeded, false},
                      ChipCase{"Failed", 2, std::nullopt, ReviewerOutcome::failed("boom"), std::nullopt, S::failed, false},
                      ChipCase{"CancelledIsDimmed", 2, std::nullopt, ReviewerOutcome::cancelled(), std::nullopt, S::cancelled, true},
                      ChipCase{"NothingKnown", 2, std::nullopt, std::nullopt, std::nullopt, S::complete, false},
                      ChipCase{"IndexZeroFirstActive", 1, 0, std::nullopt, std::nullopt, S::active, false},
                      ChipCase{"IndexZeroSecondQueued", 2, 0, std::nullopt, std::nullopt, S::queued, true},
                      ChipCase{"IndexTwoFirstComplete", 1, 2, std::nullopt, std::nullopt, S::complete, false},
                      ChipCase{"IndexTwoSecondComplete", 2, 2, std::nullopt, std::nullopt, S::complete, false},
                      ChipCase{"IndexTwoThirdActive", 3, 2, std::nullopt, std::nullopt, S::active, false},
                      ChipCase{"IndexBeyondTheRoster", 3, 7, std::nullopt, std::nullopt, S::complete, false},
                      ChipCase{"ParallelRunning", 3, std::nullopt, std::nullopt, ReviewActivityPhase::running, S::active, false},
                      ChipCase{"ParallelQueued", 1, std::nullopt, std::nullopt, ReviewActivityPhase::queued, S::queued, true},
                      ChipCase{"ParallelFinished", 2, std::nullopt, std::nullopt, ReviewActivityPhase::finished, S::complete, false},
                      ChipCase{"ParallelOutcomeWins", 2, std::nullopt, ReviewerOutcome::failed("x"),
                               ReviewActivityPhase::running, S::failed, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReviewerChip, FindingsLabel) {
  EXPECT_EQ(findingsLabel(std::nullopt), "No findings");
  EXPECT_EQ(findingsLabel(0), "No findings");
  EXPECT_EQ(findingsLabel(1), "1 finding");
  // No thousands separator here, unlike the token counts in the summary line.
  EXPECT_EQ(findingsLabel(1000), "1000 findings");
}

struct TitleCase {
  const char* name;
  std::size_t slotCount;
  std::vector<ReviewerOutcome> outcomes;
  bool running;
  std::string title;
  // Counts failures only; a cancelled reviewer lowers the succeeded count in the title but is not
  // a failure.
  std::int64_t failed;
};

class TitleTest : public ::testing::TestWithParam<TitleCase> {};

TEST_P(TitleTest, CountLineAndFailures) {
  const auto& p = GetParam();
  EXPECT_EQ(bannerTitle(p.slotCount, p.outcomes, p.running), p.title);
  EXPECT_EQ(failedCount(p.outcomes, p.running), p.failed);
}

const auto ok = ReviewerOutcome::succeeded();
const auto bad = ReviewerOutcome::failed("x");
const auto off = ReviewerOutcome::cancelled();

// The "x of y" form appears only when some outcome is not a success: {ok, bad} gives "1 of 2
// reviewers", but three successes give plain "3 reviewers". For {bad, bad, off} nobody succeeded
// and two failed. During a run the outcomes are ignored, so the title shows the slot count and no
// failures.
INSTANTIATE_TEST_SUITE_P(RunBanner, TitleTest,
                         ::testing::Values(TitleCase{"OneOfTwo", 2, {ok, bad}, false, "1 of 2 reviewers", 1},
                                           TitleCase{"AllSucceeded", 3, {ok, ok, ok}, false, "3 reviewers", 0},
                                           TitleCase{"NoneSucceeded", 3, {bad, bad, off}, false, "0 of 3 reviewers", 2},
                                           TitleCase{"NoOutcomes", 4, {}, false, "4 reviewers", 0},
                                           TitleCase{"RunningIgnoresOutcomes", 2, {ok, bad}, true, "2 reviewers", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RunBanner, OutcomesByOrdinalBadgeAndRows) {
  // Ordinals start at 1, so 2 finds the second outcome. 0 and 3 fall outside the list and must
  // give nothing instead of reading beyond it.
  EXPECT_EQ(outcomeForOrdinal({ok, bad}, false, 2), bad);
  EXPECT_EQ(outcomeForOrdinal({ok, bad}, false, 3), std::nullopt);
  EXPECT_EQ(outcomeForOrdinal({ok, bad}, false, 0), std::nullopt);
  // While a run is going, outcomes are withheld even for an ordinal that has one.
  EXPECT_EQ(outcomeForOrdinal({ok, bad}, true, 1), std::nullopt);
  EXPECT_EQ(succeededCount({ok, bad, ok}, false), 2);
  EXPECT_EQ(failureBadgeText(1), "1 failed");
  EXPECT_EQ(failureBadgeText(2), "2 failed");
  using V = std::vector<std::size_t>;
  // The rows needed are the count divided by the row limit, 3 by default, rounded up; the chips
  // are then spread evenly with the surplus going to the first rows. For 7 that is three rows of 2
  // with 1 left over, so 3, 2, 2 and not 3, 3, 1; for 10 it is four rows of 2 with 2 left over, so
  // 3, 3, 2, 2.
  EXPECT_EQ(chipRowSizes(0), V{});
  EXPECT_EQ(chipRowSizes(3), V{3});
  // The outer parentheses are needed because the preprocessor would take the comma inside the
  // braces as separating macro arguments.
  EXPECT_EQ(chipRowSizes(4), (V{2, 2}));
  EXPECT_EQ(chipRowSizes(5), (V{3, 2}));
  EXPECT_EQ(chipRowSizes(6), (V{3, 3}));
  EXPECT_EQ(chipRowSizes(7), (V{3, 2, 2}));
  EXPECT_EQ(chipRowSizes(8), (V{3, 3, 2}));
  EXPECT_EQ(chipRowSizes(9), (V{3, 3, 3}));
  EXPECT_EQ(chipRowSizes(10), (V{3, 3, 2, 2}));
  // Fewer to a row where a banner is narrow; at least one.
  EXPECT_EQ(chipRowSizes(3, 2), (V{2, 1}));
  EXPECT_EQ(chipRowSizes(3, 1), (V{1, 1, 1}));
  EXPECT_EQ(chipRowSizes(7, 2), (V{2, 2, 2, 1}));
  // A limit of 0 is raised to 1, which also keeps the row count from being a division by zero.
  EXPECT_EQ(chipRowSizes(2, 0), (V{1, 1}));
}

TEST(RunBanner, ElapsedAndSummaryLines) {
  const Timestamp start = fromMillisecondsSinceEpoch(1'700'000'000'000);
  using std::chrono::seconds;
  EXPECT_EQ(elapsedText(start, start), "Reviewing\u2026 0:00 elapsed");
  EXPECT_EQ(elapsedText(start, start + seconds(75)), "Reviewing\u2026 1:15 elapsed");
  // Minutes run on past 60 with no hours field: 3725 s is 62 × 60 + 5.
  EXPECT_EQ(elapsedText(start, start + seconds(3725)), "Reviewing\u2026 62:05 elapsed");
  // Part seconds are cut off, not rounded: 3665.9 s counts as 3665, which is 61 × 60 + 5.
  EXPECT_EQ(elapsedText(start, start + std::chrono::milliseconds(3665900)), "Reviewing\u2026 61:05 elapsed");
  // A clock that reads earlier than the start shows zero rather than a negative time.
  EXPECT_EQ(elapsedText(start + seconds(30), start), "Reviewing\u2026 0:00 elapsed");

  // The comma in "12,900" and the wording of the relative times depend on the locale, so it is
  // fixed first. The setting is global and stays in force after this test.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  ReviewSummary summary(ReviewID::random(), "", "m", std::nullopt, std::nullopt, std::nullopt, start);
  // With neither count known there is no token text, and the summary line then begins directly
  // with the age.
  EXPECT_EQ(tokenText(summary), std::nullopt);
  EXPECT_EQ(summaryMeta(summary, start + seconds(300)), "5 min. ago");
  summary.completionTokens = 900;
  // One known count is enough: the missing prompt count is left out of the sum. Once it is set,
  // the total is 12000 + 900.
  EXPECT_EQ(summaryMeta(summary, start + seconds(7200)), "900 tokens \u00B7 2 hr. ago");
  summary.promptTokens = 12000;
  EXPECT_EQ(tokenText(summary), std::optional<std::string>("12,900 tokens"));
}

}  // namespace
}  // namespace quorvex
