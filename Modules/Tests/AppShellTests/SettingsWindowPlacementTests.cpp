// Where the settings window opens: centred on the main window, kept on the main window's screen.
#include "App/Settings/SettingsWindowPresenter.h"

#include <gtest/gtest.h>

#include <ostream>

namespace quorvex::testing {
namespace settings_window_placement_tests {

// Checks the pure placement calculation with a table of window size, main window frame and
// available screen area: the window is centred on the main window, then pushed back inside the
// screen.
struct PlacementCase {
  const char* name;
  QSize size;
  QRect anchor;
  QRect available;
  QPoint expected;
};

// GoogleTest finds this by argument lookup and prints the case's name in failures instead of raw
// bytes.
void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

class SettingsWindowPlacementTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(SettingsWindowPlacementTest, CentresOnTheMainWindowAndStaysOnItsScreen) {
  const auto& c = GetParam();
  EXPECT_EQ(SettingsWindowPresenter::placement(c.size, c.anchor, c.available), c.expected);
}

const QRect kScreen(0, 0, 1920, 1080);
const QRect kRightScreen(1920, 0, 1280, 1024);

// For "centred", x is 200 + (1280 - 920) / 2 = 380 and y is 100 + (800 - 640) / 2 = 180. Past the
// bottom, y would be 780 and is held at 1080 - 640 = 440. When the window exceeds the screen, the
// top left corner wins.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsWindowPlacementTest,
    ::testing::Values(
        PlacementCase{"centred", QSize(920, 640), QRect(200, 100, 1280, 800), kScreen, QPoint(380, 180)},
        PlacementCase{"mainWindowPastTheLeftEdge", QSize(920, 640), QRect(-900, 100, 1280, 800), kScreen, QPoint(0, 180)},
        PlacementCase{"mainWindowPastTheBottom", QSize(920, 640), QRect(200, 700, 1280, 800), kScreen, QPoint(380, 440)},
        PlacementCase{"smallMainWindowNearTheTopRight", QSize(920, 640), QRect(1700, 0, 200, 100), kScreen, QPoint(1000, 0)},
        PlacementCase{"onTheSecondScreen", QSize(920, 640), QRect(2000, 100, 1020, 600), kRightScreen, QPoint(2050, 80)},
        PlacementCase{"largerThanTheScreen", QSize(2000, 1200), QRect(200, 100, 1280, 800), kScreen, QPoint(0, 0)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvex::testing
