// What the review engine prepares once per review run: the post-change lines of the changed files,
// the comment anchors of the reviewed diff built from them, and the one-time reset of earlier output.
#pragma once

#include "CoreDomain/DiffModel.h"
#include "CoreDomain/Review.h"
#include "CoreReviewEngine/ReviewOutputReset.h"
#include "CoreReviewPromptSupport/ReviewedDiffCommentAnchors.h"

#include <memory>

namespace quorvex {

struct PreparedReviewInputs {
  /// By file path; element 0 is line 1. Shared with the comment anchors, whose post-change texts
  /// point into it.
  std::shared_ptr<const PostChangeLines> fileLines;
  ReviewedDiffCommentAnchors commentAnchors;
  std::shared_ptr<ReviewOutputReset> reset;

  /// The anchors from the diff, the review's identity, the pre-push policy and `fileLines`, without a
  /// rendered diff.
  [[nodiscard]] static PreparedReviewInputs prepare(const Diff& diff, const Review& review, PostChangeLines fileLines,
                                                    std::shared_ptr<ReviewOutputReset> reset) {
    auto shared = std::make_shared<const PostChangeLines>(std::move(fileLines));
    ReviewedDiffCommentAnchors anchors(diff, ReviewedDiffIdentity(review),
                                       ReviewedDiffCommentAnchoringPolicy::localPrePushContextLines(), shared,
                                       std::nullopt);
    return {std::move(shared), std::move(anchors), std::move(reset)};
  }
};

}  // namespace quorvex
