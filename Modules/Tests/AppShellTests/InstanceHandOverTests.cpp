// A later launch and the instance that holds the lock, in one process: the first answers a raise
// while it runs and refuses it once it quits, and the later launch then takes the lock when the first
// lets it go. The launch waits on its own thread, as the real one blocks its main thread.
#include "App/Windows/SingleInstance.h"
#include "TestSupport/TemporaryDirectory.h"
#include "UITestSupport/WidgetTest.h"

#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <optional>

namespace quorvex::testing {
namespace instance_hand_over_tests {

using HandOver = SingleInstance::HandOver;

/// A later launch over `folder`, waiting on a thread of its own; the main thread's loop serves the first.
/// `onRetry` is called on that thread after each try that got neither a raise nor the lock.
std::future<HandOver> launchLater(const std::filesystem::path& folder, std::chrono::milliseconds limit,
                                  std::function<void()> onRetry = {}) {
  return std::async(std::launch::async, [folder, limit, onRetry = std::move(onRetry)] {
    SingleInstance later(folder);
    if (later.isPrimary()) return HandOver::primary;
    later.setOnRetry(onRetry);
    return later.handOver(limit);
  });
}

HandOver settle(std::future<HandOver>& launch) {
  EXPECT_TRUE(QTest::qWaitFor([&] { return launch.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                              90000));
  return launch.get();
}

class InstanceHandOverTest : public ::testing::Test {
 protected:
  void SetUp() override { (void)widgetTestApplication(); }
  TemporaryDirectory folder_{"app-hand-over"};
};

TEST_F(InstanceHandOverTest, ARunningInstanceRaisesItsWindowAndTheLaunchEnds) {
  SingleInstance first(folder_.path());
  ASSERT_TRUE(first.isPrimary());
  int raised = 0;
  ASSERT_TRUE(first.listen([&] { ++raised; }));
  auto launch = launchLater(folder_.path(), SingleInstance::handOverLimit);
  EXPECT_EQ(settle(launch), HandOver::raised);
  EXPECT_EQ(raised, 1);
}

TEST_F(InstanceHandOverTest, AQuittingInstanceRefusesTheRaiseAndTheLaunchTakesItsPlace) {
  auto first = std::make_unique<SingleInstance>(folder_.path());
  ASSERT_TRUE(first->isPrimary());
  int raised = 0;
  ASSERT_TRUE(first->listen([&] { ++raised; }));
  first->refuseRaises();
  EXPECT_FALSE(std::filesystem::exists(first->socketPath())) << "a quitting instance kept taking raise requests";

  std::atomic<int> retries{0};
  auto launch = launchLater(folder_.path(), SingleInstance::handOverLimit, [&retries] { ++retries; });
  // The quit takes its time; the launch waits for it rather than ending on a window about to close:
  // having found neither an answer nor the lock, it tries again, and again, and has not ended.
  const auto ended = [&] { return launch.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
  ASSERT_TRUE(QTest::qWaitFor([&] { return retries.load() >= 2 || ended(); }, 90000));
  ASSERT_FALSE(ended()) << "the launch ended while the first instance was still quitting";
  first.reset();
  EXPECT_EQ(settle(launch), HandOver::primary);
  EXPECT_EQ(raised, 0);
}

TEST_F(InstanceHandOverTest, AnInstanceThatNeitherAnswersNorQuitsIsReportedAfterTheLimit) {
  SingleInstance first(folder_.path());
  ASSERT_TRUE(first.isPrimary());
  // Holding the lock without listening: a first instance whose main thread is stuck.
  auto launch = launchLater(folder_.path(), std::chrono::milliseconds(400));
  EXPECT_EQ(settle(launch), HandOver::unanswered);
}

}  // namespace instance_hand_over_tests
}  // namespace quorvex::testing
