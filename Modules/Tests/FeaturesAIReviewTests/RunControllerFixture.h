// The setting of run-controller tests: a Git repository with a branch, a migrated SQLite database with
// the review stored, the live services, an in-memory keyring, the live provider factory against the
// scripted model server (OpenAI-compatible chat completions), and a main queue on the Qt event loop.
//
// Repository: "src/app.c" with lines "int v1 = 1;" … "int v12 = 12;" on main; branch "feature" makes
// line 5 "int v5 = 500;". The review compares main with feature and is stored (status pending).
#pragma once

#include "FeaturesAIReview/RunDiffReviewController.h"
#include "GitKitLibgit2/GitServiceLibgit2.h"
#include "GitKitLibgit2/RepoSearchLibgit2.h"
#include "PersistenceDatabase/AppDatabase.h"
#include "PersistenceRepositories/CommentsRepositoryLive.h"
#include "PersistenceRepositories/ReviewOverviewRepositoryLive.h"
#include "PersistenceRepositories/ReviewsRepositoryLive.h"
#include "PlatformBookmarks/BookmarkStoreLive.h"
#include "PlatformBookmarks/FileContentReaderLive.h"
#include "PlatformQt/QtMainQueue.h"
#include "TestSupport/GitRepoBuilder.h"
#include "TestSupport/ScriptedHttpServer.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quorvex::testing {

class MemoryKeychain final : public KeychainStore {
 public:
  [[nodiscard]] std::optional<Bytes> readData(const std::string& service, const std::string& account) const override;
  void saveData(const Bytes& data, const std::string& service, const std::string& account) const override;
  void deleteData(const std::string& service, const std::string& account) const override;

 private:
  mutable std::mutex mutex_;
  mutable std::map<std::string, Bytes> items_;
};

/// One scripted model turn of the server.
using ModelTurn = std::function<ScriptedResponse()>;

/// A streamed answer with `text` as content.
[[nodiscard]] ScriptedResponse textAnswer(const std::string& text);
/// A streamed answer that calls one tool.
[[nodiscard]] ScriptedResponse toolCallAnswer(const std::string& id, const std::string& name,
                                              const std::string& argumentsJSON);
/// The review answer with one suggestion on src/app.c line 5 titled `title`.
[[nodiscard]] std::string reviewEnvelope(const std::string& title);

class RunControllerFixture {
 public:
  static constexpr const char* providerId = "openai-compatible.a";

  RunControllerFixture();
  ~RunControllerFixture();

  /// The catalogue entry of the scripted server: "First", with the given models (tools on).
  [[nodiscard]] ProviderDescriptor provider(const std::vector<std::string>& models) const;
  /// Dependencies for a run of `reviewers` over the catalogue `provider(models)`, with the key stored.
  [[nodiscard]] RunDiffReviewController::Dependencies dependencies(std::vector<Reviewer> reviewers, ReviewMode mode,
                                                                   const std::vector<std::string>& models);
  /// Answers the requests for `model` with the turns in order (later requests get the last turn).
  void script(const std::string& model, std::vector<ModelTurn> turns);
  /// The request bodies received for `model`, in arrival order.
  [[nodiscard]] std::vector<std::string> requestsFor(const std::string& model) const;

  /// Starts and waits (up to 30 s) until the run's completion ran.
  static bool runToEnd(RunDiffReviewController& controller, const Diff& diff);

  [[nodiscard]] Review storedReview() const;
  [[nodiscard]] std::vector<Comment> storedComments() const;

  QtMainQueue& mainQueue = QtMainQueue::shared();
  GitRepoBuilder repo;
  std::shared_ptr<AppDatabase> database;
  std::shared_ptr<ReviewsRepositoryLive> reviews;
  std::shared_ptr<CommentsRepositoryLive> comments;
  std::shared_ptr<ReviewOverviewRepositoryLive> overview;
  std::shared_ptr<BookmarkStoreLive> bookmarks;
  std::shared_ptr<GitServiceLibgit2> git;
  std::shared_ptr<RepoSearchLibgit2> search;
  std::shared_ptr<FileContentReaderLive> reader;
  std::shared_ptr<MemoryKeychain> keychain;
  std::string bundleID = "app.quorvex.tests";
  BookmarkData bookmark;
  Review review;
  Diff diff;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<ModelTurn>> scripts_;
  std::map<std::string, std::vector<std::string>> requests_;

 public:
  // Declared last, so it is destroyed first: its threads may still be answering a request of a run
  // that ended, and they read the scripts above.
  ScriptedHttpServer server;
};

/// A reviewer of the scripted provider.
[[nodiscard]] Reviewer scriptedReviewer(const std::string& model);

}  // namespace quorvex::testing
