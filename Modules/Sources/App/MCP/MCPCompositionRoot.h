// The application's handle on the MCP server: builds the review launcher, diff source, reviewer
// options, run registry and sampling dispatcher from the application's services, hands them to the
// server assembly, and keeps the server's lifecycle, on/off switch and repository scope store.
//
//   MCPCompositionRoot mcp = MCPCompositionRoot::make(bundleIdentifier(), services);
//   MCPCompositionRoot::sweepOrphanedRuns(*services.reviewsRepo);   // once per launch, first
//   mcp.start();                                                    // then: scope loaded, switch followed
//
// Lifetime: the three handles share one owner that also holds the settings store, so the settings
// outlive every part of the server that reads them, and the server lives while any copy of any handle
// does. Nothing here stops the server; once started, the lifecycle follows "mcp.serverEnabled", and it
// unbinds its socket when its last handle goes.
//
// The application's MCP log lines go to the "MCP" category (mcpLog()).
#pragma once

#include "App/MCP/MCPReviewRunRegistry.h"
#include "CoreReviewContracts/CommentsRepository.h"
#include "CoreReviewContracts/ReviewOverviewRepository.h"
#include "CoreReviewContracts/ReviewsRepository.h"
#include "GitKit/GitService.h"
#include "GitKit/RepoSearch.h"
#include "PersistenceRepositories/ReposRepository.h"
#include "PersistenceRepositories/ReviewersRepository.h"
#include "PlatformBookmarks/BookmarkStore.h"
#include "PlatformBookmarks/FileContentReader.h"
#include "PlatformFoundation/SettingsStore.h"
#include "PlatformKeychain/KeychainStore.h"
#include "PlatformMCPServer/Runtime/MCPServerLifecycle.h"
#include "PlatformMCPServer/Scope/MCPServerScope.h"
#include "ProviderACP/AgentReviewConnectionFactoryLive.h"
#include "ProviderKit/Provider.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex {

struct MCPCompositionRoot {
  std::shared_ptr<MCPServerLifecycle> lifecycle;
  std::shared_ptr<MCPServerToggle> toggle;
  /// The repositories MCP clients may see; the settings pane's scope model is made over it.
  std::shared_ptr<MCPServerScopeStore> scopeStore;
  /// The background runs of MCP-started reviews, for whoever must stop one (removing a repository,
  /// finishing an external review from its screen).
  std::shared_ptr<MCPReviewRunRegistry> runs;

  /// The name the server announces to clients.
  static constexpr std::string_view serverName = "quorvex";
  /// The version announced when the build carries none.
  static constexpr std::string_view fallbackVersion = "0.0.0";
  /// The user default that switches speculative warming of agent connections off (absent: on).
  static constexpr std::string_view warmDisabledKey = "reviewers.warmDisabled";

  /// The application's services, as their contracts; every one must be set.
  struct Services {
    std::shared_ptr<ReposRepository> reposRepo;
    std::shared_ptr<ReviewsRepository> reviewsRepo;
    std::shared_ptr<ReviewersRepository> reviewersRepo;
    std::shared_ptr<CommentsRepository> commentsRepo;
    std::shared_ptr<ReviewOverviewRepository> overviewRepo;
    std::shared_ptr<GitService> git;
    std::shared_ptr<const RepoSearch> repoSearch;
    std::shared_ptr<const BookmarkStore> bookmarks;
    std::shared_ptr<const FileContentReader> fileReader;
    std::shared_ptr<const KeychainStore> keychain;
    std::shared_ptr<const ProviderFactory> providers;
    /// The user defaults: the server switch and scope, the provider catalogue, the enabled agents,
    /// the precision gate and warming settings.
    std::shared_ptr<SettingsStore> settings;
  };

  /// Builds everything and the server (socket in the data folder of `bundleID`), starting nothing.
  /// Throws what MCPServerAssembly::live throws: std::filesystem::filesystem_error when the socket's
  /// folder cannot be made.
  [[nodiscard]] static MCPCompositionRoot make(const std::string& bundleID, const Services& services);

  /// The version the build carries (the CMake project version); nothing when it is empty.
  [[nodiscard]] static std::optional<std::string> compiledVersion();
  /// `shortVersion`, or "0.0.0" when it is absent or empty.
  [[nodiscard]] static std::string appVersion(std::optional<std::string> shortVersion = compiledVersion());

  /// The agent connection factory of MCP-started agent reviews: built-in agents and the user's agents
  /// file (the built-in catalogue alone when the file cannot be located), warming as the settings
  /// say, lines to the MCP log. Never fails.
  [[nodiscard]] static std::shared_ptr<AgentReviewConnectionFactory> makeAgentConnectionFactory(
      const std::string& bundleID, const SettingsStore& settings);
  /// What such a factory is made of, with `log` receiving the lines of the factory, its launch
  /// preparation, agents store and adapter installer (no adapter installer when its folder cannot be
  /// located: a managed adapter then fails to prepare). Reads `settings` once; writes nothing itself.
  [[nodiscard]] static AgentReviewConnectionFactoryLive::Dependencies agentConnectionDependencies(
      const std::string& bundleID, const SettingsStore& settings, std::function<void(const std::string&)> log);

  /// Fails every review still running (an earlier process ended during its run), logging the count
  /// when there were any, or the repository's error. Never throws.
  static void sweepOrphanedRuns(ReviewsRepository& reviews) noexcept;

  /// Loads the repository scope (a failure is logged and the empty allow-list stays in force), then
  /// starts the lifecycle following its switch. Blocks until the scope load has ended.
  void start() const noexcept;
};

}  // namespace quorvex
