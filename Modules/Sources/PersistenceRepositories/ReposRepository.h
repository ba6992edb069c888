// The contract for the repositories of the user's library (`Repo`).
//
// Operations block until the store answered and throw the store's error on failure (nothing of a
// failed write stays written). Deleting a repository deletes, in the same write, everything stored
// about it: its reviews with their files, reviewers, findings, overviews and agent sessions, and its
// user comments. Implementations hold no mutable state and may be called from any thread at once.
//
// The stream is returned at once: first the whole library, newest first, then a fresh list after every
// committed change to the stored repositories (equal lists are delivered too); changes to reviews or
// comments alone do not wake it. Values are produced on a background thread; the stream ends silently
// when a fetch fails and otherwise lives until its consumer cancels or destroys it.
#pragma once

#include "CoreDomain/Identifiers.h"
#include "CoreDomain/Repo.h"
#include "PlatformFoundation/Channel.h"

#include <optional>
#include <vector>

namespace quorvex {

class ReposRepository {
 public:
  virtual ~ReposRepository() = default;

  /// Adds the repository; an id that is stored already fails.
  virtual void insert(const Repo& repo) = 0;
  /// Rewrites every field of the stored repository with this id; throws DatabaseError (recordNotFound)
  /// when there is none. Never inserts.
  virtual void update(const Repo& repo) = 0;
  /// Deletes the repository and everything stored about it; false when there was none.
  virtual bool deleteRepo(const RepoID& id) = 0;
  [[nodiscard]] virtual std::optional<Repo> repo(const RepoID& id) = 0;
  /// Every repository, most recently added first.
  [[nodiscard]] virtual std::vector<Repo> allRepos() = 0;
  [[nodiscard]] virtual Stream<std::vector<Repo>> observeRepos() = 0;
};

}  // namespace quorvex
