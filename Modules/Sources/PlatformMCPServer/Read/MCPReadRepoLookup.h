// The repositories of the library as the read side sees them, by id text or all at once.
#pragma once

#include "CoreDomain/Repo.h"
#include "PersistenceRepositories/ReposRepository.h"

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace quorvex {

/// Both operations block until the store answered and throw its error. Called from several
/// sessions at once.
class MCPReadRepoLookup {
 public:
  virtual ~MCPReadRepoLookup() = default;
  /// The repository whose id this text names; nothing when there is none.
  [[nodiscard]] virtual std::optional<Repo> repo(std::string_view id) = 0;
  /// Every repository, in the store's order.
  [[nodiscard]] virtual std::vector<Repo> allRepos() = 0;

 protected:
  MCPReadRepoLookup() = default;
  MCPReadRepoLookup(const MCPReadRepoLookup&) = default;
  MCPReadRepoLookup& operator=(const MCPReadRepoLookup&) = default;
};

/// Over the repository store: a text that is no UUID (either letter case) names no repository and
/// asks the store nothing.
class MCPReadRepoLookupLive final : public MCPReadRepoLookup {
 public:
  explicit MCPReadRepoLookupLive(std::shared_ptr<ReposRepository> reposRepo) : reposRepo_(std::move(reposRepo)) {}
  [[nodiscard]] std::optional<Repo> repo(std::string_view id) override;
  [[nodiscard]] std::vector<Repo> allRepos() override;

 private:
  std::shared_ptr<ReposRepository> reposRepo_;
};

}  // namespace quorvex
