// The model of one repository's overview page: its local branches, the state of its working tree and
// the commits of one branch, read through the Git service inside the folder access of the repository's
// bookmark, kept in the overview cache, reloaded when the repository changes on disk, and failures
// reported in two messages.
//
// Main thread only. Reads run on the background pool, each with its own folder access and repository
// handle; their results are applied on the main queue. Every write of a property that changes its
// value emits changed() once per batch (and commitsBranchChanged() when the listed branch changed); an
// equal value notifies nobody. Destroying the controller cancels its replies and its watch: nothing
// reaches it afterwards. The Git service, the bookmark store, the cache and the main queue must
// outlive the reads it started.
//
// Two guards keep reads apart: load() does nothing while a load runs. loadCommits() asked while a
// commits read runs is remembered: when that read ends and the listed branch is no longer the one it
// read, the commits of the listed branch are read next (the stale list is not shown). A load keeps a
// branch the user picked while it ran, as long as that branch still exists.
//
//   RepoOverviewController overview(repo, bookmarks, git, &cache, cache.snapshot(repo.id), mainQueue);
//   overview.load([&] { overview.watchForChanges(); });
//   overview.setCommitsBranch("feature");   // the page then calls loadCommits()
#pragma once

#include "CoreDomain/GitValues.h"
#include "CoreDomain/Repo.h"
#include "FeaturesRepos/RepoOverviewCache.h"
#include "FeaturesRepos/RepoOverviewRules.h"
#include "PlatformFoundation/Cancellation.h"
#include "PlatformFoundation/Executors.h"

#include <QObject>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvex {

class BookmarkStore;
class GitService;

class RepoOverviewController : public QObject {
  Q_OBJECT

 public:
  using Completion = std::function<void()>;

  /// The most commits read per fetch.
  static constexpr std::int64_t commitLimit = 50;
  /// The pause after a change on disk before the reload, so that a burst of changes causes one.
  static constexpr std::chrono::milliseconds changeSettleDelay{150};

  /// With an initial snapshot the controller starts filled in (commitsLoaded true). Without a cache
  /// nothing is cached.
  RepoOverviewController(Repo repo, const BookmarkStore& bookmarks, GitService& git, RepoOverviewCache* cache,
                         std::optional<RepoOverviewSnapshot> initial, MainQueue& mainQueue,
                         QObject* parent = nullptr);
  ~RepoOverviewController() override;

  // MARK: - State

  [[nodiscard]] const Repo& repo() const noexcept { return repo_; }
  [[nodiscard]] const std::vector<BranchRef>& branches() const noexcept { return branches_; }
  [[nodiscard]] const std::vector<CommitInfo>& commits() const noexcept { return commits_; }
  [[nodiscard]] const std::optional<WorkingTreeStatus>& workingTreeStatus() const noexcept {
    return workingTreeStatus_;
  }
  [[nodiscard]] const std::optional<std::string>& commitsBranch() const noexcept { return commitsBranch_; }
  [[nodiscard]] bool isLoading() const noexcept { return isLoading_; }
  [[nodiscard]] bool isLoadingCommits() const noexcept { return isLoadingCommits_; }
  [[nodiscard]] bool commitsLoaded() const noexcept { return commitsLoaded_; }
  [[nodiscard]] const CommitsEmptyState& commitsEmptyState() const noexcept { return commitsEmptyState_; }
  [[nodiscard]] const std::optional<std::string>& loadFailureMessage() const noexcept { return loadFailureMessage_; }
  [[nodiscard]] const std::optional<std::string>& errorMessage() const noexcept { return errorMessage_; }
  [[nodiscard]] const std::optional<std::string>& observedCurrentBranchName() const noexcept {
    return observedCurrentBranchName_;
  }
  /// The branch whose commits `commits()` holds (none before anything was read). It differs from
  /// commitsBranch() between a pick and the end of the read it calls for.
  [[nodiscard]] const std::optional<std::string>& commitsReadFor() const noexcept { return commitsReadFor_; }
  /// True while the change watch runs.
  [[nodiscard]] bool isWatching() const noexcept { return watch_ != nullptr; }
  /// True while the load that follows a change on disk runs; stopWatching() lets it finish.
  [[nodiscard]] bool isReloadingAfterAChange() const noexcept { return reloadingAfterAChange_; }

  // MARK: - Branch rules over the current state

  [[nodiscard]] const BranchRef* currentBranch() const;
  [[nodiscard]] std::optional<std::string> branchDiffBase() const;
  [[nodiscard]] bool canShowBranchDiff() const;
  [[nodiscard]] std::optional<std::string> commitsBranchResetTarget() const;
  [[nodiscard]] bool isDetachedHead() const;

  // MARK: - Actions

  /// Records the listed branch; starts no read.
  void setCommitsBranch(std::optional<std::string> branch);
  /// The page's alert was dismissed.
  void clearErrorMessage();

  /// Reads branches, status and the commits of the chosen branch and applies them; does nothing
  /// (but complete) while a load runs. Never fails: failures end up in the messages.
  void load(Completion done = {});
  /// Re-reads the commits of the listed branch. `done` runs once the commits of the branch listed
  /// when the reads settle are applied (or failed).
  void loadCommits(Completion done = {});
  /// Follows the repository's changes on disk: 150 ms after each change, one load without the busy
  /// flag, the next change waited for only once it finished. Ends silently when the watch cannot be
  /// set up; `ended` then runs (also when the change stream ends), but not after stopWatching() or
  /// destruction. Does nothing while a watch runs.
  void watchForChanges(Completion ended = {});
  /// Ends the watch: at once while it waits, after the reload under way otherwise.
  void stopWatching();

 signals:
  void changed();
  void commitsBranchChanged();

 private:
  struct Batch;
  struct Watch;

  void apply(const RepoOverviewSnapshot& snapshot, Batch& batch);
  void performLoad(Completion finished);
  void finishLoad(const std::optional<std::string>& previousPick, std::vector<BranchRef> branches,
                  WorkingTreeStatus status, std::string readBranch, JobResult<std::vector<CommitInfo>> commits,
                  Completion finished);
  void startCommitsFlight();
  void fetchCommits(const std::string& branch, const std::optional<std::string>& base,
                    std::function<void(JobResult<std::vector<CommitInfo>>)> onResult);
  void failLoad(const std::exception_ptr& error);
  /// The branch the user picked since a load started, when the new branch list still has it ("HEAD"
  /// while nothing is checked out); none otherwise.
  [[nodiscard]] std::optional<std::string> pickMadeDuringLoad(const std::vector<BranchRef>& branches,
                                                              const std::optional<std::string>& pickAtStart) const;

  Repo repo_;
  const BookmarkStore& bookmarks_;
  GitService& git_;
  RepoOverviewCache* cache_;
  MainQueue& mainQueue_;

  std::vector<BranchRef> branches_;
  std::vector<CommitInfo> commits_;
  std::optional<WorkingTreeStatus> workingTreeStatus_;
  std::optional<std::string> commitsBranch_;
  bool isLoading_ = false;
  bool isLoadingCommits_ = false;
  bool commitsLoaded_ = false;
  CommitsEmptyState commitsEmptyState_;
  std::optional<std::string> loadFailureMessage_;
  std::optional<std::string> errorMessage_;
  std::optional<std::string> observedCurrentBranchName_;
  std::optional<std::string> commitsReadFor_;

  /// Completions of loadCommits() calls waiting for the reads to settle.
  std::vector<Completion> commitsWaiters_;
  std::unique_ptr<Watch> watch_;
  bool reloadingAfterAChange_ = false;
  /// Cancelled on destruction: no reply reaches a dead controller.
  CancelSource lifetime_;
};

/// The text the overview shows for a failed read: for a bookmark error, that the folder can no longer
/// be opened; for a Git error, what went wrong in words; otherwise the error's own text.
[[nodiscard]] std::string overviewFailureReason(const std::exception_ptr& error);

/// The reason shown when the repository's folder can no longer be reached.
inline constexpr const char* folderAccessLostMessage =
    "The repository folder can no longer be opened. Re-add the repository to refresh folder access.";

}  // namespace quorvex
