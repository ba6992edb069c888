/*
 * Owns the settings window and puts off building it until open() is first called. followLibrary()
 * and open() may come in either order: both end in offerRepos(), which does nothing until a window
 * and a library exist and then sends the complete list again. The services are stored at
 * construction and copied into the window when it is made. An anchor affects only the placing of a
 * window that is not visible.
 */
#include "App/Settings/SettingsWindowPresenter.h"

#include "App/Composition/AppDependencies.h"
#include "App/Diagnostics/DiagnosticsExporter.h"
#include "FeaturesRepos/ReposListViewModel.h"

#include <QDesktopServices>
#include <QScreen>
#include <QUrl>

#include <algorithm>

namespace quorvex {

SettingsWindowPresenter::SettingsWindowPresenter(AppDependencies& dependencies, MainQueue& mainQueue,
                                                 SettingsWindow::Services services)
    : dependencies_(dependencies), mainQueue_(mainQueue), services_(std::move(services)) {}

SettingsWindowPresenter::~SettingsWindowPresenter() = default;

SettingsWindow::Services SettingsWindowPresenter::liveServices(const AppDependencies& dependencies,
                                                               MCPScopeViewModel* mcpScope,
                                                               UpdateControlling* updates, std::string appVersion) {
  SettingsWindow::Services services;
  services.mcpScope = mcpScope;
  services.updates = updates;
  services.appVersion = appVersion;
  // Captures its own bundle ID and version instead of the dependencies reference, so the action
  // does not rely on this call's arguments still existing.
  services.exportDiagnostics = [bundleID = dependencies.bundleID, appVersion] {
    return DiagnosticsExporter(bundleID, appVersion).exportReport();
  };
  // Opens the containing folder, not the report: /tmp/out/report.zip opens /tmp/out.
  services.revealExport = [](const std::filesystem::path& file) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file.parent_path().string())));
  };
  return services;
}

void SettingsWindowPresenter::followLibrary(const ReposListViewModel& library) {
  // Without this, a replaced library would go on triggering offers, and following the same one
  // twice would offer twice per change.
  if (library_) disconnect(library_, nullptr, this, nullptr);
  library_ = &library;
  connect(&library, &ReposListViewModel::changed, this, [this] { offerRepos(); });
  offerRepos();
}

bool SettingsWindowPresenter::finishPendingSaves(std::chrono::steady_clock::duration limit) {
  return window_ ? window_->finishPendingSaves(limit) : true;
}

void SettingsWindowPresenter::open() {
  if (!window_) {
    window_ = std::make_unique<SettingsWindow>(dependencies_, mainQueue_, services_);
    // The new window has missed earlier offers, so it catches up here.
    offerRepos();
  }
  // A visible window stays where the user has put it.
  if (!window_->isVisible() && anchor_) {
    const QScreen* screen = anchor_->screen();
    const QRect available = screen ? screen->availableGeometry() : anchor_->frameGeometry();
    // The frame's margins are known only once the window has been shown; until then the client size stands in.
    window_->move(placement(window_->frameGeometry().size(), anchor_->frameGeometry(), available));
  }
  window_->bringToFront();
}

QPoint SettingsWindowPresenter::placement(QSize size, QRect anchor, QRect available) {
  // Works on one axis. In an area from 0 to 1920, a length of 400 starting at 1800 moves back to
  // 1520. The early return also keeps std::clamp's upper bound from dropping below its lower one.
  const auto fit = [](int start, int length, int areaStart, int areaLength) {
    if (length >= areaLength) return areaStart;
    return std::clamp(start, areaStart, areaStart + areaLength - length);
  };
  const QPoint centred(anchor.x() + (anchor.width() - size.width()) / 2, anchor.y() + (anchor.height() - size.height()) / 2);
  return {fit(centred.x(), size.width(), available.x(), available.width()),
          fit(centred.y(), size.height(), available.y(), available.height())};
}

void SettingsWindowPresenter::offerRepos() {
  if (!window_ || !library_) return;
  std::vector<MCPRepoChoice> choices;
  for (const auto& row : library_->rows()) {
    const QString id = QString::fromStdString(row.repo.id.description()).toUpper();
    choices.push_back({id.toStdString(), row.repo.name});
  }
  window_->setMCPRepoChoices(std::move(choices));
}

}  // namespace quorvex
