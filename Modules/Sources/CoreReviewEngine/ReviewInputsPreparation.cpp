// The inputs a run prepares once: post-change lines, comment anchors and the shared clearing of the
// review's earlier output.
#include "CoreReviewEngine/DiffReviewRunner.h"

#include "CoreReviewEngine/PostChangeFileContent.h"
#include "PlatformFoundation/Executors.h"

#include <optional>
#include <utility>

namespace quorvex {

PreparedReviewInputs DiffReviewRunner::prepareInputs(const Review& review, const Diff& diff,
                                                     const BookmarkData& bookmark) const {
  // The anchors' lines are built while the post-change content loads; its texts join them after.
  std::optional<ReviewedDiffCommentAnchors> anchors;
  PostChangeLines fileLines;
  {
    TaskGroup group;
    group.spawn([&](const CancelToken&) {
      anchors.emplace(diff, ReviewedDiffIdentity(review), ReviewedDiffCommentAnchoringPolicy::localPrePushContextLines(),
                      std::shared_ptr<const PostChangeLines>(), std::nullopt);
    });
    fileLines = PostChangeFileContent::load(diff, review, *bookmarks_, bookmark, *git_, *fileReader_);
    group.wait();
  }
  // The clearing holds copies of the two repositories and the id, nothing of the runner: it may run
  // after the pass that started it has gone. Comments go first, then the overview; two calls, not one
  // transaction.
  auto clearPreviousOutput = [comments = commentsRepo_, overview = overviewRepo_, id = review.id] {
    (void)comments->deleteComments(id);
    overview->deleteOverview(id);
  };
  auto shared = std::make_shared<const PostChangeLines>(std::move(fileLines));
  ReviewedDiffCommentAnchors withTexts(std::move(*anchors), shared);
  return {std::move(shared), std::move(withTexts), std::make_shared<ReviewOutputReset>(std::move(clearPreviousOutput))};
}

}  // namespace quorvex
