// RepoDetailController: construction, notification, the selections and their readers, and the loading
// of the branches and of a live diff. The load plans, the change watch and a reload's reconciliation,
// the per-file caches, highlighting, commit navigation and stored reviews have units of their own
// (RepoDetail*.cpp).
#include "FeaturesDiff/RepoDetailControllerParts.h"

#include "FeaturesDiff/DiffFileIdentity.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvex {

using namespace repodetail;

// MARK: - Notification

void RepoDetailController::markChanged() {
  dirty_ = true;
  // Inside a batch the change is only noted; outside one it is announced immediately.
  if (batchDepth_ == 0) flush();
}

// Sends what has gathered since the last flush: diffChanged first, then fileContentChanged for
// each noted id, and changed last. A batch that replaces the diff and notes two ids thus ends in
// one, two and one signals.
void RepoDetailController::flush() {
  if (!dirty_) return;
  // The marks are taken and cleared before anything is emitted, so a change made by a slot during
  // the signals is noted anew and not lost.
  dirty_ = false;
  bool diffReplaced = std::exchange(diffDirty_, false);
  auto contentIds = std::exchange(contentChangedIds_, {});
  if (diffReplaced) emit diffChanged();
  for (const auto& id : contentIds) emit fileContentChanged(QString::fromStdString(id));
  emit changed();
}

// MARK: - Construction

RepoDetailController::RepoDetailController(Repo repo, std::shared_ptr<const BookmarkStore> bookmarks,
                                           std::shared_ptr<GitService> git,
                                           std::shared_ptr<const FileContentReader> fileReader,
                                           std::shared_ptr<HighlightCache> highlightCache,
                                           std::optional<RepoRoute> initialRoute, MainQueue& mainQueue, QObject* parent)
    : QObject(parent),
      repo_(std::move(repo)),
      bookmarks_(std::move(bookmarks)),
      git_(std::move(git)),
      fileReader_(std::move(fileReader)),
      highlightCache_(std::move(highlightCache)),
      initialRoute_(std::move(initialRoute)),
      refiner_(std::make_shared<HunkRefiner>(256)),
      mainQueue_(mainQueue) {}

RepoDetailController::~RepoDetailController() {
  // Cancelling comes first, so that replies still on their way do not reach the destroyed
  // controller.
  lifetime_.cancel();
  releaseInBackground(std::move(diff_));
}

// MARK: - Readers

const DiffFile* RepoDetailController::selectedFile() const {
  if (!diff_ || !selectedFilePath_) return nullptr;
  // The selection is an id, so it may name a file that the diff does not hold; the result is then
  // null as well.
  return fileWithId(*diff_, *selectedFilePath_);
}

bool RepoDetailController::canShowDiff() const {
  // A single commit is tested before the mode, because its route leaves both selections empty. A
  // working-tree diff needs no head.
  if (singleCommitSha_) return true;
  if (diffMode_ == DiffMode::workingTree) return baseSelection_.has_value();
  return baseSelection_.has_value() && headSelection_.has_value();
}

std::optional<RepoDetailController::CommentRefs> RepoDetailController::commentRefs() const {
  // In Git's syntax a trailing ^ means the first parent, so commit abc gives the pair abc^ and
  // abc. The cases follow the order used in canShowDiff.
  if (singleCommitSha_) return CommentRefs{*singleCommitSha_ + "^", *singleCommitSha_};
  if (diffMode_ == DiffMode::workingTree) {
    if (baseSelection_) return CommentRefs{*baseSelection_, std::string(workingTreeCommentHead)};
    return std::nullopt;
  }
  if (baseSelection_ && headSelection_) return CommentRefs{*baseSelection_, *headSelection_};
  return std::nullopt;
}

bool RepoDetailController::initialRouteIsBranch() const {
  return initialRoute_ && initialRoute_->which() == RepoRoute::Case::branchAgainstBase;
}

std::optional<std::string> RepoDetailController::initialRouteBranch() const {
  if (const auto* route = initialRoute_ ? initialRoute_->branchAgainstBasePayload() : nullptr) return route->branch;
  return std::nullopt;
}

// False also for a commit route that carries no branch.
bool RepoDetailController::initialRouteHasCommitBranch() const { return initialRouteCommitBranch().has_value(); }

std::optional<std::string> RepoDetailController::initialRouteCommitBranch() const {
  if (const auto* route = initialRoute_ ? initialRoute_->commitPayload() : nullptr) return route->branch;
  return std::nullopt;
}

// MARK: - Selections

void RepoDetailController::setBaseSelection(std::optional<std::string> value) {
  store(baseSelection_, std::move(value));
}

void RepoDetailController::setHeadSelection(std::optional<std::string> value) {
  store(headSelection_, std::move(value));
}

void RepoDetailController::setDiffMode(DiffMode value) { store(diffMode_, value); }

void RepoDetailController::setSelectedFilePath(std::optional<std::string> fileId) {
  store(selectedFilePath_, std::move(fileId));
}

bool RepoDetailController::selectFileForLocation(const std::string& path, DiffSide side) {
  const DiffFile* file = diff_ ? fileForLocation(*diff_, path, side) : nullptr;
  // Without a diff or a matching file the current selection stays untouched, and the caller learns
  // of it from the result.
  if (file == nullptr) return false;
  setSelectedFilePath(file->id);
  return true;
}

void RepoDetailController::setErrorMessage(std::optional<std::string> value) { store(errorMessage_, std::move(value)); }

void RepoDetailController::setDiffErrorMessage(std::optional<std::string> value) {
  store(diffErrorMessage_, std::move(value));
}

void RepoDetailController::applyInitialSelections(const std::vector<BranchRef>& branches) {
  // The selections change in one batch, so listeners do not see a new base beside an old head.
  // loadBranches calls this after each successful read, which sets the selections again from the
  // route or the defaults.
  Batch batch(*this);
  if (!initialRoute_) {
    auto hasBranch = [&](const std::string& name) {
      for (const auto& branch : branches) {
        if (branch.name == name) return true;
      }
      return false;
    };
    std::optional<std::string> base;
    // The first of these names that exists wins. With branches dev (current) and master, and dev
    // as default branch, main is missing, so the base is master and the head below is dev.
    for (const std::string& candidate : {std::string("main"), std::string("master"), repo_.defaultBranch}) {
      if (hasBranch(candidate)) {
        base = candidate;
        break;
      }
    }
    // The list's first branch is the last resort. An empty list leaves both selections empty; a
    // repository with one branch gets it as base and head.
    if (!base && !branches.empty()) base = branches.front().name;
    std::optional<std::string> head;
    for (const auto& branch : branches) {
      if (branch.isCurrent) {
        head = branch.name;
        break;
      }
    }
    if (!head && !branches.empty()) head = branches.front().name;
    store(baseSelection_, std::move(base));
    store(headSelection_, std::move(head));
    return;
  }
  switch (initialRoute_->which()) {
    case RepoRoute::Case::branchAgainstBase: {
      const auto& route = *initialRoute_->branchAgainstBasePayload();
      store(baseSelection_, std::optional<std::string>(route.base));
      store(headSelection_, std::optional<std::string>(route.branch));
      store(diffMode_, DiffMode::branchToBranch);
      break;
    }
    case RepoRoute::Case::commit: {
      // The refs are emptied because singleCommitSha_ alone describes this diff; loadDiff and
      // commentRefs look at it first.
      store(baseSelection_, std::optional<std::string>());
      store(headSelection_, std::optional<std::string>());
      store(diffMode_, DiffMode::branchToBranch);
      store(singleCommitSha_, std::optional<std::string>(initialRoute_->commitPayload()->sha));
      break;
    }
    case RepoRoute::Case::workingTree:
      // The working tree is compared with HEAD and has no head ref of its own.
      store(baseSelection_, std::optional<std::string>("HEAD"));
      store(headSelection_, std::optional<std::string>());
      store(diffMode_, DiffMode::workingTree);
      break;
  }
}

// MARK: - Loading

void RepoDetailController::loadBranches(Completion done) {
  // A call during a running load does not join it: its completion runs at once, before the
  // branches are there.
  if (isLoading_) {
    if (done) done();
    return;
  }
  store(isLoading_, true);
  postAndReply(BackgroundExecutor::shared(), inRepository(listBranches), mainQueue_, lifetime_.token(),
               [this, done = std::move(done)](JobResult<std::vector<BranchRef>> result) mutable {
                 if (!result) {
                   {
                     Batch batch(*this);
                     store(errorMessage_,
                           std::optional<std::string>("Could not load repository: " + errorText(result.error())));
                     store(isLoading_, false);
                   }
                   // A failed load also has to start the waiting tip read, or its completions
                   // would never run.
                   readWaitingLatestBranchCommit();
                   if (done) done();
                   return;
                 }
                 {
                   Batch batch(*this);
                   store(branches_, std::move(result).value());
                   applyInitialSelections(branches_);
                 }
                 // With a route, isLoading_ stays set until the diff load has called back, and the
                 // waiting tip read starts only then.
                 auto finish = [this, done = std::move(done)] {
                   store(isLoading_, false);
                   readWaitingLatestBranchCommit();
                   if (done) done();
                 };
                 if (initialRoute_) {
                   loadDiff(std::move(finish));
                 } else {
                   finish();
                 }
               });
}

// Loads in steps: refresh the branches, choose a plan, capture the watch reference, read the diff,
// then reconcile in finishLiveLoad. Each step begins in the reply of the one before and checks the
// generation again. done runs on each path, also when the call is turned away because a load is
// running or the view is historical.
void RepoDetailController::loadDiff(Completion done) {
  if (isHistorical_ || isLoadingDiff_) {
    if (done) done();
    return;
  }
  // Replies compare this number with loadGeneration_. Once the counter has moved on, they run done
  // but store nothing, so a late result cannot overwrite newer state.
  const std::uint64_t generation = ++loadGeneration_;
  {
    Batch batch(*this);
    store(diffErrorMessage_, std::optional<std::string>());
    store(isLoadingDiff_, true);
  }
  refreshBranches([this, generation, done = std::move(done)]() mutable {
    if (generation != loadGeneration_) {
      if (done) done();
      return;
    }
    std::optional<DiffLoadPlan> plan;
    {
      Batch batch(*this);
      if (singleCommitSha_) {
        // currentHeadRef_ is the commit the head side comes from: the sha here, none for the
        // working tree, the head's oid for two branches. It is set before the diff is read,
        // because applyLoadedDiff compares it with linesReadAt_.
        store(currentHeadRef_, singleCommitSha_);
        plan = DiffLoadPlan::singleCommit(*singleCommitSha_);
      } else if (baseSelection_ && diffMode_ == DiffMode::workingTree) {
        store(currentHeadRef_, std::optional<std::string>());
        plan = DiffLoadPlan::workingTree(oidForRef(*baseSelection_));
      } else if (baseSelection_ && headSelection_) {
        std::string headOid = oidForRef(*headSelection_);
        store(currentHeadRef_, std::optional<std::string>(headOid));
        plan = DiffLoadPlan::branchToBranch(oidForRef(*baseSelection_), std::move(headOid));
      } else {
        // The selections do not name a diff, so the load ends here and the shown diff stays.
        store(isLoadingDiff_, false);
      }
    }
    if (!plan) {
      if (done) done();
      return;
    }
    // Kept as the selected names, not as oids, since snapshotMatchesLoad looks them up in the
    // branch maps to see whether they moved.
    WatchedRefs refs{plan->kind, baseSelection_, headSelection_};
    // The reference is taken before the diff is read: a change while the diff loads then shows in
    // the diff or at the next poll, never in neither.
    captureWatcherSnapshot(plan->kind, [this, generation, plan = *plan, refs = std::move(refs),
                                        done = std::move(done)](JobResult<WatcherSnapshot> snapshot) mutable {
      if (generation != loadGeneration_) {
        if (done) done();
        return;
      }
      runPlan(plan, [this, generation, plan, refs = std::move(refs), snapshot = std::move(snapshot),
                     done = std::move(done)](JobResult<std::shared_ptr<const Diff>> result) mutable {
        if (generation != loadGeneration_) {
          if (done) done();
          return;
        }
        if (!result) {
          {
            // The diff, its selection and the per-file caches go together with the message, so
            // listeners do not meet a selection without its diff.
            Batch batch(*this);
            installDiff(nullptr);
            store(selectedFilePath_, std::optional<std::string>());
            clearFileCaches();
            store(diffErrorMessage_,
                  std::optional<std::string>("Could not load diff: " + errorText(result.error())));
            store(isLoadingDiff_, false);
          }
          if (done) done();
          return;
        }
        // isLoadingDiff_ is still set at this point; finishLiveLoad clears it.
        finishLiveLoad(plan, generation, std::move(result).value(), std::move(snapshot), std::move(refs),
                       std::move(done));
      });
    });
  });
}

void RepoDetailController::finishLiveLoad(const DiffLoadPlan& plan, std::uint64_t generation,
                                          std::shared_ptr<const Diff> fresh, JobResult<WatcherSnapshot> snapshot,
                                          WatchedRefs refs, Completion done) {
  // Comparing two whole diffs can take long, so it runs off the main thread. The job holds shared
  // pointers to both, which keeps them alive even if diff_ is replaced meanwhile.
  postAndReply(
      BackgroundExecutor::computation(),
      [shown = diff_, fresh] { return Reconciliation::between(shown.get(), *fresh); }, mainQueue_, lifetime_.token(),
      [this, plan, generation, fresh, snapshot = std::move(snapshot), refs = std::move(refs),
       done = std::move(done)](JobResult<Reconciliation> reconciliation) mutable {
        if (generation != loadGeneration_) {
          if (done) done();
          return;
        }
        // The generation is checked once more because loadCommit answers later, and by then the
        // flag may belong to another load.
        auto finish = [this, generation, done = std::move(done)] {
          if (generation == loadGeneration_) store(isLoadingDiff_, false);
          if (done) done();
        };
        {
          Batch batch(*this);
          applyLoadedDiff(std::move(fresh), reconciliation.value());
          if (snapshot) {
            store(loadedSnapshot_, std::optional<WatcherSnapshot>(std::move(snapshot).value()));
            watchedRefs_ = std::move(refs);
          } else {
            // Without a new reference the old one must go too, or polling would compare the
            // repository with the state of an earlier load. poll needs both values and simply
            // waits while they are absent.
            store(loadedSnapshot_, std::optional<WatcherSnapshot>());
            watchedRefs_.reset();
          }
          // The diff has just been read again, so the hint that it is out of date is lowered.
          store(hasFresherChanges_, false);
          if (plan.kind != DiffLoadPlan::Kind::singleCommit) store(commit_, std::optional<CommitInfo>());
        }
        if (plan.kind == DiffLoadPlan::Kind::singleCommit) {
          // The load of a single commit counts as running until its metadata has arrived or
          // failed.
          loadCommit(plan.sha, std::move(finish));
        } else {
          finish();
        }
      });
}

void RepoDetailController::installDiff(std::shared_ptr<const Diff> diff) {
  // Compares pointers, not content; equal content in another object is sorted out earlier by the
  // reconciliation. A null diff clears the shown one.
  if (diff == diff_) return;
  auto old = std::exchange(diff_, std::move(diff));
  releaseInBackground(std::move(old));
  // Must be set before markChanged, which may flush right away and would then leave out
  // diffChanged.
  diffDirty_ = true;
  markChanged();
}

}  // namespace quorvex
