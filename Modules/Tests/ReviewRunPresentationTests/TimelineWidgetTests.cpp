// The activity timeline during a run (sections, states, live rows, following new activity pinned and
// unpinned), its node rows of every kind and the live reasoning view, with pictures of each state.
#include "CoreStreaming/ReviewActivityModel.h"
#include "DesignSystemComponents/MarkdownText.h"
#include "DesignSystemComponents/Symbols.h"
#include "PlatformQt/QtMainQueue.h"
#include "ReviewRunPresentation/ActivityGroupView.h"
#include "ReviewRunPresentation/ActivityNodeRow.h"
#include "ReviewRunPresentation/ActivityRowsView.h"
#include "ReviewRunPresentation/LiveIndicators.h"
#include "ReviewRunPresentation/ReasoningProse.h"
#include "ReviewRunPresentation/ReviewActivityTimeline.h"
#include "UITestSupport/Screenshots.h"
#include "UITestSupport/Timers.h"
#include "UITestSupport/WidgetTest.h"

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

namespace quorvex {
namespace timeline_widget_tests {

using testing::saveScreenshots;
using testing::ScreenshotStage;
using testing::WidgetTest;

// Drives the activity timeline as a run would: tests record session events into a
// ReviewActivityModel, wait until none is pending, then read texts, scroll position and row
// geometry back from the widgets. TimelineTest holds the model and the recording helpers, and
// LongTimelineTest adds helpers for runs longer than the screen. NodeRowTest and LiveProseTest
// build single rows and prose views directly, with no model. Scrolling, measuring and building
// prose finish on later turns of the event loop, so a test has to flush, and for long runs settle,
// before it asserts. The waits end as soon as their condition holds, and their long limits only
// serve slow machines.
const ReviewerID gpt("openai/gpt-5");
const ReviewerID claude("or/claude-sonnet");
const ReviewerID codex("acp/codex");

// A reviewer's id is its provider and model joined by a slash, so these entries must stay in step
// with the constants above: "or" and "claude-sonnet" make "or/claude-sonnet". An event whose id
// matches no entry gets a section named by the bare id.
std::vector<Reviewer> roster() {
  return {Reviewer("openai", "gpt-5", VendorID("openai")), Reviewer("or", "claude-sonnet", VendorID("anthropic")),
          Reviewer("acp", "codex", VendorID::unknown())};
}

std::vector<ProviderDescriptor> catalog() { return {ProviderDescriptor{ProviderID("or"), "OpenRouter"}}; }

// Takes the kind before the title, while AgentToolActivity stores the title first, so the two are
// swapped on the way in. Recording an id a second time updates that tool's row instead of adding
// another, which the long-run test relies on when "t2" completes.
AgentSessionEvent tool(std::string id, std::string kind, std::optional<std::string> title, AgentToolStatus status,
                       std::vector<AgentToolLocation> locations = {}) {
  return AgentSessionEvent::toolActivity(
      AgentToolActivity{std::move(id), std::move(title), std::move(kind), status, std::move(locations), std::nullopt});
}

class TimelineTest : public WidgetTest {
 protected:
  void record(const std::optional<ReviewerID>& reviewer, AgentSessionEvent event) {
    model.record(ReviewActivityEvent{reviewer, std::move(event)});
  }
  // Waits for the model to apply what was recorded, then runs the events this posted to the
  // widgets. A failed ASSERT here returns only from flush(), not from the test that called it.
  void flush() {
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.pendingCount() == 0; }, 30000));
    QApplication::processEvents();
  }
  // Records one finished and one unfinished reviewer. The first ends with a stop event, the second
  // with a tool still in progress; each has three rows and one tool. The third reviewer on the
  // roster gets no event.
  void recordRun() {
    record(gpt, AgentSessionEvent::progressPreamble("Reviewing the changed files"));
    record(gpt, AgentSessionEvent::thought("The change makes **v5** five hundred."));
    record(gpt, tool("g1", "read", std::nullopt, AgentToolStatus::completed, {AgentToolLocation("src/app/main.c", 7)}));
    record(gpt, AgentSessionEvent::stopped(AgentStopReason::endTurn));
    record(claude, AgentSessionEvent::progressPreamble("Reviewing the changed files"));
    record(claude, AgentSessionEvent::plan({AgentPlanStep{"Read the diff", AgentPlanPriority::high, AgentPlanStatus::completed},
                                            AgentPlanStep{"Check callers", AgentPlanPriority::medium, AgentPlanStatus::inProgress},
                                            AgentPlanStep{"Write findings", AgentPlanPriority::low, AgentPlanStatus::pending}}));
    record(claude, tool("c1", "search", "Searched parseHunk", AgentToolStatus::inProgress));
  }

  // Declared before the model, which takes it by reference: members are initialised in the order
  // they are declared. Timelines are locals of the tests, so they are destroyed before the model
  // they refer to.
  QtMainQueue& mainQueue = QtMainQueue::shared();
  ReviewActivityModel model{mainQueue};
};

TEST_F(TimelineTest, ASequentialRunShowsSectionsWithTheLastUnfinishedReviewerAtWork) {
  ReviewActivityTimeline timeline(model, roster(), catalog(), std::nullopt, false);
  timeline.resize(720, 560);
  timeline.show();
  EXPECT_EQ(timeline.summaryText(), "");
  EXPECT_TRUE(timeline.groupViews().empty());
  model.reset(ReviewMode::sequential);
  recordRun();
  flush();
  // One tool from each reviewer. The thought is not counted, because the timeline was built with
  // raw thoughts hidden.
  EXPECT_EQ(timeline.summaryText(), "2 tools");
  // Two sections for a roster of three: a reviewer without events has none.
  ASSERT_EQ(timeline.groupViews().size(), 2U);
  const auto* first = timeline.groupViews()[0];
  const auto* second = timeline.groupViews()[1];
  EXPECT_EQ(first->identityText(), "OpenAI | direct | gpt-5");
  EXPECT_EQ(first->stateText(), "1 tool");
  EXPECT_FALSE(first->isActive());
  EXPECT_EQ(second->identityText(), "Anthropic | openrouter | claude-sonnet");
  EXPECT_EQ(second->stateText(), "running \u00B7 1 tool");
  EXPECT_TRUE(second->isActive());
  // Only the last row of the group at work is live.
  ASSERT_EQ(second->rows().size(), 3U);
  EXPECT_TRUE(second->rows()[2]->marker()->isPulsing());
  EXPECT_TRUE(second->rows()[2]->marker()->isTinted());
  EXPECT_FALSE(first->rows()[2]->marker()->isPulsing());
  // With raw thoughts hidden the row keeps its place but shows a fixed text instead of the
  // reasoning.
  EXPECT_EQ(first->rows()[1]->bodyText(), "Thinking\u2026");
  EXPECT_EQ(second->rows()[2]->bodyText(), "Searched | parseHunk | (spinner) | running");
  saveScreenshots(timeline, "ActivityTimeline", "sequential-running");

  // A later node takes the liveness from the row before it.
  record(claude, AgentSessionEvent::thought("Callers look fine."));
  flush();
  EXPECT_FALSE(second->rows()[2]->marker()->isPulsing());
  EXPECT_TRUE(second->rows()[3]->marker()->isPulsing());  // a live, hidden reasoning row pulses

  record(claude, AgentSessionEvent::stopped(AgentStopReason::endTurn));
  // This is the first event for this reviewer, so it is the stop itself that creates the third
  // section.
  record(codex, AgentSessionEvent::stopped(AgentStopReason::cancelled));
  flush();
  ASSERT_EQ(timeline.groupViews().size(), 3U);
  // After the stop the "running" prefix goes and the tool count remains, although the tool itself
  // was never reported as completed.
  EXPECT_EQ(timeline.groupViews()[1]->stateText(), "1 tool");
  // A reviewer stopped before any activity: a section with the waiting row, finished.
  EXPECT_TRUE(timeline.groupViews()[2]->showsWaitingRow());
  // An external agent goes by its own id, not "Unknown".
  EXPECT_EQ(timeline.groupViews()[2]->identityText(), "codex | acp | codex");
  saveScreenshots(timeline, "ActivityTimeline", "finished");
}

TEST_F(TimelineTest, AParallelRunShowsEveryUnfinishedReviewerWithActivityRunning) {
  // The last argument shows raw thoughts, so thoughts are counted in the summaries and rendered as
  // text.
  ReviewActivityTimeline timeline(model, roster(), catalog(), std::nullopt, true);
  timeline.resize(720, 560);
  timeline.show();
  model.reset(ReviewMode::parallel);
  record(gpt, AgentSessionEvent::thought("Looking at the **loop** bounds."));
  record(claude, tool("c1", "read", std::nullopt, AgentToolStatus::inProgress, {AgentToolLocation("src/app.c", std::nullopt)}));
  // A stop event alone makes a section, even for a reviewer unknown to the roster; it adds nothing
  // to the counts below.
  record(ReviewerID("unlisted/model"), AgentSessionEvent::stopped(AgentStopReason::endTurn));
  flush();
  ASSERT_EQ(timeline.groupViews().size(), 3U);
  EXPECT_EQ(timeline.summaryText(), "1 tool \u00B7 1 thought");
  EXPECT_EQ(timeline.groupViews()[0]->stateText(), "running \u00B7 1 thought");
  EXPECT_EQ(timeline.groupViews()[1]->stateText(), "running \u00B7 1 tool");
  EXPECT_TRUE(timeline.groupViews()[0]->isActive());
  EXPECT_TRUE(timeline.groupViews()[1]->isActive());
  // A reviewer that is not on the roster is named by its id.
  EXPECT_EQ(timeline.groupViews()[2]->identityText(), "unlisted/model");
  // Raw thoughts shown: the live reasoning text streams through the live view.
  auto* live = timeline.groupViews()[0]->rows()[0]->liveProse();
  ASSERT_NE(live, nullptr);
  // The live view shows its text on a later turn of the event loop.
  EXPECT_TRUE(QTest::qWaitFor([&] { return live->markdown()->isVisible() && live->markdown()->height() > 10; }, 30000));
  EXPECT_EQ(live->renderedText(), "Looking at the **loop** bounds.");
  EXPECT_TRUE(live->markdown()->isVisible());
  EXPECT_GT(live->markdown()->height(), 10) << live->height() << " " << live->markdown()->sizeHint().height();
  // The row is live, but its streaming text already shows that, so the marker stays still. In the
  // sequential test, where the thought is hidden, the same kind of row pulses.
  EXPECT_FALSE(timeline.groupViews()[0]->rows()[0]->marker()->isPulsing());
  saveScreenshots(timeline, "ActivityTimeline", "parallel-running");
}

TEST_F(TimelineTest, OneVisibleGroupIsDrawnWithoutSection) {
  // Omitting this reviewer leaves a single group out of the two that recordRun() fills. The
  // heading and state texts are then empty, and the summary counts the one tool that remains.
  ReviewActivityTimeline timeline(model, roster(), catalog(), claude, false);
  timeline.resize(560, 320);
  timeline.show();
  recordRun();
  flush();
  ASSERT_EQ(timeline.groupViews().size(), 1U);
  EXPECT_EQ(timeline.groupViews()[0]->identityText(), "");
  EXPECT_EQ(timeline.groupViews()[0]->stateText(), "");
  EXPECT_EQ(timeline.summaryText(), "1 tool");
  saveScreenshots(timeline, "ActivityTimeline", "single-group-narrow");
}

TEST_F(TimelineTest, FollowsNewActivityWhilePinnedAndStaysWhereTheReaderScrolled) {
  ReviewActivityTimeline timeline(model, roster(), catalog(), std::nullopt, false);
  timeline.resize(560, 280);
  timeline.show();
  // Thirty rows are more than 280 pixels can hold, which gives the scroll bar a range; the ASSERT
  // on its maximum below confirms it.
  for (int i = 0; i < 30; ++i) record(gpt, AgentSessionEvent::progressPreamble("Step " + std::to_string(i)));
  flush();
  auto* bar = timeline.verticalScrollBar();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !timeline.isAutoScrollPending(); }, 30000));
  ASSERT_GT(bar->maximum(), 0);
  EXPECT_TRUE(timeline.isPinnedToBottom());
  EXPECT_EQ(bar->value(), bar->maximum());
  saveScreenshots(timeline, "ActivityTimeline", "pinned");

  // The reader scrolls up: the view stays put while activity continues.
  bar->setValue(bar->maximum() - 200);
  EXPECT_FALSE(timeline.isPinnedToBottom());
  const int kept = bar->value();
  for (int i = 30; i < 40; ++i) record(gpt, AgentSessionEvent::progressPreamble("Step " + std::to_string(i)));
  flush();
  // Leaves time for a scroll started by mistake to run, since one that is merely delayed would
  // otherwise slip past the checks below.
  QTest::qWait(50);
  EXPECT_FALSE(timeline.isAutoScrollPending());
  EXPECT_EQ(bar->value(), kept);
  saveScreenshots(timeline, "ActivityTimeline", "unpinned");

  // Back within 20 points of the end: following resumes.
  bar->setValue(bar->maximum() - 10);
  EXPECT_TRUE(timeline.isPinnedToBottom());
  record(gpt, AgentSessionEvent::progressPreamble("Step 40"));
  flush();
  // The follow may already have run inside the flush on a loaded machine: wait for its result.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !timeline.isAutoScrollPending() && bar->value() == bar->maximum(); }, 30000))
      << bar->value() << " of " << bar->maximum();

  // Hidden during the wait: the pending scroll is dropped.
  record(gpt, AgentSessionEvent::progressPreamble("Step 41"));
  flush();
  timeline.hide();
  EXPECT_FALSE(timeline.isAutoScrollPending());
}

TEST_F(TimelineTest, FirstShownWithRowsDoesNotScrollUntilTheNextRevision) {
  // The rows are in the model before the timeline exists, so they count as its starting content
  // and not as new activity to follow.
  for (int i = 0; i < 30; ++i) record(gpt, AgentSessionEvent::progressPreamble("Step " + std::to_string(i)));
  flush();
  ReviewActivityTimeline timeline(model, roster(), catalog(), std::nullopt, false);
  timeline.resize(560, 280);
  timeline.show();
  // An unwanted scroll would come on a later turn, so the test lets some pass before it reads the
  // position.
  QTest::qWait(50);
  EXPECT_EQ(timeline.verticalScrollBar()->value(), 0);
  EXPECT_FALSE(timeline.isAutoScrollPending());
}

ActivityNodeRowInput rowInput(ReviewActivityNode node, bool live, bool showRaw = false, std::size_t index = 1,
                              std::size_t count = 3) {
  // A live row is placed last whatever index was given, so live with a count of 3 means index 2.
  // Tests that want a row flagged live but no longer last build the input themselves.
  return ActivityNodeRowInput{live ? count - 1 : index, count, std::move(node), live, showRaw};
}

// Like tool() above, takes the kind before the title. An empty status leaves the row without a
// status mark.
ReviewActivityNode toolNode(std::string kind, std::optional<std::string> title, std::optional<AgentToolStatus> status,
                            std::vector<AgentToolLocation> locations = {}) {
  return ReviewActivityNode::tool(
      AgentToolActivity{"t", std::move(title), std::move(kind), status, std::move(locations), std::nullopt});
}

class NodeRowTest : public WidgetTest {};

TEST_F(NodeRowTest, EveryKindOfRow) {
  // The last two steps have the same text and differ only in status, so the row cannot tell steps
  // apart by their text.
  const std::vector<AgentPlanStep> steps{{"Read the diff", AgentPlanPriority::high, AgentPlanStatus::pending},
                                         {"Check callers", AgentPlanPriority::high, AgentPlanStatus::inProgress},
                                         {"Check callers", AgentPlanPriority::high, AgentPlanStatus::completed}};
  struct Row {
    ActivityNodeRowInput input;
    QString body;
    std::string symbol;
    bool pulsing;
    double opacity;
  };
  // Expected texts join the parts of a row with bars and put symbols in parentheses. Reasoning is
  // trimmed but keeps its markup characters. A completed read adds its full path as a second text,
  // while a search leaves out its location. A pending tool reads as running, a failed one is drawn
  // at half opacity, and a tool without a status has no mark. Only the two live rows pulse.
  const std::vector<Row> rows{
      {rowInput(ReviewActivityNode::status("s", "Reviewing the changed files"), false, false, 0), "Reviewing the changed files",
       "arrow.right", false, 1},
      {rowInput(ReviewActivityNode::reasoning("r", " Let me look. "), true), "Thinking\u2026", "sparkle", true, 1},
      {rowInput(ReviewActivityNode::reasoning("r", " Let me *look*. "), false, true), "Let me *look*.", "sparkle", false, 1},
      {rowInput(ReviewActivityNode::plan("p", steps), false),
       "Plan | (circle) | Read the diff | (circle.dotted) | Check callers | (checkmark.circle.fill) | Check callers",
       "checklist", false, 1},
      {rowInput(toolNode("read", std::nullopt, AgentToolStatus::completed, {AgentToolLocation("src/app/main.c", 7)}), false),
       "Read | main.c:7 | (checkmark) | src/app/main.c", "doc.text", false, 1},
      {rowInput(toolNode("search", "Searched foo", AgentToolStatus::completed, {AgentToolLocation("a.c", 1)}), false),
       "Searched | foo | (checkmark)", "magnifyingglass", false, 1},
      {rowInput(toolNode("execute", "Run tests", AgentToolStatus::failed), false), "Run tests | (exclamationmark.triangle.fill)",
       "terminal", false, 0.5},
      {rowInput(toolNode("list", std::nullopt, AgentToolStatus::pending), false), "Listed | (spinner) | running", "folder", false, 1},
      {rowInput(toolNode("fetch", "Fetch docs", std::nullopt), true), "Fetch docs", "globe", true, 1},
  };
  std::vector<ActivityNodeRow*> views;
  for (const auto& row : rows) {
    views.push_back(new ActivityNodeRow(row.input));
    views.back()->setFixedWidth(520);
  }
  // The stage takes its widgets as a written-out list, so a row added to the table has to be added
  // here as well to be shown.
  ScreenshotStage stage({views[0], views[1], views[2], views[3], views[4], views[5], views[6], views[7], views[8]});
  stage.show();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Adds the row's index to any failure message, as the checks are the same for all rows.
    SCOPED_TRACE(i);
    EXPECT_EQ(views[i]->bodyText(), rows[i].body);
    EXPECT_EQ(views[i]->marker()->symbolName(), rows[i].symbol);
    EXPECT_TRUE(hasSymbol(views[i]->marker()->symbolName()));
    EXPECT_EQ(views[i]->marker()->isPulsing(), rows[i].pulsing);
    EXPECT_EQ(views[i]->rowOpacity(), rows[i].opacity);
  }
  // Static reasoning text is built on a later turn, so the picture waits until no row still lacks
  // its text.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return std::none_of(views.begin(), views.end(), [](const ActivityNodeRow* v) { return v->isProsePending(); }); }, 30000));
  saveScreenshots(stage, "ActivityNodeRows", "every-kind");
}

TEST_F(NodeRowTest, ALiveToolRowLosesItsTintWhenALaterNodeArrives) {
  ActivityNodeRow row(rowInput(toolNode("read", "Read", AgentToolStatus::inProgress), true));
  EXPECT_TRUE(row.marker()->isTinted());
  EXPECT_TRUE(row.marker()->isPulsing());
  // The row is still flagged live, but index 2 of 4 is no longer the last place. Tint and pulse
  // therefore need both the flag and the last position. The node is copied into the new input
  // before the row's own input is replaced.
  row.setInput(ActivityNodeRowInput{2, 4, row.input().node, true, false});
  EXPECT_FALSE(row.marker()->isTinted());
  EXPECT_FALSE(row.marker()->isPulsing());
  // The tool status follows the activity, not the liveness.
  EXPECT_EQ(row.bodyText(), "Read | (spinner) | running");
}

TEST_F(NodeRowTest, LiveReasoningIsReplacedByTheStaticViewWhenItStopsBeingLive) {
  ActivityNodeRow row(rowInput(ReviewActivityNode::reasoning("r", "First"), true, true));
  row.show();
  ASSERT_NE(row.liveProse(), nullptr);
  auto* live = row.liveProse();
  row.setInput(rowInput(ReviewActivityNode::reasoning("r", "First words"), true, true));
  EXPECT_EQ(row.liveProse(), live);  // the same view, its render state kept
  // The newest text is stored at once, even though drawing it may wait for the next refresh.
  EXPECT_EQ(live->latestText(), "First words");
  // Still flagged live, but at index 1 of 3 it is not the last row, and that is enough to end the
  // streaming view.
  row.setInput(ActivityNodeRowInput{1, 3, ReviewActivityNode::reasoning("r", "First words"), true, true});
  EXPECT_EQ(row.liveProse(), nullptr);
  // The finished text's view comes in a later turn; its place and text are there at once.
  EXPECT_EQ(row.bodyText(), "First words");
  // Measured before the static view exists and compared once it does: a difference would make the
  // rows below jump when the view arrives.
  const int height = row.heightForWidth(400);
  ASSERT_TRUE(QTest::qWaitFor([&] { return row.prose() != nullptr; }, 30000));
  EXPECT_FALSE(row.isProsePending());
  EXPECT_EQ(row.prose()->text(), "First words");
  EXPECT_EQ(row.heightForWidth(400), height);
}

TEST_F(NodeRowTest, ARowGrowsWithItsReasoningText) {
  ActivityNodeRow row(rowInput(ReviewActivityNode::reasoning("r", "One line."), false, true));
  row.resize(400, row.heightForWidth(400));
  row.show();
  const int before = row.heightForWidth(400);
  // Asking again for the same width must give the same height, so that the comparison at the end
  // sees only the effect of the longer text.
  EXPECT_EQ(row.heightForWidth(400), before);
  std::string longer = "One line.";
  for (int i = 0; i < 12; ++i) longer += "\n\nAnother paragraph of reasoning.";
  // The node keeps its id and only its text grows, so the row must drop the height it reported
  // before.
  row.setInput(rowInput(ReviewActivityNode::reasoning("r", longer), false, true));
  QApplication::processEvents();
  EXPECT_GT(row.heightForWidth(400), before + 100);
}

// Long runs: only the rows near the visible area exist, each in its measured place.
class LongTimelineTest : public TimelineTest {
 protected:
  // The single visible group's rows (one group is drawn without a section).
  ActivityRowsView& rows(ReviewActivityTimeline& timeline) {
    EXPECT_EQ(timeline.groupViews().size(), 1U);
    return *timeline.groupViews()[0]->rowsView();
  }
  // Until the rows are measured at the timeline's width and the view has followed them.
  void settle(ReviewActivityTimeline& timeline) {
    // Settled means that no follow scroll is waiting and no section is still measuring rows.
    const auto settled = [&] {
      return !timeline.isAutoScrollPending() &&
             std::none_of(timeline.groupViews().begin(), timeline.groupViews().end(),
                          [](const ActivityGroupView* view) { return view->rowsView()->isRemeasuring(); });
    };
    // Work triggered by a resize or a new row may start only on a later turn; without this pause
    // the first check could succeed before it has begun.
    QTest::qWait(30);
    // Finishing one step can start another, as when a scroll brings other rows near the screen, so
    // the condition has to hold again after each round of events.
    for (int round = 0; round < 3; ++round) {
      ASSERT_TRUE(QTest::qWaitFor(settled, 30000));
      QApplication::processEvents();
    }
    // The last turn may have started one more pass (a loaded machine delivers timers late).
    ASSERT_TRUE(QTest::qWaitFor(settled, 30000));
  }
  // Every built row sits where the column measured it, and is as tall as it lays itself out.
  static void expectBuiltRowsInPlace(const ActivityRowsView& column) {
    for (std::size_t k = 0; k < column.builtRows().size(); ++k) {
      // The built rows are one unbroken run of the column, so the k-th of them stands for row
      // firstBuiltRow() + k.
      const std::size_t i = column.firstBuiltRow() + k;
      SCOPED_TRACE(i);
      const ActivityNodeRow* row = column.builtRows()[k];
      EXPECT_EQ(row->input().node, column.rowInput(i).node);
      // Rows lie directly below one another and span the full width, each at the top the column
      // worked out for it.
      EXPECT_EQ(row->geometry(), QRect(0, column.rowTop(i), column.width(), column.rowHeight(i)));
      EXPECT_EQ(row->heightForWidth(column.width()), column.rowHeight(i));
    }
  }
  // 100 steps shown in a 560 × 400 timeline, settled at its end.
  ActivityRowsView& showMixedRun(ReviewActivityTimeline& timeline) {
    timeline.resize(560, 400);
    timeline.show();
    recordMixedRun(100);
    flush();
    settle(timeline);
    return rows(timeline);
  }
  // Each step adds a status and a tool row, and each third step, from 0 on, a thought. 100 steps
  // give 200 + 34 = 234 rows. Steps 0 to 2 fill rows 0 to 6, so the tool "t2" is row 6; tests that
  // use fixed row numbers depend on this pattern.
  void recordMixedRun(int steps) {
    for (int i = 0; i < steps; ++i) {
      const std::string n = std::to_string(i);
      record(gpt, AgentSessionEvent::progressPreamble("Step " + n));
      record(gpt, tool("t" + n, "read", std::nullopt, AgentToolStatus::inProgress, {AgentToolLocation("src/f" + n + ".c", 3)}));
      if (i % 3 == 0) record(gpt, AgentSessionEvent::thought("Thinking about **step " + n + "** and what it reads."));
    }
  }
};

TEST_F(LongTimelineTest, OnlyRowsNearTheScreenAreBuiltAndScrollingBuildsTheOthers) {
  ReviewActivityTimeline timeline(model, roster(), catalog(), std::nullopt, false);
  ActivityRowsView& column = showMixedRun(timeline);
  ASSERT_EQ(column.rowCount(), 234U);
  auto* bar = timeline.verticalScrollBar();
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_LT(column.builtRows().size(), 20U);
  // At the end of the run the built rows must reach the last row, with none left out below them.
  EXPECT_EQ(column.firstBuiltRow() + column.builtRows().size(), column.rowCount());
  // The column is as tall as all its rows, built or not, so the scroll bar has its full range from
  // the start.
  EXPECT_EQ(column.height(), column.rowTop(233) + column.rowHeight(233));
  expectBuiltRowsInPlace(column);

  // A tool far above the screen finishes: its row changes without being built.
  record(gpt, tool("t2", "read", std::nullopt, AgentToolStatus::completed, {AgentToolLocation("src/f2.c", 3)}));
  flush();
  // The data of a row can be read by its index whether or not a widget exists for it; builtRow()
  // returns null while there is none.
  EXPECT_EQ(column.rowInput(6).node.activity.status, AgentToolStatus::completed);
  EXPECT_EQ(column.builtRow(6), nullptr);

  // The heights measured for rows never built are the heights they take once built.
  std::vector<int> measured;
  // Read while the screen is at the end, so these heights come from measuring alone, before the
  // rows at the top are built.
  for (std::size_t i = 0; i < 30; ++i) measured.push_back(column.rowHeight(i));
  bar->setValue(0);
  QApplication::processEvents();
  EXPECT_FALSE(timeline.isPinnedToBottom());
  ASSERT_EQ(column.firstBuiltRow(), 0U);
  ASSERT_NE(column.builtRow(6), nullptr);
  EXPECT_EQ(column.builtRow(6)->bodyText(), "Read | f2.c:3 | (checkmark) | src/f2.c");
  // Building rows may post further layout events, so one more round runs before the heights are
  // compared.
  QApplication::processEvents();
  for (std::size_t i = 0; i < column.builtRows().size(); ++i) EXPECT_EQ(column.rowHeight(i), measured[i]) << i;
  expectBuiltRowsInPlace(column);
  EXPECT_LT(column.builtRows().size(), 20U);
  saveScreenshots(timeline, "ActivityTimeline", "long-run-top");

  // Hit-testing follows the measured rows.
  EXPECT_EQ(column.rowAt(column.rowTop(7)), std::optional<std::size_t>(7));
  EXPECT_EQ(column.rowAt(column.rowTop(7) + column.rowHeight(7) - 1), std::optional<std::size_t>(7));
  EXPECT_EQ(column.rowAt(-1), std::nullopt);
  EXPECT_EQ(column.rowAt(column.height()), std::nullopt);

  // Back at the end, following resumes and the last rows are built again.
  bar->setValue(bar->maximum());
  EXPECT_TRUE(timeline.isPinnedToBottom());
  record(gpt, AgentSessionEvent::progressPreamble("Done"));
  flush();
  settle(timeline);
  EXPECT_EQ(bar->value(), bar->maximum());
  // The run had 234 rows numbered from 0, so the added one is row 234. It has to be built before
  // its text can be read.
  ASSERT_NE(column.builtRow(234), nullptr);
  EXPECT_EQ(column.builtRow(234)->bodyText(), "Done");
  expectBuiltRowsInPlace(column);
}

TEST_F(LongTimelineTest, ShownReasoningIsMeasuredAsTallAsItRenders) {
  ReviewActivityTimeline timeline(model, roster(), catalog(), std::nullopt, true);
  timeline.resize(480, 360);
  timeline.show();
  recordMixedRun(60);
  // Seven paragraphs with mixed markup, long enough to wrap at this width, are where an estimated
  // height would most easily differ from the rendered one.
  std::string longer = "A longer thought.";
  for (int i = 0; i < 6; ++i) longer += "\n\nWith another paragraph, `code` and **bold** words that wrap.";
  record(gpt, AgentSessionEvent::thought(longer));
  record(gpt, AgentSessionEvent::progressPreamble("Last"));
  flush();
  settle(timeline);
  ActivityRowsView& column = rows(timeline);
  std::vector<int> measured;
  for (std::size_t i = 0; i < column.rowCount(); ++i) measured.push_back(column.rowHeight(i));
  // Scrolled through page by page, every row built shows the height it was measured at.
  auto* bar = timeline.verticalScrollBar();
  // Steps of one viewport height leave no gap between successive screens. The maximum is read
  // again on each pass, so a change in content height during scrolling is respected.
  for (int value = 0; value <= bar->maximum(); value += timeline.viewport()->height()) {
    bar->setValue(value);
    QApplication::processEvents();
    QApplication::processEvents();
    for (std::size_t k = 0; k < column.builtRows().size(); ++k) {
      const std::size_t i = column.firstBuiltRow() + k;
      EXPECT_EQ(column.rowHeight(i), measured[i]) << i;
    }
    expectBuiltRowsInPlace(column);
  }
}

TEST_F(LongTimelineTest, ANewWidthMeasuresTheRowsOverLaterTurnsKeepingTheScreenInPlace) {
  ReviewActivityTimeline timeline(model, roster(), catalog(), std::nullopt, true);
  ActivityRowsView& column = showMixedRun(timeline);
  auto* bar = timeline.verticalScrollBar();

  // Scrolled up: the row at the top of the screen stays where it is while the rows above it wrap anew.
  bar->setValue(bar->maximum() / 2);
  QApplication::processEvents();
  ASSERT_FALSE(timeline.isPinnedToBottom());
  // Translates the top left corner of the viewport into the column's coordinates and looks one
  // pixel below it, to land inside the row that is on screen there.
  const auto topRow = column.rowAt(column.mapFrom(timeline.viewport(), QPoint(0, 0)).y() + 1);
  ASSERT_TRUE(topRow);
  // Adds the column's own shift within the viewport to the row's top, and both are read at each
  // call. If the rows above grow and the scroll bar moves by the same amount, the result does not
  // change.
  const auto onScreen = [&](std::size_t i) { return column.rowTop(i) + column.mapTo(timeline.viewport(), QPoint(0, 0)).y(); };
  const int before = onScreen(*topRow);
  timeline.resize(380, 400);
  EXPECT_TRUE(column.isRemeasuring()) << "only the rows near the screen are measured at once";
  // Checked before the event loop runs again, so the resize itself must keep the row in place, not
  // only the finished measuring.
  EXPECT_EQ(onScreen(*topRow), before);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !column.isRemeasuring(); }, 30000));
  QApplication::processEvents();
  EXPECT_EQ(onScreen(*topRow), before);
  expectBuiltRowsInPlace(column);

  // Every row is as tall as in a timeline shown at that width from the start.
  ReviewActivityTimeline fresh(model, roster(), catalog(), std::nullopt, true);
  fresh.resize(380, 400);
  fresh.show();
  settle(fresh);
  ActivityRowsView& freshColumn = rows(fresh);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !freshColumn.isRemeasuring(); }, 30000));
  ASSERT_EQ(freshColumn.rowCount(), column.rowCount());
  // Heights can only be compared at equal row widths, so this is an ASSERT and not an EXPECT.
  ASSERT_EQ(freshColumn.rowWidth(), column.rowWidth());
  for (std::size_t i = 0; i < column.rowCount(); ++i) {
    EXPECT_EQ(column.rowHeight(i), freshColumn.rowHeight(i)) << i;
  }

  // A reader at the end stays there.
  bar->setValue(bar->maximum());
  ASSERT_TRUE(timeline.isPinnedToBottom());
  record(gpt, AgentSessionEvent::progressPreamble("Done"));
  flush();
  settle(timeline);
  timeline.resize(560, 400);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !column.isRemeasuring(); }, 30000));
  // Once the rows have their new heights the view may still have to follow to the new end, so
  // measuring being finished is not enough.
  settle(timeline);
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_TRUE(timeline.isPinnedToBottom());
}

TEST_F(NodeRowTest, ATextIsSelectedByDraggingAndCopied) {
  ActivityNodeRow row(rowInput(ReviewActivityNode::status("s", "Reviewing the changed files"), false, false, 0));
  row.resize(400, row.heightForWidth(400));
  row.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
  const int y = row.height() / 2 - 3;
  // The drag begins at the start of the text and ends beyond its last letter, so the whole text is
  // selected.
  QTest::mousePress(&row, Qt::LeftButton, {}, QPoint(41, y));
  QTest::mouseMove(&row, QPoint(390, y));
  QTest::mouseRelease(&row, Qt::LeftButton, {}, QPoint(390, y));
  EXPECT_EQ(row.selectedText(), "Reviewing the changed files");
  QTest::keyClick(&row, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), "Reviewing the changed files");
  // A double click takes the word under the pointer; a click outside every text clears the selection.
  QTest::mouseDClick(&row, Qt::LeftButton, {}, QPoint(45, y));
  EXPECT_EQ(row.selectedText(), "Reviewing");
  // This point lies outside the text, so the click selects nothing and only clears.
  QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(10, 2));
  EXPECT_EQ(row.selectedText(), "");
}

class LiveProseTest : public WidgetTest {};

TEST_F(LiveProseTest, ShowsAtOnceThenParsesAtMostOncePerInterval) {
  // An interval no test outlasts: the test fires the refresh instead of waiting it out.
  constexpr std::chrono::milliseconds interval = std::chrono::hours(1);
  LiveReasoningProse prose("Initial *text*", DynamicColor(), interval);
  // The interval timer is the view's only handle for the test; the lookup is limited to direct
  // children so that a timer inside a nested widget is not taken instead.
  auto* refresh = prose.findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
  ASSERT_NE(refresh, nullptr);
  prose.resize(400, 100);
  prose.show();
  EXPECT_EQ(prose.renderedText(), "Initial *text*");
  EXPECT_EQ(prose.parseCount(), 1);
  for (int i = 1; i <= 10; ++i) {
    // Ten changes arrive within one interval. None is drawn on its own, and the refresh then
    // renders only the newest, "Text 10", for a single further parse.
    prose.setText("Text " + QString::number(i));
    QTest::qWait(8);
  }
  EXPECT_EQ(prose.parseCount(), 1);
  EXPECT_TRUE(prose.isRefreshPending());
  EXPECT_EQ(refresh->intervalAsDuration(), interval);
  ASSERT_TRUE(testing::fireNow(*refresh));
  EXPECT_FALSE(prose.isRefreshPending());
  EXPECT_EQ(prose.parseCount(), 2);
  EXPECT_EQ(prose.renderedText(), "Text 10");

  // A change back to the drawn text before the interval ends parses nothing.
  prose.setText("Text 11");
  prose.setText("Text 10");
  // The refresh still runs, but finds the text equal to what is drawn, so the count stays at 2.
  ASSERT_TRUE(testing::fireNow(*refresh));
  EXPECT_FALSE(prose.isRefreshPending());
  EXPECT_EQ(prose.parseCount(), 2);

  // Leaving the screen cancels a pending refresh; coming back renders at once.
  prose.setText("Text 12");
  prose.hide();
  EXPECT_FALSE(prose.isRefreshPending());
  QTest::qWait(400);
  EXPECT_EQ(prose.parseCount(), 2);
  prose.show();
  // Text set before hiding is not lost: showing the view draws it immediately, without waiting for
  // the interval, and counts as the third parse.
  EXPECT_EQ(prose.renderedText(), "Text 12");
  EXPECT_EQ(prose.parseCount(), 3);
}

TEST_F(LiveProseTest, StaticProseReparsesOnlyForANewValue) {
  ReasoningProse prose("Same", DynamicColor());
  // The markdown widget's address stands for the parse: the same pointer means that the rendered
  // text was kept, another one that it was built anew.
  auto* first = prose.markdown();
  prose.setValue("Same", DynamicColor());
  EXPECT_EQ(prose.markdown(), first);
  // The text is unchanged here, but the colour is part of the value, so a new colour alone also
  // rebuilds the view.
  prose.setValue("Same", DynamicColor::dynamic(0x111111, 0xEEEEEE));
  EXPECT_NE(prose.markdown(), first);
}

// The list is kept by hand, so a symbol newly used by the run views is covered only once its name
// is added here.
TEST(RunSymbols, EveryNameTheRunViewsDrawIsMapped) {
  for (std::string_view name : {"doc.text", "folder", "magnifyingglass", "pencil", "trash", "arrow.right", "terminal", "globe",
                                "brain", "wrench.and.screwdriver", "sparkle", "checklist", "circle", "circle.dotted",
                                "checkmark.circle.fill", "checkmark.circle", "checkmark", "exclamationmark.triangle.fill",
                                "arrow.clockwise", "xmark", "equal", "arrow.left.arrow.right", "sparkles", "questionmark"}) {
    EXPECT_TRUE(hasSymbol(name)) << name;
  }
}

}  // namespace
}  // namespace quorvex
