// The main window's navigation: which repository or review the sidebar picked, the route path of the
// repository's screen stack (empty: its overview), a forward stack for browser-like back and forward,
// and the hand-over of a review picked in the sidebar to the repository screen. Also the persisted
// sidebar state and appearance choice.
//
// A model on the main thread. Every operation changes the state in a fixed order and runs the
// selection-change and path-change rules after each real change, as the window does; `changed()` follows.
//
//   RootNavigationModel nav(listModel, settings);
//   nav.selectReview(id);     // selects its repository, path = [its route], review pending
//   nav.goBack();             // overview; the route moves onto the forward stack
#pragma once

#include "CoreDomain/Repo.h"
#include "CoreDomain/Review.h"
#include "FeaturesRepos/RepoLibraryValues.h"
#include "PlatformFoundation/SettingsStore.h"

#include <QObject>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

class ReposListViewModel;

/// What one stored appearance value means: the scheme, the sidebar button's symbol and label, and the
/// value one toggle stores next. Anything but "light" and "dark" is "system".
struct AppearanceChoice {
  std::optional<bool> dark;  // none: follow the desktop
  std::string iconName;
  std::string label;
  std::string next;
  friend bool operator==(const AppearanceChoice&, const AppearanceChoice&) = default;
};
[[nodiscard]] AppearanceChoice appearanceChoice(std::string_view stored);

class RootNavigationModel : public QObject {
  Q_OBJECT

 public:
  static constexpr std::string_view sidebarCollapsedKey = "app.sidebarCollapsed";
  static constexpr std::string_view appearanceKey = "appearance";
  static constexpr int collapsedSidebarWidth = 80;
  static constexpr int expandedSidebarWidth = 260;

  RootNavigationModel(ReposListViewModel& list, SettingsStore& settings, QObject* parent = nullptr);
  ~RootNavigationModel() override;

  [[nodiscard]] const std::optional<SidebarSelection>& selection() const noexcept { return selection_; }
  [[nodiscard]] const std::optional<RepoID>& lastRepoSelection() const noexcept { return lastRepoSelection_; }
  [[nodiscard]] const std::vector<RepoRoute>& path() const noexcept { return path_; }
  [[nodiscard]] const std::vector<RepoRoute>& forwardStack() const noexcept { return forwardStack_; }
  [[nodiscard]] const std::optional<ReviewID>& pendingInitialReview() const noexcept { return pendingInitialReview_; }
  [[nodiscard]] const std::optional<ReviewID>& activeReviewId() const noexcept { return activeReviewId_; }

  /// The selected repository's row, or none (nothing selected, a review, or a repository gone).
  [[nodiscard]] const ReposListRow* selectedRow() const;
  /// The selected repository's name, else "Quorvex".
  [[nodiscard]] std::string detailTitle() const;

  [[nodiscard]] bool canGoBack() const noexcept;
  [[nodiscard]] bool canGoForward() const noexcept;
  void goBack();
  void goForward();

  /// The overview opened a branch, a commit or the working tree.
  void openRoute(const RepoRoute& route);
  void selectRepo(const RepoID& id);
  /// Unknown reviews change nothing.
  void selectReview(const ReviewID& id);
  /// The sidebar wrote a selection.
  void setSelection(std::optional<SidebarSelection> selection);
  /// A repository screen replaced the path.
  void setPath(std::vector<RepoRoute> path);
  /// The repository screen takes the pending review over (clears it).
  [[nodiscard]] std::optional<ReviewID> takePendingInitialReview();
  /// The review the repository screen shows.
  void setActiveReviewId(std::optional<ReviewID> id);

  [[nodiscard]] bool sidebarCollapsed() const;
  [[nodiscard]] int sidebarWidth() const { return sidebarCollapsed() ? collapsedSidebarWidth : expandedSidebarWidth; }
  void toggleSidebar();
  [[nodiscard]] AppearanceChoice appearance() const;
  void cycleAppearance();

 signals:
  void changed();

 private:
  void assignSelection(std::optional<SidebarSelection> selection);
  void assignPath(std::vector<RepoRoute> path);
  void selectionChanged(const std::optional<SidebarSelection>& old);
  void pathChanged(const std::vector<RepoRoute>& old);
  void handOver(const Review& review);

  ReposListViewModel& list_;
  SettingsStore& settings_;
  std::optional<SidebarSelection> selection_;
  std::optional<RepoID> lastRepoSelection_;
  std::vector<RepoRoute> path_;
  std::vector<RepoRoute> forwardStack_;
  std::optional<ReviewID> pendingInitialReview_;
  std::optional<ReviewID> activeReviewId_;
  bool suppressForwardCapture_ = false;
  std::vector<std::unique_ptr<SettingsStore::Observation>> observations_;
};

}  // namespace quorvex
