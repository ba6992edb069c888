// The current diff of a stored review for the MCP side: rebuilt from the repository on disk on every
// call (nothing is stored), so a working-tree review shows the working tree as it is now.
#pragma once

#include "GitKit/GitService.h"
#include "PersistenceRepositories/ReposRepository.h"
#include "PlatformBookmarks/BookmarkStore.h"
#include "PlatformMCPServer/Read/MCPReadDiffSource.h"

#include <memory>

namespace quorvex {

class MCPReadDiffSourceLive final : public MCPReadDiffSource {
 public:
  MCPReadDiffSourceLive(std::shared_ptr<GitService> git, std::shared_ptr<const BookmarkStore> bookmarks,
                        std::shared_ptr<ReposRepository> reposRepo);

  /// The diff of the review's head (or working tree) against its base, 3 context lines. Throws
  /// MCPCompositionRootError::repoMissing (the repository id's text) when the repository is no longer
  /// stored, and the errors of the store, the bookmark and Git unchanged. Blocks; any thread.
  [[nodiscard]] Diff diff(const Review& review) override;

  [[nodiscard]] const std::shared_ptr<GitService>& git() const noexcept { return git_; }
  [[nodiscard]] const std::shared_ptr<const BookmarkStore>& bookmarks() const noexcept { return bookmarks_; }
  [[nodiscard]] const std::shared_ptr<ReposRepository>& reposRepo() const noexcept { return reposRepo_; }

 private:
  std::shared_ptr<GitService> git_;
  std::shared_ptr<const BookmarkStore> bookmarks_;
  std::shared_ptr<ReposRepository> reposRepo_;
};

}  // namespace quorvex
