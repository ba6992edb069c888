// The progress model's reducer as a table of event sequences, its batching on the Qt main queue, and
// the rebuilding of a model from stored transcript entries.
#include "FeaturesAgentReview/AgentReviewProgressModel.h"
#include "FeaturesAgentReview/AgentReviewRun.h"
#include "PlatformQt/QtMainQueue.h"
#include "PlatformFoundation/Time.h"
#include "UITestSupport/WidgetTest.h"

#include <QTest>

#include <gtest/gtest.h>

namespace quorvex::testing {
namespace agent_review_progress_model_tests {

using E = AgentSessionEvent;

// Builds a tool event or an expected tool. In an event, an empty title, status, kind or location
// list means the update says nothing about it, and the merge keeps the earlier value.
AgentToolActivity tool(std::string id, std::optional<std::string> title, std::optional<AgentToolStatus> status,
                       std::vector<AgentToolLocation> locations = {}, std::optional<std::string> kind = std::nullopt) {
  return AgentToolActivity{std::move(id), std::move(title), std::move(kind), status, std::move(locations), std::nullopt};
}

// The priority is the same for all steps, so rows differ in summary and status alone.
AgentPlanStep step(std::string summary, AgentPlanStatus status = AgentPlanStatus::pending) {
  return AgentPlanStep{std::move(summary), AgentPlanPriority::medium, status};
}

// One row of the reducer table: the events are recorded in order, and the remaining columns are
// the model's whole visible state afterwards.
struct ReducerCase {
  const char* name;
  std::vector<AgentSessionEvent> events;
  // Consecutive thoughts are appended to the open burst. A message, preamble, permission request
  // or stop closes it, so A, message, B gives two bursts where A, B gives "AB".
  std::vector<std::string> bursts;
  std::string message;
  // A plan event replaces the list instead of merging into it; an empty plan after three steps
  // therefore leaves nothing.
  std::vector<AgentPlanStep> plan;
  // Tools keep the order in which their ids first appeared. When t1 is updated after t2 came, it
  // stays first and changes in place: its status becomes completed while title, kind and locations
  // remain.
  std::vector<AgentToolActivity> tools;
  // Also decides the expected `isFinished`. A later stop overwrites an earlier one, and events
  // after a stop are still applied.
  std::optional<AgentStopReason> stop;
  // Asks whether there is something to show: a stop by itself does not count, and neither does a
  // plan that was emptied again.
  bool hasContent;
};

class ProgressReducerTest : public ::testing::TestWithParam<ReducerCase> {
 protected:
  // Runs once before the first test of the suite, so the test application is set up before a test
  // body reaches for the Qt main queue.
  static void SetUpTestSuite() { widgetTestApplication(); }
};

TEST_P(ProgressReducerTest, EventsApplyInOrder) {
  QtMainQueue& mainQueue = QtMainQueue::shared();
  // With an interval of zero an event is visible as soon as `record` returns, so the checks below
  // need no event loop.
  AgentReviewProgressModel model(mainQueue, std::chrono::milliseconds::zero());
  for (const auto& event : GetParam().events) model.record(event);
  EXPECT_EQ(model.reasoningBursts(), GetParam().bursts);
  EXPECT_EQ(model.message(), GetParam().message);
  EXPECT_EQ(model.plan(), GetParam().plan);
  EXPECT_EQ(model.toolActivities(), GetParam().tools);
  EXPECT_EQ(model.stopReason(), GetParam().stop);
  EXPECT_EQ(model.isFinished(), GetParam().stop.has_value());
  EXPECT_EQ(model.hasContent(), GetParam().hasContent);
}

const std::vector<AgentToolLocation> atA{{"src/a.c", 12}};
const std::vector<AgentToolLocation> atB{{"src/b.c", std::nullopt}};

INSTANTIATE_TEST_SUITE_P(
    Events, ProgressReducerTest,
    ::testing::Values(
        ReducerCase{"Empty", {}, {}, "", {}, {}, std::nullopt, false},
        ReducerCase{"ThoughtsJoinIntoOneBurst", {E::thought("A"), E::thought("B")}, {"AB"}, "", {}, {}, std::nullopt, true},
        ReducerCase{"AMessageEndsABurst", {E::thought("A"), E::message("X"), E::thought("B")}, {"A", "B"}, "X", {}, {},
                    std::nullopt, true},
        ReducerCase{"APreambleEndsABurstAndIsKeptNowhere",
                    {E::thought("A"), E::progressPreamble("P"), E::thought("B")}, {"A", "B"}, "", {}, {}, std::nullopt,
                    true},
        ReducerCase{"APermissionRequestEndsABurst",
                    {E::thought("A"), E::permissionRequested(AgentPermissionRequest{}), E::thought("B")}, {"A", "B"}, "",
                    {}, {}, std::nullopt, true},
        ReducerCase{"AStopEndsABurst", {E::thought("A"), E::stopped(AgentStopReason::endTurn), E::thought("B")},
                    {"A", "B"}, "", {}, {}, AgentStopReason::endTurn, true},
        ReducerCase{"MessageChunksJoin", {E::message("HEL"), E::message("LO")}, {}, "HELLO", {}, {}, std::nullopt, true},
        ReducerCase{"ALaterPlanReplacesTheWholePlan",
                    {E::plan({step("a"), step("b"), step("c")}), E::plan({})}, {}, "", {}, {}, std::nullopt, false},
        ReducerCase{"AToolUpdateMergesInPlace",
                    {E::toolActivity(tool("t1", "Read", AgentToolStatus::pending, atA, "read")),
                     E::toolActivity(tool("t2", "Grep", std::nullopt)),
                     E::toolActivity(tool("t1", std::nullopt, AgentToolStatus::completed))},
                    {}, "", {}, {tool("t1", "Read", AgentToolStatus::completed, atA, "read"), tool("t2", "Grep", std::nullopt)},
                    std::nullopt, true},
        ReducerCase{"NonEmptyLocationsReplace",
                    {E::toolActivity(tool("t1", "Read", std::nullopt, atA)),
                     E::toolActivity(tool("t1", std::nullopt, std::nullopt, atB))},
                    {}, "", {}, {tool("t1", "Read", std::nullopt, atB)}, std::nullopt, true},
        ReducerCase{"TheLastStopWins",
                    {E::stopped(AgentStopReason::endTurn), E::stopped(AgentStopReason::cancelled)}, {}, "", {}, {},
                    AgentStopReason::cancelled, false},
        ReducerCase{"EventsAfterAStopStillApply", {E::stopped(AgentStopReason::endTurn), E::message("late")}, {}, "late",
                    {}, {}, AgentStopReason::endTurn, true}),
    [](const auto& info) { return std::string(info.param.name); });

class ProgressBatchingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { widgetTestApplication(); }
  QtMainQueue& mainQueue = QtMainQueue::shared();
};

// Without an explicit interval the model batches at 33 ms, about thirty updates a second.
TEST_F(ProgressBatchingTest, EventsOfOneIntervalBecomeVisibleTogether) {
  AgentReviewProgressModel model(mainQueue);
  EXPECT_EQ(model.flushInterval(), std::chrono::milliseconds(33));
  model.record(E::thought("A"));
  model.record(E::message("X"));
  EXPECT_FALSE(model.hasContent()) << "held until the interval has passed";
  // `qWaitFor` runs the event loop, without which the delayed flush could not happen. It returns
  // as soon as content appears, so the 30 seconds are a ceiling for slow machines and not a delay.
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.hasContent(); }, 30000));
  EXPECT_EQ(model.reasoningBursts(), std::vector<std::string>{"A"});
  EXPECT_EQ(model.message(), "X");
}

TEST_F(ProgressBatchingTest, AStopShowsEverythingPendingAtOnce) {
  AgentReviewProgressModel model(mainQueue);
  std::vector<std::string> seen;
  // A connection to a plain functor runs directly in the emitting call, so `seen` records what the
  // model held at the moment of each signal.
  QObject::connect(&model, &AgentReviewProgressModel::changed, [&] { seen.push_back(model.message()); });
  model.record(E::message("a"));
  model.record(E::message("b"));
  // The stop does not wait for the interval: it applies the held events first and then itself,
  // each with its own signal. That explains the second "ab" in `seen`, where the stop left the
  // message as it was.
  model.record(E::stopped(AgentStopReason::maxTokens));
  EXPECT_TRUE(model.isFinished());
  EXPECT_EQ(model.message(), "ab");
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "ab", "ab"})) << "in order, before the call returned";
}

// Builds a stored transcript row. The tool's kind has no place in it, which is why a restored tool
// comes back without one.
AgentTranscriptEntry entry(AgentTranscriptKind kind, std::optional<std::string> body,
                           std::optional<std::string> status = std::nullopt, std::optional<std::string> toolId = std::nullopt,
                           std::optional<std::string> title = std::nullopt) {
  return AgentTranscriptEntry(AgentTranscriptEntryID::random(), AgentReviewSessionID::random(), kind, std::move(title),
                              std::move(body), std::move(status), {}, std::move(toolId), now());
}

class TranscriptRestoreTest : public ProgressBatchingTest {};

// Stored thoughts go through the same joining as live ones: rows "A" and "B" become one burst. A
// plan row with unreadable JSON or no body is passed over without failing the load.
TEST_F(TranscriptRestoreTest, StoredEntriesBecomeTheModel) {
  const auto entries = std::vector<AgentTranscriptEntry>{
      entry(AgentTranscriptKind::thought, "A"),
      entry(AgentTranscriptKind::thought, "B"),
      entry(AgentTranscriptKind::toolCall, std::nullopt, "inProgress", "t1", "Read"),
      entry(AgentTranscriptKind::plan, "not json"),
      entry(AgentTranscriptKind::plan, std::nullopt),
  };
  // The stop reason is passed beside the entries because it belongs to the session and not to a
  // transcript row. The model is complete on return, with no event loop run in between.
  auto model = AgentReviewRun::loadTranscript(entries, AgentStopReason::maxTokens, mainQueue);
  EXPECT_EQ(model->reasoningBursts(), std::vector<std::string>{"AB"});
  ASSERT_EQ(model->toolActivities().size(), 1u);
  EXPECT_EQ(model->toolActivities()[0].status, AgentToolStatus::inProgress);
  EXPECT_FALSE(model->toolActivities()[0].kind);
  EXPECT_TRUE(model->plan().empty());
  EXPECT_TRUE(model->isFinished());
  EXPECT_EQ(model->stopReason(), AgentStopReason::maxTokens);
}

TEST_F(TranscriptRestoreTest, ToolUpdatesMergeAndOddStatusesAndIdsAreRead) {
  // Kept in a variable because its random id is needed below: a tool row without a tool id is
  // listed under the id of the entry itself.
  const auto noId = entry(AgentTranscriptKind::toolCall, std::nullopt, "running");
  const auto entries = std::vector<AgentTranscriptEntry>{
      entry(AgentTranscriptKind::toolCall, std::nullopt, "pending", "t1", "Read"),
      entry(AgentTranscriptKind::toolCall, std::nullopt, "inProgress", "t1"),
      entry(AgentTranscriptKind::toolCall, std::nullopt, "completed", "t1"),
      noId,
      entry(AgentTranscriptKind::message, std::nullopt),
      entry(AgentTranscriptKind::message, "Hi"),
  };
  auto model = AgentReviewRun::loadTranscript(entries, std::nullopt, mainQueue);
  // The three t1 rows fold into one tool with the first row's title and the last row's status. The
  // row without a tool id stays apart.
  ASSERT_EQ(model->toolActivities().size(), 2u);
  EXPECT_EQ(model->toolActivities()[0].title, "Read");
  EXPECT_EQ(model->toolActivities()[0].status, AgentToolStatus::completed);
  EXPECT_EQ(model->toolActivities()[1].id, noId.id.description());
  // An unknown status costs the tool its status, not its place in the list.
  EXPECT_FALSE(model->toolActivities()[1].status) << "\"running\" is no status";
  EXPECT_EQ(model->message(), "Hi");
  // A completed tool does not finish the model; without a stored stop reason it still counts as
  // open.
  EXPECT_FALSE(model->isFinished());
}

}  // namespace
}  // namespace quorvex::testing
