// RepoDetailController: stored reviews shown instead of a live diff, from their snapshot or rebuilt
// from Git.
#include "FeaturesDiff/RepoDetailControllerParts.h"

#include "FeaturesDiff/DiffFileIdentity.h"
#include "GitKit/GitService.h"

#include <filesystem>
#include <memory>
#include <utility>

namespace quorvex {

using namespace repodetail;

namespace {

constexpr const char* kReviewedObjectsMissing =
    "This review's commit objects aren't available in the current checkout. The diff can't be reconstructed.";

// The type of a stored exception can be seen only by throwing it again, so `error` must not be
// null. Any other exception, including another kind of GitError, gives false.
bool isMissingObject(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const GitError& e) {
    return e.kind() == GitError::Case::referenceNotFound;
  } catch (...) {
    return false;
  }
}

}  // namespace

void RepoDetailController::showHistoricalSnapshot(const DiffSnapshot& snapshot) {
  Batch batch(*this);
  // Makes the replies of loads and comparisons already under way outdated, so they cannot replace
  // the snapshot.
  ++loadGeneration_;
  store(isHistorical_, true);
  store(historicalSnapshot_, std::optional<DiffSnapshot>(snapshot));
  auto rebuilt = std::make_shared<const Diff>(withDistinctFileIds(Diff(snapshot)));
  snapshotDiff_ = rebuilt;
  // When the diff on show has equal content, its object is kept and snapshotDiff_ shares it, which
  // avoids installing the same diff again.
  if (diff_ && *diff_ == *rebuilt) {
    snapshotDiff_ = diff_;
  } else {
    installDiff(rebuilt);
  }
  // Must come before the loop below, which fills the line cache from the snapshot. It also moves
  // the epochs, so reads started for the previous diff are refused.
  clearFileCaches();
  // Files are paired by position, and the ids come from diff_ because making them distinct may
  // have changed them. Files stored without lines get no entry.
  for (std::size_t i = 0; i < snapshot.files.size() && i < diff_->files.size(); ++i) {
    if (const auto& lines = snapshot.files[i].postChangeLines) {
      fileLineCache_.emplace(diff_->files[i].id, std::make_shared<const std::vector<std::string>>(*lines));
      linesReadAt_.emplace(diff_->files[i].id, std::nullopt);
    }
  }
  // Needed on its own because clearFileCaches reports only what it removed, not what was filled in
  // since.
  if (!fileLineCache_.empty()) markChanged();
  store(selectedFilePath_, firstFileId(diff_.get()));
  store(currentHeadRef_, std::optional<std::string>());
  store(historicalWorkingTreeDiffIsOutOfDate_, false);
  store(hasFresherChanges_, false);
  store(loadedSnapshot_, std::optional<WatcherSnapshot>());
  watchedRefs_.reset();
  store(diffErrorMessage_, std::optional<std::string>());
  store(isLoadingDiff_, false);
  // When the screen was opened on a commit, its details are loaded afresh; commit_ is emptied
  // first so that an earlier commit does not appear under this sha.
  if (const auto* route = initialRoute_ ? initialRoute_->commitPayload() : nullptr) {
    store(singleCommitSha_, std::optional<std::string>(route->sha));
    store(commit_, std::optional<CommitInfo>());
    loadCommit(route->sha);
  }
}

// Compares the stored diff with a new working-tree diff against the same base. This makes sense
// just for a snapshot of a working-tree review; anything else clears the flag and finishes at
// once.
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
                 // The new diff gets distinct ids as the stored one did, since a difference in ids
                 // alone could make equal changes compare as different.
                 return withDistinctFileIds(git.workingTreeDiff(git.open(folder), base, kContextLines)) != *stored;
               }),
               mainQueue_, lifetime_.token(),
               [this, generation, done = std::move(done)](JobResult<bool> differs) mutable {
                 // If another diff has been shown meanwhile, the flag is left alone. A comparison
                 // that failed counts as not out of date.
                 if (generation == loadGeneration_)
                   store(historicalWorkingTreeDiffIsOutOfDate_, differs && differs.value());
                 if (done) done();
               });
}

// Clears the state of the previous diff for a review that is rebuilt from Git. isHistorical_ is
// set while historicalSnapshot_ stays empty, and that combination lets ensureFileLines read from
// the repository instead of returning early.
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

// Takes the current generation without raising it, so resetForHistoricalDiff has to run first, as
// both callers below do. `done` runs even when the result is outdated.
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
        // Has to follow installDiff, because the first file is looked up in diff_.
        store(selectedFilePath_, firstFileId(diff_.get()));
      } else {
        installDiff(nullptr);
        store(selectedFilePath_, std::optional<std::string>());
        std::string message = isMissingObject(result.error()) ? kReviewedObjectsMissing
                                                              : "Could not load diff: " + errorText(result.error());
        store(diffErrorMessage_, std::optional<std::string>(std::move(message)));
      }
      // Inside the generation check, so an outdated reply does not end the loading state of a
      // newer load.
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
    // Set before any file is prepared, so that ensureFileLines reads the new side at this commit
    // and not from the working tree.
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
    // The new side of the range is its head, so file lines are read there; baseSha serves the diff
    // alone.
    store(currentHeadRef_, std::optional<std::string>(headSha));
  }
  loadReviewedDiff(DiffLoadPlan::branchToBranch(baseSha, headSha), std::move(done));
}

}  // namespace quorvex
