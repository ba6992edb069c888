// When an overlay scroller shows and hides: scrolls, hover, drags and the hide delay.
#include "DesignSystemComponents/OverlayScrollerVisibility.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvex {
namespace overlay_scroller_visibility_tests {

using namespace std::chrono_literals;
using TimePoint = OverlayScrollerVisibility::TimePoint;

// One step of a scenario: at `at` ms do `event` ("scroll", "enter", "leave", "press", "release",
// "fits", "overflows" or "" to only look), then expect `visible`.
struct Step {
  // Milliseconds since the scenario's start, not since the previous step. Steps with the same time
  // run in list order, so a look and a leave can both fall at 5000.
  int at;
  std::string event;
  bool visible;
};

struct Case {
  const char* name;
  std::vector<Step> steps;
};

class OverlayScrollerVisibilityTest : public ::testing::TestWithParam<Case> {};

// Time is handed to the model as an argument, so nothing sleeps and a scenario that spans ten
// seconds runs at once. Entering and starting a drag take no time, because such a hold lasts until
// it is ended.
TEST_P(OverlayScrollerVisibilityTest, FollowsTheScenario) {
  // The expected hide times in the scenarios rest on this delay. A second scroll at 400, for
  // example, hides the scroller at 900.
  OverlayScrollerVisibility model(500ms);
  // Scenarios start with content that overflows. The one about fitting content undoes this with
  // its first step.
  model.setScrollable(true);
  const TimePoint start{};
  for (const Step& step : GetParam().steps) {
    const TimePoint now = start + std::chrono::milliseconds(step.at);
    if (step.event == "scroll") model.scrolled(now);
    else if (step.event == "enter") model.pointerEntered();
    else if (step.event == "leave") model.pointerLeft(now);
    else if (step.event == "press") model.dragStarted();
    else if (step.event == "release") model.dragEnded(now);
    else if (step.event == "fits") model.setScrollable(false);
    else if (step.event == "overflows") model.setScrollable(true);
    else ASSERT_TRUE(step.event.empty()) << step.event;
    // The end of the delay is exclusive: after a scroll at 0 the scroller is visible at 499 and
    // gone at 500.
    EXPECT_EQ(model.visible(now), step.visible) << "at " << step.at << " after '" << step.event << "'";
    // A held scroller has no deadline, so there is nothing to compare. When there is one and the
    // scroller still shows, it must lie ahead, or a timer set for it would have no time left to
    // wait.
    if (const auto deadline = model.hideDeadline(); deadline && model.visible(now)) {
      EXPECT_GT(*deadline, now);
    }
  }
}

// Two cases need tracing. Leaving at 20 during a drag would end at 520, but the drag holds on, and
// the release at 3000 moves the end to 3500. A pointer that enters while the content fits is
// remembered, so the overflow at 30 shows the scroller without another event, and the leave at 30
// ends it at 530.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, OverlayScrollerVisibilityTest,
    ::testing::Values(Case{"HiddenUntilSomethingCallsForIt", {{0, "", false}, {10000, "", false}}},
                      Case{"AScrollShowsItForTheDelay", {{0, "scroll", true}, {499, "", true}, {500, "", false}}},
                      Case{"AnotherScrollRestartsTheDelay",
                           {{0, "scroll", true}, {400, "scroll", true}, {600, "", true}, {899, "", true}, {900, "", false}}},
                      Case{"HoverHoldsItUntilThePointerLeaves",
                           {{0, "enter", true}, {5000, "", true}, {5000, "leave", true}, {5499, "", true}, {5500, "", false}}},
                      Case{"ADragHoldsItPastTheDelay",
                           {{0, "scroll", true}, {100, "press", true}, {2000, "", true}, {2000, "release", true}, {2500, "", false}}},
                      Case{"LeavingDuringADragKeepsIt",
                           {{0, "enter", true}, {10, "press", true}, {20, "leave", true}, {3000, "", true}, {3000, "release", true},
                            {3500, "", false}}},
                      Case{"ALeaveWithoutEnterChangesNothing", {{0, "leave", false}, {100, "", false}}},
                      Case{"ContentThatFitsShowsNothing",
                           {{0, "fits", false}, {10, "scroll", false}, {20, "enter", false}, {30, "overflows", true}, {30, "leave", true},
                            {530, "", false}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OverlayScrollerVisibilityDeadlineTest, IsAbsentWhileHoveredOrDraggedAndOtherwiseTheLatestHold) {
  OverlayScrollerVisibility model(500ms);
  model.setScrollable(true);
  const TimePoint start{};
  EXPECT_EQ(model.hideDeadline(), std::nullopt);
  model.scrolled(start + 100ms);
  EXPECT_EQ(model.hideDeadline(), start + 600ms);
  model.pointerEntered();
  EXPECT_EQ(model.hideDeadline(), std::nullopt);
  // The hover suspended the deadline of 600 left by the scroll. Leaving at 200 starts a new delay
  // that ends at 700, and the later of the two counts.
  model.pointerLeft(start + 200ms);
  EXPECT_EQ(model.hideDeadline(), start + 700ms);
  EXPECT_EQ(OverlayScrollerVisibility::defaultHideDelay, 1000ms);
}

}  // namespace
}  // namespace quorvex
