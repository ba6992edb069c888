// The whole MCP server built in one call: the switch, the scope store, the resource subscriptions and
// provider, the tool invoker and the lifecycle, wired to the application's stores and services.
// Nothing is started: the application loads the scope and starts the lifecycle itself.
#pragma once

#include "CoreReviewContracts/CommentsRepository.h"
#include "CoreReviewContracts/ReviewOverviewRepository.h"
#include "CoreReviewContracts/ReviewsRepository.h"
#include "PersistenceRepositories/ReposRepository.h"
#include "PlatformFoundation/SettingsStore.h"
#include "PlatformMCPServer/Read/MCPReadDiffSource.h"
#include "PlatformMCPServer/Read/MCPReadNotificationSink.h"
#include "PlatformMCPServer/Runtime/MCPSamplingDispatcher.h"
#include "PlatformMCPServer/Runtime/MCPServerLifecycle.h"
#include "PlatformMCPServer/Scope/MCPServerScope.h"
#include "PlatformMCPServer/Write/MCPReviewOptions.h"

#include <memory>
#include <string>

namespace quorvex {

/// The tools' view of the repository list.
class MCPWriteRepoLookupAdapter final : public MCPWriteRepoLookup {
 public:
  explicit MCPWriteRepoLookupAdapter(std::shared_ptr<ReposRepository> reposRepo) : reposRepo_(std::move(reposRepo)) {}
  /// A text that is no UUID answers none without asking the store.
  [[nodiscard]] std::optional<Repo> repo(const std::string& id) override;
  [[nodiscard]] std::vector<Repo> allRepos() override { return reposRepo_->allRepos(); }

 private:
  std::shared_ptr<ReposRepository> reposRepo_;
};

/// Delivers resource-change notices to the subscriber's open connection, found through the writers
/// the sampling dispatcher keeps; a connection that is gone gets nothing.
class MCPNotificationSinkAdapter final : public MCPReadNotificationSink {
 public:
  explicit MCPNotificationSinkAdapter(std::shared_ptr<MCPSamplingDispatcher> samplingDispatcher)
      : samplingDispatcher_(std::move(samplingDispatcher)) {}
  void resourceUpdated(const std::string& uri, const Uuid& subscriberID) override;

 private:
  std::shared_ptr<MCPSamplingDispatcher> samplingDispatcher_;
};

struct MCPServerAssembly {
  /// What the application hands over.
  struct Services {
    std::shared_ptr<ReposRepository> reposRepo;
    std::shared_ptr<ReviewsRepository> reviewsRepo;
    std::shared_ptr<CommentsRepository> commentsRepo;
    std::shared_ptr<ReviewOverviewRepository> overviewRepo;
    std::shared_ptr<MCPReadDiffSource> diffSource;
    std::shared_ptr<MCPWriteReviewLauncher> launcher;
    std::shared_ptr<MCPReviewOptionsProvider> reviewOptions;
    /// The process's one dispatcher: sampling requests and resource notices both go through it.
    std::shared_ptr<MCPSamplingDispatcher> samplingDispatcher;
  };

  std::shared_ptr<MCPServerLifecycle> lifecycle;
  std::shared_ptr<MCPServerToggle> toggle;
  std::shared_ptr<MCPServerScopeStore> scopeStore;

  /// `directoryName` names the socket's folder in the data folder; `settings` holds the switch
  /// ("mcp.serverEnabled") and the scope ("mcp.serverScope") and must outlive the server. The only
  /// failure is that of locating the socket.
  [[nodiscard]] static MCPServerAssembly live(const std::string& directoryName, std::string serverName,
                                              std::string serverVersion, SettingsStore& settings,
                                              const Services& services);
};

}  // namespace quorvex
