// The application entry: the process, the log, one instance per user, the live services, the main
// window, the two start-up tasks (install the MCP bridge command; close reviews an earlier process
// left running, then start the MCP server) and the one way out (Quit, closing the window, SIGTERM,
// SIGINT).
#include "App/Composition/AppDependencies.h"
#include "App/Composition/AppStartup.h"
#include "App/Settings/SettingsWindowPresenter.h"
#include "App/Windows/ApplicationQuit.h"
#include "App/Windows/MainWindow.h"
#include "App/Windows/RepoDetailScreenFactory.h"
#include "App/Windows/SingleInstance.h"
#include "DesignSystemComponents/ApplicationPalette.h"
#include "FeaturesRepos/FolderPicker.h"
#include "FeaturesSettingsMCP/MCPScopeViewModel.h"
#include "PlatformFoundation/AppPaths.h"
#include "PlatformFoundation/Executors.h"
#include "PlatformFoundation/Logger.h"
#include "PlatformFoundation/Process.h"
#include "PlatformFoundation/ThreadChecks.h"
#include "PlatformQt/QtMainQueue.h"
#include "PlatformUpdates/UpdateService.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <variant>

namespace {

/// Qt needs a display unless a platform plugin was chosen explicitly (offscreen, say).
bool hasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

/// A start-up failure in a dialog (and on standard error, for a terminal or a journal).
int showStartupFailure(const quorvex::StartupFailure& failure) {
  std::fprintf(stderr, "%s\n", failure.text.c_str());
  QMessageBox box(QMessageBox::Critical, QString::fromStdString(failure.title), QString::fromStdString(failure.text),
                  QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.exec();
  return 1;
}

}  // namespace

int main(int argc, char* argv[]) {
  quorvex::limitAllocatorArenas();
  quorvex::ignoreSigpipe();
  if (!hasDisplay()) {
    std::fprintf(stderr,
                 "Quorvex needs a graphical desktop: neither DISPLAY nor WAYLAND_DISPLAY is set. Start it from a "
                 "desktop session, or set QT_QPA_PLATFORM=offscreen to run it without a screen.\n");
    return 2;
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quorvex"));
  QApplication::setApplicationVersion(QString::fromStdString(quorvex::applicationVersion()));
  QApplication::setDesktopFileName(QString::fromStdString(quorvex::bundleIdentifier()));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/app/app.quorvex.Quorvex.svg")));

  auto openedFolder = quorvex::openDataFolder();
  if (const auto* failure = std::get_if<quorvex::StartupFailure>(&openedFolder)) return showStartupFailure(*failure);
  const std::filesystem::path dataFolder = std::get<std::filesystem::path>(openedFolder);
  quorvex::SingleInstance instance(dataFolder);
  using LockOutcome = quorvex::SingleInstance::LockOutcome;
  // Started while the running instance quits: it refuses the raise, and this launch takes its place.
  bool tookOverFromQuit = false;
  if (instance.lockOutcome() == LockOutcome::heldByAnotherProcess) {
    switch (instance.handOver()) {
      case quorvex::SingleInstance::HandOver::raised:
        return 0;
      case quorvex::SingleInstance::HandOver::primary:
        tookOverFromQuit = true;
        break;
      case quorvex::SingleInstance::HandOver::unanswered:
        return showStartupFailure(quorvex::instanceLockFailure(LockOutcome::heldByAnotherProcess, dataFolder));
    }
  }
  if (!instance.isPrimary()) return showStartupFailure(quorvex::instanceLockFailure(instance.lockOutcome(), dataFolder));

  try {
    quorvex::LogStore::configure(dataFolder / "Logs");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Quorvex: cannot open the log: %s\n", error.what());
  }
  const quorvex::Logger log(std::string(quorvex::kLogSubsystem), "App");
  log.notice("launch: version={}", quorvex::applicationVersion());
  if (tookOverFromQuit) log.notice("launch: started in place of an instance that was quitting");
  quorvex::applyApplicationAppearance();

  std::optional<quorvex::AppDependencies> dependencies;
  {
    auto started = quorvex::startAppDependencies(quorvex::bundleIdentifier());
    if (const auto* failure = std::get_if<quorvex::StartupFailure>(&started)) {
      log.error("launch failed: {} ({})", failure->text, failure->detail);
      return showStartupFailure(*failure);
    }
    dependencies.emplace(std::move(std::get<quorvex::AppDependencies>(started)));
  }
  // Opening and migrating the database above is the one write allowed before the first window; from
  // here on the main thread leaves the database, git and processes to the executors.
  quorvex::markMainThread();

  quorvex::QtMainQueue& mainQueue = quorvex::QtMainQueue::shared();
  quorvex::UpdateService updates(quorvex::builtInUpdateConfiguration(quorvex::applicationVersion()),
                                 *dependencies->settings, mainQueue);
  // The MCP access pane's model follows the scope store for the whole process.
  std::unique_ptr<quorvex::MCPScopeViewModel> mcpScope;
  if (dependencies->mcp) {
    mcpScope = std::make_unique<quorvex::MCPScopeViewModel>(dependencies->mcp->scopeStore, mainQueue);
    mcpScope->startObserving();
  }

  quorvex::SettingsWindowPresenter settings(
      *dependencies, mainQueue,
      quorvex::SettingsWindowPresenter::liveServices(*dependencies, mcpScope.get(), &updates,
                                                     quorvex::applicationVersion()));
  quorvex::DialogFolderPicker folderPicker;
  const std::function<void()> openSettings = [&settings] { settings.open(); };
  quorvex::MainWindow window(*dependencies, mainQueue, folderPicker, openSettings,
                             quorvex::repoDetailScreenFactory(openSettings));
  // The repositories offered to MCP clients follow the library.
  settings.followLibrary(window.listModel());
  settings.setAnchorWindow(&window);

  // Set before the MCP server is stopped, so a start-up task that has not started it yet never does.
  const auto quitting = std::make_shared<std::atomic<bool>>(false);
  quorvex::ApplicationQuit quit(*dependencies, [&window, &instance, quitting] {
    quitting->store(true);
    // A launch from now on waits for this process to end and starts in its place.
    instance.refuseRaises();
    window.saveWindowGeometry();
  });
  quit.setPendingSaves([&settings](auto limit) { return settings.finishPendingSaves(limit); });
  window.setQuitHandler([&quit] { quit.quit(); });
  const quorvex::QuitSignals quitSignals([&quit, &log](int signal) {
    log.notice("quit: {} received", signal == SIGTERM ? "SIGTERM" : "SIGINT");
    quit.quit();
  });
  // Listened on once SIGTERM and SIGINT quit cleanly: a caller that sees the socket may signal us.
  instance.listen([&window, &log] {
    log.notice("second launch: raise requested");
    window.bringToFront();
  });
  window.show();

  // Start-up task 1: the bridge command, once per launch; a failure is logged, not retried.
  if (auto installer = dependencies->mcpCommandInstaller) {
    quorvex::BackgroundExecutor::shared().post([installer, log] {
      try {
        const auto launcher = installer->install();
        log.notice("mcp: bridge command installed at {}", launcher.string());
      } catch (const std::exception& error) {
        log.error("mcp: bridge command install failed: {}", error.what());
      }
    });
  }
  // Start-up task 2: the sweep always ends before the server starts.
  if (dependencies->mcp) {
    quorvex::BackgroundExecutor::shared().post([mcp = *dependencies->mcp, reviews = dependencies->reviewsRepo, quitting] {
      quorvex::MCPCompositionRoot::sweepOrphanedRuns(*reviews);
      if (quitting->load()) return;
      mcp.start();
      // A quit that stopped the server just before this start leaves it to us.
      if (quitting->load()) mcp.lifecycle->stop();
    });
  }

  return QApplication::exec();
}
