// The inputs a run prepares once: post-change lines, comment anchors and the shared clearing of the
// review's earlier output.
#include "CoreReviewEngine/DiffReviewRunner.h"

#include "CoreReviewEngine/PostChangeFileContent.h"

#include <utility>

namespace quorvex {

PreparedReviewInputs DiffReviewRunner::prepareInputs(const Review& review, const Diff& diff,
                                                     const BookmarkData& bookmark) const {
  PostChangeLines fileLines = PostChangeFileContent::load(diff, review, *bookmarks_, bookmark, *git_, *fileReader_);
  // The clearing holds copies of the two repositories and the id, nothing of the runner: it may run
  // after the pass that started it has gone. Comments go first, then the overview; two calls, not one
  // transaction.
  auto clearPreviousOutput = [comments = commentsRepo_, overview = overviewRepo_, id = review.id] {
    (void)comments->deleteComments(id);
    overview->deleteOverview(id);
  };
  return PreparedReviewInputs::prepare(diff, review, std::move(fileLines),
                                       std::make_shared<ReviewOutputReset>(std::move(clearPreviousOutput)));
}

}  // namespace quorvex
