#include "App/MCP/MCPReadDiffSourceLive.h"

#include "App/MCP/MCPCompositionRootError.h"
#include "FeaturesAIReview/StartReviewUseCase.h"

#include <utility>

namespace quorvex {

MCPReadDiffSourceLive::MCPReadDiffSourceLive(std::shared_ptr<GitService> git,
                                             std::shared_ptr<const BookmarkStore> bookmarks,
                                             std::shared_ptr<ReposRepository> reposRepo)
    : git_(std::move(git)), bookmarks_(std::move(bookmarks)), reposRepo_(std::move(reposRepo)) {}

Diff MCPReadDiffSourceLive::diff(const Review& review) {
  const auto repo = reposRepo_->repo(review.repoId);
  if (!repo) throw MCPCompositionRootError::repoMissing(review.repoId.description());
  return StartReviewUseCase::loadDiff(*bookmarks_, *git_, repo->bookmark, review.branchBase, review.branchHead);
}

}  // namespace quorvex
