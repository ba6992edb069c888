/*
 * Builds the application's live services and offers a few helpers over them. live() works in
 * dependency order: the settings and the database in the data folder, the repositories over that
 * one database, then the MCP side, which receives the same shared objects as the windows use. An
 * exception at any step leaves live() with no container returned. The functions handed out by the
 * last two helpers capture the pointers they need and not the container, so they stay usable after
 * it is moved or destroyed.
 */
#include "App/Composition/AppDependencies.h"

#include "GitKitLibgit2/GitServiceLibgit2.h"
#include "GitKitLibgit2/RepoSearchLibgit2.h"
#include "PersistenceRepositories/AgentReviewSessionsRepositoryLive.h"
#include "PersistenceRepositories/CommentsRepositoryLive.h"
#include "PersistenceRepositories/ReposRepositoryLive.h"
#include "PersistenceRepositories/ReviewOverviewRepositoryLive.h"
#include "PersistenceRepositories/ReviewersRepositoryLive.h"
#include "PersistenceRepositories/ReviewsRepositoryLive.h"
#include "PersistenceRepositories/UserCommentsRepositoryLive.h"
#include "PlatformBookmarks/BookmarkStoreLive.h"
#include "PlatformBookmarks/FileContentReaderLive.h"
#include "PlatformFoundation/AppPaths.h"
#include "PlatformKeychain/KeychainStoreLive.h"
#include "ProviderCatalog/ProviderCatalog.h"
#include "ProviderCatalog/ProviderFactoryLive.h"
#include "ProviderCatalog/ProviderModelFetcherLive.h"
#include "RepoDetailScreen/ReviewRunKeeper.h"

namespace quorvex {

AppDependencies AppDependencies::live(const std::string& bundleID) {
  AppDependencies d;
  d.bundleID = bundleID;
  // The data folder first: the user defaults live there beside the database.
  const std::filesystem::path databaseFile = AppDatabase::defaultURL(bundleID);
  // Copies of the settings that a killed process left behind; nothing else writes them yet.
  removeAbandonedAtomicWrites(databaseFile.parent_path() / settingsFileName);
  d.settings = makeSettingsStoreFile(databaseFile.parent_path() / settingsFileName);
  d.db = AppDatabase::open(databaseFile);

  // Every repository gets the same open database, so this has to come after AppDatabase::open.
  d.reposRepo = std::make_shared<ReposRepositoryLive>(d.db);
  d.reviewsRepo = std::make_shared<ReviewsRepositoryLive>(d.db);
  d.reviewersRepo = std::make_shared<ReviewersRepositoryLive>(d.db);
  d.commentsRepo = std::make_shared<CommentsRepositoryLive>(d.db);
  d.overviewRepo = std::make_shared<ReviewOverviewRepositoryLive>(d.db);
  d.git = std::make_shared<GitServiceLibgit2>();
  d.repoSearch = std::make_shared<RepoSearchLibgit2>(std::string(gitBinaryPath));
  d.bookmarks = std::make_shared<BookmarkStoreLive>();
  d.fileReader = std::make_shared<FileContentReaderLive>();
  d.keychain = std::make_shared<KeychainStoreLive>();
  // Kept under its concrete type for the model fetcher below, because d.providers exposes it only
  // as a const ProviderFactory. Both use this one factory.
  auto providers = std::make_shared<ProviderFactoryLive>(providerCallLimit);
  d.providers = providers;
  d.modelFetcher = std::make_shared<ProviderModelFetcherLive>(providers);

  // Designated initializers must follow the order in which Services declares its fields, so a
  // field added here has to go in its declared place.
  MCPCompositionRoot::Services services{
      .reposRepo = d.reposRepo,
      .reviewsRepo = d.reviewsRepo,
      .reviewersRepo = d.reviewersRepo,
      .commentsRepo = d.commentsRepo,
      .overviewRepo = d.overviewRepo,
      .git = d.git,
      .repoSearch = d.repoSearch,
      .bookmarks = d.bookmarks,
      .fileReader = d.fileReader,
      .keychain = d.keychain,
      .providers = d.providers,
      .settings = d.settings,
  };
  // services holds copies of the pointers taken above. A service assigned to d after that point
  // does not reach the MCP side, so whatever it needs must be set before.
  d.mcp = MCPCompositionRoot::make(bundleID, services);
  d.mcpCommandInstaller =
      std::make_shared<MCPCommandInstaller>(bundleID, MCPCommandInstaller::defaultResourceDirectory());

  d.userCommentsRepo = std::make_shared<UserCommentsRepositoryLive>(d.db);
  d.agentReviewSessionsRepo = std::make_shared<AgentReviewSessionsRepositoryLive>(d.db);
  // Dereferences the settings, so it cannot move above the line that creates them.
  d.providerCatalog = loadProviderCatalog(*d.settings);
  d.highlightCache = std::make_shared<HighlightCache>(highlightCacheCapacity);
  d.repoOverviewCache = std::make_shared<RepoOverviewCache>(repoOverviewCacheCapacity);
  d.screenRuns = std::make_shared<ReviewRunKeeper>();
  return d;
}

ReviewerSelection AppDependencies::defaultReviewerSelection(std::span<const ProviderDescriptor> catalogue,
                                                            std::span<const ExternalAgentDescriptor> agents) const {
  // Reads the stored choice afresh on each call and does not write the reconciled one back. A
  // stored reviewer that is unavailable now can therefore be picked again once it returns.
  return ReviewerSelection::reconciled(readDefaultReviewerSelection(*settings), catalogue, agents);
}

void AppDependencies::persistDefaultReviewerSelection(const ReviewerSelection& selection) const {
  writeDefaultReviewerSelection(*settings, selection);
}

std::function<void(const ReviewerSelection&)> AppDependencies::defaultSelectionPersister() const {
  // Captures a copy of the shared pointer and not `this`, so the callback does not depend on how
  // long the container lives.
  return [settings = settings](const ReviewerSelection& selection) {
    writeDefaultReviewerSelection(*settings, selection);
  };
}

std::function<bool(const ReviewID&)> AppDependencies::externalRunCanceller() const {
  // mcp is looked up when the function is made, not when it is called. One made while mcp is empty
  // keeps a null registry and goes on returning false.
  return [runs = mcp ? mcp->runs : nullptr](const ReviewID& reviewId) {
    const auto held = runs ? runs->cancel(reviewId) : nullptr;
    if (!held) return false;
    // Cancelling only asks the run to stop. Waiting here means that once the caller sees true, the
    // run has ended.
    held->wait();
    return true;
  };
}

}  // namespace quorvex
