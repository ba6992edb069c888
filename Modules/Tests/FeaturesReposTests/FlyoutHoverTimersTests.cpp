#include "FeaturesRepos/FlyoutHoverTimers.h"

#include "LibraryFixture.h"

#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace quorvex {
namespace flyout_hover_timers_tests {

// The owner of the open state, as the sidebar keeps it.
class FlyoutHoverTimersTest : public testing::WidgetTest {
 protected:
  bool presented = false;
  std::vector<bool> requests;
  FlyoutHoverTimers timers{[this] { return presented; },
                           [this](bool open) {
                             requests.push_back(open);
                             presented = open;
                           }};
};

TEST_F(FlyoutHoverTimersTest, opensAfterResting) {
  timers.anchorHoverChanged(true);
  QTest::qWait(200);
  EXPECT_TRUE(requests.empty()) << "a short hover asks nothing";
  timers.anchorHoverChanged(false);
  timers.anchorHoverChanged(true);  // restarts the wait
  QTest::qWait(250);
  EXPECT_TRUE(requests.empty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !requests.empty(); }, 30000));
  EXPECT_EQ(requests, std::vector<bool>{true});
}

TEST_F(FlyoutHoverTimersTest, staysOpenWhileThePointerMovesIntoTheFlyoutAndClosesAfterLeavingIt) {
  presented = true;
  timers.anchorHoverChanged(false);
  EXPECT_TRUE(timers.isClosePending());
  QTest::qWait(100);
  timers.flyoutHoverChanged(true);
  QTest::qWait(400);
  EXPECT_TRUE(requests.empty());
  timers.flyoutHoverChanged(false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !requests.empty(); }, 30000));
  EXPECT_EQ(requests, std::vector<bool>{false});
}

TEST_F(FlyoutHoverTimersTest, leavingAClosedFlyoutSchedulesNothingAndCancelStopsAPendingOpen) {
  timers.anchorHoverChanged(false);
  EXPECT_FALSE(timers.isClosePending());
  timers.anchorHoverChanged(true);
  timers.cancel();
  QTest::qWait(600);
  EXPECT_TRUE(requests.empty());
}

}  // namespace
}  // namespace quorvex
