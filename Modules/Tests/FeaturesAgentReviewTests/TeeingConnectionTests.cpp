// The teeing connection over the scripted SDK agent: the observer sees each event on the main thread
// before the consumer, and nothing once the consumer stopped.
#include "AgentReviewTestSupport.h"

#include "FeaturesAgentReview/TeeingConnection.h"
#include "PlatformQt/QtMainQueue.h"
#include "ProviderACP/ACPReviewConnection.h"
#include "UITestSupport/WidgetTest.h"

#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>

namespace quorvex::testing {
namespace teeing_connection_tests {

class TeeingConnectionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { widgetTestApplication(); }
  void SetUp() override { QUORVEX_REQUIRE_NODE(); }

  std::shared_ptr<TeeingConnection> teed(std::string script) {
    auto inner = std::make_shared<ACPReviewConnection>(
        [script = std::move(script)](const ReviewerID&) -> std::optional<ExternalAgentLaunchSpec> {
          return testing_acp::scriptedAgent(script);
        },
        log.function());
    return std::make_shared<TeeingConnection>(inner, mainQueue, [this](const AgentSessionEvent& event) {
      EXPECT_TRUE(mainQueue.isMainThread());
      ++shown;
      shownEvents.push_back(event);
      if (afterShow) afterShow();
    });
  }

  QtMainQueue& mainQueue = QtMainQueue::shared();
  testing_acp::LogLines log;
  testing_acp::ReviewedRepository repo;
  std::atomic<int> shown{0};
  std::vector<AgentSessionEvent> shownEvents;
  /// Runs on the main thread after each shown event.
  std::function<void()> afterShow;
};

TEST_F(TeeingConnectionTest, TheObserverSeesEveryEventBeforeTheConsumer) {
  auto connection = teed(agentScript({agentStep::thought("a"), agentStep::message("b")}));
  auto consumed = BackgroundExecutor::shared().submit([&] {
    connection->start(repo.path(), ReviewerID("acp/x"), {});
    std::vector<std::pair<AgentSessionEvent, int>> seen;
    auto events = connection->prompt("Review");
    while (auto event = events.next()) seen.emplace_back(*event, shown.load());
    connection->close();
    return seen;
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return consumed.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; },
                              30000));
  const auto seen = consumed.get();
  ASSERT_EQ(seen.size(), 3u);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_GE(seen[i].second, static_cast<int>(i + 1)) << "shown before it was passed on";
    EXPECT_EQ(seen[i].first, shownEvents[i]);
  }
  EXPECT_EQ(seen.back().first, AgentSessionEvent::stopped(AgentStopReason::endTurn));
}

TEST_F(TeeingConnectionTest, AConsumerThatStopsEarlyStopsThePump) {
  std::vector<Json> steps;
  for (int i = 0; i < 20; ++i) {
    steps.push_back(agentStep::message("chunk"));
    steps.push_back(Json{{"sleepMs", 50}});
  }
  // The second event's observer holds the main thread until the consumer stopped, so the pump is at
  // most one event ahead however the threads are scheduled.
  std::promise<void> stopped;
  std::shared_future<void> consumerStopped = stopped.get_future().share();
  afterShow = [&] {
    if (shown.load() == 2) consumerStopped.wait_for(std::chrono::seconds(30));
  };
  auto connection = teed(agentScript(steps));
  auto consumed = BackgroundExecutor::shared().submit([&] {
    connection->start(repo.path(), ReviewerID("acp/x"), {});
    auto events = connection->prompt("Review");
    (void)events.next();
    events.cancel();
    stopped.set_value();
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return consumed.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; },
                              30000));
  consumed.get();
  // Observers run on this thread and check the stopped pump first: nothing can be shown from here on.
  const int afterStop = shown.load();
  QTest::qWait(400);
  EXPECT_EQ(shown.load(), afterStop) << "nothing more is shown";
  EXPECT_LE(afterStop, 2);
  connection->close();
}

}  // namespace
}  // namespace quorvex::testing
