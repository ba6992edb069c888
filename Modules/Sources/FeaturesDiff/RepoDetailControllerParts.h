// The parts of RepoDetailController its units share: batched notification, stores that notify, jobs run
// inside the repository folder, and what a reload's reconciliation found. Not part of the module's
// interface.
#pragma once

#include "FeaturesDiff/RepoDetailController.h"
#include "GitKit/GitService.h"
#include "PlatformBookmarks/BookmarkStore.h"
#include "PlatformFoundation/ErrorDescription.h"
#include "PlatformFoundation/Memory.h"

#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvex {

namespace repodetail {

inline constexpr std::int64_t kContextLines = 3;

// The sentence after "Could not load …: ": the error's user message, never its case dump.
inline std::string errorText(const std::exception_ptr& error) {
  return userErrorMessage(error, "An unexpected error occurred. Try again.");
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

inline std::optional<std::string> firstFileId(const Diff* diff) {
  if (diff == nullptr || diff->files.empty()) return std::nullopt;
  return diff->files.front().id;
}

inline std::vector<BranchRef> listBranches(GitService& git, const std::filesystem::path& folder) {
  return git.branches(git.open(folder));
}

/// Starts making the process's highlighter of the first file's language on a worker, so that its
/// queries are compiled while the loaded diff is applied and the file's lines are read, not after.
void prepareFirstFileHighlighter(const Diff& diff);

}  // namespace repodetail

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

template <typename T>
inline bool RepoDetailController::store(T& field, T value) {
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

// What changed between the shown diff and a fresh one, worked out off the main thread.
struct RepoDetailController::Reconciliation {
  /// The two diffs are equal.
  bool equal = false;
  /// Files of the fresh diff whose hunks or status differ from the shown file of the same id.
  std::vector<std::string> changedIds;
  /// Ids of the shown diff that the fresh one lacks.
  std::vector<std::string> vanishedIds;

  static Reconciliation between(const Diff* shown, const Diff& fresh);
};

}  // namespace quorvex
