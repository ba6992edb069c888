// The process's one settings window: made on the first open, raised on every later one, and offering
// MCP clients the repositories of the library it follows (id the repository's UUID in capitals, label
// its name), kept in step with the library's changes.
//
//   SettingsWindowPresenter settings(dependencies, mainQueue,
//                                    SettingsWindowPresenter::liveServices(dependencies, scope, &updates, version));
//   MainWindow window(dependencies, mainQueue, picker, [&] { settings.open(); });
//   settings.followLibrary(window.listModel());
//
// The window opens centred on the main window (setAnchorWindow) and always wholly on that window's
// screen, as far as it fits.
//
// Main thread only. The window lives as long as the presenter.
#pragma once

#include "App/Settings/SettingsWindow.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <chrono>
#include <memory>
#include <string>

namespace quorvex {

struct AppDependencies;
class MainQueue;
class ReposListViewModel;

class SettingsWindowPresenter : public QObject {
 public:
  SettingsWindowPresenter(AppDependencies& dependencies, MainQueue& mainQueue, SettingsWindow::Services services);
  ~SettingsWindowPresenter() override;

  /// What the application hands the window: the diagnostics report exported for the bundle and its
  /// folder opened in the file manager. `mcpScope` and `updates` stay the caller's.
  [[nodiscard]] static SettingsWindow::Services liveServices(const AppDependencies& dependencies,
                                                            MCPScopeViewModel* mcpScope, UpdateControlling* updates,
                                                            std::string appVersion);

  /// Offers the library's repositories from now on (to a window made later as well).
  void followLibrary(const ReposListViewModel& library);
  /// The window the settings window opens centred on; none: where the window manager puts it.
  void setAnchorWindow(QWidget* anchor) { anchor_ = anchor; }
  /// Makes the window on first use, then shows and raises it; a hidden window is placed first.
  void open();

  /// Where a window of `size` goes: centred on `anchor` (a frame), then moved inside `available` (a
  /// screen's free area); pinned to its top-left corner where it is larger than the area.
  [[nodiscard]] static QPoint placement(QSize size, QRect anchor, QRect available);
  /// At quit: the window's pending saves written (SettingsWindow::finishPendingSaves); true without a window.
  bool finishPendingSaves(std::chrono::steady_clock::duration limit);
  /// The window once opened, else none.
  [[nodiscard]] SettingsWindow* window() const noexcept { return window_.get(); }

 private:
  void offerRepos();

  AppDependencies& dependencies_;
  MainQueue& mainQueue_;
  SettingsWindow::Services services_;
  QPointer<const ReposListViewModel> library_;
  QPointer<QWidget> anchor_;
  std::unique_ptr<SettingsWindow> window_;
};

}  // namespace quorvex
