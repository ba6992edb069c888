// One repository's screen stack inside the main window: its root is the overview with a one-line path
// bar whose accessory opens the latest commit of the checked-out branch; every route of the window's
// path is one repository detail screen. The path itself belongs to the window (RootNavigationModel):
// this model only replaces it.
//
// A model on the main thread. The latest-commit lookup runs on the background executor; its reply is
// dropped once the model is gone. `detailInputsTick()` counts changes of what a detail screen is built
// from beyond the services: the switched-on external agents, the provider configurations and the
// precision gate's settings; each one emits detailInputsChanged(), which the screen on the stack follows
// in place (it is never rebuilt for them, so a run, the tab and a half-typed note survive).
//
//   RepoNavigationModel host(repo, bookmarks, git, settings, mainQueue, [&](auto path) { nav.setPath(path); });
//   host.refreshRootLatestCommit();
//   host.viewLatestCommit();   // path = [commit route on the current branch]
#pragma once

#include "CoreDomain/GitValues.h"
#include "CoreDomain/Repo.h"
#include "PlatformFoundation/Cancellation.h"
#include "PlatformFoundation/SettingsStore.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvex {

class BookmarkStore;
class GitService;
class MainQueue;

/// The branch whose latest commit the path bar offers: the current one, else the one named like the
/// repository's default branch, else the first; none without branches.
[[nodiscard]] const BranchRef* latestCommitBranch(const std::vector<BranchRef>& branches, const std::string& defaultBranch);

class RepoNavigationModel : public QObject {
  Q_OBJECT

 public:
  using ReplacePath = std::function<void(std::vector<RepoRoute>)>;
  using Completion = std::function<void()>;

  static constexpr const char* latestCommitHelp = "View the latest commit on this branch.";
  static constexpr const char* latestCommitLabel = "View Latest Commit";

  RepoNavigationModel(Repo repo, std::shared_ptr<const BookmarkStore> bookmarks, std::shared_ptr<GitService> git,
                      SettingsStore& settings, MainQueue& mainQueue, ReplacePath replacePath, QObject* parent = nullptr);
  ~RepoNavigationModel() override;

  [[nodiscard]] const Repo& repo() const noexcept { return repo_; }
  [[nodiscard]] const std::optional<CommitInfo>& rootLatestCommit() const noexcept { return latestCommit_; }
  [[nodiscard]] const std::optional<std::string>& rootLatestCommitBranch() const noexcept { return latestBranch_; }
  [[nodiscard]] bool isLoadingRootLatestCommit() const noexcept { return loading_; }
  [[nodiscard]] bool canViewLatestCommit() const noexcept { return latestCommit_ && latestBranch_ && !loading_; }
  [[nodiscard]] int detailInputsTick() const noexcept { return detailInputsTick_; }

  /// Clears the latest commit and looks it up again; any failure leaves it none.
  void refreshRootLatestCommit(Completion completion = {});
  /// path = [commit route of the latest commit on its branch]; nothing while none is known.
  void viewLatestCommit();
  /// The path bar's root item, whatever is picked: back to the overview.
  void selectRoot();
  /// A detail screen asked for a branch: the overview when branch equals base, else that one route.
  void selectBranch(const std::string& branch, const std::string& base);
  /// A detail screen stepped to another commit of `branch`.
  void navigateToCommit(const CommitInfo& commit, const std::string& branch);
  void reloadDetailInputs();

 signals:
  void changed();
  /// The switched-on agents, the provider configurations or the precision gate's settings were written.
  void detailInputsChanged();

 private:
  Repo repo_;
  std::shared_ptr<const BookmarkStore> bookmarks_;
  std::shared_ptr<GitService> git_;
  MainQueue& mainQueue_;
  ReplacePath replacePath_;
  std::optional<CommitInfo> latestCommit_;
  std::optional<std::string> latestBranch_;
  bool loading_ = false;
  int detailInputsTick_ = 0;
  CancelSource cancel_;
  std::vector<std::unique_ptr<SettingsStore::Observation>> observations_;
};

}  // namespace quorvex
