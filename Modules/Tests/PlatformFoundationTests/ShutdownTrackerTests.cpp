#include "PlatformFoundation/Shutdown.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace quorvex {
namespace shutdown_tracker_tests {

using namespace std::chrono_literals;

TEST(ShutdownTrackerTest, CancelAllReachesEveryRunAndWaitEndsWhenTheLastOneLeaves) {
  ShutdownTracker tracker;
  std::atomic<int> cancelled{0};
  auto first = tracker.enlist([&] { ++cancelled; });
  auto second = tracker.enlist([&] { ++cancelled; });
  auto finished = tracker.enlist([&] { ++cancelled; });
  finished->done();
  EXPECT_EQ(tracker.runningCount(), 2u);

  tracker.cancelAll();
  EXPECT_EQ(cancelled, 2);  // the one that had ended is not asked again
  EXPECT_FALSE(tracker.waitUntilIdle(0s));

  // The runs record their end on other threads; the wait sees the last one go.
  std::thread worker([first = std::move(first), second = std::move(second)]() mutable {
    { ShutdownTracker::Leave leave(*first); }
    second.reset();  // the last copy going ends the run too
  });
  EXPECT_TRUE(tracker.waitUntilIdle(60s));
  worker.join();
  EXPECT_EQ(tracker.runningCount(), 0u);
}

TEST(ShutdownTrackerTest, AnIdleTrackerWaitsForNothingAndDoneTwiceLeavesOnce) {
  ShutdownTracker tracker;
  EXPECT_TRUE(tracker.waitUntilIdle(0s));
  tracker.cancelAll();
  bool cancelled = false;
  auto later = tracker.enlist([&] { cancelled = true; });
  EXPECT_FALSE(cancelled);  // a cancel reaches the runs of its moment only
  auto other = tracker.enlist({});
  later->done();
  later->done();
  EXPECT_EQ(tracker.runningCount(), 1u);
  other.reset();
  EXPECT_TRUE(tracker.waitUntilIdle(0s));
}

}  // namespace
}  // namespace quorvex
