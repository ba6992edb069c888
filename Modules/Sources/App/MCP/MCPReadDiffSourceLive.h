// The diff of a stored review for the MCP side, as the review started: a working-tree review's is the
// snapshot it froze; a branch review's is rebuilt between the commits it stored, so that moving,
// deleting or re-pointing a branch (or the folder's repository) later changes nothing it serves.
#pragma once

#include "CoreReviewContracts/ReviewsRepository.h"
#include "GitKit/GitService.h"
#include "PersistenceRepositories/ReposRepository.h"
#include "PlatformBookmarks/BookmarkStore.h"
#include "PlatformMCPServer/Read/MCPReadDiffSource.h"

#include <memory>

namespace quorvex {

class MCPReadDiffSourceLive final : public MCPReadDiffSource {
 public:
  MCPReadDiffSourceLive(std::shared_ptr<GitService> git, std::shared_ptr<const BookmarkStore> bookmarks,
                        std::shared_ptr<ReposRepository> reposRepo, std::shared_ptr<ReviewsRepository> reviewsRepo);

  /// The review's diff, 3 context lines: a working-tree review's stored snapshot; a branch review's
  /// change between its stored base and head commits (found in the repository the folder opens);
  /// a review stored without its commits (a commit review, or one whose branches did not resolve as
  /// it started) between its base and head as Git resolves them now. Throws
  /// MCPCompositionRootError::repoMissing (the repository id's text) when the repository is no longer
  /// stored, MCPCompositionRootError::reviewedDiffGone when the snapshot or the commits are gone, and
  /// the errors of the store, the bookmark and Git unchanged. Blocks; any thread.
  [[nodiscard]] Diff diff(const Review& review) override;

  [[nodiscard]] const std::shared_ptr<GitService>& git() const noexcept { return git_; }
  [[nodiscard]] const std::shared_ptr<const BookmarkStore>& bookmarks() const noexcept { return bookmarks_; }
  [[nodiscard]] const std::shared_ptr<ReposRepository>& reposRepo() const noexcept { return reposRepo_; }

 private:
  std::shared_ptr<GitService> git_;
  std::shared_ptr<const BookmarkStore> bookmarks_;
  std::shared_ptr<ReposRepository> reposRepo_;
  std::shared_ptr<ReviewsRepository> reviewsRepo_;
};

}  // namespace quorvex
