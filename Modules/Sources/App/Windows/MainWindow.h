// The main window: the repository sidebar on the left and, on the right, the selected repository's
// screens (RepoNavigationHostView) or a placeholder, under a 48-point header with the title and the
// back and forward buttons (in the sidebar's header while it is expanded, in the detail header while it
// is collapsed). Back and forward also answer Ctrl+[ and Ctrl+] and the mouse's back and forward
// buttons pressed inside this window; a drag of 5 points or more that starts in the sidebar moves the
// window. Adding a repository asks for a folder, then opens the new repository's settings sheet.
// Removing one first cancels the MCP-started runs of its reviews and the runs its closed screens left.
//
// "Quit Quorvex" (Ctrl+Q) and closing the window both end the application through the quit handler
// (nothing keeps a windowless application alive here). The window's size and position are kept in
// the settings ("app.mainWindow.geometry") and restored when it is made.
#pragma once

#include "App/Windows/RepoNavigationHostView.h"

#include <QMainWindow>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QLabel;
class QStackedWidget;

namespace quorvex {

struct AppDependencies;
class AddRepoController;
class AddRepoFlow;
class ChromeToolbarButton;
class FolderPicker;
class MainQueue;
class RepoSettingsSheet;
class ReposListViewModel;
class ReviewRunCanceller;
class ReposSidebarView;
class RootNavigationModel;

class MainWindow : public QMainWindow {
 public:
  static constexpr int minimumWindowWidth = 1020;
  static constexpr int minimumWindowHeight = 420;
  static constexpr int headerHeight = 48;

  MainWindow(AppDependencies& dependencies, MainQueue& mainQueue, FolderPicker& folderPicker,
             std::function<void()> openSettings, DetailScreenFactory detailFactory = {}, QWidget* parent = nullptr);
  ~MainWindow() override;

  [[nodiscard]] RootNavigationModel& navigation() noexcept { return *navigation_; }
  [[nodiscard]] ReposListViewModel& listModel() noexcept { return *list_; }
  [[nodiscard]] AddRepoController& addController() noexcept { return *add_; }
  [[nodiscard]] ReposSidebarView* sidebar() const noexcept { return sidebar_; }
  [[nodiscard]] QLabel* titleLabel() const noexcept { return title_; }
  [[nodiscard]] QWidget* placeholder() const noexcept { return placeholder_; }
  /// The repository's screens, or none while the placeholder shows.
  [[nodiscard]] RepoNavigationHostView* host() const noexcept { return host_; }
  [[nodiscard]] ChromeToolbarButton* backButton() const;
  [[nodiscard]] ChromeToolbarButton* forwardButton() const;
  [[nodiscard]] RepoSettingsSheet* settingsSheet() const noexcept { return sheet_; }
  [[nodiscard]] QAction* backAction() const noexcept { return backAction_; }
  [[nodiscard]] QAction* forwardAction() const noexcept { return forwardAction_; }
  /// "Settings…", Ctrl+, anywhere in the application.
  [[nodiscard]] QAction* settingsAction() const noexcept { return settingsAction_; }
  /// "Quit Quorvex", the standard Quit shortcut (Ctrl+Q) anywhere in the application.
  [[nodiscard]] QAction* quitAction() const noexcept { return quitAction_; }

  /// The settings key of the window's saved geometry.
  static constexpr const char* geometryKey = "app.mainWindow.geometry";
  /// What Quit and closing the window run; without one, Quit closes the window.
  void setQuitHandler(std::function<void()> handler) { quitHandler_ = std::move(handler); }
  /// Stores the window's size and position in the settings.
  void saveWindowGeometry();

  /// Opens the settings sheet of a repository (also after adding one).
  void editRepo(const Repo& repo);
  /// Shows, un-minimises and raises the window (a second launch asks for this).
  void bringToFront();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void sync();
  void applyAppearance();

  AppDependencies& dependencies_;
  MainQueue& mainQueue_;
  std::function<void()> openSettings_;
  DetailScreenFactory detailFactory_;
  std::unique_ptr<ReposListViewModel> list_;
  /// Stops a repository's MCP-started runs before the list removes it; none without the MCP side.
  std::unique_ptr<ReviewRunCanceller> canceller_;
  std::unique_ptr<AddRepoController> add_;
  std::unique_ptr<RootNavigationModel> navigation_;
  std::unique_ptr<AddRepoFlow> addFlow_;
  QWidget* sidebarColumn_ = nullptr;
  ReposSidebarView* sidebar_ = nullptr;
  ChromeToolbarButton* sidebarBack_ = nullptr;
  ChromeToolbarButton* sidebarForward_ = nullptr;
  ChromeToolbarButton* detailBack_ = nullptr;
  ChromeToolbarButton* detailForward_ = nullptr;
  QLabel* title_ = nullptr;
  QStackedWidget* detail_ = nullptr;
  QWidget* placeholder_ = nullptr;
  RepoNavigationHostView* host_ = nullptr;
  std::optional<RepoID> hostRepo_;
  RepoSettingsSheet* sheet_ = nullptr;
  QAction* backAction_ = nullptr;
  QAction* forwardAction_ = nullptr;
  QAction* settingsAction_ = nullptr;
  QAction* quitAction_ = nullptr;
  std::function<void()> quitHandler_;
  std::optional<QPointF> pendingPress_;
  std::optional<std::string> appliedAppearance_;
};

}  // namespace quorvex
