// A screen checked where a user sees it: inside the main window (sidebar shown) at the window's least
// size, at the default 1280 × 800 and at a wide 1600 × 1000. At each size the window is laid out anew,
// the screen cuts nothing (clippedWidgets: no widget squeezed, outside its parent, or elided without its
// whole text on hover), the window goes idle (busyWork), and the window is pictured light and dark as
// <screen>-<state>-<size>-<appearance>.png.
//
//   checkAtWindowSizes(*window, [&] { return tab->emptyView(); }, "Diff", "setup");   // Diff-setup-least-light.png, …
#pragma once

#include <QSize>

#include <array>
#include <functional>
#include <string_view>

class QWidget;

namespace quorvex::testing {

struct WindowSize {
  std::string_view name;
  QSize size;
  /// What a tab of the repository screen (the AI review's setup, run and report) gets of the window
  /// at this size, sidebar shown: less the sidebar, the window's header, the screen's header, its tab
  /// bar and its path bar. A view tested on its own is sized so; the end-to-end tests of the window
  /// check that it still is.
  QSize reviewTab;
};

/// The main window's least size, the default and a wide one.
inline constexpr std::array<WindowSize, 3> windowSizes{WindowSize{"least", QSize(1020, 420), QSize(760, 219)},
                                                       WindowSize{"default", QSize(1280, 800), QSize(1020, 599)},
                                                       WindowSize{"wide", QSize(1600, 1000), QSize(1340, 799)}};

/// Checks the screen `screen` answers (asked anew at each size once the window is laid out: a screen may
/// be built again meanwhile), shown in `window`, at every size of windowSizes and pictures `window` at
/// each; every failure names the size, and a size with no screen is a failure. `atSize`, when given, runs once the window is laid out at a size, before
/// the checks (a test's own checks of that size). A screen not `settled` (a run going on, its live
/// indicators moving) is not checked for idleness. The window is left at the last (wide) size.
void checkAtWindowSizes(QWidget& window, const std::function<QWidget*()>& screen, std::string_view screenName, std::string_view state,
                        const std::function<void(const WindowSize&)>& atSize = {}, bool settled = true);

}  // namespace quorvex::testing
