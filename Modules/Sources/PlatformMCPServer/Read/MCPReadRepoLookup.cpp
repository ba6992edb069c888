/*
 * Forwards lookups to the repository store; malformed id text and an unknown id look alike to the
 * caller.
 */
#include "PlatformMCPServer/Read/MCPReadRepoLookup.h"

namespace quorvex {

std::optional<Repo> MCPReadRepoLookupLive::repo(std::string_view id) {
  const auto repoID = RepoID::parse(id);
  if (!repoID) return std::nullopt;
  return reposRepo_->repo(*repoID);
}

std::vector<Repo> MCPReadRepoLookupLive::allRepos() { return reposRepo_->allRepos(); }

}  // namespace quorvex
