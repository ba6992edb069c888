/*
 * Reads a repository's branches, working tree status and one branch's commits on the background
 * pool, and applies the results on the main queue. A load runs through performLoad(),
 * fetchCommits() and finishLoad(), or ends in failLoad(); loadCommits() needs fetchCommits()
 * alone, and the watch calls performLoad() after a change. Values that notify are written through
 * a Batch, which emits the signals when it ends. The user can pick another branch while a read
 * runs, so replies compare commitsBranch_ with the earlier pick or the branch they read before
 * deciding what is listed.
 */
#include "FeaturesRepos/RepoOverviewController.h"

#include "GitKit/GitError.h"
#include "GitKit/GitService.h"
#include "PlatformBookmarks/BookmarkError.h"
#include "PlatformBookmarks/BookmarkStore.h"
#include "PlatformFoundation/Channel.h"
#include "PlatformFoundation/Memory.h"

#include <utility>

namespace quorvex {

// Collects the writes of one step and notifies once at its end, and only when something changed.
struct RepoOverviewController::Batch {
  explicit Batch(RepoOverviewController& owner) : owner(owner) {}
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;
  // Signals go out when the batch leaves its scope, so the inner braces around batches matter:
  // directly connected slots see the whole block's writes, and the code after the block runs after
  // them.
  ~Batch() { flush(); }

  template <typename T, typename U>
  void set(T& field, U&& value) {
    // The comparison has to come before the forward, which may leave value moved from.
    if (field == value) return;
    field = std::forward<U>(value);
    changed = true;
  }
  void setCommitsBranch(std::optional<std::string> branch) {
    if (owner.commitsBranch_ == branch) return;
    owner.commitsBranch_ = std::move(branch);
    changed = true;
    branchChanged = true;
  }
  void flush() {
    // Clearing the flags before emitting keeps a second flush from repeating a signal. A new
    // listed branch sets both flags, so changed() goes out first and commitsBranchChanged() after
    // it.
    const bool notifyChanged = std::exchange(changed, false);
    const bool notifyBranch = std::exchange(branchChanged, false);
    if (notifyChanged) emit owner.changed();
    if (notifyBranch) emit owner.commitsBranchChanged();
  }

  RepoOverviewController& owner;
  bool changed = false;
  bool branchChanged = false;
};

// One running watch. Its source is built on the controller's lifetime token, so destruction ends
// it too, while stopWatching() cancels it alone. The ended callback stays here rather than in the
// background job, so it is touched on the main thread only.
struct RepoOverviewController::Watch {
  explicit Watch(const CancelToken& lifetime, Completion ended) : source(lifetime), ended(std::move(ended)) {}
  CancelSource source;
  Completion ended;
};

namespace {

struct BranchesAndStatus {
  std::vector<BranchRef> branches;
  WorkingTreeStatus status;
};

// Both reads run at once, each to its end; when both fail, the branch list's failure is the one
// reported.
BranchesAndStatus readBranchesAndStatus(const BookmarkStore& bookmarks, GitService& git,
                                        const BookmarkData& bookmark) {
  return bookmarks.withAccessAsync(bookmark, [&](const std::filesystem::path& folder) {
    const RepoHandle handle = git.open(folder);
    // The status is read by a second pool job while this thread lists the branches. The job copies
    // the handle but refers to git, which therefore has to outlive it.
    auto status = BackgroundExecutor::shared().submit([&git, handle] { return git.workingTreeStatus(handle); });
    std::optional<std::vector<BranchRef>> branches;
    std::exception_ptr branchesError;
    try {
      branches = git.branches(handle);
    } catch (...) {
      // The error is held back instead of leaving at once: the status job may still be reading the
      // folder, and returning from this callback would end the access it reads under.
      branchesError = std::current_exception();
    }
    std::optional<WorkingTreeStatus> statusValue;
    std::exception_ptr statusError;
    {
      // This function already runs on the shared pool, so the get() below blocks one of its
      // workers on another job of the same pool; the scope spans just that wait.
      ScopedWaitForJobs waiting;
      try {
        statusValue = status.get();
      } catch (...) {
        statusError = std::current_exception();
      }
    }
    if (branchesError) std::rethrow_exception(branchesError);
    if (statusError) std::rethrow_exception(statusError);
    // Neither error is set at this point, so both optionals hold a value.
    return BranchesAndStatus{std::move(*branches), *statusValue};
  });
}

std::string describe(const GitError& error) {
  switch (error.kind()) {
    case GitError::Case::notARepository:
      return "The folder " + error.url().string() + " is not a Git repository.";
    case GitError::Case::referenceNotFound:
      return "Git could not find " + error.text() + ".";
    case GitError::Case::diffFailed:
      return "Git could not compare the changes: " + error.text();
    case GitError::Case::underlying:
      return error.text().empty() ? std::string("Git failed to read the repository.") : error.text();
    case GitError::Case::workingTreeOutside:
      return error.userMessage();
  }
  return error.what();
}

}  // namespace

// Rethrows the stored exception to sort it by type. Handlers are tried in order, so the specific
// ones must stay ahead of std::exception. The pointer must not be null, since
// std::rethrow_exception requires an exception.
std::string overviewFailureReason(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const BookmarkError&) {
    return folderAccessLostMessage;
  } catch (const GitError& e) {
    return describe(e);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "An unknown error occurred.";
  }
}

RepoOverviewController::RepoOverviewController(Repo repo, const BookmarkStore& bookmarks, GitService& git,
                                               RepoOverviewCache* cache, std::optional<RepoOverviewSnapshot> initial,
                                               MainQueue& mainQueue, QObject* parent)
    : QObject(parent), repo_(std::move(repo)), bookmarks_(bookmarks), git_(git), cache_(cache), mainQueue_(mainQueue) {
  if (initial) {
    Batch batch(*this);
    apply(*initial, batch);
    batch.changed = batch.branchChanged = false;  // nobody is listening yet
  }
}

RepoOverviewController::~RepoOverviewController() {
  // Cancelling first turns away replies and watch steps still queued for the main thread, which
  // check a token before they touch the controller.
  lifetime_.cancel();
  watch_.reset();
}

// MARK: - Branch rules

const BranchRef* RepoOverviewController::currentBranch() const { return quorvex::currentBranch(branches_); }

// The quorvex:: qualifier is needed in these forwarding methods: the member of the same name hides
// the free function.
std::optional<std::string> RepoOverviewController::branchDiffBase() const {
  return quorvex::branchDiffBase(branches_, repo_.defaultBranch);
}

bool RepoOverviewController::canShowBranchDiff() const {
  return quorvex::canShowBranchDiff(commitsBranch_, branches_, repo_.defaultBranch);
}

std::optional<std::string> RepoOverviewController::commitsBranchResetTarget() const {
  return quorvex::commitsBranchResetTarget(commitsBranch_, branches_);
}

bool RepoOverviewController::isDetachedHead() const { return quorvex::isDetachedHead(commitsLoaded_, branches_); }

// MARK: - Actions

void RepoOverviewController::setCommitsBranch(std::optional<std::string> branch) {
  Batch batch(*this);
  batch.setCommitsBranch(std::move(branch));
}

void RepoOverviewController::clearErrorMessage() {
  Batch batch(*this);
  batch.set(errorMessage_, std::nullopt);
}

// Writes a whole snapshot into the caller's batch, so the caller can add its own changes and still
// notify once. commitsReadFor_ is set directly and never counts as a change; a caller whose
// commits belong to another branch has to put it back afterwards.
void RepoOverviewController::apply(const RepoOverviewSnapshot& snapshot, Batch& batch) {
  const BranchRef* current = quorvex::currentBranch(snapshot.branches);
  batch.set(observedCurrentBranchName_, current ? std::optional<std::string>(current->name) : std::nullopt);
  batch.set(branches_, snapshot.branches);
  batch.set(workingTreeStatus_, snapshot.workingTreeStatus);
  batch.setCommitsBranch(snapshot.commitsBranch);
  batch.set(commits_, snapshot.commits);
  batch.set(commitsEmptyState_,
            emptyState(snapshot.commits, snapshot.commitsBranch, snapshot.branches, repo_.defaultBranch));
  batch.set(commitsLoaded_, true);
  commitsReadFor_ = snapshot.commitsBranch;
}

void RepoOverviewController::load(Completion done) {
  if (isLoading_) {
    // A refused call still completes at once, without waiting for the load under way.
    if (done) done();
    return;
  }
  {
    Batch batch(*this);
    batch.set(isLoading_, true);
  }
  // performLoad() has to call its completion on success and on failure alike, because only this
  // callback lowers isLoading_; otherwise later loads would be refused. The flag falls before done
  // runs, so done may start another load.
  performLoad([this, done = std::move(done)] {
    {
      Batch batch(*this);
      batch.set(isLoading_, false);
    }
    if (done) done();
  });
}

std::optional<std::string> RepoOverviewController::pickMadeDuringLoad(
    const std::vector<BranchRef>& branches, const std::optional<std::string>& pickAtStart) const {
  // A pick counts only if it differs from the one at the start. With "main" at the start and
  // "feature" now, "feature" is returned if the new list has it; a cleared pick, or "main" again,
  // gives none.
  if (!commitsBranch_ || commitsBranch_ == pickAtStart) return std::nullopt;
  const std::string& pick = *commitsBranch_;
  const bool stillThere =
      pick == detachedHeadName ? quorvex::currentBranch(branches) == nullptr : hasBranchNamed(branches, pick);
  if (!stillThere) return std::nullopt;
  return pick;
}

void RepoOverviewController::performLoad(Completion finished) {
  // Both values are copied on the main thread before the read starts, since commitsBranch_ and
  // observedCurrentBranchName_ can change before the reply. The background job captures no this,
  // only the services and a copy of the bookmark.
  const std::optional<std::string> pickAtStart = commitsBranch_;
  const std::optional<std::string> observedAtStart = observedCurrentBranchName_;
  const BookmarkStore* bookmarks = &bookmarks_;
  GitService* git = &git_;
  postAndReply(
      BackgroundExecutor::shared(),
      [bookmarks, git, bookmark = repo_.bookmark] { return readBranchesAndStatus(*bookmarks, *git, bookmark); },
      mainQueue_, lifetime_.token(),
      [this, pickAtStart, observedAtStart, finished = std::move(finished)](JobResult<BranchesAndStatus> result) mutable {
        if (!result) {
          failLoad(result.error());
          if (finished) finished();
          return;
        }
        // Shared ownership lets the next callback, stored in a copyable std::function, carry the
        // result without copying the lists.
        auto read = std::make_shared<BranchesAndStatus>(std::move(result).value());
        // A branch the user picked while the branches were read is kept while it exists.
        std::string branch = pickMadeDuringLoad(read->branches, pickAtStart)
                                 .value_or(chooseCommitsBranch(read->branches, observedAtStart, pickAtStart));
        // The base follows from the branch list just read, not from branches_, which still holds
        // the previous one until finishLoad() applies the new one.
        const auto base = baseBranch(branch, read->branches, repo_.defaultBranch);
        fetchCommits(branch, base,
                     [this, read, branch, pickAtStart,
                      finished = std::move(finished)](JobResult<std::vector<CommitInfo>> commits) mutable {
                       finishLoad(pickAtStart, std::move(read->branches), read->status, branch, std::move(commits),
                                  std::move(finished));
                     });
      });
}

void RepoOverviewController::finishLoad(const std::optional<std::string>& pickAtStart, std::vector<BranchRef> branches,
                                        WorkingTreeStatus status, std::string readBranch,
                                        JobResult<std::vector<CommitInfo>> commits, Completion finished) {
  // With a detached checkout a failed commits read does not fail the load: branches and status are
  // still applied, with an empty list. For a named branch it fails the whole load and nothing read
  // is applied.
  if (!commits && readBranch != detachedHeadName) {
    failLoad(commits.error());
    if (finished) finished();
    return;
  }
  std::vector<CommitInfo> list = commits ? std::move(commits).value() : std::vector<CommitInfo>{};

  // A branch picked while the commits were read wins as well; the commits read are then another
  // branch's, so the list shown stays until the listed branch's commits are read.
  const std::string listed = pickMadeDuringLoad(branches, pickAtStart).value_or(readBranch);
  // For example, "main" was read and "feature" picked meanwhile: listed is "feature", this is
  // false, the list for "main" is dropped and commits_ stays as it was.
  const bool listIsCurrent = listed == readBranch;

  RepoOverviewSnapshot snapshot{std::move(branches), status, listed, listIsCurrent ? std::move(list) : commits_};
  {
    Batch batch(*this);
    batch.set(loadFailureMessage_, std::nullopt);
    // Saved because apply() sets commitsReadFor_ to the listed branch, although commits_ may still
    // belong to the branch shown before.
    const std::optional<std::string> shownListBranch = commitsReadFor_;
    apply(snapshot, batch);
    if (!listIsCurrent) commitsReadFor_ = shownListBranch;
  }
  if (cache_) cache_->insert(std::move(snapshot), repo_.id);
  if (!listIsCurrent) loadCommits();
  if (finished) finished();
}

// Sets two messages with different lives: loadFailureMessage_ is cleared by the next load that
// succeeds, errorMessage_ stays until clearErrorMessage() or a newer failure replaces it.
void RepoOverviewController::failLoad(const std::exception_ptr& error) {
  const std::string reason = overviewFailureReason(error);
  Batch batch(*this);
  batch.set(loadFailureMessage_, reason);
  batch.set(errorMessage_, "Could not load repository: " + reason);
}

void RepoOverviewController::fetchCommits(const std::string& branch, const std::optional<std::string>& base,
                                          std::function<void(JobResult<std::vector<CommitInfo>>)> onResult) {
  const BookmarkStore* bookmarks = &bookmarks_;
  GitService* git = &git_;
  postAndReply(
      BackgroundExecutor::shared(),
      [bookmarks, git, bookmark = repo_.bookmark, branch, base] {
        return bookmarks->withAccessAsync(bookmark, [&](const std::filesystem::path& folder) {
          const RepoHandle handle = git->open(folder);
          auto commits = git->commits(handle, branch, base, commitLimit);
          // Counting the commits' lines diffed each of them: give back what that freed.
          releaseFreedMemorySoon();
          return commits;
        });
      },
      mainQueue_, lifetime_.token(), std::move(onResult));
}

void RepoOverviewController::loadCommits(Completion done) {
  if (done) commitsWaiters_.push_back(std::move(done));
  // The waiter is queued before this check, so a call made during a read is answered when that
  // read, and those that follow it, settle.
  if (isLoadingCommits_) return;
  startCommitsFlight();
}

void RepoOverviewController::startCommitsFlight() {
  {
    Batch batch(*this);
    batch.set(isLoadingCommits_, true);
  }
  const std::optional<std::string> branch = commitsBranch_;
  auto settle = [this](const std::optional<std::string>& readBranch) {
    {
      Batch batch(*this);
      batch.set(isLoadingCommits_, false);
    }
    // The listed branch changed while its predecessor was read: read the one now listed.
    if (commitsBranch_ != readBranch) {
      // Waiters stay queued across this restart. If "main" was read while "feature" was picked,
      // they run only after "feature" has been read.
      startCommitsFlight();
      return;
    }
    // The list is swapped out before the calls, so a waiter that calls loadCommits() again adds to
    // a fresh vector instead of the one being walked.
    for (auto& waiter : std::exchange(commitsWaiters_, {})) waiter();
  };
  if (!branch) {
    // With no branch listed there is nothing to read; the flag is lowered and the waiters are
    // still answered.
    settle(branch);
    return;
  }
  const auto base = baseBranch(*branch, branches_, repo_.defaultBranch);
  fetchCommits(*branch, base, [this, branch, settle](JobResult<std::vector<CommitInfo>> result) {
    // A result for a branch no longer listed is dropped, its error included; settle() then starts
    // the next read. The batch closes before settle(), so the new list is announced while
    // isLoadingCommits_ is still true.
    if (commitsBranch_ == branch) {
      Batch batch(*this);
      if (result) {
        std::vector<CommitInfo> list = std::move(result).value();
        batch.set(commitsEmptyState_, emptyState(list, branch, branches_, repo_.defaultBranch));
        if (cache_) {
          // Only an entry already kept is updated, because this read brings no branches or status
          // to build a full snapshot from. The list is copied here and moved into commits_
          // afterwards.
          if (auto kept = cache_->snapshot(repo_.id)) {
            kept->commitsBranch = branch;
            kept->commits = list;
            cache_->insert(std::move(*kept), repo_.id);
          }
        }
        batch.set(commits_, std::move(list));
        batch.set(commitsLoaded_, true);
        commitsReadFor_ = branch;
      } else {
        batch.set(errorMessage_, "Could not load commits: " + overviewFailureReason(result.error()));
      }
    }
    settle(branch);
  });
}

// MARK: - The change watch

void RepoOverviewController::watchForChanges(Completion ended) {
  if (watch_) return;
  watch_ = std::make_unique<Watch>(lifetime_.token(), std::move(ended));
  const CancelToken token = watch_->source.token();
  const BookmarkStore* bookmarks = &bookmarks_;
  GitService* git = &git_;
  MainQueue* mainQueue = &mainQueue_;
  // The job occupies a pool thread and holds the folder access as long as the watch lasts. It
  // touches the controller only inside what it posts to the main queue.
  BackgroundExecutor::shared().post([this, bookmarks, git, mainQueue, token, bookmark = repo_.bookmark] {
    try {
      bookmarks->withAccessAsync(bookmark, [&](const std::filesystem::path& folder) {
        const RepoHandle handle = git->open(folder);
        RepoChangeStream changes = git->changes(handle);
        while (changes.next(token)) {
          try {
            sleepFor(changeSettleDelay, token);
          } catch (const CancellationError&) {
            // A wait cut short counts as finished; the check below ends the watch.
          }
          if (token.isCancelled()) return;
          // A channel for each change makes the loop wait for its reload: true arrives once the
          // load has finished, and a finished channel without a value ends the watch.
          auto [reloaded, feed] = makeChannel<bool>();
          // The token is cancelled on the main thread before the controller goes, so checking it there
          // keeps `this` valid for the call.
          mainQueue->post([this, token, feed = feed] {
            if (token.isCancelled()) {
              feed.finish();
              return;
            }
            reloadingAfterAChange_ = true;
            // Calls performLoad() rather than load(), so isLoading_ neither rises nor blocks the
            // reload.
            performLoad([this, feed] {
              reloadingAfterAChange_ = false;
              feed.push(true);
            });
          });
          if (!reloaded.next(token)) return;
        }
      });
    } catch (...) {
      // A watch that cannot be set up, or is stopped while waiting, ends silently.
    }
    mainQueue->post([this, token] {
      // The token is tested first, as the controller may be gone when it is cancelled. It also
      // protects a newer watch: after a stop and a restart, the old job's token is cancelled and
      // leaves the new watch_ alone.
      if (token.isCancelled() || !watch_) return;
      // The callback is moved out because the reset destroys its holder, and it runs after the
      // reset so that it may call watchForChanges() again.
      Completion ended = std::move(watch_->ended);
      watch_.reset();
      if (ended) ended();
    });
  });
}

void RepoOverviewController::stopWatching() {
  if (!watch_) return;
  // Has to precede the reset, which destroys the source; the background job sees the stop only
  // through its token.
  watch_->source.cancel();
  watch_.reset();
}

}  // namespace quorvex
