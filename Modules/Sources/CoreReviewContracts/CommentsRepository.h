// The contract for the line-anchored findings (`Comment`) of reviews.
//
// Operations block until the store answered and throw the store's error on failure. Implementations
// hold no mutable state and may be called from any thread at once.
//
// The stream is returned at once: first the review's current comments, then a fresh array after every
// committed change to the stored comments of any review (equal arrays are delivered too). Values are
// produced on a background thread; the stream ends silently when a fetch fails and otherwise lives
// until its consumer cancels or destroys it.
#pragma once

#include "CoreDomain/Findings.h"
#include "CoreDomain/Identifiers.h"
#include "PlatformFoundation/Channel.h"

#include <cstdint>
#include <vector>

namespace quorvex {

class CommentsRepository {
 public:
  virtual ~CommentsRepository() = default;

  /// Stores every comment, in order, or none. A reply must come after the finding it answers. An
  /// empty array touches nothing.
  virtual void insert(const std::vector<Comment>& comments) = 0;
  /// The review's comments ordered by file path (bytes), line, then creation time.
  [[nodiscard]] virtual std::vector<Comment> comments(const ReviewID& reviewId) = 0;
  [[nodiscard]] virtual Stream<std::vector<Comment>> observeComments(const ReviewID& reviewId) = 0;
  /// Deletes the review's comments (replies elsewhere lose their link); returns how many were deleted.
  virtual std::int64_t deleteComments(const ReviewID& reviewId) = 0;
  /// Deletes the comments with these ids, together (replies elsewhere lose their link); ids stored
  /// nowhere are no error.
  virtual void deleteComments(const std::vector<CommentID>& ids) = 0;
};

}  // namespace quorvex
