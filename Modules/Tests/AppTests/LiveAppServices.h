// The application's live services over one temporary data folder, for the fixtures of the MCP side:
// a SQLite file with the live repositories, Git through libgit2, bookmarks, the file reader, the real
// keyring (the test binary runs in a Secret Service session), the provider factory and settings in
// memory.
#pragma once

#include "GitKitLibgit2/GitServiceLibgit2.h"
#include "GitKitLibgit2/RepoSearchLibgit2.h"
#include "PersistenceDatabase/AppDatabase.h"
#include "PersistenceRepositories/CommentsRepositoryLive.h"
#include "PersistenceRepositories/ReposRepositoryLive.h"
#include "PersistenceRepositories/ReviewOverviewRepositoryLive.h"
#include "PersistenceRepositories/ReviewersRepositoryLive.h"
#include "PersistenceRepositories/ReviewsRepositoryLive.h"
#include "PlatformBookmarks/BookmarkStoreLive.h"
#include "PlatformBookmarks/FileContentReaderLive.h"
#include "PlatformFoundation/SettingsStore.h"
#include "PlatformKeychain/KeychainStoreLive.h"
#include "ProviderCatalog/ProviderFactoryLive.h"
#include "TestSupport/TemporaryDirectory.h"

#include <memory>
#include <string_view>

namespace quorvex::testing {

struct LiveAppServices {
  explicit LiveAppServices(std::string_view folderPrefix = "quorvex-test") : data(folderPrefix) {}

  TemporaryDirectory data;
  std::shared_ptr<AppDatabase> database = AppDatabase::open(data.path() / "quorvex.sqlite");
  std::shared_ptr<ReposRepositoryLive> repos = std::make_shared<ReposRepositoryLive>(database);
  std::shared_ptr<ReviewsRepositoryLive> reviews = std::make_shared<ReviewsRepositoryLive>(database);
  std::shared_ptr<ReviewersRepositoryLive> reviewers = std::make_shared<ReviewersRepositoryLive>(database);
  std::shared_ptr<CommentsRepositoryLive> comments = std::make_shared<CommentsRepositoryLive>(database);
  std::shared_ptr<ReviewOverviewRepositoryLive> overview = std::make_shared<ReviewOverviewRepositoryLive>(database);
  std::shared_ptr<GitServiceLibgit2> git = std::make_shared<GitServiceLibgit2>();
  std::shared_ptr<RepoSearchLibgit2> search = std::make_shared<RepoSearchLibgit2>("/usr/bin/git");
  std::shared_ptr<BookmarkStoreLive> bookmarks = std::make_shared<BookmarkStoreLive>();
  std::shared_ptr<FileContentReaderLive> reader = std::make_shared<FileContentReaderLive>();
  std::shared_ptr<KeychainStoreLive> keychain = std::make_shared<KeychainStoreLive>();
  std::shared_ptr<ProviderFactoryLive> providers = std::make_shared<ProviderFactoryLive>(8);
  std::shared_ptr<SettingsStore> settings = makeSettingsStoreMemory();
};

}  // namespace quorvex::testing
