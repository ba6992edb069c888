// The permission prompt model as a broker: callers on background threads wait for answers given on
// the main thread.
#include "FeaturesAgentReview/AgentPermissionPromptModel.h"
#include "PlatformQt/QtMainQueue.h"
#include "UITestSupport/WidgetTest.h"

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>
#include <vector>

namespace quorvex::testing {
namespace agent_permission_prompt_model_tests {

// Sends permission requests from background threads through the model's broker and answers them on
// the main thread, where the model holds one pending request at a time. The broker call blocks its
// thread until resolve, a newer request, the end of the model or the limit on waiting callers
// settles it. Requests reach the model through the main queue, so a test has to run Qt's event
// loop before it can see one or receive its answer. The tests also tell apart the outcomes:
// selected for a choice, cancelled when passed to resolve, refused when the model declines by
// itself.
AgentPermissionRequest request(std::optional<std::string> toolId, std::vector<std::string> optionIds) {
  AgentPermissionRequest made;
  if (toolId) made.toolActivity = AgentToolActivity{*toolId, "Run", std::nullopt, std::nullopt, {}, std::nullopt};
  for (auto& id : optionIds) made.options.push_back(AgentPermissionOption{id, id, AgentPermissionKind::allowOnce});
  return made;
}

struct IDCase {
  const char* name;
  AgentPermissionRequest request;
  const char* id;
};

class PermissionRequestIDTest : public ::testing::TestWithParam<IDCase> {};

// The id is the tool id, a bar, then the option ids joined by commas. Without a tool "no-tool"
// takes its place, and without options the bar still ends the id, as in "t1|".
TEST_P(PermissionRequestIDTest, NamesTheToolAndTheOptions) {
  EXPECT_EQ(permissionRequestID(GetParam().request), GetParam().id);
}

INSTANTIATE_TEST_SUITE_P(Requests, PermissionRequestIDTest,
                         ::testing::Values(IDCase{"ToolAndOptions", request("t1", {"a", "b"}), "t1|a,b"},
                                           IDCase{"NoTool", request(std::nullopt, {"a", "b"}), "no-tool|a,b"},
                                           IDCase{"NoOptions", request("t1", {}), "t1|"}),
                         [](const auto& info) { return std::string(info.param.name); });

class AgentPermissionPromptModelTest : public ::testing::Test {
 protected:
  // Runs once before the first test, since the waits in this suite spin Qt's event loop, which
  // needs an application object.
  static void SetUpTestSuite() { widgetTestApplication(); }

  std::future<AgentPermissionOutcome> ask(const std::shared_ptr<AgentPermissionBroker>& broker,
                                          AgentPermissionRequest asked) {
    // The job holds its own share of the broker and a copy of the request, so both stay alive
    // while it blocks, even if the test drops its own or the model is gone.
    return BackgroundExecutor::shared().submit([broker, asked] { return broker->requestPermission(asked); });
  }
  bool waitsStill(std::future<AgentPermissionOutcome>& answer) {
    // Runs the event loop for 50 ms, so that an answer sent too early would have time to arrive
    // before the check.
    QTest::qWait(50);
    return answer.wait_for(std::chrono::milliseconds(0)) == std::future_status::timeout;
  }
  AgentPermissionOutcome answerOf(std::future<AgentPermissionOutcome>& answer) {
    // Spins events while polling instead of calling get at once: blocking the main thread would
    // also stop the queue that brings requests to the model. The get afterwards empties the
    // future, so use this once per answer.
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }, 30000));
    return answer.get();
  }

  QtMainQueue& mainQueue = QtMainQueue::shared();
};

TEST_F(AgentPermissionPromptModelTest, TheCallerWaitsForTheAnswer) {
  AgentPermissionPromptModel model(mainQueue);
  auto answer = ask(model.broker(), request("t1", {"a", "b"}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.pendingRequest().has_value(); }, 30000));
  EXPECT_EQ(*model.pendingRequest(), request("t1", {"a", "b"}));
  EXPECT_TRUE(waitsStill(answer));
  model.resolve(AgentPermissionOutcome::selected("a"));
  // The pending request is cleared within resolve itself, before the event loop runs again.
  EXPECT_FALSE(model.pendingRequest());
  EXPECT_EQ(answerOf(answer), AgentPermissionOutcome::selected("a"));
}

// Reproduction: the older request was answered cancelled, which stops an agent's turn though nobody
// cancelled it.
TEST_F(AgentPermissionPromptModelTest, ANewerRequestRefusesTheOlderOne) {
  AgentPermissionPromptModel model(mainQueue);
  auto first = ask(model.broker(), request("t1", {"a"}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.pendingRequest().has_value(); }, 30000));
  auto second = ask(model.broker(), request("t2", {"b"}));
  // Nothing has called resolve yet. The arrival of the second request alone settles the first.
  EXPECT_EQ(answerOf(first), AgentPermissionOutcome::refused());
  EXPECT_EQ(model.pendingRequest()->toolActivity->id, "t2");
  model.resolve(AgentPermissionOutcome::selected("b"));
  EXPECT_EQ(answerOf(second), AgentPermissionOutcome::selected("b"));
}

TEST_F(AgentPermissionPromptModelTest, OnlyTheFirstAnswerIsDelivered) {
  AgentPermissionPromptModel model(mainQueue);
  model.resolve(AgentPermissionOutcome::cancelled());  // nothing waiting: no effect
  EXPECT_FALSE(model.pendingRequest());
  auto answer = ask(model.broker(), request("t1", {"a"}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.pendingRequest().has_value(); }, 30000));
  model.resolve(AgentPermissionOutcome::selected("a"));
  // The first answer already cleared the request, so this one finds nothing to settle and cannot
  // turn the choice into a cancel.
  model.resolve(AgentPermissionOutcome::cancelled());
  EXPECT_EQ(answerOf(answer), AgentPermissionOutcome::selected("a"));
}

TEST_F(AgentPermissionPromptModelTest, AModelThatGoesAnswersRefused) {
  // Declared outside the inner block so that the broker and the waiting call outlive the model.
  std::shared_ptr<AgentPermissionBroker> broker;
  std::future<AgentPermissionOutcome> waiting;
  {
    AgentPermissionPromptModel model(mainQueue);
    broker = model.broker();
    waiting = ask(broker, request("t1", {"a"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.pendingRequest().has_value(); }, 30000));
  }
  // Without an answer from the destructor the background thread would wait forever.
  EXPECT_EQ(answerOf(waiting), AgentPermissionOutcome::refused());
  // The broker still works as an object but has no model behind it, so it refuses by itself
  // instead of waiting.
  auto later = ask(broker, request("t2", {"a"}));
  EXPECT_EQ(answerOf(later), AgentPermissionOutcome::refused());
}

// Reproduction: every waiting request held a thread of its own, 368 of them for 10,000 requests.
TEST_F(AgentPermissionPromptModelTest, CallersPastTheBoundAreDeclinedAtOnce) {
  AgentPermissionPromptModel model(mainQueue);
  auto broker = model.broker();
  constexpr int callers = AgentPermissionPromptModel::maxWaitingRequests + 6;
  std::vector<std::future<AgentPermissionOutcome>> answers;
  for (int i = 0; i < callers; ++i) {
    // std::launch::async runs each caller on a thread of its own, so the blocked ones cannot use
    // up the shared executor's threads and hold back the six past the bound.
    answers.push_back(std::async(std::launch::async, [broker, i] {
      return broker->requestPermission(request("t" + std::to_string(i), {"a"}));
    }));
  }
  // The main thread is busy here, so no caller inside the bound can have its answer yet.
  const int bound = AgentPermissionPromptModel::maxWaitingRequests;
  auto readyCount = [](std::vector<std::future<AgentPermissionOutcome>>& futures) {
    return std::count_if(futures.begin(), futures.end(), [](auto& answer) {
      return answer.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
    });
  };
  // The deadline turns a bound that does not work into a failed check instead of an endless loop.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (readyCount(answers) < callers - bound && std::chrono::steady_clock::now() < deadline) {
    // Yields without running Qt events. If events ran, requests would reach the model and older
    // ones would be refused as replaced, which would blur the count of those turned away by the
    // bound.
    std::this_thread::yield();
  }
  EXPECT_EQ(readyCount(answers), callers - bound);
  // Finished futures are emptied by get and the others moved out, so from here on just this vector
  // may be polled.
  std::vector<std::future<AgentPermissionOutcome>> waiting;
  for (auto& answer : answers) {
    if (answer.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready) {
      EXPECT_EQ(answer.get(), AgentPermissionOutcome::refused());
    } else {
      waiting.push_back(std::move(answer));
    }
  }
  ASSERT_EQ(waiting.size(), static_cast<std::size_t>(bound));
  // The waiting ones reach the model; each newer one answers the older refused.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // Now events run and the requests arrive one after another. Each arrival refuses the one
        // before it, so all but one are settled and the last stays pending. Which caller is last
        // depends on thread timing, so the test counts instead of naming one.
        return readyCount(waiting) == bound - 1 && model.pendingRequest().has_value();
      },
      30000));
  model.resolve(AgentPermissionOutcome::selected("a"));
  int selected = 0;
  // Adds 1 for a selected answer and 0 for a refused one.
  for (auto& answer : waiting) selected += answerOf(answer) == AgentPermissionOutcome::selected("a");
  EXPECT_EQ(selected, 1);
  // Room again once they are answered.
  auto later = ask(broker, request("late", {"a"}));
  // The id shows that the new caller was let in and reached the model, so settled callers no
  // longer count towards the bound.
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.pendingRequest() && model.pendingRequest()->toolActivity->id == "late"; }, 30000));
  model.resolve(AgentPermissionOutcome::selected("a"));
  EXPECT_EQ(answerOf(later), AgentPermissionOutcome::selected("a"));
}

}  // namespace
}  // namespace quorvex::testing
