// The main-thread activity model: its batching over the engine's coalescing buffer, and what it shows of
// real review runs (the review engine against scripted providers and agents), in each panel mode.
#include "ActivityText.h"
#include "CoreStreaming/ReviewActivityModel.h"
#include "ReviewRunnerFixture.h"

#include "PlatformFoundation/Executors.h"
#include "PlatformQt/QtMainQueue.h"
#include "ProviderKit/ProviderError.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace quorvex {
namespace review_activity_model_tests {

using namespace enginetest;
using testing::describe;

// Qt needs one application object before events can be processed, and it keeps referring to argc
// and argv for as long as it lives. That is why all of them are static; the instance is created on
// the first call and then shared by every test.
QCoreApplication& app() {
  static int argc = 1;
  static char name[] = "CoreStreamingTests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication instance(argc, argv);
  return instance;
}

// Connects the review engine's fixture to a model on the real main queue. A test sets up scripted
// reviewers, run() drives the engine in the background while the test thread processes events, and
// the model's groups are then compared with an expected text or with reducedDirectly().
class ActivityModelTest : public ::testing::Test {
 protected:
  // Done once before the first test, because every wait in this suite relies on Qt's event
  // processing.
  static void SetUpTestSuite() { app(); }

  void SetUp() override {
    model = std::make_unique<ReviewActivityModel>(mainQueue);
    // Counts announcements, not events; with batching one announcement can stand for many events.
    QObject::connect(model.get(), &ReviewActivityModel::changed, [this] { ++changes; });
  }

  // Engine events reach the model the way the run controller brings them: posted to the main thread
  // in the order the engine hands them over, then recorded.
  void feedFromEngine() {
    // The event is captured by copy because the posted work runs after this callback has returned
    // and its reference is gone. The QPointer turns null when the model is destroyed, so an event
    // still in the queue at that time is dropped instead of reaching a dead object.
    f.onEvent = [this](const ReviewActivityEvent& event) {
      QPointer<ReviewActivityModel> target(model.get());
      mainQueue.post([target, event] {
        if (target) target->record(event);
      });
    };
  }

  // Runs the engine off the main thread and waits for its end and for the last batch to be applied.
  std::exception_ptr run(std::function<void(const CancelToken&)> job, const CancelToken& token = {}) {
    // The reply that sets both variables arrives through the main queue, on the same thread that
    // waits for them, so they need no lock.
    bool done = false;
    std::exception_ptr error;
    // The caller's token goes to the job alone, and the reply gets a fresh one. A cancelled job
    // therefore still reports its end, and the cancellation comes back as the job's exception.
    postAndReply(
        BackgroundExecutor::shared(), [job, token] { job(token); }, mainQueue, CancelToken{},
        [&](JobResult<void> result) {
          try {
            // value() rethrows what the job threw. Catching it here hands it to the test as a
            // return value, since several tests expect a failure.
            result.value();
          } catch (...) {
            error = std::current_exception();
          }
          done = true;
        });
    // The order of the two waits matters: pendingCount() is also zero before the first event
    // arrives, so it says something about the last batch only once the job is done. qWaitFor()
    // processes events while it waits, which is what lets posted events, flushes and the reply run
    // at all.
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->pendingCount() == 0; }, 30000));
    // One more round of event processing, so that announcements still queued by the last flush are
    // counted before the test looks at changes.
    QCoreApplication::processEvents();
    return error;
  }

  // The reset comes first, so that the mode used by phase() is set and the groups start empty
  // before any event is posted. An error is stored in panelError rather than asserted, because one
  // caller expects the panel to fail.
  void runPanel(const std::vector<ResolvedReviewer>& roster, ReviewMode mode, const CancelToken& token = {}) {
    model->reset(mode);
    feedFromEngine();
    panelError = run(
        [this, roster, mode](const CancelToken& t) {
          f.runner().runPanel(
              roster, mode, f.review, f.diff, f.bookmark, std::nullopt, {},
              [](const std::optional<ReviewerID>&, const std::exception_ptr&) { return std::optional<std::string>("failed"); },
              [](std::int64_t) {}, t);
        },
        token);
  }

  // Asks the model rather than activityPhase(), so the mode given to the last reset and the
  // model's own active key take part.
  std::vector<ReviewActivityPhase> phases() const {
    std::vector<ReviewActivityPhase> out;
    for (const auto& group : model->groups()) out.push_back(model->phase(group));
    return out;
  }

  // The engine's own record of its events, reduced directly: what the batched model must end with.
  std::string reducedDirectly() const {
    // Applies the recorded events one by one without any batching. If the model's text equals
    // this, the batches have neither lost nor reordered anything that shows in the groups.
    ReviewActivityFeed feed;
    for (const auto& event : f.events()) feed.apply(event);
    return describe(feed.groups);
  }

  QtMainQueue& mainQueue = QtMainQueue::shared();
  std::unique_ptr<ReviewActivityModel> model;
  int changes = 0;
  RunFixture f;
  // Null after a panel that ended without an error; set by runPanel() only.
  std::exception_ptr panelError;
};

// All thoughts come ahead of the answer, so the reasoning is in the feed before the pass gets its
// result.
std::vector<ChatChunk> thinkingThenAnswer(const std::vector<std::string>& thoughts, const std::string& json) {
  std::vector<ChatChunk> chunks;
  for (const auto& t : thoughts) chunks.push_back(ChatChunk::thinking(t));
  for (auto& chunk : answerChunks(json)) chunks.push_back(std::move(chunk));
  return chunks;
}

// A positive delay makes the provider sleep while it handles the request, which holds this
// reviewer back behind the others of a parallel panel. With the default of zero no request hook is
// installed.
std::shared_ptr<ScriptedProvider> thinking(const std::vector<std::string>& thoughts,
                                           std::chrono::milliseconds delay = {}) {
  ScriptedTurn turn{thinkingThenAnswer(thoughts, envelopeJSON({}))};
  if (delay.count() > 0) turn.onRequest = [delay](const ChatRequest&) { std::this_thread::sleep_for(delay); };
  return std::make_shared<ScriptedProvider>(std::vector{turn});
}

// These events leave three nodes: the thought, the plan and one tool. The second "k1" event has no
// title and merges into the first, giving "Read app.c,completed", and the message holds the fenced
// answer without any marker line, so it adds nothing. Without the stop the group stays unfinished.
std::vector<AgentSessionEvent> agentEvents(bool stop) {
  std::vector<AgentSessionEvent> events{
      AgentSessionEvent::thought("Reading the change"),
      AgentSessionEvent::plan({AgentPlanStep{"Read", AgentPlanPriority::high, AgentPlanStatus::inProgress}}),
      AgentSessionEvent::toolActivity(AgentToolActivity{"k1", "Read app.c", "read", AgentToolStatus::inProgress,
                                                        {AgentToolLocation("src/app.c", 5)}, std::nullopt}),
      AgentSessionEvent::toolActivity(
          AgentToolActivity{"k1", std::nullopt, std::nullopt, AgentToolStatus::completed, {}, std::nullopt}),
      AgentSessionEvent::message("```json\n" + envelopeJSON({}) + "\n```")};
  if (stop) events.push_back(AgentSessionEvent::stopped(AgentStopReason::endTurn));
  return events;
}

TEST_F(ActivityModelTest, EventsOfOneIntervalAreAppliedTogetherInRecordingOrder) {
  const ReviewerID a("p/a");
  // The loop never returns to Qt's event processing, so no flush can come between two records.
  // That is why the revision is still 0 and all ten events are pending just afterwards.
  for (int i = 0; i < 10; ++i) model->record(ReviewActivityEvent{a, AgentSessionEvent::progressPreamble("step " + std::to_string(i))});
  EXPECT_EQ(model->revision(), 0);
  EXPECT_EQ(model->pendingCount(), 10U);
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->revision() > 0; }, 30000));
  // One flush applied all ten, in order; observers heard of it once.
  EXPECT_EQ(model->revision(), 10);
  // The announcement may still be queued when the revision has already changed, so the events are
  // processed before the count is checked.
  QCoreApplication::processEvents();
  EXPECT_EQ(changes, 1);
  ASSERT_EQ(model->groups().size(), 1U);
  ASSERT_EQ(model->groups()[0].nodes.size(), 10U);
  EXPECT_EQ(model->groups()[0].nodes[9].text, "step 9");
  EXPECT_TRUE(model->hasContent());
}

// These two drive the model's time, so that the flush due for the dropped events has surely run.
TEST_F(ActivityModelTest, ResetBeforeTheFlushDropsThePendingEvents) {
  // This queue's time moves only through advance(), so the test decides whether a flush is due and
  // needs no real waiting.
  ManualMainQueue queue;
  ReviewActivityModel driven(queue);
  int announced = 0;
  QObject::connect(&driven, &ReviewActivityModel::changed, [&] { ++announced; });
  for (int i = 0; i < 10; ++i) driven.recordAgentEvent(AgentSessionEvent::thought("t"));
  driven.reset();
  // The reset itself accounts for this 1 and for the one announcement. The ten thoughts would have
  // raised the revision further had they been applied.
  EXPECT_EQ(driven.revision(), 1);
  EXPECT_EQ(announced, 1);
  // Goes well past the one interval after which the flush was due. The revision and the
  // announcement count must not move, and the queue must end with nothing scheduled.
  queue.advance(ReviewActivityModel::defaultFlushInterval * 3);
  QCoreApplication::processEvents();
  EXPECT_EQ(queue.pendingCount(), 0U);
  EXPECT_TRUE(driven.groups().empty());
  EXPECT_EQ(driven.revision(), 1);
  EXPECT_EQ(announced, 1);
  EXPECT_TRUE(driven.isEmpty());
}

TEST_F(ActivityModelTest, AFlushDueAfterTheModelIsGoneAppliesNothing) {
  ManualMainQueue queue;
  auto driven = std::make_unique<ReviewActivityModel>(queue);
  driven->recordAgentEvent(AgentSessionEvent::thought("t"));
  // This is the reset of the unique_ptr, which destroys the model, and not
  // ReviewActivityModel::reset(), which would only drop the pending events.
  driven.reset();
  // The scheduled flush fires into nothing (AddressSanitizer watches).
  EXPECT_EQ(queue.advance(ReviewActivityModel::defaultFlushInterval), 1U);
}

// recordAgentEvent() takes no reviewer, so the events land in the "__solo__" group. The final stop
// finishes it, which is why no reviewer is active at the end.
TEST_F(ActivityModelTest, AgentEventsWithoutReviewerFormTheSoloGroup) {
  for (const auto& event : agentEvents(true)) model->recordAgentEvent(event);
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->pendingCount() == 0 && model->revision() > 0; }, 30000));
  EXPECT_EQ(describe(model->groups()),
            "__solo__![r:thought-solo-0=Reading the change | p:plan-solo=Read | t:k1=Read app.c,completed]");
  EXPECT_EQ(model->activeReviewerKey(), std::nullopt);
}

TEST_F(ActivityModelTest, SinglePassShowsItsProgressAndReasoningInBatches) {
  // The first two thoughts join into node 1. The third chunk has the lines "", "[Checking v5]" and
  // "": its marker becomes status 2 and ends the run, and the two empty lines left over join to a
  // single line feed that opens node 3. "done" extends that node, hence "⏎done".
  auto provider = std::make_shared<ScriptedProvider>(
      std::vector{ScriptedTurn{thinkingThenAnswer({"Looking at ", "the change", "\n[Checking v5]\n", "done"},
                                                  envelopeJSON({lineFindingJSON(5, "int v5 = 500;", "Changed")}))}});
  model->reset();
  feedFromEngine();
  auto error = run([&](const CancelToken& token) {
    f.runner().runSinglePass(provider, f.review, f.diff, f.bookmark, std::nullopt, {}, "scripted-model", false,
                             ReasoningEffort::medium, [](const std::exception_ptr&) { return std::nullopt; }, token);
  });
  ASSERT_FALSE(error);
  EXPECT_EQ(describe(model->groups()),
            "__solo__![s:status-solo-0=Reviewing the changed files | r:thought-solo-1=Looking at the change | "
            "s:status-solo-2=Checking v5 | r:thought-solo-3=⏎done]");
  EXPECT_EQ(describe(model->groups()), reducedDirectly());
  // Batched: far fewer announcements than events.
  EXPECT_LT(changes, static_cast<int>(f.events().size()));
  // The ended pass reported its stop.
  EXPECT_EQ(phases(), std::vector{ReviewActivityPhase::finished});
}

TEST_F(ActivityModelTest, ToolRoundsKeepOneNodePerCallUpdatedToItsEnd) {
  // One scripted turn answers each request: two rounds that call a tool, then the final answer.
  auto provider = std::make_shared<ScriptedProvider>(std::vector{
      ScriptedTurn{toolCallChunks({ToolCall{"c1", "read_file", R"({"path":"src/app.c"})"}})},
      ScriptedTurn{toolCallChunks({ToolCall{"c2", "list_dir", R"({"path":""})"}})},
      ScriptedTurn{answerChunks(envelopeJSON({}))}});
  model->reset();
  feedFromEngine();
  auto error = run([&](const CancelToken& token) {
    f.runner().runSinglePass(provider, f.review, f.diff, f.bookmark, std::nullopt, {}, "scripted-model", true,
                             ReasoningEffort::medium, [](const std::exception_ptr&) { return std::nullopt; }, token);
  });
  ASSERT_FALSE(error);
  ASSERT_EQ(model->groups().size(), 1U);
  const auto& nodes = model->groups()[0].nodes;
  std::vector<std::string> ids;
  for (const auto& node : nodes) ids.push_back(node.identity());
  // The tool nodes take positions 1 and 3, so the status lines around them are numbered 0, 2 and
  // 4. Each call has one node although its status changes on the way; a node per update would
  // shift these numbers.
  EXPECT_EQ(ids, (std::vector<std::string>{"s:status-solo-0", "t:c1", "s:status-solo-2", "t:c2", "s:status-solo-4"}));
  EXPECT_EQ(nodes[1].activity.status, AgentToolStatus::completed);
  EXPECT_EQ(nodes[3].activity.status, AgentToolStatus::completed);
  EXPECT_EQ(nodes[2].text, "Continuing after reading files");
  EXPECT_EQ(describe(model->groups()), reducedDirectly());
}

// The reviewers run one after another, so the groups follow the roster and the whole text can be
// compared. Only the model passes open with a line about the changed files; the agent's group
// begins with its own first event.
TEST_F(ActivityModelTest, SequentialPanelShowsEveryEndedReviewerFinished) {
  auto connection = std::make_shared<ScriptedAgentConnection>(ScriptedAgentConnection::Script{agentEvents(true)});
  runPanel({providerReviewer("model-a", thinking({"A thinks"})), agentReviewer("claude", connection, f.repo.path()),
            providerReviewer("model-c", thinking({"C thinks"}))},
           ReviewMode::sequential);
  ASSERT_FALSE(panelError);
  EXPECT_EQ(describe(model->groups()),
            "scripted/model-a![s:status-scripted/model-a-0=Reviewing the changed files | r:thought-scripted/model-a-1=A thinks] ; "
            "acp/claude![r:thought-acp/claude-0=Reading the change | p:plan-acp/claude=Read | t:k1=Read app.c,completed] ; "
            "scripted/model-c![s:status-scripted/model-c-0=Reviewing the changed files | r:thought-scripted/model-c-1=C thinks]");
  // Model passes report their stop like the agent does: nobody is left at work.
  EXPECT_EQ(phases(), (std::vector{ReviewActivityPhase::finished, ReviewActivityPhase::finished, ReviewActivityPhase::finished}));
  EXPECT_EQ(model->activeReviewerKey(), std::nullopt);
}

// Model A is held back for 150 ms, so the reviewers don't end together. The order in which their
// groups appear isn't fixed in parallel, and so the test checks the number of groups and their
// phases but not the full text.
TEST_F(ActivityModelTest, ParallelPanelShowsEveryEndedReviewerFinished) {
  auto connection = std::make_shared<ScriptedAgentConnection>(ScriptedAgentConnection::Script{agentEvents(true)});
  runPanel({providerReviewer("model-a", thinking({"A thinks"}, std::chrono::milliseconds(150))),
            providerReviewer("model-b", thinking({"B thinks"})), agentReviewer("claude", connection, f.repo.path())},
           ReviewMode::parallel);
  ASSERT_FALSE(panelError);
  ASSERT_EQ(model->groups().size(), 3U);
  for (const auto& group : model->groups()) EXPECT_EQ(model->phase(group), ReviewActivityPhase::finished) << group.identity();
  const auto activity = model->reviewerActivity();
  ASSERT_EQ(activity.size(), 3U);
}

TEST_F(ActivityModelTest, AFailingReviewerKeepsWhatItShowedAndTheOthersStop) {
  // This stream breaks off with an error after a thought and the start of an answer. What was
  // shown up to then has to stay in the group.
  auto failing = std::make_shared<ScriptedProvider>(std::vector{ScriptedTurn{
      {ChatChunk::thinking("about to fail"), ChatChunk::text("{")}, std::make_exception_ptr(ProviderError::unauthorized())}});
  // This reviewer never ends by itself, so the panel can return only if the failure of the other
  // one cancels it; hungStreamsTerminated() then confirms that its stream was ended.
  auto hanging = std::make_shared<ScriptedProvider>(
      std::vector{ScriptedTurn{{ChatChunk::thinking("waiting")}, nullptr, true}});
  runPanel({providerReviewer("hangs", hanging), providerReviewer("fails", failing)}, ReviewMode::parallel);
  ASSERT_TRUE(panelError);
  EXPECT_TRUE(hanging->hungStreamsTerminated());
  // The group is looked up by identity because its position depends on which reviewer showed
  // something first. If it is absent the string stays empty and the comparison fails. The expected
  // text has no "!", as a failed pass doesn't finish its group.
  std::string failingGroup;
  for (const auto& group : model->groups())
    if (group.identity() == "scripted/fails") failingGroup = describe(std::vector{group});
  EXPECT_EQ(failingGroup,
            "scripted/fails[s:status-scripted/fails-0=Reviewing the changed files | r:thought-scripted/fails-1=about to fail]");
  // The other reviewer may have been cancelled before it showed anything.
  EXPECT_LE(model->groups().size(), 2U);
}

TEST_F(ActivityModelTest, CancellingAnAgentRunKeepsWhatWasForwarded) {
  CancelSource source;
  // The stop is left out of the script and waitForCancel is set, so the agent's turn stays open
  // after its message until the test cancels it.
  auto events = agentEvents(false);
  ScriptedAgentConnection::Script script{events};
  script.waitForCancel = true;
  auto connection = std::make_shared<ScriptedAgentConnection>(script);
  model->reset();
  feedFromEngine();
  // The forwarding hook is copied before it is replaced, so that the new one can call it; without
  // that the model would receive no events.
  auto forward = f.onEvent;
  f.onEvent = [&, forward](const ReviewActivityEvent& e) {
    forward(e);
    // The message is the last scripted event, so by the time the cancel is sent the thought, the
    // plan and both tool updates have been handed over.
    if (e.event.kind() == AgentSessionEvent::Kind::message) source.cancel();
  };
  auto error = run(
      [&](const CancelToken& token) {
        f.runner().runPanel({agentReviewer("claude", connection, f.repo.path())}, ReviewMode::sequential, f.review, f.diff,
                            f.bookmark, std::nullopt, {},
                            [](const std::optional<ReviewerID>&, const std::exception_ptr&) { return std::nullopt; },
                            [](std::int64_t) {}, token);
      },
      source.token());
  ASSERT_TRUE(error);
  EXPECT_THROW(std::rethrow_exception(error), CancellationError);
  ASSERT_EQ(model->groups().size(), 1U);
  // The agent answers the cancel with its stop; whether the pass still forwards it races with the
  // pass giving up on the stream. Either way the group shows what was forwarded, and a forwarded stop
  // finishes it.
  bool stopForwarded = false;
  for (const auto& e : f.events()) stopForwarded |= e.event.kind() == AgentSessionEvent::Kind::stopped;
  EXPECT_EQ(model->groups()[0].isFinished, stopForwarded);
  // The active key is the counterpart of the finished flag: with a single group it names the agent
  // until its stop has been applied.
  EXPECT_EQ(model->activeReviewerKey(), stopForwarded ? std::nullopt : std::optional<std::string>("acp/claude"));
  // Holds in both outcomes, because neither the message nor a stop adds a node: the thought, the
  // plan and the tool remain.
  EXPECT_EQ(model->groups()[0].nodes.size(), 3U);
  EXPECT_EQ(describe(model->groups()), reducedDirectly());
}

}  // namespace
}  // namespace quorvex
