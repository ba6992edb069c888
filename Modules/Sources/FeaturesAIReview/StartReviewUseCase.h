// Creates the stored record of a new review before any reviewer runs: one draft `Review`, one
// `ReviewFile` per changed file (with a guessed language), the reviewer roster and, for a working-tree
// review, a frozen snapshot of the diff with the post-change lines of its files.
//
//   StartReviewUseCase useCase(bookmarks, git, reader, reviews, reviewers);
//   ReviewID id = useCase.start(repo, "main", "feature", diff, ReviewMode::sequential, roster, prompt);
//   ReviewID id = useCase.startLoadingDiff(repo, "main", "working tree", ReviewMode::sequential, roster, {});
//
// A branch review records the commit ids of its base and head when they are local branches; a
// working-tree or commit review records none. A start that fails after the review was stored (its
// snapshot or its roster could not be written) marks the review `failed` with the error's text before
// the error is thrown, so no draft is left behind that looks complete. Calls block; any thread.
#pragma once

#include "CoreDomain/DiffModel.h"
#include "CoreDomain/DiffSnapshot.h"
#include "CoreDomain/Identifiers.h"
#include "CoreDomain/Repo.h"
#include "CoreDomain/Review.h"
#include "CoreDomain/Reviewer.h"
#include "CoreReviewContracts/ReviewsRepository.h"
#include "GitKit/GitService.h"
#include "PersistenceRepositories/ReviewersRepository.h"
#include "PlatformBookmarks/BookmarkStore.h"
#include "PlatformBookmarks/FileContentReader.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvex {

class StartReviewUseCase {
 public:
  /// A working-tree snapshot keeps no post-change lines of a file counted above this (UTF-8 bytes
  /// plus one per line) …
  static constexpr std::int64_t maxSnapshotFileBytes = 1'048'576;
  /// … and at most this many counted bytes of post-change lines over all its files.
  static constexpr std::int64_t maxSnapshotTotalBytes = 10'485'760;
  /// The head of a review of the uncommitted changes.
  static constexpr std::string_view workingTreeHead = "working tree";

  /// `reviewersRepo` may be null: the roster is then not stored. The others must be set.
  StartReviewUseCase(std::shared_ptr<const BookmarkStore> bookmarks, std::shared_ptr<GitService> git,
                     std::shared_ptr<const FileContentReader> fileReader, std::shared_ptr<ReviewsRepository> reviewsRepo,
                     std::shared_ptr<ReviewersRepository> reviewersRepo);

  /// Stores the review of `diff` (already loaded by the caller) and returns its id. Throws the
  /// repositories' errors.
  [[nodiscard]] ReviewID start(const Repo& repo, const std::string& base, const std::string& head, const Diff& diff,
                               ReviewMode mode, const std::vector<Reviewer>& reviewers,
                               const std::optional<std::string>& prompt) const;
  /// Loads the diff (3 context lines) inside the repository's scope of access, then does as start().
  /// Errors of the bookmark and of Git are thrown unchanged, with nothing written.
  [[nodiscard]] ReviewID startLoadingDiff(const Repo& repo, const std::string& base, const std::string& head,
                                          ReviewMode mode, const std::vector<Reviewer>& reviewers,
                                          const std::optional<std::string>& prompt) const;

  /// The diff of `head` (or of the working tree, for workingTreeHead) against `base` as the repository
  /// shows it now, with 3 context lines, read inside the bookmark's scope of access. Throws the
  /// bookmark's and Git's errors.
  [[nodiscard]] static Diff loadDiff(const BookmarkStore& bookmarks, GitService& git, const BookmarkData& bookmark,
                                     const std::string& base, const std::string& head);

  /// The post-change lines a snapshot keeps: files in diff order, each whole or not at all, none over
  /// maxSnapshotFileBytes, and no more in all than maxSnapshotTotalBytes (a file that does not fit is
  /// skipped; a smaller one after it may still go in).
  [[nodiscard]] static DiffSnapshot::LinesByPath cappedPostChangeLines(
      const std::vector<DiffFile>& files, const DiffSnapshot::LinesByPath& lines);

  [[nodiscard]] const std::shared_ptr<const BookmarkStore>& bookmarks() const noexcept { return bookmarks_; }
  [[nodiscard]] const std::shared_ptr<GitService>& git() const noexcept { return git_; }
  [[nodiscard]] const std::shared_ptr<const FileContentReader>& fileReader() const noexcept { return fileReader_; }
  [[nodiscard]] const std::shared_ptr<ReviewsRepository>& reviewsRepo() const noexcept { return reviewsRepo_; }
  [[nodiscard]] const std::shared_ptr<ReviewersRepository>& reviewersRepo() const noexcept { return reviewersRepo_; }

 private:
  /// The base and head commit ids of a branch review; each absent when not a local branch, both when
  /// the repository cannot be read.
  [[nodiscard]] std::pair<std::optional<std::string>, std::optional<std::string>> resolveShas(
      const Repo& repo, const std::string& base, const std::string& head) const;
  void freezeDiff(const Repo& repo, const Diff& diff, const Review& review, const std::vector<ReviewFile>& files) const;

  std::shared_ptr<const BookmarkStore> bookmarks_;
  std::shared_ptr<GitService> git_;
  std::shared_ptr<const FileContentReader> fileReader_;
  std::shared_ptr<ReviewsRepository> reviewsRepo_;
  std::shared_ptr<ReviewersRepository> reviewersRepo_;
};

}  // namespace quorvex
