// The fixture of the repository library's tests: a migrated database in a temporary file with the
// live stores over it, the live bookmark store and Git service, the Qt main queue, and helpers that
// store repositories of real Git folders, reviews and findings.
#pragma once

#include "CoreDomain/Findings.h"
#include "CoreDomain/Repo.h"
#include "CoreDomain/Review.h"
#include "GitKitLibgit2/GitServiceLibgit2.h"
#include "PersistenceDatabase/AppDatabase.h"
#include "PersistenceRepositories/CommentsRepositoryLive.h"
#include "PersistenceRepositories/ReposRepositoryLive.h"
#include "PersistenceRepositories/ReviewsRepositoryLive.h"
#include "PlatformBookmarks/BookmarkStoreLive.h"
#include "PlatformQt/QtMainQueue.h"
#include "TestSupport/GitRepoBuilder.h"
#include "TestSupport/TemporaryDirectory.h"
#include "UITestSupport/WidgetTest.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quorvex::testing {

/// 2026-03-04 05:06:07 UTC plus `offset`.
Timestamp at(std::chrono::milliseconds offset = {});

/// The test binary's main queue on the Qt event loop (made with the application, kept until exit).
QtMainQueue& mainQueue();

/// Runs the event loop until `done` holds; false after `timeout`.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(30));

class LibraryFixture : public WidgetTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  /// A stored repository; its bookmark points at `folder` (a folder that does not exist when none).
  Repo storeRepo(const std::string& name, Timestamp addedAt, const std::optional<std::filesystem::path>& folder = {});
  Review makeReview(const RepoID& repoId, ReviewStatus status, Timestamp createdAt,
                    std::optional<std::string> title = std::nullopt, std::string head = "feature",
                    std::string base = "main") const;
  Review storeReview(const RepoID& repoId, ReviewStatus status, Timestamp createdAt,
                     std::optional<std::string> title = std::nullopt);
  Comment makeComment(const ReviewID& reviewId, std::int64_t line = 1) const;

  std::unique_ptr<TemporaryDirectory> folder;
  std::shared_ptr<AppDatabase> database;
  std::unique_ptr<ReposRepositoryLive> repos;
  std::unique_ptr<ReviewsRepositoryLive> reviews;
  std::unique_ptr<CommentsRepositoryLive> comments;
  BookmarkStoreLive bookmarks;
  GitServiceLibgit2 git;
};

}  // namespace quorvex::testing
