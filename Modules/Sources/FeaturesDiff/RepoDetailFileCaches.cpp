// RepoDetailController: the per-file caches the diff surface renders from (new-side lines, intra-line
// ranges), their render versions and the epochs that keep late results of a dropped entry out.
#include "FeaturesDiff/RepoDetailControllerParts.h"

#include "FeaturesDiff/DiffFileIdentity.h"
#include "GitKit/GitService.h"
#include "PlatformBookmarks/FileContentReader.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <utility>

namespace quorvex {

using namespace repodetail;

// A file that was never bumped, or whose entry was dropped, reads as 0, so callers need no
// separate test for a missing entry.
std::int64_t RepoDetailController::renderVersion(const std::string& fileId) const {
  auto it = diffRenderContentVersionByPath_.find(fileId);
  return it == diffRenderContentVersionByPath_.end() ? 0 : it->second;
}

// True when there is nothing left to wait for: a snapshot is shown, the lines are cached, or a
// read ended without lines. Binary and removed files count as settled even before ensureFileLines
// has recorded them. A file that is neither cached nor in the diff is not settled.
bool RepoDetailController::fileLinesSettled(const std::string& fileId) const {
  if (historicalSnapshot_ || fileLineCache_.contains(fileId) || settledWithoutLines_.contains(fileId)) return true;
  const DiffFile* file = diff_ ? fileWithId(*diff_, fileId) : nullptr;
  return file != nullptr && (file->isBinary || file->status == DiffFile::Status::removed);
}

// The larger of the whole-cache epoch and the file's own, both drawn from one counter. With
// cacheEpoch_ 5 and a file entry of 7 the result is 7; a clearFileCaches that then takes 8 makes
// it 8 for every file.
std::uint64_t RepoDetailController::fileEpoch(const std::string& fileId) const {
  auto it = fileEpochs_.find(fileId);
  return it == fileEpochs_.end() ? cacheEpoch_ : std::max(cacheEpoch_, it->second);
}

// Drops the intra-line ranges as well as the head content but keeps the render version, unlike
// dropFileCaches.
void RepoDetailController::forgetFileEntries(const std::string& fileId) {
  if (intraLineByFile_.erase(fileId) > 0) markChanged();
  forgetHeadContent(fileId);
}

void RepoDetailController::forgetHeadContent(const std::string& fileId) {
  // The epoch moves even when nothing is cached, because a read may still be under way and its
  // reply must find a different value.
  fileEpochs_[fileId] = ++epochCounter_;
  bool removed = highlightedByFile_.erase(fileId) > 0;
  // The erase stands on the left of || so that it runs in any case; the other way round, an
  // earlier hit would short-circuit it and leave the entry behind.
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
  // The new value is above every per-file epoch handed out so far, which is why those entries can
  // be cleared without letting an old reply match again.
  cacheEpoch_ = ++epochCounter_;
  fileEpochs_.clear();
  // Taken before anything is emptied, since the maps can no longer tell afterwards whether there
  // was something to report.
  bool any = !fileLineCache_.empty() || !intraLineByFile_.empty() || !highlightedByFile_.empty() ||
             !diffRenderContentVersionByPath_.empty() || !settledWithoutLines_.empty();
  if (!fileLineCache_.empty()) {
    // The lines move into a holder that a background job releases, so freeing a large cache does
    // not hold up the calling thread.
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
  // A missing entry starts at 0, so the first bump yields 1 and differs from what renderVersion
  // returned before.
  ++diffRenderContentVersionByPath_[fileId];
  contentChangedIds_.push_back(fileId);
  markChanged();
}

void RepoDetailController::bumpAllRenderVersions() {
  Batch batch(*this);
  // Reaches just the files that already have a version; the others stay at 0.
  for (auto& [id, version] : diffRenderContentVersionByPath_) {
    ++version;
    contentChangedIds_.push_back(id);
    markChanged();
  }
}

// Runs `done` before returning when there is nothing to read, otherwise from the reply on the main
// queue, after a failed or outdated read too. Callers must therefore look in the cache and not
// take `done` as proof of lines.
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
      // Reported on the first insertion only, so repeated calls for the same file cause no further
      // change.
      contentChangedIds_.push_back(fileId);
      markChanged();
    }
    if (done) done();
    return;
  }
  // An id that the diff does not know is taken as the path itself.
  std::string path = file != nullptr ? file->path : fileId;
  // Captured before the job is posted, so that any drop of the entry from here on shows up as a
  // mismatch in the reply.
  const std::uint64_t epoch = fileEpoch(fileId);
  postAndReply(BackgroundExecutor::shared(),
               inRepository([reader = fileReader_, head = currentHeadRef_, path](GitService& git,
                                                                                 const std::filesystem::path& folder) {
                 if (head) return git.fileLines(git.open(folder), *head, path);
                 // The working tree as Git sees it: no link followed, nothing above the size cap.
                 auto lines = reader->lines(folder, path);
                 // The exception arrives in the reply as a failed result, so an unreadable file
                 // takes the same route as a Git error.
                 if (!lines) throw std::runtime_error("unreadable: " + path);
                 return std::move(*lines);
               }),
               mainQueue_, lifetime_.token(),
               [this, fileId, epoch, head = currentHeadRef_,
                done = std::move(done)](JobResult<std::vector<std::string>> result) mutable {
                 // If the read started at epoch 4 and forgetHeadContent has since moved the file
                 // to 5, the lines are discarded. A changed head ref or a snapshot now on show
                 // discards them as well.
                 bool current = epoch == fileEpoch(fileId) && head == currentHeadRef_ && !historicalSnapshot_;
                 if (current) {
                   Batch batch(*this);
                   if (result) {
                     fileLineCache_[fileId] =
                         std::make_shared<const std::vector<std::string>>(std::move(result).value());
                     linesReadAt_[fileId] = head;
                     // A successful read cancels the mark left by an earlier failure.
                     settledWithoutLines_.erase(fileId);
                     bumpRenderVersion(fileId);
                   } else if (!fileLineCache_.contains(fileId) && settledWithoutLines_.insert(fileId).second) {
                     // The failure is remembered so that fileLinesSettled turns true and nobody
                     // waits for lines any longer. Lines that are already cached win over a failed
                     // read.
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
  // `file` points into the diff, so the job also holds `diff`: a newly installed diff could
  // otherwise free the file while it is being read.
  postAndReply(
      BackgroundExecutor::computation(),
      [refiner = refiner_, diff = diff_, file] {
        return std::make_shared<const IntraLineLookup>(refiner->lookup(*file));
      },
      mainQueue_, lifetime_.token(),
      [this, fileId, epoch, done = std::move(done)](JobResult<std::shared_ptr<const IntraLineLookup>> lookup) mutable {
        // A failed or outdated lookup stores nothing, which leaves the next call free to compute
        // it again.
        if (lookup && epoch == fileEpoch(fileId)) {
          Batch batch(*this);
          intraLineByFile_[fileId] = std::move(lookup).value();
          bumpRenderVersion(fileId);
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
  // Lines first, then ranges, then colours; each step continues even when it produced nothing. A
  // removed file goes through the chain too, for its intra-line ranges. The theme is copied
  // because the caller's reference may be gone by the time a reply arrives.
  ensureFileLines(fileId, [this, fileId, theme, done = std::move(done)]() mutable {
    ensureIntraLineLookup(fileId, [this, fileId, theme, done = std::move(done)]() mutable {
      highlightFile(fileId, theme, std::move(done));
    });
  });
}

}  // namespace quorvex
