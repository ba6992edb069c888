// The settings window ("Quorvex Settings"): a 244-point sidebar of destinations beside a scrolling
// detail column with Back/Forward history controls, the destination's title and its pane. Each pane is
// built when its destination is shown and dropped when another is chosen, so its model starts fresh;
// the providers pane's model lives with the window because the history steps through its routes.
// Whenever the settings store cannot write its file, a line above the pane says so, until a write
// succeeds.
#pragma once

#include "App/Settings/SettingsNavigationModel.h"
#include "PlatformFoundation/SettingsStore.h"
#include "FeaturesSettings/DiagnosticsSettingsModel.h"
#include "FeaturesSettingsMCP/MCPSettingsView.h"

#include <QAbstractButton>
#include <QMainWindow>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QScrollArea;

namespace quorvex {

struct AppDependencies;
class MCPScopeViewModel;
class MainQueue;
class PrecisionGateCardModel;
class UpdateControlling;

/// One sidebar row: the destination's symbol and title, tinted when selected.
class SettingsSidebarButton : public QAbstractButton {
 public:
  SettingsSidebarButton(SettingsDestination destination, QWidget* parent = nullptr);
  [[nodiscard]] SettingsDestination destination() const noexcept { return destination_; }
  void setSelected(bool selected);
  [[nodiscard]] bool isSelected() const noexcept { return selected_; }
  [[nodiscard]] QSize sizeHint() const override { return {212, 32}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  SettingsDestination destination_;
  bool selected_ = false;
};

class SettingsWindow : public QMainWindow {
 public:
  static constexpr int sidebarWidth = 244;

  struct Services {
    /// Absent without the MCP side: no MCP destination then.
    MCPScopeViewModel* mcpScope = nullptr;
    UpdateControlling* updates = nullptr;
    std::string appVersion;
    DiagnosticsSettingsModel::ExportAction exportDiagnostics;
    DiagnosticsSettingsModel::RevealAction revealExport;
  };

  SettingsWindow(AppDependencies& dependencies, MainQueue& mainQueue, Services services, QWidget* parent = nullptr);
  ~SettingsWindow() override;

  [[nodiscard]] SettingsNavigationModel& navigation() noexcept { return *navigation_; }
  [[nodiscard]] std::vector<SettingsSidebarButton*> sidebarButtons() const { return buttons_; }
  [[nodiscard]] QAbstractButton* backButton() const noexcept { return back_; }
  [[nodiscard]] QAbstractButton* forwardButton() const noexcept { return forward_; }
  [[nodiscard]] QLabel* titleLabel() const noexcept { return title_; }
  /// The pane shown.
  [[nodiscard]] QWidget* pane() const noexcept { return pane_; }
  /// Above every pane: why the latest changes were not saved; hidden while they are.
  [[nodiscard]] QLabel* saveProblemLabel() const noexcept { return saveProblem_; }
  /// Waits, up to `limit`, for the providers' keyring steps and writes their settings: at quit.
  /// True when nothing was left pending.
  bool finishPendingSaves(std::chrono::steady_clock::duration limit);
  /// The repositories offered to MCP clients; a shown MCP pane is rebuilt with them.
  void setMCPRepoChoices(std::vector<MCPRepoChoice> choices);
  void bringToFront();

 private:
  void sync();
  void rebuildPane();
  void restyle();
  void showSaveProblem();

  AppDependencies& dependencies_;
  MainQueue& mainQueue_;
  Services services_;
  std::vector<MCPRepoChoice> repoChoices_;
  std::unique_ptr<ProvidersSettingsModel> providers_;
  std::unique_ptr<PrecisionGateCardModel> gate_;
  std::unique_ptr<MCPServerSwitch> serverSwitch_;
  std::unique_ptr<SettingsNavigationModel> navigation_;
  std::vector<SettingsSidebarButton*> buttons_;
  QAbstractButton* back_ = nullptr;
  QAbstractButton* forward_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* saveProblem_ = nullptr;
  std::unique_ptr<SettingsStore::Observation> saveProblemObservation_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  QWidget* paneHolder_ = nullptr;
  QWidget* pane_ = nullptr;
  std::unique_ptr<QObject> paneModel_;
  std::optional<SettingsDestination> shownPane_;
};

}  // namespace quorvex
