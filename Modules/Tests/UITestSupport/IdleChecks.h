// Checks that a settled screen is idle: once its data is shown, the main thread asks for no more layout,
// paint or timer work. The work is counted over turns of the event loop, never timed, so the check does
// not depend on the machine's speed.
//
//   view.show();
//   EXPECT_THAT(busyWork(view), ::testing::IsEmpty());
#pragma once

#include <string>
#include <vector>

class QWidget;

namespace quorvex::testing {

/// Turns of the event loop a screen may take to settle, and how many turns in a row it must then stay
/// quiet to count as idle.
constexpr int settleTurns = 400;
constexpr int quietTurns = 30;

/// Runs the event loop turn by turn until, for `quiet` turns in a row, no layout request, paint, update
/// request or timer event reaches `root` (or its window, or an object under it), no animation under it
/// runs and no timer under it of less than a second is active; gives up after `settle` turns. Empty
/// when the screen went idle, else one line per kind of work asked for in the last `quiet` turns with
/// the classes that asked most ("LayoutRequest x30: quorvex::LazyColumn, QWidget"), and the timers and
/// running animations left.
[[nodiscard]] std::vector<std::string> busyWork(QWidget& root, int settle = settleTurns, int quiet = quietTurns);

}  // namespace quorvex::testing
