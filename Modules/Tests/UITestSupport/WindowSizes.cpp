/*
 * Takes one window through each entry of windowSizes: resize, settle the layouts, run the caller's
 * own checks, then look for cut widgets, take pictures and, for a settled screen, check for
 * idleness. Failures are recorded without stopping the loop, so one run reports on all sizes.
 */
#include "UITestSupport/WindowSizes.h"

#include "UITestSupport/IdleChecks.h"
#include "UITestSupport/LayoutChecks.h"
#include "UITestSupport/Screenshots.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvex::testing {

namespace {

std::string listed(const std::vector<std::string>& found) {
  std::string text;
  for (const std::string& line : found) text += "\n  " + line;
  return text;
}

}  // namespace

void checkAtWindowSizes(QWidget& window, const std::function<QWidget*()>& screen, std::string_view screenName, std::string_view state,
                        const std::function<void(const WindowSize&)>& atSize, bool settled) {
  for (const WindowSize& size : windowSizes) {
    // For example "Diff-setup at least 1020x420".
    const std::string where = std::string(screenName) + "-" + std::string(state) + " at " + std::string(size.name) +
                              " " + std::to_string(size.size.width()) + "x" + std::to_string(size.size.height());
    SCOPED_TRACE(where);
    window.resize(size.size);
    // The window is never laid out smaller than its own minimum, nor than asked.
    EXPECT_EQ(window.size(), size.size) << where << ": the window took another size";
    (void)layoutsSettleUnclipped(window);
    QApplication::processEvents();
    if (atSize) atSize(size);
    QWidget* shown = screen();
    EXPECT_NE(shown, nullptr) << where << ": no screen is shown";
    // The failure is already recorded; the remaining sizes are still checked.
    if (shown == nullptr) continue;
    const std::vector<std::string> cut = clippedWidgets(*shown);
    EXPECT_TRUE(cut.empty()) << where << " cuts " << cut.size() << " widget(s):" << listed(cut);
    // Pictures the whole window, and checks it for cuts again in both appearances, so a widget cut
    // in the screen can be reported more than once.
    saveScreenshots(window, screenName, std::string(state) + "-" + std::string(size.name));
    if (!settled) continue;
    const std::vector<std::string> busy = busyWork(window);
    EXPECT_TRUE(busy.empty()) << where << " does not go idle:" << listed(busy);
  }
}

}  // namespace quorvex::testing
