// One repository's screens in the main window's detail column: the overview above its path bar while
// the path is empty, else the detail screen of the path's last route. The detail screen comes from
// `DetailScreenFactory` (the repository detail screen plugs in there); without one a plain page names
// the route. The host builds a new detail screen only when the route changes; a change of its inputs
// (the switched-on agents, the provider configurations, the precision gate's settings) reaches the screen
// shown through RepoNavigationModel::detailInputsChanged, which the factory's screen follows in place. A
// factory reads the provider catalogue (loadProviderCatalog), the gate (AppFindingPrecisionGate::makeResolver),
// the enabled agents (on a worker) and a new agent connection factory (ExternalAgentsComposition) on every
// call, and takes the stored default reviewer selection, its persister, the external run canceller and the
// run keeper from AppDependencies.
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
  /// Takes the detail screen away (it is destroyed on the next turn); its runs still going are handed
  /// over at once, so a screen built before then finds them.
  void closeDetailScreen();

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
};

}  // namespace quorvex
