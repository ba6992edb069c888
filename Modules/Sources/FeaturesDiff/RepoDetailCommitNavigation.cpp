// RepoDetailController: the shown commit's metadata and neighbours on its branch, and the tip of the
// screen's branch.
#include "FeaturesDiff/RepoDetailControllerParts.h"

#include "GitKit/GitService.h"

#include <filesystem>
#include <optional>
#include <utility>

namespace quorvex {

using namespace repodetail;

// Reads commits for the screen in the background and stores the answers on the main queue, guarded
// by the lifetime token. A failed read is stored as an empty value without an error message, and
// the completion still runs, which loadDiff relies on to end a single-commit load. The route
// decides what applies: neighbours need a commit route with a branch, the tip a
// branch-against-base route; otherwise the state is emptied and the completion runs at once. The
// tip read also waits while isLoading_ is set, until readWaitingLatestBranchCommit starts it.
void RepoDetailController::loadCommit(const std::string& sha, Completion done) {
  postAndReply(BackgroundExecutor::shared(), inRepository([sha](GitService& git, const std::filesystem::path& folder) {
                 return git.commit(git.open(folder), sha);
               }),
               mainQueue_, lifetime_.token(), [this, done = std::move(done)](JobResult<CommitInfo> result) mutable {
                 if (result) {
                   store(commit_, std::optional<CommitInfo>(std::move(result).value()));
                 } else {
                   store(commit_, std::optional<CommitInfo>());
                 }
                 if (done) done();
               });
}

void RepoDetailController::loadCommitNavigation(Completion done) {
  const auto* route = initialRoute_ ? initialRoute_->commitPayload() : nullptr;
  if (route == nullptr || !route->branch) {
    // commitNavigation_ is assigned directly, so markChanged has to be called by hand after each
    // assignment in this method.
    commitNavigation_ = CommitPathNavigationState{};
    markChanged();
    if (done) done();
    return;
  }
  CommitPathNavigationKey key{*route->branch, route->sha};
  // The old neighbours are dropped at once, and the last field stays true until the read has
  // answered.
  commitNavigation_ = CommitPathNavigationState{std::nullopt, std::nullopt, true};
  markChanged();
  postAndReply(
      BackgroundExecutor::shared(), inRepository([key](GitService& git, const std::filesystem::path& folder) {
        return git.adjacentCommits(git.open(folder), key.branch, key.sha);
      }),
      mainQueue_, lifetime_.token(), [this, done = std::move(done)](JobResult<AdjacentCommits> result) mutable {
        if (result) {
          auto& adjacent = result.value();
          commitNavigation_ = CommitPathNavigationState{std::move(adjacent.newer), std::move(adjacent.older), false};
        } else {
          commitNavigation_ = CommitPathNavigationState{};
        }
        markChanged();
        if (done) done();
      });
}

void RepoDetailController::loadLatestBranchCommit(Completion done) {
  const auto* route = initialRoute_ ? initialRoute_->branchAgainstBasePayload() : nullptr;
  if (route == nullptr) {
    Batch batch(*this);
    store(latestBranchCommit_, std::optional<CommitInfo>());
    store(isLoadingLatestBranchCommit_, false);
    if (done) done();
    return;
  }
  {
    // The loading flag is set before the check below, so a read that has to wait already shows as
    // loading.
    Batch batch(*this);
    store(latestBranchCommit_, std::optional<CommitInfo>());
    store(isLoadingLatestBranchCommit_, true);
  }
  if (isLoading_) {
    // One read waits; the completions of every call made meanwhile run after it.
    Completion earlier = std::exchange(latestBranchCommitAfterLoad_, std::nullopt).value_or(Completion());
    // Calls A, B and C made during one load leave a single entry that runs A, then B, then C after
    // one read.
    latestBranchCommitAfterLoad_ = [earlier = std::move(earlier), done = std::move(done)] {
      if (earlier) earlier();
      if (done) done();
    };
    return;
  }
  readLatestBranchCommit(std::move(done));
}

void RepoDetailController::readWaitingLatestBranchCommit() {
  // The entry is taken out before the read starts, so it cannot be started twice. The caller
  // clears isLoading_ first.
  if (auto waiting = std::exchange(latestBranchCommitAfterLoad_, std::nullopt)) readLatestBranchCommit(std::move(*waiting));
}

void RepoDetailController::readLatestBranchCommit(Completion done) {
  const auto* route = initialRoute_ ? initialRoute_->branchAgainstBasePayload() : nullptr;
  if (route == nullptr) {
    if (done) done();
    return;
  }
  LatestBranchCommitKey key{route->branch};
  postAndReply(BackgroundExecutor::shared(), inRepository([key](GitService& git, const std::filesystem::path& folder) {
                 // At most one commit is asked for. A branch without commits gives an empty value,
                 // which is stored just like a failed read.
                 auto commits = git.commits(git.open(folder), key.branch, std::nullopt, 1);
                 return commits.empty() ? std::optional<CommitInfo>()
                                        : std::optional<CommitInfo>(std::move(commits.front()));
               }),
               mainQueue_, lifetime_.token(),
               [this, done = std::move(done)](JobResult<std::optional<CommitInfo>> result) mutable {
                 {
                   // The commit and the flag change in one batch, so a listener does not see
                   // loading ended with the old value still in place.
                   Batch batch(*this);
                   store(latestBranchCommit_, result ? std::move(result).value() : std::optional<CommitInfo>());
                   store(isLoadingLatestBranchCommit_, false);
                 }
                 if (done) done();
               });
}

}  // namespace quorvex
