#include "App/Windows/ApplicationQuit.h"

#include "App/Composition/AppDependencies.h"
#include "PlatformFoundation/Executors.h"
#include "PlatformFoundation/Logger.h"
#include "PlatformFoundation/Process.h"
#include "PlatformFoundation/Shutdown.h"
#include "PlatformFoundation/Time.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace quorvex {

namespace {

const Logger& quitLog() {
  static const Logger log(std::string(kLogSubsystem), "App");
  return log;
}

int gSignalPipe[2] = {-1, -1};
struct sigaction gPreviousTerm {};
struct sigaction gPreviousInt {};

// Only async-signal-safe calls here: write(2) of one byte, errno kept.
void onQuitSignal(int signal) {
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(signal);
  [[maybe_unused]] const auto written = ::write(gSignalPipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

ApplicationQuit::ApplicationQuit(AppDependencies& dependencies, std::function<void()> beforeQuit,
                                 std::chrono::steady_clock::duration limit)
    : dependencies_(dependencies), beforeQuit_(std::move(beforeQuit)), limit_(limit) {}

void ApplicationQuit::quit() {
  if (quitting_) return;
  quitting_ = true;
  quitLog().notice("quit: ending the application");
  if (beforeQuit_) beforeQuit_();
  if (pendingSaves_ && !pendingSaves_(saveLimit)) quitLog().error("quit: settings saves still waiting on the keyring");
  (void)stopServices(dependencies_, limit_);
  QCoreApplication::quit();
}

bool ApplicationQuit::stopServices(AppDependencies& dependencies, std::chrono::steady_clock::duration limit) {
  ShutdownTracker& runs = ShutdownTracker::shared();
  // The runs before the server, so that no run sees its MCP client go and fails for that instead of
  // ending cancelled; then the server, then whatever its clients started meanwhile.
  runs.cancelAll();
  if (dependencies.mcp && dependencies.mcp->lifecycle) dependencies.mcp->lifecycle->stop();
  const std::size_t running = runs.runningCount();
  runs.cancelAll();
  const bool ended = runs.waitUntilIdle(limit);
  if (running > 0 || !ended) {
    quitLog().notice("quit: cancelled runs={} unfinished={}", running, ended ? 0 : runs.runningCount());
  }
  // Agents and other children do not end with us: each gets SIGTERM, then SIGKILL after the grace.
  if (const std::size_t children = endChildProcesses(childGrace); children > 0) {
    quitLog().notice("quit: ended child processes={}", children);
  }
  // What is still running was cancelled by this quit: a review an MCP client writes itself has no run
  // to record that, nor has a run that did not end within the limit. Only this instance writes the
  // database, and its start failed what an earlier one left running.
  if (const auto reviews = dependencies.reviewsRepo) {
    try {
      // A database write: off the main thread, and awaited.
      const auto cancelled =
          BackgroundExecutor::shared().submit([reviews] { return reviews->cancelRunningReviews(now()); }).get();
      if (cancelled > 0) {
        quitLog().notice("quit: stored running reviews as cancelled={}", cancelled);
      }
    } catch (const std::exception& error) {
      quitLog().error("quit: the running reviews could not be stored as cancelled: {}", error.what());
    }
  }
  if (dependencies.settings && !dependencies.settings->flush()) {
    quitLog().error("quit: the last settings changes could not be written: {}",
                    dependencies.settings->writeProblem().value_or("unknown cause"));
  }
  return ended;
}

QuitSignals::QuitSignals(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {
  if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    quitLog().error("quit: no pipe for signals: {}", std::strerror(errno));
    gSignalPipe[0] = gSignalPipe[1] = -1;
    return;
  }
  notifier_ = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    unsigned char byte = 0;
    while (::read(gSignalPipe[0], &byte, 1) == 1) {
      if (onSignal_) onSignal_(byte);
    }
  });
  struct sigaction action {};
  action.sa_handler = &onQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, &gPreviousTerm);
  ::sigaction(SIGINT, &action, &gPreviousInt);
}

QuitSignals::~QuitSignals() {
  if (gSignalPipe[0] < 0) return;
  ::sigaction(SIGTERM, &gPreviousTerm, nullptr);
  ::sigaction(SIGINT, &gPreviousInt, nullptr);
  delete notifier_;
  ::close(gSignalPipe[0]);
  ::close(gSignalPipe[1]);
  gSignalPipe[0] = gSignalPipe[1] = -1;
}

}  // namespace quorvex
