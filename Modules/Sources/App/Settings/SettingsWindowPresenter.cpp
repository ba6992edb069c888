#include "App/Settings/SettingsWindowPresenter.h"

#include "App/Composition/AppDependencies.h"
#include "App/Diagnostics/DiagnosticsExporter.h"
#include "FeaturesRepos/ReposListViewModel.h"

#include <QDesktopServices>
#include <QUrl>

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
  services.exportDiagnostics = [bundleID = dependencies.bundleID, appVersion] {
    return DiagnosticsExporter(bundleID, appVersion).exportReport();
  };
  services.revealExport = [](const std::filesystem::path& file) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file.parent_path().string())));
  };
  return services;
}

void SettingsWindowPresenter::followLibrary(const ReposListViewModel& library) {
  if (library_) disconnect(library_, nullptr, this, nullptr);
  library_ = &library;
  connect(&library, &ReposListViewModel::changed, this, [this] { offerRepos(); });
  offerRepos();
}

void SettingsWindowPresenter::open() {
  if (!window_) {
    window_ = std::make_unique<SettingsWindow>(dependencies_, mainQueue_, services_);
    offerRepos();
  }
  window_->bringToFront();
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
