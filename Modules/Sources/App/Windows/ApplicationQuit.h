// Ending the application. On this desktop nothing keeps a windowless application alive, so closing
// the main window, "Quit Quorvex" (Ctrl+Q), SIGTERM and SIGINT all end the process the same way:
//
//   ApplicationQuit quit(dependencies, [&] { window.saveWindowGeometry(); });
//   QuitSignals quitSignals([&](int) { quit.quit(); });
//   window.setQuitHandler([&] { quit.quit(); });
//   return QApplication::exec();   // SingleInstance's destructor then removes its socket and lock
//
// quit() runs once, on the main thread: it completes the saves still waiting on the keyring (up to
// saveLimit), cancels every review run enlisted with ShutdownTracker::shared(), stops the MCP server
// (which removes its socket), cancels what its clients started meanwhile, waits up to runLimit for the
// runs to record how they ended (cancelled), ends every child process still running (SIGTERM, SIGKILL
// after childGrace), stores every review still running as cancelled (one an MCP client writes itself,
// one whose run did not end in time), writes out the settings and ends the event loop.
#pragma once

#include <QObject>

#include <chrono>
#include <functional>
#include <utility>

class QSocketNotifier;

namespace quorvex {

struct AppDependencies;

class ApplicationQuit {
 public:
  /// How long a quit waits for cancelled runs to record their end.
  static constexpr std::chrono::seconds runLimit{10};
  /// How long a quit waits for the settings' pending keyring saves.
  static constexpr std::chrono::seconds saveLimit{10};
  /// Completes pending saves within a limit (the settings window's); true when none was left.
  using PendingSaves = std::function<bool(std::chrono::steady_clock::duration limit)>;
  /// How long children (external agents) have between SIGTERM and SIGKILL at a quit.
  static constexpr std::chrono::milliseconds childGrace{2000};

  /// `beforeQuit` runs first (the main window keeps its geometry there); `dependencies` must outlive this.
  ApplicationQuit(AppDependencies& dependencies, std::function<void()> beforeQuit = {},
                  std::chrono::steady_clock::duration limit = runLimit);

  /// What quit() completes before the settings are written out.
  void setPendingSaves(PendingSaves pendingSaves) { pendingSaves_ = std::move(pendingSaves); }
  /// Runs the steps above once; later calls do nothing.
  void quit();
  [[nodiscard]] bool hasQuit() const noexcept { return quitting_; }

  /// The steps without ending the event loop: stop the MCP server, cancel and await the runs (up to
  /// `limit`), end the child processes, store the reviews still running as cancelled, flush the
  /// settings. True when every run ended within the limit.
  static bool stopServices(AppDependencies& dependencies, std::chrono::steady_clock::duration limit);

 private:
  AppDependencies& dependencies_;
  std::function<void()> beforeQuit_;
  PendingSaves pendingSaves_;
  std::chrono::steady_clock::duration limit_;
  bool quitting_ = false;
};

/// SIGTERM and SIGINT delivered into the Qt event loop: the handler only writes the signal's number
/// to a pipe whose reading end the loop watches, and `onSignal` runs there, on the main thread. One
/// at a time per process; the destructor restores the previous handlers.
class QuitSignals : public QObject {
 public:
  explicit QuitSignals(std::function<void(int signal)> onSignal, QObject* parent = nullptr);
  ~QuitSignals() override;
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

 private:
  std::function<void(int)> onSignal_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace quorvex
