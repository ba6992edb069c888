// The transcript view and the activity drawer: live during a run against the scripted SDK agent, and
// restored from the database file after a restart.
#include "AgentReviewTestSupport.h"
#include "WidgetProbes.h"

#include "DesignSystemComponents/MarkdownText.h"
#include "FeaturesAgentReview/AgentActivityDrawer.h"
#include "FeaturesAgentReview/AgentPermissionPromptModel.h"
#include "FeaturesAgentReview/AgentPermissionSheet.h"
#include "FeaturesAgentReview/AgentReviewProgressModel.h"
#include "FeaturesAgentReview/AgentTranscriptView.h"
#include "FeaturesAgentReview/AgentViewParts.h"
#include "FeaturesAgentReview/RunAgentReviewController.h"
#include "PlatformQt/QtMainQueue.h"
#include "UITestSupport/Screenshots.h"
#include "UITestSupport/WidgetTest.h"

#include <QAbstractButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvex::testing {
namespace agent_transcript_view_tests {

using E = AgentSessionEvent;

// Gives the tests the process-wide main queue on which the models and controllers deliver their
// changes. That is why the tests spin the event loop with `qWaitFor` instead of checking at once.
class AgentTranscriptViewTest : public WidgetTest {
 protected:
  QtMainQueue& mainQueue = QtMainQueue::shared();
};

/// The smallest band the drawer shows the transcript in, and a narrow panel.
constexpr QSize panelSize(360, 420);

TEST_F(AgentTranscriptViewTest, AnEmptyModelShowsNothingAndAnUnfinishedOneNoBanner) {
  AgentReviewProgressModel model(mainQueue, std::chrono::milliseconds::zero());
  AgentTranscriptView view(model);
  view.resize(panelSize);
  view.show();
  EXPECT_TRUE(visibleTexts(*view.widget()).isEmpty());
  model.record(E::message("Working on it"));
  // The model's batch reaches the view on a later turn.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !visibleTexts(*view.widget()).isEmpty(); }, 30000));
  // The exact list also proves that nothing else is visible, in particular no headings for empty
  // sections.
  EXPECT_EQ(visibleTexts(*view.widget()), (QStringList{"Message", "Working on it"}));
  EXPECT_FALSE(view.widget()->findChild<QWidget*>("stopBanner"));
}

// The Markdown marks must come through literally: "**not bold** `code`" is expected with its
// asterisks and backticks.
TEST_F(AgentTranscriptViewTest, TheMessageIsPlainTextAndStopsShowTheirBanner) {
  AgentReviewProgressModel model(mainQueue, std::chrono::milliseconds::zero());
  AgentTranscriptView view(model);
  view.resize(panelSize);
  view.show();
  model.record(E::message("**not bold** `code`"));
  model.record(E::stopped(AgentStopReason::cancelled));
  // Waits for the banner because the stop was recorded last; the message recorded before it is
  // then checked in the full list.
  EXPECT_TRUE(QTest::qWaitFor([&] { return visibleTexts(*view.widget()).contains("Review cancelled"); }, 30000));
  EXPECT_EQ(visibleTexts(*view.widget()), (QStringList{"Message", "**not bold** `code`", "Review cancelled"}));
  auto* banner = view.widget()->findChild<QWidget*>("stopBanner");
  ASSERT_TRUE(banner);
  saveScreenshots(view, "AgentTranscriptView", "cancelled");
}

class AgentReviewOnScreenTest : public AgentTranscriptViewTest {
 protected:
  void SetUp() override {
    AgentTranscriptViewTest::SetUp();
    // Skipping in `SetUp` keeps the test body from running, so a machine without node reports a
    // skip and not a failure.
    if (!testing_acp::nodeExecutable()) GTEST_SKIP() << "node is not installed";
  }

  // The controller reports into `progress`, so callers declare the model first and it is destroyed
  // after the controller.
  std::unique_ptr<RunAgentReviewController> controller(AgentReviewProgressModel& progress, ReviewDatabase& database,
                                                       std::shared_ptr<AgentPermissionBroker> broker = nullptr) {
    return std::make_unique<RunAgentReviewController>(
        controllerDependencies(database, agents, repo, ReviewerID("acp/scripted"), &progress, {}, std::move(broker)),
        mainQueue);
  }

  testing_acp::ReviewedRepository repo;
  ScriptedAgents agents;
};

TEST_F(AgentReviewOnScreenTest, TheLiveAreaFollowsTheRunAndItsPermissionPrompt) {
  ReviewDatabase db;
  std::vector<Json> steps = fullReviewSteps();
  // Steps 0 and 1 are thoughts, 2 is the plan and 3 the pending tool call t1. Index 4 therefore
  // puts the question right after the call it is about and before its "in_progress" update.
  steps.insert(steps.begin() + 4, agentStep::permission());
  agents.add("acp/scripted", agentScript(steps));
  // Declaration order matters: the models come before the window, presenter and controller that
  // refer to them, so they are destroyed last.
  AgentReviewProgressModel progress(mainQueue);
  AgentPermissionPromptModel prompts(mainQueue);
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  column->setContentsMargins(0, 0, 0, 0);
  auto* live = new AgentTranscriptView(progress);
  column->addWidget(live);
  window.resize(panelSize);
  window.show();
  AgentPermissionSheetPresenter presenter(prompts, &window);
  auto run = controller(progress, db, prompts.broker());
  bool ended = false;
  run->start(std::nullopt, [&] { ended = true; });

  // An assertion rather than an expectation, because the steps below dereference the sheet.
  ASSERT_TRUE(QTest::qWaitFor([&] { return presenter.sheet() && presenter.sheet()->isVisible(); }, 30000));
  // The updates before the question reach the transcript through the progress model's batches.
  EXPECT_TRUE(QTest::qWaitFor([&] { return visibleTexts(*live->widget()).contains("src/a.txt:3"); }, 30000));
  EXPECT_TRUE(run->isRunning());
  const QStringList whileAsked = visibleTexts(*live->widget());
  EXPECT_TRUE(whileAsked.contains("Plan"));
  EXPECT_TRUE(whileAsked.contains("Read the change"));
  EXPECT_TRUE(whileAsked.contains("Tool activity"));
  EXPECT_TRUE(whileAsked.contains("Read src/a.txt"));
  EXPECT_TRUE(whileAsked.contains("src/a.txt:3"));
  auto* fold = live->widget()->findChild<QAbstractButton*>("thoughtsToggle");
  ASSERT_TRUE(fold);
  // The two thought chunks arrive one after the other and count as a single thought.
  EXPECT_EQ(fold->text(), "Thoughts (1)");
  // The agent is still waiting for the answer, so no end banner may appear yet.
  EXPECT_FALSE(whileAsked.contains("Review complete"));
  saveScreenshots(window, "AgentReviewArea", "live");
  saveScreenshots(*presenter.sheet(), "AgentReviewArea", "permission");

  // The button is found by its option id, "allow" from `agentStep::permission`. The answer lets
  // the script go on with the tool updates and the reply.
  QTest::mouseClick(presenter.sheet()->findChild<QAbstractButton*>("option-allow"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 30000));
  EXPECT_EQ(run->status(), RunAgentReviewController::Status::done());
  // The last batch reaches the transcript on a later turn.
  EXPECT_TRUE(QTest::qWaitFor([&] { return visibleTexts(*live->widget()).contains("Review complete"); }, 30000));
  const QStringList after = visibleTexts(*live->widget());
  EXPECT_TRUE(after.contains("Review complete"));
  EXPECT_TRUE(after.contains("Message"));
  saveScreenshots(window, "AgentReviewArea", "finished");
}

// Runs a whole review, lets go of the live objects, then rebuilds the transcript purely from what
// was stored and checks it in both the view and the drawer.
TEST_F(AgentReviewOnScreenTest, TheTranscriptIsReadBackAfterARestart) {
  std::filesystem::path databaseFile;
  ReviewID reviewId = ReviewID::random();
  auto db = std::make_unique<ReviewDatabase>();
  // The extra member makes the agent stop with "max_tokens", which has to survive storage to
  // produce the output limit banner below. The script asks no permission, so no broker is needed.
  agents.add("acp/scripted", agentScript(fullReviewSteps(), Json{{"stopReason", "max_tokens"}}));
  {
    // The inner scope destroys the controller and the live model, so nothing on screen later can
    // come from them.
    AgentReviewProgressModel progress(mainQueue);
    auto run = controller(progress, *db);
    bool ended = false;
    run->start(std::nullopt, [&] { ended = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 30000));
  }
  // The path and the id are taken from the fixture, which itself stays alive because it owns the
  // temporary folder holding the file.
  databaseFile = db->folder.path() / "db" / "app.sqlite";
  reviewId = db->review.id;
  db->database.reset();
  db->agentSessions.reset();

  // The application starts again: a new database connection on the same file.
  AgentReviewSessionsRepositoryLive reopened(AppDatabase::open(databaseFile));
  const auto sessions = reopened.sessions(reviewId);
  // Guards the `sessions[0]` accesses that follow.
  ASSERT_EQ(sessions.size(), 1u);
  auto restored = AgentReviewRun::loadTranscript(reopened.transcriptEntries(sessions[0].id), sessions[0].stopReason,
                                                 mainQueue);
  AgentTranscriptView view(*restored);
  view.resize(panelSize);
  view.show();
  // Checked without waiting, since a restored model has its content from the start. The agent's
  // reply is not in the list: there is no "Message" heading, unlike in the live run.
  EXPECT_EQ(visibleTexts(*view.widget()),
            (QStringList{"Plan", "Read the change", "Write findings", "Tool activity", "Read src/a.txt", "src/a.txt:3",
                         "Thoughts (1)", "Output limit reached before finishing"}));
  // While folded, the text widget does not exist at all; it is not merely hidden.
  EXPECT_FALSE(view.widget()->findChild<MarkdownText*>("thoughtsText")) << "thoughts start folded";
  // The fold is a disclosure with the design system's chevron, not a tool button's arrow.
  const auto chevron = [&] { return view.widget()->findChild<AgentSymbolView*>("thoughtsChevron"); };
  EXPECT_EQ(qobject_cast<QToolButton*>(view.widget()->findChild<QAbstractButton*>("thoughtsToggle")), nullptr);
  ASSERT_NE(chevron(), nullptr);
  EXPECT_EQ(chevron()->symbol(), "chevron.right");
  EXPECT_EQ(chevron()->rotation(), 0);
  saveScreenshots(view, "AgentTranscriptView", "restored");

  QTest::mouseClick(view.widget()->findChild<QAbstractButton*>("thoughtsToggle"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.widget()->findChild<MarkdownText*>("thoughtsText") != nullptr; }, 30000));
  // "Reading " and "the diff" were sent as two chunks and read back as one text.
  EXPECT_EQ(view.widget()->findChild<MarkdownText*>("thoughtsText")->toPlainText(), "Reading the diff");
  // The chevron is looked up afresh instead of through a kept pointer, which holds even if
  // unfolding rebuilt the widgets.
  ASSERT_NE(chevron(), nullptr);
  EXPECT_EQ(chevron()->rotation(), 90) << "turned down while open";
  saveScreenshots(view, "AgentTranscriptView", "thoughts-unfolded");

  // The drawer over the same restored transcript.
  QWidget panel;
  auto* column = new QVBoxLayout(&panel);
  column->setContentsMargins(0, 0, 0, 0);
  // The stretch takes the free height above, so the drawer sits at the bottom of the panel and
  // opens upwards.
  column->addStretch(1);
  auto* drawer = new AgentActivityDrawer(*restored);
  column->addWidget(drawer);
  panel.resize(panelSize);
  panel.show();
  EXPECT_TRUE(QTest::qWaitFor([&] { return drawer->isVisible(); }, 30000));
  EXPECT_FALSE(drawer->isExpanded());
  EXPECT_EQ(visibleTexts(*drawer), QStringList{"Agent activity"});
  saveScreenshots(panel, "AgentActivityDrawer", "collapsed");
  // A click on the empty part of the header row toggles too.
  QTest::mouseClick(drawer->header(), Qt::LeftButton, {}, QPoint(drawer->header()->width() - 10, drawer->header()->height() / 2));
  ASSERT_TRUE(drawer->isExpanded());
  // The transcript exists as soon as the click is handled; only its height grows over time.
  ASSERT_TRUE(drawer->transcript());
  // The band opens animated: wait for it rather than for a time.
  EXPECT_TRUE(QTest::qWaitFor([&] { return drawer->transcript() && drawer->transcript()->height() > 100; }, 30000));
  EXPECT_LE(drawer->transcript()->height(), AgentActivityDrawer::maximumTranscriptHeight);
  EXPECT_FALSE(drawer->transcript()->showsThoughts());
  saveScreenshots(panel, "AgentActivityDrawer", "expanded");
  // Unfolds the thoughts first, so that the last check can tell a fresh transcript from a kept
  // one.
  drawer->transcript()->setShowsThoughts(true);
  QTest::mouseClick(drawer->header(), Qt::LeftButton);
  // Collapsing removes the transcript view, and the fold state goes with it. The next click
  // creates a new one with the default state.
  EXPECT_FALSE(drawer->transcript());
  QTest::mouseClick(drawer->header(), Qt::LeftButton);
  ASSERT_TRUE(drawer->transcript());
  EXPECT_FALSE(drawer->transcript()->showsThoughts()) << "a reopened drawer folds the thoughts again";
}

TEST_F(AgentTranscriptViewTest, TheDrawerTakesNoSpaceUntilThereIsSomethingToShow) {
  AgentReviewProgressModel model(mainQueue, std::chrono::milliseconds::zero());
  QWidget panel;
  auto* column = new QVBoxLayout(&panel);
  auto* drawer = new AgentActivityDrawer(model);
  column->addWidget(drawer);
  panel.show();
  // None of these three events counts as something to show. A stop alone gives the transcript view
  // a banner, yet it does not bring up the drawer.
  model.record(E::stopped(AgentStopReason::endTurn));
  model.record(E::progressPreamble("Looking"));
  model.record(E::permissionRequested(AgentPermissionRequest{}));
  EXPECT_FALSE(drawer->isVisible());
  model.record(E::plan({AgentPlanStep{"Read", AgentPlanPriority::high, AgentPlanStatus::pending}}));
  // The plan is the first visible content, and the drawer must appear directly after `record`,
  // with no turn of the event loop in between.
  EXPECT_TRUE(drawer->isVisible());
}

}  // namespace
}  // namespace quorvex::testing
