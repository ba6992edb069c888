// RepoDetailController: change detection (the repository state recorded after a load, the watch that
// polls it) and the reconciliation of a reloaded diff with the shown one, which keeps the per-file
// entries of unchanged files.
#include "FeaturesDiff/RepoDetailControllerParts.h"

#include "FeaturesDiff/DiffFileIdentity.h"
#include "GitKit/GitService.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace quorvex {

using namespace repodetail;

namespace {

// Polls the repository for changes and merges a reloaded diff into the shown one. A watch waits
// kPollInterval, reads a WatcherSnapshot in the background and compares it with the one kept from
// the last load; a difference sets hasFresherChanges_. The next wait starts after that read has
// answered, so the reads of one watch do not overlap. The loop and the caller's handle share one
// WatchState, through which a stop reaches the loop. A reload is compared by
// Reconciliation::between, and applyLoadedDiff then works through the lists it made.
constexpr std::chrono::milliseconds kPollInterval{2000};

}  // namespace

void RepoDetailController::ChangeWatch::stop() const {
  if (source_) source_->cancel();
}

// A handle without a source counts as stopped, in line with stop(), which does nothing for it.
bool RepoDetailController::ChangeWatch::isStopped() const { return !source_ || source_->isCancelled(); }

// Compares only what the loaded kind of diff depends on. With base main at a1 in both snapshots
// and head topic moved from b1 to b2, a branch diff no longer matches, while a moved branch that
// is neither of the two is ignored. A working-tree diff compares the status and the whole branch
// map, so there a move of any branch counts.
bool RepoDetailController::snapshotMatchesLoad(const WatcherSnapshot& fresh, const WatcherSnapshot& loaded,
                                               const WatchedRefs& refs) {
  auto nameMatches = [&](const std::optional<std::string>& name) {
    if (!name) return true;
    auto a = fresh.branchOidByName.find(*name);
    auto b = loaded.branchOidByName.find(*name);
    bool inFresh = a != fresh.branchOidByName.end();
    bool inLoaded = b != loaded.branchOidByName.end();
    // A branch created or deleted since the load is a change; a name that is a branch in neither
    // snapshot is not.
    if (inFresh != inLoaded) return false;
    return !inFresh || a->second == b->second;
  };
  switch (refs.kind) {
    case DiffLoadPlan::Kind::singleCommit: return true;
    case DiffLoadPlan::Kind::branchToBranch: return nameMatches(refs.base) && nameMatches(refs.head);
    case DiffLoadPlan::Kind::workingTree:
      return fresh.workingTreeStatus == loaded.workingTreeStatus && fresh.branchOidByName == loaded.branchOidByName;
  }
  return true;
}

RepoDetailController::Reconciliation RepoDetailController::Reconciliation::between(const Diff* shown,
                                                                                    const Diff& fresh) {
  // Example: shown files a, b, c and fresh files a, b with other hunks, d give changedIds b, d and
  // vanishedIds c. Without a shown diff, every fresh file is listed as changed. The maps hold
  // views of the ids inside the two diffs, so both diffs must stay alive during the call.
  Reconciliation result;
  if (shown != nullptr && *shown == fresh) {
    result.equal = true;
    return result;
  }
  std::unordered_map<std::string_view, const DiffFile*> shownById;
  if (shown != nullptr) {
    shownById.reserve(shown->files.size());
    for (const auto& file : shown->files) shownById.emplace(file.id, &file);
  }
  std::unordered_set<std::string_view> freshIds;
  freshIds.reserve(fresh.files.size());
  for (const auto& file : fresh.files) {
    freshIds.insert(file.id);
    auto it = shownById.find(file.id);
    bool unchanged = it != shownById.end() && it->second->status == file.status && it->second->hunks == file.hunks;
    if (!unchanged) result.changedIds.push_back(file.id);
  }
  if (shown != nullptr) {
    std::unordered_set<std::string_view> seen;
    for (const auto& file : shown->files) {
      // The seen set lists a vanished id once even if the shown diff holds it twice.
      if (!freshIds.contains(file.id) && seen.insert(file.id).second) result.vanishedIds.push_back(file.id);
    }
  }
  return result;
}

void RepoDetailController::applyLoadedDiff(std::shared_ptr<const Diff> fresh, const Reconciliation& reconciliation) {
  Batch batch(*this);
  if (reconciliation.equal) {
    // With equal content the shown diff object stays installed, so no diffChanged is sent for it.
    releaseInBackground(std::move(fresh));
  } else {
    for (const auto& id : reconciliation.changedIds) {
      bumpRenderVersion(id);
      forgetFileEntries(id);
    }
    for (const auto& id : reconciliation.vanishedIds) dropFileCaches(id);
    installDiff(std::move(fresh));
  }
  // Lines of an unchanged file read at another head may differ outside its hunks: read them again.
  std::vector<std::string> readElsewhere;
  // The ids are copied out first, so that linesReadAt_ is not walked while the loop below forgets
  // entries.
  for (const auto& [id, readAt] : linesReadAt_) {
    if (readAt != currentHeadRef_) readElsewhere.push_back(id);
  }
  for (const auto& id : readElsewhere) {
    bumpRenderVersion(id);
    forgetHeadContent(id);
  }
  bool keepSelection = selectedFilePath_ && diff_ && fileWithId(*diff_, *selectedFilePath_) != nullptr;
  if (!keepSelection) store(selectedFilePath_, firstFileId(diff_.get()));
}

void RepoDetailController::captureWatcherSnapshot(DiffLoadPlan::Kind kind,
                                                  std::function<void(JobResult<WatcherSnapshot>)> onResult) {
  // Only a working-tree diff compares the working tree's status; the others leave it unread, so a
  // branch diff's load does not wait for every file of the working tree to be looked at first.
  const bool readsWorkingTree = kind == DiffLoadPlan::Kind::workingTree;
  postAndReply(BackgroundExecutor::shared(),
               inRepository([readsWorkingTree](GitService& git, const std::filesystem::path& folder) {
                 RepoHandle handle = git.open(folder);
                 WatcherSnapshot snapshot;
                 for (const auto& branch : git.branches(handle))
                   snapshot.branchOidByName.emplace(branch.name, branch.oid);
                 if (readsWorkingTree) snapshot.workingTreeStatus = git.workingTreeStatus(handle);
                 return snapshot;
               }),
               mainQueue_, lifetime_.token(), std::move(onResult));
}

void RepoDetailController::refresh(Completion done) {
  if (isHistorical_) {
    if (done) done();
    return;
  }
  loadDiff(std::move(done));
}

// One change watch: its stop request and its end, run once.
struct RepoDetailController::WatchState {
  CancelSource source;
  Completion ended;
  bool finished = false;
  CancelRegistration onStop;

  explicit WatchState(const CancelToken& lifetime, Completion ended) : source(lifetime), ended(std::move(ended)) {}

  void finish() {
    // The guard makes a second call do nothing, so ended runs at most once.
    if (std::exchange(finished, true)) return;
    if (ended) ended();
  }
};

RepoDetailController::ChangeWatch RepoDetailController::watchForChanges(Completion ended) {
  auto state = std::make_shared<WatchState>(lifetime_.token(), std::move(ended));
  ChangeWatch watch;
  // The pointer leads to the source but shares ownership of the whole WatchState, so a handle
  // still held keeps the state alive.
  watch.source_ = std::shared_ptr<CancelSource>(state, &state->source);
  bool commitRoute = initialRoute_ && initialRoute_->which() == RepoRoute::Case::commit;
  if (isHistorical_ || commitRoute) {
    // There is nothing to poll here. ended runs before the caller receives the handle, and the
    // handle already reports isStopped().
    state->source.cancel();
    state->finish();
    return watch;
  }
  // A stop ends the watch at once, wherever the loop is; the controller going ends it silently.
  state->onStop = CancelRegistration(
      state->source.token(), [weak = std::weak_ptr<WatchState>(state), life = lifetime_.token(), &queue = mainQueue_] {
        queue.post([weak, life] {
          // The state owns this registration, so a strong reference here would keep the state
          // alive through itself.
          auto alive = weak.lock();
          if (alive && !life.isCancelled()) alive->finish();
        });
      });
  schedulePoll(std::move(state));
  return watch;
}

void RepoDetailController::schedulePoll(std::shared_ptr<WatchState> watch) {
  mainQueue_.postAfter(kPollInterval, [this, life = lifetime_.token(), watch = std::move(watch)]() mutable {
    // life is tested before this is used, since the controller may be gone when the delay is over.
    if (life.isCancelled() || watch->source.isCancelled()) return;
    poll(std::move(watch));
  });
}

void RepoDetailController::poll(std::shared_ptr<WatchState> watch) {
  // No load has left a reference yet, so there is nothing to compare with; look again after
  // another interval.
  if (!loadedSnapshot_ || !watchedRefs_) {
    schedulePoll(std::move(watch));
    return;
  }
  captureWatcherSnapshot(
      watchedRefs_->kind,
      [this, loaded = *loadedSnapshot_, refs = *watchedRefs_, watch](JobResult<WatcherSnapshot> fresh) mutable {
        // A stop during the read must neither set the flag nor start another wait.
        if (watch->source.isCancelled()) return;
        // A failed read leaves the flag as it is, and polling goes on. The flag is not lowered
        // here; finishing a load does that.
        if (fresh && !snapshotMatchesLoad(fresh.value(), loaded, refs)) store(hasFresherChanges_, true);
        schedulePoll(std::move(watch));
      });
}

}  // namespace quorvex
