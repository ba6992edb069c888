// The one container of every service the application uses, built once at launch and handed to every
// window. Callers hold the contracts, never the live types.
//
//   AppDependencies dependencies = AppDependencies::live(bundleIdentifier());
//   MCPCompositionRoot::sweepOrphanedRuns(*dependencies.reviewsRepo);
//   dependencies.mcp->start();
//
// The data folder is applicationDataDirectory(bundleID) ($XDG_DATA_HOME/<bundle id>/): it holds the
// database, the user defaults ("settings.json"), the MCP socket and the agents file.
#pragma once

#include "App/MCP/MCPCommandInstaller.h"
#include "App/MCP/MCPCompositionRoot.h"
#include "CoreReviewContracts/CommentsRepository.h"
#include "CoreReviewContracts/ReviewOverviewRepository.h"
#include "CoreReviewContracts/ReviewsRepository.h"
#include "PersistenceRepositories/UserCommentsRepository.h"
#include "FeaturesRepos/RepoOverviewCache.h"
#include "GitKit/GitService.h"
#include "GitKit/RepoSearch.h"
#include "HighlightKit/HighlightCache.h"
#include "PersistenceDatabase/AppDatabase.h"
#include "PersistenceRepositories/AgentReviewSessionsRepository.h"
#include "PersistenceRepositories/ReposRepository.h"
#include "PersistenceRepositories/ReviewersRepository.h"
#include "ProviderKit/ProviderDescriptor.h"
#include "PlatformBookmarks/BookmarkStore.h"
#include "PlatformBookmarks/FileContentReader.h"
#include "PlatformFoundation/SettingsStore.h"
#include "PlatformKeychain/KeychainStore.h"
#include "ProviderKit/Provider.h"
#include "ProviderSettings/ProviderModelFetcher.h"
#include "ReviewerSelectionPresentation/ReviewerSelection.h"

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorvex {

class ReviewRunKeeper;

struct AppDependencies {
  /// The user defaults, kept in the data folder.
  std::shared_ptr<SettingsStore> settings;
  std::shared_ptr<AppDatabase> db;
  std::shared_ptr<ReposRepository> reposRepo;
  std::shared_ptr<ReviewsRepository> reviewsRepo;
  std::shared_ptr<ReviewersRepository> reviewersRepo;
  std::shared_ptr<CommentsRepository> commentsRepo;
  std::shared_ptr<ReviewOverviewRepository> overviewRepo;
  std::shared_ptr<UserCommentsRepository> userCommentsRepo;
  std::shared_ptr<AgentReviewSessionsRepository> agentReviewSessionsRepo;
  std::shared_ptr<GitService> git;
  std::shared_ptr<const RepoSearch> repoSearch;
  std::shared_ptr<const BookmarkStore> bookmarks;
  std::shared_ptr<const FileContentReader> fileReader;
  std::shared_ptr<const KeychainStore> keychain;
  std::shared_ptr<const ProviderFactory> providers;
  std::shared_ptr<const ProviderModelFetcher> modelFetcher;
  /// Read from the user defaults at build time; not refreshed.
  std::vector<ProviderDescriptor> providerCatalog;
  std::shared_ptr<HighlightCache> highlightCache;
  std::shared_ptr<RepoOverviewCache> repoOverviewCache;
  std::string bundleID;
  std::optional<MCPCompositionRoot> mcp;
  std::shared_ptr<MCPCommandInstaller> mcpCommandInstaller;
  /// Holds the runs repository screens started until they end, past the screens themselves.
  std::shared_ptr<ReviewRunKeeper> screenRuns;

  /// The git executable the repository search runs.
  static constexpr std::string_view gitBinaryPath = "/usr/bin/git";
  /// Concurrent calls every made provider allows.
  static constexpr int providerCallLimit = 8;
  static constexpr int highlightCacheCapacity = 64;
  static constexpr std::size_t repoOverviewCacheCapacity = 16;
  /// The user defaults' file in the data folder.
  static constexpr std::string_view settingsFileName = "settings.json";

  /// Builds every live service for `bundleID`. Only the data folder, the database and the MCP side can
  /// fail: std::filesystem::filesystem_error, DatabaseError, or what the MCP assembly throws.
  [[nodiscard]] static AppDependencies live(const std::string& bundleID);

  /// What a repository screen starts from: the stored default selection reconciled with `catalogue`
  /// and the switched-on `agents` (the default selection when nothing stored survives).
  [[nodiscard]] ReviewerSelection defaultReviewerSelection(std::span<const ProviderDescriptor> catalogue,
                                                           std::span<const ExternalAgentDescriptor> agents) const;
  /// Stores `selection` as the new default in the user defaults.
  void persistDefaultReviewerSelection(const ReviewerSelection& selection) const;
  /// persistDefaultReviewerSelection as a function a screen keeps; it holds the user defaults alive.
  [[nodiscard]] std::function<void(const ReviewerSelection&)> defaultSelectionPersister() const;
  /// A function that cancels the MCP-started run of a review and waits for it to end; true when one
  /// was held (always false without the MCP side). It blocks: call it off the main thread.
  [[nodiscard]] std::function<bool(const ReviewID&)> externalRunCanceller() const;
};

}  // namespace quorvex
