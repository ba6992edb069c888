// The reduction of activity events into groups and nodes, the status markers, and the phases in which
// the groups are shown.
#include "ActivityText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvex {
namespace review_activity_feed_tests {

using testing::describe;

// Events without a reviewer share one group. Its identity is "__solo__", while the nodes inside it
// use the shorter "solo", as in "s:status-solo-0".
const std::optional<ReviewerID> solo = std::nullopt;
const std::optional<ReviewerID> codex = ReviewerID("acp/codex");
const std::optional<ReviewerID> a = ReviewerID("p/a");
const std::optional<ReviewerID> b = ReviewerID("p/b");
const std::optional<ReviewerID> c = ReviewerID("p/c");

ReviewActivityEvent preamble(const std::optional<ReviewerID>& r, std::string text) {
  return {r, AgentSessionEvent::progressPreamble(std::move(text))};
}
ReviewActivityEvent message(const std::optional<ReviewerID>& r, std::string text) {
  return {r, AgentSessionEvent::message(std::move(text))};
}
ReviewActivityEvent thought(const std::optional<ReviewerID>& r, std::string text) {
  return {r, AgentSessionEvent::thought(std::move(text))};
}
// The summaries are taken by value so that each string can be moved into its step. Priority and
// status are fixed because describe() prints the summaries only.
ReviewActivityEvent plan(const std::optional<ReviewerID>& r, std::vector<std::string> summaries) {
  std::vector<AgentPlanStep> steps;
  for (auto& s : summaries) steps.push_back(AgentPlanStep{std::move(s), AgentPlanPriority::medium, AgentPlanStatus::pending});
  return {r, AgentSessionEvent::plan(std::move(steps))};
}
// A std::nullopt title or status stands for an update that doesn't mention that field. In
// ToolUpdatesMergeIntoTheirNode the second "t1" event has no title, and the node keeps "Read"
// while its status becomes completed.
ReviewActivityEvent tool(const std::optional<ReviewerID>& r, std::string id, std::optional<std::string> title,
                         std::optional<AgentToolStatus> status, std::vector<AgentToolLocation> locations = {}) {
  return {r, AgentSessionEvent::toolActivity(
                 AgentToolActivity{std::move(id), std::move(title), std::nullopt, status, std::move(locations), std::nullopt})};
}
ReviewActivityEvent stop(const std::optional<ReviewerID>& r) { return {r, AgentSessionEvent::stopped(AgentStopReason::endTurn)}; }
ReviewActivityEvent permission(const std::optional<ReviewerID>& r) {
  return {r, AgentSessionEvent::permissionRequested(AgentPermissionRequest{})};
}

// One row of the reduction table: the events to apply in order, the groups they must leave in the
// notation of describe(), and the revision reached.
struct FeedCase {
  const char* name;
  std::vector<ReviewActivityEvent> events;
  std::string groups;
  // Counts changes, not events: a message with two markers adds 2, a blank preamble adds 0, and a
  // stop adds 1 although it appends no node.
  std::int64_t revision;
};

class FeedTest : public ::testing::TestWithParam<FeedCase> {};

// The revision is compared as well as the text because some changes don't show in the text: a
// second stop leaves the groups as they were but still counts.
TEST_P(FeedTest, ReducesEventsInOrder) {
  ReviewActivityFeed feed;
  for (const auto& event : GetParam().events) feed.apply(event);
  EXPECT_EQ(describe(feed.groups), GetParam().groups);
  EXPECT_EQ(feed.revision, GetParam().revision);
}

// 120 characters is the longest marker that is still accepted; MarkerTest covers 121, which is
// refused.
const std::string longInner(120, 'x');

// The number ending a status or reasoning identity is the node's position in its group, counted
// over all kinds. In SecondPlanReplacesTheStepsInPlace the plan holds position 0, so the status is
// "status-p/a-1", and the second plan changes node 0 without moving it. In
// ReasoningThenMarkerThenReasoningStartsANewRun the changes are "first", "Step", "second" and "
// third" joining the last run, hence revision 4. GoogleTest builds test names from the lambda at
// the end, so case names must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    ReviewActivity, FeedTest,
    ::testing::Values(
        FeedCase{"PreambleIsTrimmedIntoOneStatus", {preamble(codex, "  Reading the diff \n")},
                 "acp/codex[s:status-acp/codex-0=Reading the diff]", 1},
        FeedCase{"SeveralLinePreambleIsOneStatus", {preamble(a, "one\ntwo")}, "p/a[s:status-p/a-0=one⏎two]", 1},
        FeedCase{"BlankPreambleCreatesNothing", {preamble(a, " \n\t \n")}, "", 0},
        FeedCase{"ThoughtsExtendOneReasoningRun", {thought(solo, "Looking at foo"), thought(solo, " and bar")},
                 "__solo__[r:thought-solo-0=Looking at foo and bar]", 2},
        FeedCase{"MarkerInsideAThoughtComesFirst", {thought(solo, "intro\n[Checking tests]\nouto")},
                 "__solo__[s:status-solo-0=Checking tests | r:thought-solo-1=intro⏎outo]", 2},
        FeedCase{"MarkerEndsTheReasoningRun", {thought(solo, "[Scanning files]"), thought(solo, "more")},
                 "__solo__[s:status-solo-0=Scanning files | r:thought-solo-1=more]", 2},
        FeedCase{"ReasoningThenMarkerThenReasoningStartsANewRun",
                 {thought(a, "first"), thought(a, "[Step]\nsecond"), thought(a, " third")},
                 "p/a[r:thought-p/a-0=first | s:status-p/a-1=Step | r:thought-p/a-2=second third]", 4},
        FeedCase{"BlankRemainderStillCounts", {thought(a, "x"), thought(a, "  ")}, "p/a[r:thought-p/a-0=x  ]", 2},
        FeedCase{"EmptyThoughtChangesNothing", {thought(a, "")}, "", 0},
        FeedCase{"MessageKeepsOnlyItsMarkers", {message(a, "Done.\n[Summarising]")}, "p/a[s:status-p/a-0=Summarising]", 1},
        FeedCase{"MessageWithoutMarkersChangesNothing", {message(a, "Done.")}, "", 0},
        FeedCase{"EachMarkerOfAMessageIsOneChange", {message(a, "[One]\n[Two]")},
                 "p/a[s:status-p/a-0=One | s:status-p/a-1=Two]", 2},
        FeedCase{"EmptyPlanIsIgnored", {plan(a, {})}, "", 0},
        FeedCase{"SecondPlanReplacesTheStepsInPlace", {plan(a, {"x"}), preamble(a, "go"), plan(a, {"y", "z"})},
                 "p/a[p:plan-p/a=y,z | s:status-p/a-1=go]", 3},
        FeedCase{"ToolUpdatesMergeIntoTheirNode",
                 {tool(a, "t1", "Read", AgentToolStatus::inProgress), tool(a, "t1", std::nullopt, AgentToolStatus::completed),
                  tool(a, "t2", "List", std::nullopt)},
                 "p/a[t:t1=Read,completed | t:t2=List,-]", 3},
        FeedCase{"PermissionRequestIsIgnored", {permission(a)}, "", 0},
        FeedCase{"StopCreatesAFinishedGroup", {stop(a)}, "p/a![]", 1},
        FeedCase{"StopTwiceCountsTwice", {preamble(a, "x"), stop(a), stop(a)}, "p/a![s:status-p/a-0=x]", 3},
        FeedCase{"EventsAfterAStopJoinTheFinishedGroup", {stop(a), preamble(a, "late")}, "p/a![s:status-p/a-0=late]", 2},
        FeedCase{"GroupsInOrderOfFirstEvent", {preamble(b, "b"), preamble(a, "a"), preamble(solo, "s"), preamble(b, "b2")},
                 "p/b[s:status-p/b-0=b | s:status-p/b-1=b2] ; p/a[s:status-p/a-0=a] ; __solo__[s:status-solo-0=s]", 4},
        FeedCase{"LongestMarkerIsKept", {message(a, "[" + longInner + "]")}, "p/a[s:status-p/a-0=" + longInner + "]", 1},
        FeedCase{"CRLFDoesNotSplitLines", {thought(a, "x\r\n[Step]")}, "p/a[r:thought-p/a-0=x\r⏎[Step]]", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty marker means that the line must be treated as ordinary text.
struct MarkerCase {
  const char* name;
  std::string line;
  std::optional<std::string> marker;
};

class MarkerTest : public ::testing::TestWithParam<MarkerCase> {};

// The bracket rules are tested through splitStatusMarkers(), so trimming and splitting take part
// in every case.
TEST_P(MarkerTest, ReadsABracketedLine) {
  const auto& p = GetParam();
  // The line is tested as the splitter tests it: trimmed first.
  const auto split = splitStatusMarkers(p.line);
  // Each case holds a single line, so at most one marker can come back; an empty list is mapped to
  // std::nullopt to compare with the expectation.
  EXPECT_EQ(split.markers.empty() ? std::nullopt : std::optional(split.markers[0]), p.marker);
}

// A marker needs some text after trimming, no brackets inside it, nothing else on its line, and at
// most 120 characters. "[   ]" fails the first rule, "[a [b] c]" the second, "x [y]" the third and
// the 121-letter line the last.
INSTANTIATE_TEST_SUITE_P(ReviewActivity, MarkerTest,
                         ::testing::Values(MarkerCase{"Plain", "[Reading file]", "Reading file"},
                                           MarkerCase{"TrimmedInsideAndOut", "  [ Reading ]  ", "Reading"},
                                           MarkerCase{"Empty", "[]", std::nullopt},
                                           MarkerCase{"Blank", "[   ]", std::nullopt},
                                           MarkerCase{"NestedBrackets", "[a [b] c]", std::nullopt},
                                           MarkerCase{"TextBefore", "x [y]", std::nullopt},
                                           MarkerCase{"Longest", "[" + std::string(120, 'a') + "]", std::string(120, 'a')},
                                           MarkerCase{"TooLong", "[" + std::string(121, 'a') + "]", std::nullopt},
                                           // 120 clusters of two bytes each still fit.
                                           MarkerCase{"CountsCharactersNotBytes", [] {
                                                        std::string s = "[";
                                                        // The text between the brackets comes to 240 bytes,
                                                        // so a limit measured with std::string::size() would
                                                        // refuse this marker.
                                                        for (int i = 0; i < 120; ++i) s += "é";
                                                        return s + "]";
                                                      }(),
                                                      [] {
                                                        std::string s;
                                                        for (int i = 0; i < 120; ++i) s += "é";
                                                        return s;
                                                      }()}),
                         [](const auto& info) { return std::string(info.param.name); });

// In the first input the lines are "  a ", "[M]", "" and " b". Removing the marker line takes one
// line feed with it, and the other three join to "  a \n\n b": the blank line and the outer spaces
// survive, because trimming serves only to recognise a marker. A text that is nothing but a marker
// leaves an empty remainder.
TEST(SplitStatusMarkers, KeepsUnmarkedLinesUntrimmedAndTextWithoutMarkersUnchanged) {
  EXPECT_EQ(splitStatusMarkers("  a \n[M]\n\n b"), (StatusMarkerSplit{{"M"}, "  a \n\n b"}));
  EXPECT_EQ(splitStatusMarkers("no markers\n\n"), (StatusMarkerSplit{{}, "no markers\n\n"}));
  EXPECT_EQ(splitStatusMarkers("[Only]"), (StatusMarkerSplit{{"Only"}, ""}));
}

// Content depends on nodes, not on groups, so a lone stop leaves the feed empty in this sense
// although it has created a group. The active key names the last group that isn't finished: once c
// has stopped the search passes over it to b, and after b stops nobody is left.
TEST(ReviewActivityFeed, ContentActiveKeyAndReset) {
  ReviewActivityFeed feed;
  EXPECT_FALSE(feed.hasContent());
  EXPECT_TRUE(feed.isEmpty());
  EXPECT_EQ(feed.activeReviewerKey(), std::nullopt);
  feed.apply(stop(a));
  // A group created by a stop has no nodes.
  EXPECT_FALSE(feed.hasContent());
  EXPECT_TRUE(feed.isEmpty());
  EXPECT_EQ(feed.activeReviewerKey(), std::nullopt);
  feed.apply(preamble(b, "b"));
  feed.apply(preamble(c, "c"));
  feed.apply(stop(c));
  EXPECT_TRUE(feed.hasContent());
  EXPECT_EQ(feed.activeReviewerKey(), std::optional<std::string>("p/b"));
  feed.apply(stop(b));
  EXPECT_EQ(feed.activeReviewerKey(), std::nullopt);
  // Kept to show that reset() raises the revision by one rather than returning it to zero, so a
  // reader comparing revisions notices the clearing.
  const auto revision = feed.revision;
  feed.reset();
  EXPECT_TRUE(feed.groups.empty());
  EXPECT_EQ(feed.revision, revision + 1);
}

// Each entry of the log is a pair of group index and node index, in the order of the changes.
// Group a has index 0 because its event comes first, and b has index 1.
TEST(ReviewActivityFeed, LogsWhereEveryNodeWasAppendedOrChanged) {
  using Change = ReviewActivityNodeChange;
  ReviewActivityFeed feed;
  feed.apply(preamble(a, "start"));                                     // a: status 0
  feed.apply(tool(a, "t1", "Read", AgentToolStatus::inProgress));       // a: tool 1
  feed.apply(thought(b, "Looking"));                                    // b: reasoning 0
  feed.apply(thought(b, " further"));                                   // b: the same reasoning node grows
  feed.apply(tool(a, "t2", "Search", AgentToolStatus::inProgress));     // a: tool 2
  feed.apply(tool(a, "t1", std::nullopt, AgentToolStatus::completed));  // a: tool 1, updated in place
  feed.apply(plan(a, {"one"}));                                         // a: plan 3
  feed.apply(plan(a, {"one", "two"}));                                  // a: the plan's steps replaced
  feed.apply(message(b, "[Checked]\nrest"));                            // b: status 1 from the marker
  feed.apply(stop(a));                                                  // no node
  feed.apply(permission(b));                                            // ignored
  // An update in place logs the same position again: {1, 0} twice for the growing thought, {0, 3}
  // twice for the plan, and {0, 1} a second time when t1 completes. The stop and the permission
  // request add no entry, and the message logs only its marker, since "rest" is dropped.
  EXPECT_EQ(feed.changes, (std::vector<Change>{{0, 0}, {0, 1}, {1, 0}, {1, 0}, {0, 2}, {0, 1}, {0, 3}, {0, 3}, {1, 1}}));
  EXPECT_EQ(feed.groups[0].nodes[1].activity.status, AgentToolStatus::completed);

  // The log starts over with the groups, and resets counts how often that has happened. Earlier
  // positions no longer hold afterwards: b was group 1 before and becomes group 0 with the next
  // event.
  feed.reset();
  EXPECT_TRUE(feed.changes.empty());
  EXPECT_EQ(feed.resets, 1);
  feed.apply(preamble(b, "again"));
  EXPECT_EQ(feed.changes, (std::vector<Change>{{0, 0}}));
}

// The expected phases are listed in the order of the groups, which is the order of each reviewer's
// first event.
struct PhaseCase {
  const char* name;
  ReviewMode mode;
  std::vector<ReviewActivityEvent> events;
  std::vector<ReviewActivityPhase> phases;
};

class PhaseTest : public ::testing::TestWithParam<PhaseCase> {};

// The phases are worked out in two ways that must agree: group by group with the feed's active
// key, and for the whole list at once.
TEST_P(PhaseTest, ShowsEachGroupQueuedRunningOrFinished) {
  ReviewActivityFeed feed;
  for (const auto& event : GetParam().events) feed.apply(event);
  std::vector<ReviewActivityPhase> phases;
  for (const auto& group : feed.groups) phases.push_back(activityPhase(group, GetParam().mode, feed.activeReviewerKey()));
  EXPECT_EQ(phases, GetParam().phases);
  std::vector<ReviewActivityPhase> byReviewer;
  // This call gets only the groups and the mode, no active key, so it must arrive at the running
  // reviewer from the groups alone.
  for (const auto& entry : reviewerActivity(feed.groups, GetParam().mode)) byReviewer.push_back(entry.phase);
  EXPECT_EQ(byReviewer, GetParam().phases);
}

using P = ReviewActivityPhase;
// The first and third cases apply the same events in different modes. In sequence only the last
// unfinished group, b, runs and a counts as queued; in parallel both run. In ParallelAllFinished b
// has no nodes, yet its stop makes it finished rather than queued.
INSTANTIATE_TEST_SUITE_P(
    ReviewActivity, PhaseTest,
    ::testing::Values(
        PhaseCase{"SequentialLastUnfinishedRuns", ReviewMode::sequential,
                  {preamble(a, "a"), preamble(b, "b"), preamble(c, "c"), stop(c)}, {P::queued, P::running, P::finished}},
        PhaseCase{"SequentialFinishedThenRunning", ReviewMode::sequential, {preamble(a, "a"), stop(a), preamble(b, "b")},
                  {P::finished, P::running}},
        // Every unfinished reviewer of a parallel panel with activity is at work.
        PhaseCase{"ParallelEveryUnfinishedGroupWithNodesRuns", ReviewMode::parallel,
                  {preamble(a, "a"), preamble(b, "b"), preamble(c, "c"), stop(c)}, {P::running, P::running, P::finished}},
        PhaseCase{"ParallelAllFinished", ReviewMode::parallel, {preamble(a, "a"), stop(a), stop(b)},
                  {P::finished, P::finished}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ActivityPhase, AGroupWithoutNodesIsQueuedInParallelButRunsWhenLastInSequence) {
  // Built by hand, since in the cases above the feed leaves a group without nodes only when a stop
  // created it, and such a group is already finished.
  const ReviewActivityGroup empty{b, {}, false};
  // The active key names this very group, yet it stays queued: in parallel mode the nodes decide
  // and not the key. The two sequential checks below differ only in the key, and that alone turns
  // running into queued.
  EXPECT_EQ(activityPhase(empty, ReviewMode::parallel, "p/b"), ReviewActivityPhase::queued);
  EXPECT_EQ(activityPhase(empty, ReviewMode::sequential, "p/b"), ReviewActivityPhase::running);
  EXPECT_EQ(activityPhase(empty, ReviewMode::sequential, "p/a"), ReviewActivityPhase::queued);
}

}  // namespace
}  // namespace quorvex
