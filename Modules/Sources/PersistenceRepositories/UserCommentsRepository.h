// The contract for the user's own notes on diff lines (`UserComment`), kept per comparison: every
// query names a repository, a base reference text and a head reference text, compared exactly.
//
// Operations block until the store answered and throw the store's error on failure. Implementations
// hold no mutable state and may be called from any thread at once.
//
// The stream is returned at once: first the comparison's comments, then a fresh list after every
// committed change to the stored user comments of any comparison (equal lists are delivered too).
// Values are produced on a background thread; the stream ends silently when a fetch fails and
// otherwise lives until its consumer cancels or destroys it.
#pragma once

#include "CoreDomain/Identifiers.h"
#include "CoreDomain/UserComment.h"
#include "PlatformFoundation/Channel.h"

#include <string>
#include <vector>

namespace quorvex {

class UserCommentsRepository {
 public:
  virtual ~UserCommentsRepository() = default;

  /// Stores the comment as given; an id that is stored already fails.
  virtual void insert(const UserComment& comment) = 0;
  /// Rewrites the stored comment with this id from `comment`, with `updatedAt` set to the time of the
  /// call (the passed one is ignored); throws DatabaseError (recordNotFound) when there is none.
  virtual void update(const UserComment& comment) = 0;
  /// False when no comment had the id.
  virtual bool deleteComment(const UserCommentID& id) = 0;
  /// The comparison's comments ordered by file path (bytes), line, then creation time.
  [[nodiscard]] virtual std::vector<UserComment> comments(const RepoID& repoId, const std::string& baseRef,
                                                          const std::string& headRef) = 0;
  [[nodiscard]] virtual Stream<std::vector<UserComment>> observeComments(const RepoID& repoId,
                                                                         const std::string& baseRef,
                                                                         const std::string& headRef) = 0;
};

}  // namespace quorvex
