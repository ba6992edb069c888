// UserCommentsRepository over the application's SQLite database (table `user_comments`). Holds only
// the shared database; see UserCommentsRepository for the guarantees.
#pragma once

#include "PersistenceRepositories/UserCommentsRepository.h"

#include <memory>

namespace quorvex {

class AppDatabase;

class UserCommentsRepositoryLive final : public UserCommentsRepository {
 public:
  explicit UserCommentsRepositoryLive(std::shared_ptr<const AppDatabase> database);

  void insert(const UserComment& comment) override;
  void update(const UserComment& comment) override;
  bool deleteComment(const UserCommentID& id) override;
  [[nodiscard]] std::vector<UserComment> comments(const RepoID& repoId, const std::string& baseRef,
                                                  const std::string& headRef) override;
  [[nodiscard]] Stream<std::vector<UserComment>> observeComments(const RepoID& repoId, const std::string& baseRef,
                                                                 const std::string& headRef) override;

 private:
  std::shared_ptr<const AppDatabase> database_;
};

}  // namespace quorvex
