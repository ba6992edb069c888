#include "FeaturesRepos/FlyoutHoverTimers.h"

#include "LibraryFixture.h"

#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace quorvex {
namespace flyout_hover_timers_tests {

using namespace std::chrono_literals;

// The owner of the open state, as the sidebar keeps it. The tests read the timers' state and
// intervals instead of sleeping inside their windows, which a loaded machine stretches.
class FlyoutHoverTimersTest : public testing::WidgetTest {
 protected:
  QTimer* timer(const char* name) { return timers.findChild<QTimer*>(name, Qt::FindDirectChildrenOnly); }

  bool presented = false;
  std::vector<bool> requests;
  FlyoutHoverTimers timers{[this] { return presented; },
                           [this](bool open) {
                             requests.push_back(open);
                             presented = open;
                           }};
};

TEST_F(FlyoutHoverTimersTest, opensAfterResting) {
  EXPECT_EQ(FlyoutHoverTimers::openDelay, 400ms);
  QTimer* open = timer("flyoutOpen");
  ASSERT_NE(open, nullptr);
  timers.anchorHoverChanged(true);
  EXPECT_TRUE(timers.isOpenPending());
  EXPECT_EQ(open->intervalAsDuration(), FlyoutHoverTimers::openDelay);
  // No event loop has run, so the wait cannot have ended, however slow the machine.
  EXPECT_TRUE(requests.empty()) << "a hover asks nothing at once";
  timers.anchorHoverChanged(false);
  EXPECT_FALSE(timers.isOpenPending()) << "leaving drops the wait";
  timers.anchorHoverChanged(true);  // restarts the wait
  EXPECT_TRUE(timers.isOpenPending());
  EXPECT_TRUE(requests.empty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !requests.empty(); }, 30000));
  EXPECT_EQ(requests, std::vector<bool>{true});
}

TEST_F(FlyoutHoverTimersTest, staysOpenWhileThePointerMovesIntoTheFlyoutAndClosesAfterLeavingIt) {
  EXPECT_EQ(FlyoutHoverTimers::closeDelay, 250ms);
  QTimer* close = timer("flyoutClose");
  ASSERT_NE(close, nullptr);
  presented = true;
  timers.anchorHoverChanged(false);
  EXPECT_TRUE(timers.isClosePending());
  EXPECT_EQ(close->intervalAsDuration(), FlyoutHoverTimers::closeDelay);
  timers.flyoutHoverChanged(true);
  EXPECT_FALSE(timers.isClosePending()) << "entering the flyout cancels the close";
  QCoreApplication::sendPostedEvents();  // nothing is pending, so nothing can come
  EXPECT_TRUE(requests.empty());
  timers.flyoutHoverChanged(false);
  EXPECT_TRUE(timers.isClosePending());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !requests.empty(); }, 30000));
  EXPECT_EQ(requests, std::vector<bool>{false});
}

TEST_F(FlyoutHoverTimersTest, leavingAClosedFlyoutSchedulesNothingAndCancelStopsAPendingOpen) {
  timers.anchorHoverChanged(false);
  EXPECT_FALSE(timers.isClosePending());
  timers.anchorHoverChanged(true);
  EXPECT_TRUE(timers.isOpenPending());
  timers.cancel();
  EXPECT_FALSE(timers.isOpenPending());
  QTest::qWait(600);
  EXPECT_TRUE(requests.empty());
}

}  // namespace
}  // namespace quorvex
