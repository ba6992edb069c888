/*
 * Finds the diff a stored review was made from. diff() looks up the repository first, then takes
 * one of three paths: the stored snapshot for a working-tree review, the two stored commit ids for
 * a branch review, or the stored base and head names for the rest. The last two paths share
 * StartReviewUseCase::loadDiff and differ only in the revisions they pass.
 */
#include "App/MCP/MCPReadDiffSourceLive.h"

#include "App/MCP/MCPCompositionRootError.h"
#include "CoreDomain/DiffSnapshot.h"
#include "FeaturesAIReview/StartReviewUseCase.h"
#include "GitKit/GitError.h"

#include <utility>

namespace quorvex {

namespace {

// An id shorter than 12 characters comes back whole, since substr stops at the end of the text.
std::string shortSha(const std::string& sha) { return sha.substr(0, 12); }

std::string quotedName(const std::string& text) { return "\u201C" + text + "\u201D"; }

}  // namespace

MCPReadDiffSourceLive::MCPReadDiffSourceLive(std::shared_ptr<GitService> git,
                                             std::shared_ptr<const BookmarkStore> bookmarks,
                                             std::shared_ptr<ReposRepository> reposRepo,
                                             std::shared_ptr<ReviewsRepository> reviewsRepo)
    : git_(std::move(git)),
      bookmarks_(std::move(bookmarks)),
      reposRepo_(std::move(reposRepo)),
      reviewsRepo_(std::move(reviewsRepo)) {}

Diff MCPReadDiffSourceLive::diff(const Review& review) {
  const auto repo = reposRepo_->repo(review.repoId);
  if (!repo) throw MCPCompositionRootError::repoMissing(review.repoId.description());
  if (review.kind() == ReviewKind::workingTree) {
    if (auto snapshot = reviewsRepo_->loadDiffSnapshot(review.id)) return Diff(*snapshot);
    throw MCPCompositionRootError::reviewedDiffGone(
        "The working-tree diff that review " + review.id.description() +
        " froze when it started is no longer stored (Quorvex keeps those of the three newest working-tree reviews "
        "of each repository), so it cannot be served. Start a new review of the working tree to review it as it "
        "is now.");
  }
  // A branch review lacking even one of the two ids is handled here, so both can be dereferenced
  // below.
  if (review.kind() != ReviewKind::branch || !review.baseSha || !review.headSha) {
    return StartReviewUseCase::loadDiff(*bookmarks_, *git_, repo->bookmark, review.branchBase, review.branchHead);
  }
  try {
    return StartReviewUseCase::loadDiff(*bookmarks_, *git_, repo->bookmark, *review.baseSha, *review.headSha);
  } catch (const GitError& error) {
    // Only an unresolved reference means the reviewed commits are gone; another Git failure passes
    // through unchanged, so it is not reported as lost commits.
    if (error.kind() != GitError::Case::referenceNotFound) throw;
    throw MCPCompositionRootError::reviewedDiffGone(
        "The commits review " + review.id.description() + " compared (" + shortSha(*review.baseSha) + " of " +
        quotedName(review.branchBase) + " and " + shortSha(*review.headSha) + " of " + quotedName(review.branchHead) +
        ") are not in the repository the folder of " + quotedName(repo->name) +
        " holds now: they were removed, or the folder now holds another repository. Its diff cannot be served; "
        "start a new review to review the branches as they are now.");
  }
}

}  // namespace quorvex
