// The run controller on the main thread, against the scripted SDK agent through the live connection
// factory, over a review database in a temporary file.
#include "AgentReviewTestSupport.h"

#include "FeaturesAgentReview/AgentPermissionPromptModel.h"
#include "FeaturesAgentReview/AgentReviewProgressModel.h"
#include "FeaturesAgentReview/RunAgentReviewController.h"
#include "FeaturesAgentReview/TeeingConnection.h"
#include "PlatformQt/QtMainQueue.h"
#include "UITestSupport/WidgetTest.h"

#include <QTest>

#include <gtest/gtest.h>

namespace quorvex::testing {
namespace run_agent_review_controller_tests {

using Status = RunAgentReviewController::Status;

// Scripts are registered under this same text. A controller built with the default reviewer
// therefore finds the script its test added, while "acp/nobody" finds none.
const ReviewerID agent("acp/scripted");

// Each test registers a script, builds a controller over the fixture's database and repository,
// and drives it from the main thread. The controller holds a pointer to `progress`, and its
// listener captures the fixture, so a controller must be destroyed before the fixture. Tests keep
// it in a local variable for that reason.
class RunAgentReviewControllerTest : public ::testing::Test {
 protected:
  // The waits below process Qt events, which needs an application object. It is created once,
  // before the first test of the suite.
  static void SetUpTestSuite() { widgetTestApplication(); }
  void SetUp() override { QUORVEX_REQUIRE_NODE(); }

  std::unique_ptr<RunAgentReviewController> controller(ReviewerID reviewer = agent,
                                                       std::shared_ptr<AgentPermissionBroker> broker = nullptr) {
    return std::make_unique<RunAgentReviewController>(
        controllerDependencies(db, agents, repo, std::move(reviewer), &progress,
                               [this](const AgentSessionEvent& event) {
                                 // Events are copied in the order the listener hears them, so a
                                 // test can check both the count and which one came last.
                                 heard.push_back(event);
                                 // The listener runs after the progress model has taken the event.
                                 progressWasAhead = progressWasAhead &&
                                                    (event.kind() != AgentSessionEvent::Kind::stopped || progress.isFinished());
                               },
                               std::move(broker)),
        mainQueue);
  }

  /// Starts and waits for the run's task to end.
  static void runToEnd(RunAgentReviewController& controller) {
    // The wait keeps processing events, so work queued to the main thread, including the end
    // callback, can run. A blocking wait on this thread would hold it up. The 30000 ms are only an
    // upper limit, since the wait returns once `ended` is true. ASSERT needs a void function and
    // leaves only this helper, so a caller goes on after a timeout.
    bool ended = false;
    controller.start(std::nullopt, [&] { ended = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 30000));
  }

  QtMainQueue& mainQueue = QtMainQueue::shared();
  // Takes the queue in its initializer, so it has to stay declared after `mainQueue`.
  AgentReviewProgressModel progress{mainQueue};
  std::vector<AgentSessionEvent> heard;
  // Can only fall: one stop heard before the model is finished leaves it false for the rest of the
  // test. It would also stay true if no stop ever came, so the test that reads it checks the last
  // heard event as well.
  bool progressWasAhead = true;
  testing_acp::ReviewedRepository repo;
  ReviewDatabase db;
  ScriptedAgents agents;
};

// Follows one complete run through each place it shows: the controller's status, the stored
// review, the progress model and the listener.
TEST_F(RunAgentReviewControllerTest, AFullRunIsShownLiveAndEndsDone) {
  agents.add("acp/scripted", agentScript(fullReviewSteps()));
  auto run = controller();
  std::vector<Status> statuses;
  // The signal may fire more than once for the same status. Only a status that differs from the
  // last one is recorded, so the expected list stays {running, done} however often `changed` is
  // emitted.
  QObject::connect(run.get(), &RunAgentReviewController::changed, [&] {
    if (statuses.empty() || !(statuses.back() == run->status())) statuses.push_back(run->status());
  });
  runToEnd(*run);

  EXPECT_EQ(run->status(), Status::done());
  EXPECT_EQ(statuses, (std::vector<Status>{Status::running(), Status::done()}));
  EXPECT_FALSE(run->activeConnection());
  EXPECT_EQ(db.storedReview().status, ReviewStatus::completed);

  EXPECT_TRUE(progress.isFinished());
  EXPECT_EQ(progress.stopReason(), AgentStopReason::endTurn);
  // The two thoughts the listener hears arrive here as one burst, because the model joins
  // consecutive pieces of reasoning.
  EXPECT_EQ(progress.reasoningBursts(), std::vector<std::string>{"Reading the diff"});
  ASSERT_EQ(progress.plan().size(), 2u);
  EXPECT_EQ(progress.plan()[1].status, AgentPlanStatus::inProgress);
  // Three tool reports make one activity: later reports update the entry and do not add another.
  // Its status is therefore that of the last report, completed.
  ASSERT_EQ(progress.toolActivities().size(), 1u);
  EXPECT_EQ(progress.toolActivities()[0].title, "Read src/a.txt");
  EXPECT_EQ(progress.toolActivities()[0].kind, "read");
  EXPECT_EQ(progress.toolActivities()[0].status, AgentToolStatus::completed);
  EXPECT_EQ(progress.message(), findingsReply());

  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.back(), AgentSessionEvent::stopped(AgentStopReason::endTurn));
  // The sum is 2 + 1 + 3 + 2 + 1 = 9. The listener hears the raw events, before the model joins
  // chunks or merges tool reports.
  EXPECT_EQ(heard.size(), 9u) << "two thoughts, a plan, three tool reports, two message chunks, the stop";
  EXPECT_TRUE(progressWasAhead) << "the stop reaches the progress model at once, before the listener";
}

TEST_F(RunAgentReviewControllerTest, TheTranscriptIsRestoredAfterTheRun) {
  agents.add("acp/scripted", agentScript(fullReviewSteps()));
  auto run = controller();
  runToEnd(*run);
  const auto sessions = db.sessions();
  ASSERT_EQ(sessions.size(), 1u);
  // The stop reason is passed separately because it comes from the session record, while plan,
  // reasoning and tools come from the transcript. The restored model is then compared with the
  // live one, which still holds what the run showed.
  auto restored = AgentReviewRun::loadTranscript(db.transcript(sessions[0].id), sessions[0].stopReason, mainQueue);
  EXPECT_EQ(restored->plan(), progress.plan());
  EXPECT_EQ(restored->reasoningBursts(), progress.reasoningBursts());
  ASSERT_EQ(restored->toolActivities().size(), 1u);
  EXPECT_EQ(restored->toolActivities()[0].title, "Read src/a.txt");
  EXPECT_EQ(restored->toolActivities()[0].status, AgentToolStatus::completed);
  EXPECT_FALSE(restored->toolActivities()[0].kind) << "the kind is not stored";
  EXPECT_EQ(restored->toolActivities()[0].locations, progress.toolActivities()[0].locations);
  EXPECT_TRUE(restored->message().empty()) << "the reply is stored as findings, not as transcript";
  EXPECT_TRUE(restored->isFinished());
  EXPECT_EQ(restored->stopReason(), AgentStopReason::endTurn);
}

// A start during a run must leave that run alone. The run id and the number of connection
// preparations would each reveal a second one.
TEST_F(RunAgentReviewControllerTest, StartWhileRunningAsksForNoSecondConnection) {
  agents.add("acp/scripted", agentScript({agentStep::message(summaryReply("ok"))}));
  auto run = controller();
  bool ended = false;
  run->start(std::nullopt, [&] { ended = true; });
  // Read directly after `start`, with no event processed in between, so the id has to be set
  // before `start` returns. The second `start` also comes before the first run had a chance to
  // end.
  const auto firstRun = run->currentRunID();
  run->start(std::nullopt);
  EXPECT_EQ(run->currentRunID(), firstRun);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 30000));
  EXPECT_EQ(agents.preparations(), 1);

  // After done a new run begins, with a new id.
  runToEnd(*run);
  EXPECT_NE(run->currentRunID(), firstRun);
  EXPECT_EQ(agents.preparations(), 2);
  EXPECT_EQ(db.sessions().size(), 2u);
}

// No script is added, so the lookup of the reviewer fails before there is a session to record. The
// failure shows in the controller's status only: the stored review stays pending and is not marked
// failed.
TEST_F(RunAgentReviewControllerTest, AnUnknownReviewerFailsWithoutRecordingASession) {
  auto run = controller(ReviewerID("acp/nobody"));
  runToEnd(*run);
  EXPECT_EQ(run->status(),
            Status::failed("Agent \u201Cacp/nobody\u201D isn\u2019t configured. Add it in Settings \u2192 External Agents."));
  EXPECT_TRUE(db.sessions().empty());
  EXPECT_EQ(db.storedReview().status, ReviewStatus::pending);
}

TEST_F(RunAgentReviewControllerTest, AReplyThatHoldsNoReviewFailsTheRunNamingTheAgent) {
  // The agent ends normally, but its text holds no review that can be parsed. That has to count as
  // a failed run and not as a review without findings.
  agents.add("acp/scripted", agentScript({agentStep::message("Looks fine to me.")}));
  // Built here and not through `controller()`, because the display name must be set before the
  // dependencies are moved into the controller.
  auto dependencies = controllerDependencies(db, agents, repo, agent, &progress);
  dependencies.displayName = "Scripted";
  RunAgentReviewController run(std::move(dependencies), mainQueue);
  runToEnd(run);
  // One sentence is expected in two places, the status the user sees and the failure message
  // stored with the review, so the two cannot drift apart.
  const std::string sentence =
      "The answer of Scripted could not be read, so this review has no verdict. Re-run the review, or choose another "
      "agent.";
  EXPECT_EQ(run.status(), Status::failed(sentence));
  EXPECT_EQ(db.storedReview().status, ReviewStatus::failed);
  EXPECT_EQ(db.storedReview().failureMessage, sentence);
}

TEST_F(RunAgentReviewControllerTest, AnAgentCrashFailsTheRunWithTheErrorsText) {
  // The script sends one thought and then exits with code 4, so the process is gone in the middle
  // of a turn that has already begun.
  agents.add("acp/scripted", agentScript({agentStep::thought("hm"), Json{{"exit", 4}}}));
  auto run = controller();
  runToEnd(*run);
  ASSERT_EQ(run->status().which, Status::Case::failed);
  // The wording of the error is not fixed here. The test asks that there is some text, and below
  // that the stored message is the same text.
  EXPECT_FALSE(run->status().message.empty());
  const Review stored = db.storedReview();
  EXPECT_EQ(stored.status, ReviewStatus::failed);
  EXPECT_EQ(stored.failureMessage, run->status().message);
  EXPECT_FALSE(run->activeConnection());
}

TEST_F(RunAgentReviewControllerTest, CancelReturnsToIdleAndTheAgentEndsItsTurnCancelled) {
  agents.add("acp/scripted", agentScript({agentStep::thought("working"), Json{{"waitForCancel", true}}}));
  auto run = controller();
  bool ended = false;
  run->start(std::nullopt, [&] { ended = true; });
  // A shown thought proves that the prompt has reached the agent. The cancel therefore hits a turn
  // in progress, unlike the two tests below, which cancel earlier.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !progress.reasoningBursts().empty(); }, 30000));
  ASSERT_TRUE(run->activeConnection());
  run->cancel();
  // No events are processed between `cancel` and these four checks, so the controller must let go
  // of run, connection and task at once, without waiting for the agent to answer.
  EXPECT_EQ(run->status(), Status::idle());
  EXPECT_FALSE(run->currentRunID());
  EXPECT_FALSE(run->activeConnection());
  EXPECT_FALSE(run->hasTask());
  ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 30000));
  EXPECT_EQ(run->status(), Status::idle()) << "the old run's end changes nothing";
  const Review stored = db.storedReview();
  // The abandoned run still finishes its records in the background: review and session are stored
  // as cancelled, with no failure message, and the progress model receives the stop too.
  EXPECT_EQ(stored.status, ReviewStatus::cancelled);
  EXPECT_FALSE(stored.failureMessage);
  EXPECT_EQ(db.sessions().at(0).stopReason, AgentStopReason::cancelled);
  EXPECT_EQ(progress.stopReason(), AgentStopReason::cancelled);
}

TEST_F(RunAgentReviewControllerTest, CancelWhileTheConnectionIsPreparedStartsNoAgent) {
  agents.add("acp/scripted", agentScript(fullReviewSteps()));
  // Preparation is held until `release`, so the cancel is certain to fall between the request for
  // a connection and its arrival.
  agents.holdPreparations();
  auto run = controller();
  bool ended = false;
  run->start(std::nullopt, [&] { ended = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return agents.preparations() == 1; }, 30000));
  run->cancel();
  EXPECT_EQ(run->status(), Status::idle());
  agents.release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 30000));
  // The run has ended, but an agent started by mistake might show up a little later. The extra 200
  // ms give it time to appear in the log before the checks.
  QTest::qWait(200);
  EXPECT_EQ(run->status(), Status::idle());
  EXPECT_FALSE(run->activeConnection()) << "a stale run's connection is not kept";
  EXPECT_TRUE(db.sessions().empty()) << "nothing is written";
  // Pending and not cancelled: the run was dropped before anything about it was written.
  EXPECT_EQ(db.storedReview().status, ReviewStatus::pending);
  EXPECT_FALSE(agents.log().contains("acp: spawning ")) << "the agent never starts";
  EXPECT_TRUE(heard.empty());
}

TEST_F(RunAgentReviewControllerTest, CancelOnceTheConnectionExistsStillStopsTheReview) {
  // Cancelled while the agent is still being started: the prompt is not sent yet, so a cancel of its
  // turn alone would find nothing to cancel and the agent would review the whole diff.
  agents.add("acp/scripted", agentScript(fullReviewSteps()));
  auto run = controller();
  bool ended = false;
  run->start(std::nullopt, [&] { ended = true; });
  // Waits for the connection only, not for a first event, so the cancel can come before the prompt
  // is sent.
  ASSERT_TRUE(QTest::qWaitFor([&] { return run->activeConnection() != nullptr; }, 30000));
  run->cancel();
  ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 30000));
  EXPECT_EQ(run->status(), Status::idle());
  EXPECT_EQ(db.storedReview().status, ReviewStatus::cancelled);
  EXPECT_TRUE(db.comments->comments(db.review.id).empty()) << "no findings of a cancelled review";
  ASSERT_EQ(db.sessions().size(), 1u);
  EXPECT_EQ(db.sessions().at(0).stopReason, AgentStopReason::cancelled);
}

TEST_F(RunAgentReviewControllerTest, CancelThenStartLetsTheOldRunFinishUnseen) {
  // The 400 ms pause keeps the first run busy while it is cancelled and the second is started, so
  // the two overlap.
  agents.add("acp/scripted", agentScript({agentStep::thought("slow"), Json{{"sleepMs", 400}}, agentStep::message(summaryReply("done"))}));
  auto run = controller();
  bool firstEnded = false;
  run->start(std::nullopt, [&] { firstEnded = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return run->activeConnection() != nullptr; }, 30000));
  run->cancel();
  bool secondEnded = false;
  run->start(std::nullopt, [&] { secondEnded = true; });
  EXPECT_EQ(run->status(), Status::running());
  ASSERT_TRUE(QTest::qWaitFor([&] { return firstEnded && secondEnded; }, 30000));
  // This is the second run's result. Both ends have been reported by now, and the cancelled one
  // must not have put its own outcome over it.
  EXPECT_EQ(run->status(), Status::done());
  EXPECT_EQ(db.sessions().size(), 2u) << "the old run still stored its session";
}

TEST_F(RunAgentReviewControllerTest, WithoutProgressOrListenerTheConnectionIsUsedUnwrapped) {
  // The connection is dropped when the run ends. The 500 ms pause keeps it alive long enough for
  // the wait below to see it.
  agents.add("acp/scripted", agentScript({Json{{"sleepMs", 500}}, agentStep::message(summaryReply("ok"))}));
  // Neither pass has a listener, so the progress model alone decides. Without it the cast to
  // `TeeingConnection` gives null, and with it the cast succeeds, which is what comparing with
  // `mirrored` states.
  for (bool mirrored : {false, true}) {
    RunAgentReviewController run(controllerDependencies(db, agents, repo, agent, mirrored ? &progress : nullptr), mainQueue);
    bool ended = false;
    run.start(std::nullopt, [&] { ended = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.activeConnection() != nullptr; }, 30000));
    EXPECT_EQ(std::dynamic_pointer_cast<TeeingConnection>(run.activeConnection()) != nullptr, mirrored);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 30000));
  }
}

// One way to answer a permission prompt, paired with the text the scripted agent sends back on
// hearing it.
struct PermissionCase {
  const char* name;
  AgentPermissionOutcome answer;
  const char* agentHeard;
};

class RunAgentReviewPermissionTest : public RunAgentReviewControllerTest,
                                     public ::testing::WithParamInterface<PermissionCase> {};

TEST_P(RunAgentReviewPermissionTest, ThePromptAnswersTheAgentWhileItWaits) {
  // The agent says what it heard, then gives its review.
  agents.add("acp/scripted", agentScript({agentStep::permission(), agentStep::message(summaryReply("ok"))}));
  // Declared before the controller that uses its broker, so it is destroyed after it.
  AgentPermissionPromptModel prompts(mainQueue);
  auto run = controller(agent, prompts.broker());
  bool ended = false;
  run->start(std::nullopt, [&] { ended = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return prompts.pendingRequest().has_value(); }, 30000));
  EXPECT_EQ(permissionRequestID(*prompts.pendingRequest()), "t1|allow,deny");
  ASSERT_TRUE(prompts.pendingRequest()->toolActivity);
  EXPECT_EQ(prompts.pendingRequest()->toolActivity->title, "Edit src/a.txt");
  // Events are processed for 300 ms with the prompt unanswered. A run that did not wait for the
  // user would end in that time.
  QTest::qWait(300);
  EXPECT_FALSE(ended) << "the agent waits for the answer";
  prompts.resolve(GetParam().answer);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 30000));
  EXPECT_EQ(run->status(), Status::done());
  // The agent's first message repeats the answer it received, so the reply starts, for example,
  // with "permission:selected:allow", followed directly by the summary. This proves that the
  // choice travelled all the way to the agent.
  EXPECT_EQ(progress.message(), GetParam().agentHeard + summaryReply("ok"));
  EXPECT_FALSE(prompts.pendingRequest());
}

// Dismissing is a case of its own: it reaches the agent as cancelled, not as the choice "deny",
// and the run still ends as done. The last argument turns each `name` into part of the test's
// name, so names must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Answers, RunAgentReviewPermissionTest,
                         ::testing::Values(PermissionCase{"Allow", AgentPermissionOutcome::selected("allow"),
                                                          "permission:selected:allow"},
                                           PermissionCase{"Deny", AgentPermissionOutcome::selected("deny"),
                                                          "permission:selected:deny"},
                                           PermissionCase{"Dismissed", AgentPermissionOutcome::cancelled(),
                                                          "permission:cancelled"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvex::testing
