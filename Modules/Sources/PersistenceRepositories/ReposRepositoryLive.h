// ReposRepository over the application's SQLite database (table `repos`). Holds only the shared
// database; see ReposRepository for the guarantees.
#pragma once

#include "PersistenceRepositories/ReposRepository.h"

#include <memory>

namespace quorvex {

class AppDatabase;

class ReposRepositoryLive final : public ReposRepository {
 public:
  explicit ReposRepositoryLive(std::shared_ptr<const AppDatabase> database);

  void insert(const Repo& repo) override;
  void update(const Repo& repo) override;
  bool deleteRepo(const RepoID& id) override;
  [[nodiscard]] std::optional<Repo> repo(const RepoID& id) override;
  [[nodiscard]] std::vector<Repo> allRepos() override;
  [[nodiscard]] Stream<std::vector<Repo>> observeRepos() override;

 private:
  std::shared_ptr<const AppDatabase> database_;
};

}  // namespace quorvex
