#include "FeaturesDiff/RepoDetailController.h"

#include "FeaturesDiff/DiffFileIdentity.h"
#include "GitKit/GitService.h"
#include "HighlightKit/Highlighter.h"
#include "PlatformBookmarks/BookmarkStore.h"
#include "PlatformBookmarks/FileContentReader.h"
#include "PlatformFoundation/ErrorDescription.h"
#include "PlatformFoundation/Memory.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <utility>

namespace quorvex {

namespace {

constexpr std::int64_t kContextLines = 3;
constexpr std::chrono::milliseconds kPollInterval{2000};
constexpr const char* kReviewedObjectsMissing =
    "This review's commit objects aren't available in the current checkout. The diff can't be reconstructed.";

// The sentence after "Could not load …: ": the error's user message, never its case dump.
std::string errorText(const std::exception_ptr& error) {
  return userErrorMessage(error, "An unexpected error occurred. Try again.");
}

bool isMissingObject(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const GitError& e) {
    return e.kind() == GitError::Case::referenceNotFound;
  } catch (...) {
    return false;
  }
}

// Frees a large value on a background thread rather than on the main thread.
template <typename T>
void releaseInBackground(std::shared_ptr<T> value) {
  if (!value || value.use_count() > 1) return;
  BackgroundExecutor::shared().post([value = std::move(value)]() mutable {
    value.reset();
    releaseFreedMemory();
  });
}

std::optional<std::string> firstFileId(const Diff* diff) {
  if (diff == nullptr || diff->files.empty()) return std::nullopt;
  return diff->files.front().id;
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::size_t size = 0;
  for (const auto& line : lines) size += line.size() + 1;
  std::string joined;
  joined.reserve(size);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += lines[i];
  }
  return joined;
}

std::optional<HighlighterLanguage> languageOfExtension(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  if (extension.size() < 2) return std::nullopt;
  return languageForFileExtension(std::string_view(extension).substr(1));
}

}  // namespace

// MARK: - Plans and watch handles

RepoDetailController::DiffLoadPlan RepoDetailController::DiffLoadPlan::branchToBranch(std::string baseOid,
                                                                                      std::string headOid) {
  DiffLoadPlan plan;
  plan.kind = Kind::branchToBranch;
  plan.baseOid = std::move(baseOid);
  plan.headOid = std::move(headOid);
  return plan;
}

RepoDetailController::DiffLoadPlan RepoDetailController::DiffLoadPlan::workingTree(std::string baseOid) {
  DiffLoadPlan plan;
  plan.kind = Kind::workingTree;
  plan.baseOid = std::move(baseOid);
  return plan;
}

RepoDetailController::DiffLoadPlan RepoDetailController::DiffLoadPlan::singleCommit(std::string sha) {
  DiffLoadPlan plan;
  plan.kind = Kind::singleCommit;
  plan.sha = std::move(sha);
  return plan;
}

void RepoDetailController::ChangeWatch::stop() const {
  if (source_) source_->cancel();
}

bool RepoDetailController::ChangeWatch::isStopped() const { return !source_ || source_->isCancelled(); }

// MARK: - Notification

// Stores inside a batch notify once, when the outermost batch ends.
class RepoDetailController::Batch {
 public:
  explicit Batch(RepoDetailController& owner) : owner_(owner) { ++owner_.batchDepth_; }
  ~Batch() {
    if (--owner_.batchDepth_ == 0) owner_.flush();
  }
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

 private:
  RepoDetailController& owner_;
};

void RepoDetailController::markChanged() {
  dirty_ = true;
  if (batchDepth_ == 0) flush();
}

void RepoDetailController::flush() {
  if (!dirty_) return;
  dirty_ = false;
  bool diffReplaced = std::exchange(diffDirty_, false);
  auto contentIds = std::exchange(contentChangedIds_, {});
  if (diffReplaced) emit diffChanged();
  for (const auto& id : contentIds) emit fileContentChanged(QString::fromStdString(id));
  emit changed();
}

template <typename T>
bool RepoDetailController::store(T& field, T value) {
  if (field == value) return false;
  field = std::move(value);
  markChanged();
  return true;
}

// A background job that runs `body(git, folder)` inside the repository folder's scope of access, with
// copies of the stores (the job never touches the controller).
template <typename Body>
auto RepoDetailController::inRepository(Body body) const {
  return [bookmarks = bookmarks_, bookmark = repo_.bookmark, git = git_, body = std::move(body)]() mutable {
    return bookmarks->withAccessAsync(bookmark,
                                      [&](const std::filesystem::path& folder) { return body(*git, folder); });
  };
}

namespace {

std::vector<BranchRef> listBranches(GitService& git, const std::filesystem::path& folder) {
  return git.branches(git.open(folder));
}

}  // namespace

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
  lifetime_.cancel();
  releaseInBackground(std::move(diff_));
}

// MARK: - Readers

std::int64_t RepoDetailController::renderVersion(const std::string& fileId) const {
  auto it = diffRenderContentVersionByPath_.find(fileId);
  return it == diffRenderContentVersionByPath_.end() ? 0 : it->second;
}

bool RepoDetailController::fileLinesSettled(const std::string& fileId) const {
  if (historicalSnapshot_ || fileLineCache_.contains(fileId) || settledWithoutLines_.contains(fileId)) return true;
  const DiffFile* file = diff_ ? fileWithId(*diff_, fileId) : nullptr;
  return file != nullptr && (file->isBinary || file->status == DiffFile::Status::removed);
}

const DiffFile* RepoDetailController::selectedFile() const {
  if (!diff_ || !selectedFilePath_) return nullptr;
  return fileWithId(*diff_, *selectedFilePath_);
}

bool RepoDetailController::canShowDiff() const {
  if (singleCommitSha_) return true;
  if (diffMode_ == DiffMode::workingTree) return baseSelection_.has_value();
  return baseSelection_.has_value() && headSelection_.has_value();
}

std::optional<RepoDetailController::CommentRefs> RepoDetailController::commentRefs() const {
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

bool RepoDetailController::initialRouteHasCommitBranch() const { return initialRouteCommitBranch().has_value(); }

std::optional<std::string> RepoDetailController::initialRouteCommitBranch() const {
  if (const auto* route = initialRoute_ ? initialRoute_->commitPayload() : nullptr) return route->branch;
  return std::nullopt;
}

bool RepoDetailController::snapshotMatchesLoad(const WatcherSnapshot& fresh, const WatcherSnapshot& loaded,
                                               const WatchedRefs& refs) {
  auto nameMatches = [&](const std::optional<std::string>& name) {
    if (!name) return true;
    auto a = fresh.branchOidByName.find(*name);
    auto b = loaded.branchOidByName.find(*name);
    bool inFresh = a != fresh.branchOidByName.end();
    bool inLoaded = b != loaded.branchOidByName.end();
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
  if (file == nullptr) return false;
  setSelectedFilePath(file->id);
  return true;
}

void RepoDetailController::setErrorMessage(std::optional<std::string> value) { store(errorMessage_, std::move(value)); }

void RepoDetailController::setDiffErrorMessage(std::optional<std::string> value) {
  store(diffErrorMessage_, std::move(value));
}

void RepoDetailController::applyInitialSelections(const std::vector<BranchRef>& branches) {
  Batch batch(*this);
  if (!initialRoute_) {
    auto hasBranch = [&](const std::string& name) {
      for (const auto& branch : branches) {
        if (branch.name == name) return true;
      }
      return false;
    };
    std::optional<std::string> base;
    for (const std::string& candidate : {std::string("main"), std::string("master"), repo_.defaultBranch}) {
      if (hasBranch(candidate)) {
        base = candidate;
        break;
      }
    }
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
      store(baseSelection_, std::optional<std::string>());
      store(headSelection_, std::optional<std::string>());
      store(diffMode_, DiffMode::branchToBranch);
      store(singleCommitSha_, std::optional<std::string>(initialRoute_->commitPayload()->sha));
      break;
    }
    case RepoRoute::Case::workingTree:
      store(baseSelection_, std::optional<std::string>("HEAD"));
      store(headSelection_, std::optional<std::string>());
      store(diffMode_, DiffMode::workingTree);
      break;
  }
}

// MARK: - Loading

void RepoDetailController::loadBranches(Completion done) {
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
                   readWaitingLatestBranchCommit();
                   if (done) done();
                   return;
                 }
                 {
                   Batch batch(*this);
                   store(branches_, std::move(result).value());
                   applyInitialSelections(branches_);
                 }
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

void RepoDetailController::refreshBranches(std::function<void()> then) {
  postAndReply(BackgroundExecutor::shared(), inRepository(listBranches), mainQueue_, lifetime_.token(),
               [this, then = std::move(then)](JobResult<std::vector<BranchRef>> result) mutable {
                 if (result) store(branches_, std::move(result).value());
                 then();
               });
}

std::string RepoDetailController::oidForRef(const std::string& ref) const {
  for (const auto& branch : branches_) {
    if (branch.name == ref) return branch.oid;
  }
  return ref;
}

void RepoDetailController::runPlan(const DiffLoadPlan& plan,
                                   std::function<void(JobResult<std::shared_ptr<const Diff>>)> onResult) {
  postAndReply(BackgroundExecutor::shared(), inRepository([plan](GitService& git, const std::filesystem::path& folder) {
                 RepoHandle handle = git.open(folder);
                 Diff loaded;
                 switch (plan.kind) {
                   case DiffLoadPlan::Kind::branchToBranch:
                     loaded = git.diff(handle, plan.baseOid, plan.headOid, kContextLines);
                     break;
                   case DiffLoadPlan::Kind::workingTree:
                     loaded = git.workingTreeDiff(handle, plan.baseOid, kContextLines);
                     break;
                   case DiffLoadPlan::Kind::singleCommit:
                     loaded = git.commitDiff(handle, plan.sha, kContextLines);
                     break;
                 }
                 auto diff = std::make_shared<const Diff>(withDistinctFileIds(std::move(loaded)));
                 // What building it took is free now, and a large diff leaves megabytes of it resident.
                 releaseFreedMemorySoon();
                 return diff;
               }),
               mainQueue_, lifetime_.token(), std::move(onResult));
}

// What changed between the shown diff and a fresh one, worked out off the main thread.
struct RepoDetailController::Reconciliation {
  /// The two diffs are equal.
  bool equal = false;
  /// Files of the fresh diff whose hunks or status differ from the shown file of the same id.
  std::vector<std::string> changedIds;
  /// Ids of the shown diff that the fresh one lacks.
  std::vector<std::string> vanishedIds;

  static Reconciliation between(const Diff* shown, const Diff& fresh) {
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
        if (!freshIds.contains(file.id) && seen.insert(file.id).second) result.vanishedIds.push_back(file.id);
      }
    }
    return result;
  }
};

void RepoDetailController::loadDiff(Completion done) {
  if (isHistorical_ || isLoadingDiff_) {
    if (done) done();
    return;
  }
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
        store(isLoadingDiff_, false);
      }
    }
    if (!plan) {
      if (done) done();
      return;
    }
    WatchedRefs refs{plan->kind, baseSelection_, headSelection_};
    // The reference is taken before the diff is read: a change while the diff loads then shows in
    // the diff or at the next poll, never in neither.
    captureWatcherSnapshot([this, generation, plan = *plan, refs = std::move(refs),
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
        finishLiveLoad(plan, generation, std::move(result).value(), std::move(snapshot), std::move(refs),
                       std::move(done));
      });
    });
  });
}

void RepoDetailController::finishLiveLoad(const DiffLoadPlan& plan, std::uint64_t generation,
                                          std::shared_ptr<const Diff> fresh, JobResult<WatcherSnapshot> snapshot,
                                          WatchedRefs refs, Completion done) {
  postAndReply(
      BackgroundExecutor::computation(),
      [shown = diff_, fresh] { return Reconciliation::between(shown.get(), *fresh); }, mainQueue_, lifetime_.token(),
      [this, plan, generation, fresh, snapshot = std::move(snapshot), refs = std::move(refs),
       done = std::move(done)](JobResult<Reconciliation> reconciliation) mutable {
        if (generation != loadGeneration_) {
          if (done) done();
          return;
        }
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
            store(loadedSnapshot_, std::optional<WatcherSnapshot>());
            watchedRefs_.reset();
          }
          store(hasFresherChanges_, false);
          if (plan.kind != DiffLoadPlan::Kind::singleCommit) store(commit_, std::optional<CommitInfo>());
        }
        if (plan.kind == DiffLoadPlan::Kind::singleCommit) {
          loadCommit(plan.sha, std::move(finish));
        } else {
          finish();
        }
      });
}

void RepoDetailController::installDiff(std::shared_ptr<const Diff> diff) {
  if (diff == diff_) return;
  auto old = std::exchange(diff_, std::move(diff));
  releaseInBackground(std::move(old));
  diffDirty_ = true;
  markChanged();
}

void RepoDetailController::applyLoadedDiff(std::shared_ptr<const Diff> fresh, const Reconciliation& reconciliation) {
  Batch batch(*this);
  if (reconciliation.equal) {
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

void RepoDetailController::captureWatcherSnapshot(std::function<void(JobResult<WatcherSnapshot>)> onResult) {
  postAndReply(BackgroundExecutor::shared(), inRepository([](GitService& git, const std::filesystem::path& folder) {
                 RepoHandle handle = git.open(folder);
                 WatcherSnapshot snapshot;
                 for (const auto& branch : git.branches(handle))
                   snapshot.branchOidByName.emplace(branch.name, branch.oid);
                 snapshot.workingTreeStatus = git.workingTreeStatus(handle);
                 return snapshot;
               }),
               mainQueue_, lifetime_.token(), std::move(onResult));
}

// MARK: - Stored reviews

void RepoDetailController::showHistoricalSnapshot(const DiffSnapshot& snapshot) {
  Batch batch(*this);
  ++loadGeneration_;
  store(isHistorical_, true);
  store(historicalSnapshot_, std::optional<DiffSnapshot>(snapshot));
  auto rebuilt = std::make_shared<const Diff>(withDistinctFileIds(Diff(snapshot)));
  snapshotDiff_ = rebuilt;
  if (diff_ && *diff_ == *rebuilt) {
    snapshotDiff_ = diff_;
  } else {
    installDiff(rebuilt);
  }
  clearFileCaches();
  for (std::size_t i = 0; i < snapshot.files.size() && i < diff_->files.size(); ++i) {
    if (const auto& lines = snapshot.files[i].postChangeLines) {
      fileLineCache_.emplace(diff_->files[i].id, std::make_shared<const std::vector<std::string>>(*lines));
      linesReadAt_.emplace(diff_->files[i].id, std::nullopt);
    }
  }
  if (!fileLineCache_.empty()) markChanged();
  store(selectedFilePath_, firstFileId(diff_.get()));
  store(currentHeadRef_, std::optional<std::string>());
  store(historicalWorkingTreeDiffIsOutOfDate_, false);
  store(hasFresherChanges_, false);
  store(loadedSnapshot_, std::optional<WatcherSnapshot>());
  watchedRefs_.reset();
  store(diffErrorMessage_, std::optional<std::string>());
  store(isLoadingDiff_, false);
  if (const auto* route = initialRoute_ ? initialRoute_->commitPayload() : nullptr) {
    store(singleCommitSha_, std::optional<std::string>(route->sha));
    store(commit_, std::optional<CommitInfo>());
    loadCommit(route->sha);
  }
}

void RepoDetailController::checkHistoricalWorkingTreeDiff(const Review& review, Completion done) {
  if (!isHistorical_ || !historicalSnapshot_ || review.branchHead != workingTreeHead || !snapshotDiff_) {
    store(historicalWorkingTreeDiffIsOutOfDate_, false);
    if (done) done();
    return;
  }
  const std::uint64_t generation = loadGeneration_;
  postAndReply(BackgroundExecutor::shared(),
               inRepository([base = review.branchBase, stored = snapshotDiff_](GitService& git,
                                                                               const std::filesystem::path& folder) {
                 return withDistinctFileIds(git.workingTreeDiff(git.open(folder), base, kContextLines)) != *stored;
               }),
               mainQueue_, lifetime_.token(),
               [this, generation, done = std::move(done)](JobResult<bool> differs) mutable {
                 if (generation == loadGeneration_)
                   store(historicalWorkingTreeDiffIsOutOfDate_, differs && differs.value());
                 if (done) done();
               });
}

void RepoDetailController::resetForHistoricalDiff() {
  Batch batch(*this);
  ++loadGeneration_;
  store(isHistorical_, true);
  store(historicalSnapshot_, std::optional<DiffSnapshot>());
  snapshotDiff_.reset();
  installDiff(nullptr);
  clearFileCaches();
  store(selectedFilePath_, std::optional<std::string>());
  store(historicalWorkingTreeDiffIsOutOfDate_, false);
  store(hasFresherChanges_, false);
  store(loadedSnapshot_, std::optional<WatcherSnapshot>());
  watchedRefs_.reset();
  store(diffErrorMessage_, std::optional<std::string>());
}

void RepoDetailController::loadReviewedDiff(const DiffLoadPlan& plan, Completion done) {
  const std::uint64_t generation = loadGeneration_;
  {
    Batch batch(*this);
    store(diffErrorMessage_, std::optional<std::string>());
    store(isLoadingDiff_, true);
  }
  runPlan(plan, [this, generation, done = std::move(done)](JobResult<std::shared_ptr<const Diff>> result) mutable {
    if (generation == loadGeneration_) {
      Batch batch(*this);
      if (result) {
        installDiff(std::move(result).value());
        store(selectedFilePath_, firstFileId(diff_.get()));
      } else {
        installDiff(nullptr);
        store(selectedFilePath_, std::optional<std::string>());
        std::string message = isMissingObject(result.error()) ? kReviewedObjectsMissing
                                                              : "Could not load diff: " + errorText(result.error());
        store(diffErrorMessage_, std::optional<std::string>(std::move(message)));
      }
      store(isLoadingDiff_, false);
    }
    if (done) done();
  });
}

void RepoDetailController::showReviewedCommit(const std::string& sha, Completion done) {
  {
    Batch batch(*this);
    resetForHistoricalDiff();
    store(singleCommitSha_, std::optional<std::string>(sha));
    store(currentHeadRef_, std::optional<std::string>(sha));
    store(commit_, std::optional<CommitInfo>());
  }
  loadCommit(sha);
  loadReviewedDiff(DiffLoadPlan::singleCommit(sha), std::move(done));
}

void RepoDetailController::showReviewedRange(const std::string& baseSha, const std::string& headSha, Completion done) {
  {
    Batch batch(*this);
    resetForHistoricalDiff();
    store(singleCommitSha_, std::optional<std::string>());
    store(currentHeadRef_, std::optional<std::string>(headSha));
  }
  loadReviewedDiff(DiffLoadPlan::branchToBranch(baseSha, headSha), std::move(done));
}

// MARK: - Commit navigation

void RepoDetailController::loadCommitNavigation(Completion done) {
  const auto* route = initialRoute_ ? initialRoute_->commitPayload() : nullptr;
  if (route == nullptr || !route->branch) {
    commitNavigation_ = CommitPathNavigationState{};
    markChanged();
    if (done) done();
    return;
  }
  CommitPathNavigationKey key{*route->branch, route->sha};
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
    Batch batch(*this);
    store(latestBranchCommit_, std::optional<CommitInfo>());
    store(isLoadingLatestBranchCommit_, true);
  }
  if (isLoading_) {
    // One read waits; the completions of every call made meanwhile run after it.
    Completion earlier = std::exchange(latestBranchCommitAfterLoad_, std::nullopt).value_or(Completion());
    latestBranchCommitAfterLoad_ = [earlier = std::move(earlier), done = std::move(done)] {
      if (earlier) earlier();
      if (done) done();
    };
    return;
  }
  readLatestBranchCommit(std::move(done));
}

void RepoDetailController::readWaitingLatestBranchCommit() {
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
                 auto commits = git.commits(git.open(folder), key.branch, std::nullopt, 1);
                 return commits.empty() ? std::optional<CommitInfo>()
                                        : std::optional<CommitInfo>(std::move(commits.front()));
               }),
               mainQueue_, lifetime_.token(),
               [this, done = std::move(done)](JobResult<std::optional<CommitInfo>> result) mutable {
                 {
                   Batch batch(*this);
                   store(latestBranchCommit_, result ? std::move(result).value() : std::optional<CommitInfo>());
                   store(isLoadingLatestBranchCommit_, false);
                 }
                 if (done) done();
               });
}

// MARK: - Change detection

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
    if (std::exchange(finished, true)) return;
    if (ended) ended();
  }
};

RepoDetailController::ChangeWatch RepoDetailController::watchForChanges(Completion ended) {
  auto state = std::make_shared<WatchState>(lifetime_.token(), std::move(ended));
  ChangeWatch watch;
  watch.source_ = std::shared_ptr<CancelSource>(state, &state->source);
  bool commitRoute = initialRoute_ && initialRoute_->which() == RepoRoute::Case::commit;
  if (isHistorical_ || commitRoute) {
    state->source.cancel();
    state->finish();
    return watch;
  }
  // A stop ends the watch at once, wherever the loop is; the controller going ends it silently.
  state->onStop = CancelRegistration(
      state->source.token(), [weak = std::weak_ptr<WatchState>(state), life = lifetime_.token(), &queue = mainQueue_] {
        queue.post([weak, life] {
          auto alive = weak.lock();
          if (alive && !life.isCancelled()) alive->finish();
        });
      });
  schedulePoll(std::move(state));
  return watch;
}

void RepoDetailController::schedulePoll(std::shared_ptr<WatchState> watch) {
  mainQueue_.postAfter(kPollInterval, [this, life = lifetime_.token(), watch = std::move(watch)]() mutable {
    if (life.isCancelled() || watch->source.isCancelled()) return;
    poll(std::move(watch));
  });
}

void RepoDetailController::poll(std::shared_ptr<WatchState> watch) {
  if (!loadedSnapshot_ || !watchedRefs_) {
    schedulePoll(std::move(watch));
    return;
  }
  captureWatcherSnapshot(
      [this, loaded = *loadedSnapshot_, refs = *watchedRefs_, watch](JobResult<WatcherSnapshot> fresh) mutable {
        if (watch->source.isCancelled()) return;
        if (fresh && !snapshotMatchesLoad(fresh.value(), loaded, refs)) store(hasFresherChanges_, true);
        schedulePoll(std::move(watch));
      });
}

// MARK: - Per-file caches

std::uint64_t RepoDetailController::fileEpoch(const std::string& fileId) const {
  auto it = fileEpochs_.find(fileId);
  return it == fileEpochs_.end() ? cacheEpoch_ : std::max(cacheEpoch_, it->second);
}

void RepoDetailController::forgetFileEntries(const std::string& fileId) {
  if (intraLineByFile_.erase(fileId) > 0) markChanged();
  forgetHeadContent(fileId);
}

void RepoDetailController::forgetHeadContent(const std::string& fileId) {
  fileEpochs_[fileId] = ++epochCounter_;
  bool removed = highlightedByFile_.erase(fileId) > 0;
  removed = fileLineCache_.erase(fileId) > 0 || removed;
  linesReadAt_.erase(fileId);
  removed = settledWithoutLines_.erase(fileId) > 0 || removed;
  if (removed) markChanged();
}

void RepoDetailController::dropFileCaches(const std::string& fileId) {
  forgetFileEntries(fileId);
  if (diffRenderContentVersionByPath_.erase(fileId) > 0) markChanged();
}

void RepoDetailController::clearFileCaches() {
  cacheEpoch_ = ++epochCounter_;
  fileEpochs_.clear();
  bool any = !fileLineCache_.empty() || !intraLineByFile_.empty() || !highlightedByFile_.empty() ||
             !diffRenderContentVersionByPath_.empty() || !settledWithoutLines_.empty();
  if (!fileLineCache_.empty()) {
    auto lines = std::make_shared<FileLineCache>(std::exchange(fileLineCache_, {}));
    BackgroundExecutor::shared().post([lines]() mutable { lines.reset(); });
  }
  intraLineByFile_.clear();
  highlightedByFile_.clear();
  diffRenderContentVersionByPath_.clear();
  linesReadAt_.clear();
  settledWithoutLines_.clear();
  if (any) markChanged();
}

void RepoDetailController::bumpRenderVersion(const std::string& fileId) {
  ++diffRenderContentVersionByPath_[fileId];
  contentChangedIds_.push_back(fileId);
  markChanged();
}

void RepoDetailController::bumpAllRenderVersions() {
  Batch batch(*this);
  for (auto& [id, version] : diffRenderContentVersionByPath_) {
    ++version;
    contentChangedIds_.push_back(id);
    markChanged();
  }
}

void RepoDetailController::resetHighlights() {
  Batch batch(*this);
  ++highlightEpoch_;
  if (!highlightedByFile_.empty()) {
    highlightedByFile_.clear();
    markChanged();
  }
  bumpAllRenderVersions();
}

void RepoDetailController::ensureFileLines(const std::string& fileId, Completion done) {
  if (historicalSnapshot_ || fileLineCache_.contains(fileId)) {
    if (done) done();
    return;
  }
  const DiffFile* file = diff_ ? fileWithId(*diff_, fileId) : nullptr;
  if (file != nullptr && (file->isBinary || file->status == DiffFile::Status::removed)) {
    // Nothing on the new side to read (and the removed half of a type change must not take the
    // other half's content).
    if (settledWithoutLines_.insert(fileId).second) {
      contentChangedIds_.push_back(fileId);
      markChanged();
    }
    if (done) done();
    return;
  }
  std::string path = file != nullptr ? file->path : fileId;
  const std::uint64_t epoch = fileEpoch(fileId);
  postAndReply(BackgroundExecutor::shared(),
               inRepository([reader = fileReader_, head = currentHeadRef_, path](GitService& git,
                                                                                 const std::filesystem::path& folder) {
                 if (head) return git.fileLines(git.open(folder), *head, path);
                 // The working tree as Git sees it: no link followed, nothing above the size cap.
                 auto lines = reader->lines(folder, path);
                 if (!lines) throw std::runtime_error("unreadable: " + path);
                 return std::move(*lines);
               }),
               mainQueue_, lifetime_.token(),
               [this, fileId, epoch, head = currentHeadRef_,
                done = std::move(done)](JobResult<std::vector<std::string>> result) mutable {
                 bool current = epoch == fileEpoch(fileId) && head == currentHeadRef_ && !historicalSnapshot_;
                 if (current) {
                   Batch batch(*this);
                   if (result) {
                     fileLineCache_[fileId] =
                         std::make_shared<const std::vector<std::string>>(std::move(result).value());
                     linesReadAt_[fileId] = head;
                     settledWithoutLines_.erase(fileId);
                     bumpRenderVersion(fileId);
                   } else if (!fileLineCache_.contains(fileId) && settledWithoutLines_.insert(fileId).second) {
                     contentChangedIds_.push_back(fileId);
                     markChanged();
                   }
                 }
                 if (done) done();
               });
}

void RepoDetailController::ensureIntraLineLookup(const std::string& fileId, Completion done) {
  const DiffFile* file = diff_ ? fileWithId(*diff_, fileId) : nullptr;
  if (file == nullptr || file->isBinary || intraLineByFile_.contains(fileId)) {
    if (done) done();
    return;
  }
  const std::uint64_t epoch = fileEpoch(fileId);
  postAndReply(
      BackgroundExecutor::computation(),
      [refiner = refiner_, diff = diff_, file] {
        return std::make_shared<const IntraLineLookup>(refiner->lookup(*file));
      },
      mainQueue_, lifetime_.token(),
      [this, fileId, epoch, done = std::move(done)](JobResult<std::shared_ptr<const IntraLineLookup>> lookup) mutable {
        if (lookup && epoch == fileEpoch(fileId)) {
          Batch batch(*this);
          intraLineByFile_[fileId] = std::move(lookup).value();
          bumpRenderVersion(fileId);
        }
        if (done) done();
      });
}

void RepoDetailController::highlightFile(const std::string& fileId, const HighlightTheme& theme, Completion done) {
  const DiffFile* file = diff_ ? fileWithId(*diff_, fileId) : nullptr;
  std::optional<HighlighterLanguage> language;
  if (file != nullptr && !historicalSnapshot_ && !file->isBinary && !highlightedByFile_.contains(fileId)) {
    language = languageOfExtension(file->path);
  }
  if (!language) {
    if (done) done();
    return;
  }
  ensureFileLines(fileId, [this, fileId, language = *language, theme, done = std::move(done)]() mutable {
    highlightWithLines(fileId, language, theme, std::move(done));
  });
}

void RepoDetailController::highlightWithLines(const std::string& fileId, HighlighterLanguage language,
                                              const HighlightTheme& theme, Completion done) {
  auto entry = fileLineCache_.find(fileId);
  if (entry == fileLineCache_.end() || !entry->second || entry->second->empty()) {
    if (done) done();
    return;
  }
  struct Outcome {
    std::shared_ptr<const HighlightedLineMap> lines;
    std::shared_ptr<Highlighter> madeHighlighter;
  };
  Lines lines = entry->second;
  std::shared_ptr<Highlighter> highlighter;
  if (auto it = highlighters_.find(language); it != highlighters_.end()) highlighter = it->second;
  const std::uint64_t epoch = fileEpoch(fileId);
  const std::uint64_t highlightEpoch = highlightEpoch_;
  postAndReply(
      BackgroundExecutor::shared(),
      [cache = highlightCache_, lines, language, theme, highlighter]() mutable {
        Outcome outcome;
        HighlightCache::Key key{HighlightCache::sourceHash(joinLines(*lines)), language, theme.name};
        if (auto hit = cache->value(key)) {
          outcome.lines = std::move(hit);
          return outcome;
        }
        if (!highlighter) {
          try {
            highlighter = std::make_shared<Highlighter>(language);
          } catch (const std::exception&) {
            return outcome;
          }
          outcome.madeHighlighter = highlighter;
        }
        std::vector<AttributedText> coloured;
        try {
          coloured = highlighter->highlightLines(*lines, theme);
        } catch (const std::exception&) {
          return outcome;
        }
        HighlightedLineMap map;
        for (std::size_t i = 0; i < coloured.size(); ++i) map.emplace(static_cast<int>(i + 1), std::move(coloured[i]));
        auto shared = std::make_shared<const HighlightedLineMap>(std::move(map));
        cache->insert(shared, key);
        outcome.lines = std::move(shared);
        return outcome;
      },
      mainQueue_, lifetime_.token(),
      [this, fileId, language, lines, epoch, highlightEpoch,
       done = std::move(done)](JobResult<Outcome> result) mutable {
        {
          Batch batch(*this);
          if (result && result.value().madeHighlighter && !highlighters_.contains(language)) {
            highlighters_.emplace(language, result.value().madeHighlighter);
            markChanged();
          }
          auto current = fileLineCache_.find(fileId);
          bool stillCurrent = epoch == fileEpoch(fileId) && highlightEpoch == highlightEpoch_ &&
                              current != fileLineCache_.end() && current->second == lines;
          if (result && result.value().lines && stillCurrent) {
            highlightedByFile_[fileId] = result.value().lines;
            bumpRenderVersion(fileId);
          }
        }
        if (done) done();
      });
}

void RepoDetailController::prepareFile(const std::string& fileId, const HighlightTheme& theme, Completion done) {
  const DiffFile* file = diff_ ? fileWithId(*diff_, fileId) : nullptr;
  if (file != nullptr && file->isBinary) {
    if (done) done();
    return;
  }
  ensureFileLines(fileId, [this, fileId, theme, done = std::move(done)]() mutable {
    ensureIntraLineLookup(fileId, [this, fileId, theme, done = std::move(done)]() mutable {
      highlightFile(fileId, theme, std::move(done));
    });
  });
}

}  // namespace quorvex
