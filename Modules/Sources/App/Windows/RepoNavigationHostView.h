// One repository's screens in the main window's detail column: the overview above its path bar while
// the path is empty, else the detail screen of the path's last route. The detail screen comes from
// `DetailScreenFactory` (the repository detail screen plugs in there); without one a plain page names
// the route. The host rebuilds the detail screen when the route or its inputs change (the switched-on
// agents, the provider configurations, the precision gate's settings): a factory reads the provider
// catalogue (loadProviderCatalog), the gate (AppFindingPrecisionGate::makeResolver), the enabled agents
// and a new agent connection factory (ExternalAgentsComposition) anew on every call, and takes the
// reconciled default reviewer selection, its persister and the external run canceller from AppDependencies.
#pragma once

#include "App/Windows/RepoNavigationModel.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QStackedWidget;

namespace quorvex {

struct AppDependencies;
class MainQueue;
class RepoOverviewView;
class RepoPathButton;
class RootNavigationModel;

/// What a repository detail screen is built from.
struct RepoDetailContext {
  const Repo& repo;
  const RepoRoute& route;
  AppDependencies& dependencies;
  RootNavigationModel& window;
  RepoNavigationModel& host;
  MainQueue& mainQueue;
};
using DetailScreenFactory = std::function<QWidget*(const RepoDetailContext&)>;

/// "Branch ← base", "Commit abc1234" or "Working Tree": the placeholder's title for a route.
[[nodiscard]] std::string routeTitle(const RepoRoute& route);

class RepoNavigationHostView : public QWidget {
 public:
  RepoNavigationHostView(const Repo& repo, AppDependencies& dependencies, RootNavigationModel& window,
                         MainQueue& mainQueue, DetailScreenFactory detailFactory, QWidget* parent = nullptr);
  ~RepoNavigationHostView() override;

  [[nodiscard]] RepoNavigationModel& model() noexcept { return *model_; }
  [[nodiscard]] RepoOverviewView* overview() const noexcept { return overview_; }
  [[nodiscard]] RepoPathButton* latestCommitButton() const noexcept { return latestCommit_; }
  /// The detail screen shown, or none at the overview.
  [[nodiscard]] QWidget* detailScreen() const noexcept { return detail_; }

 private:
  void sync();

  AppDependencies& dependencies_;
  RootNavigationModel& window_;
  MainQueue& mainQueue_;
  DetailScreenFactory detailFactory_;
  std::unique_ptr<RepoNavigationModel> model_;
  QStackedWidget* stack_ = nullptr;
  QWidget* root_ = nullptr;
  RepoOverviewView* overview_ = nullptr;
  RepoPathButton* latestCommit_ = nullptr;
  QWidget* detail_ = nullptr;
  std::optional<RepoRoute> shownRoute_;
  int shownTick_ = -1;
};

}  // namespace quorvex
