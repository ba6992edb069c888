// Fixture of the review tools' tests: the invoker over real SQLite stores (one migrated database file
// per test binary, fresh ids per test) and stand-ins for the services the application supplies: a
// repository list, a scope, reviewer options, a launcher that records its calls and a resource
// provider that answers scripted documents.
#pragma once

#include "CoreDomain/Findings.h"
#include "CoreDomain/Repo.h"
#include "CoreDomain/Review.h"
#include "PersistenceDatabase/AppDatabase.h"
#include "PlatformMCPServer/Protocol/MCPServerError.h"
#include "PlatformMCPServer/Write/MCPReviewOptions.h"
#include "PlatformMCPServer/Write/MCPWriteToolInvoker.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quorvex::testing {

class StandInRepoLookup : public MCPWriteRepoLookup {
 public:
  std::vector<Repo> repos;
  std::vector<std::string> asked;
  std::function<void()> fail;

  std::optional<Repo> repo(const std::string& id) override;
  std::vector<Repo> allRepos() override;
};

/// Allows every repository, or exactly the id texts listed; records every question.
class StandInScope : public MCPAuthorization {
 public:
  bool all = true;
  std::set<std::string> allowed;
  std::vector<std::string> asked;

  bool isAuthorized(const std::string& repoID, const MCPConnectionContext& context) override;
};

class StandInReviewOptions : public MCPReviewOptionsProvider {
 public:
  MCPReviewOptions options;
  int calls = 0;
  MCPReviewOptions reviewOptions() override {
    ++calls;
    return options;
  }
};

/// Records each call. launchReview creates a running review in the store (unless `fail` throws first)
/// and answers its id; finalizeReview marks it completed.
class RecordingLauncher : public MCPWriteReviewLauncher {
 public:
  struct Finalize {
    ReviewID id;
    std::optional<std::string> summary;
    std::optional<std::string> model;
    std::optional<std::string> title;
    MCPConnectionID connection;
  };

  explicit RecordingLauncher(std::shared_ptr<ReviewsRepository> reviews) : reviews_(std::move(reviews)) {}

  std::vector<MCPReviewLaunchRequest> launches;
  std::vector<ReviewID> cancels;
  std::vector<Finalize> finalizes;
  std::function<void()> fail;

  ReviewID launchReview(const MCPReviewLaunchRequest& request) override;
  void cancelReview(const ReviewID& id) noexcept override { cancels.push_back(id); }
  void finalizeReview(const ReviewID& id, const std::optional<std::string>& summary,
                      const std::optional<std::string>& model, const std::optional<std::string>& title,
                      const MCPConnectionID& connection) override;

 private:
  std::shared_ptr<ReviewsRepository> reviews_;
};

/// Answers each address from `documents` (text, or no text when mapped to nullopt); any other
/// address throws `missing`. Records the addresses read and the contexts.
class ScriptedResources : public MCPResourceProvider {
 public:
  std::map<std::string, std::optional<std::string>> documents;
  std::vector<std::string> reads;
  std::vector<MCPConnectionContext> callers;
  std::function<void(const std::string& uri)> missing;

  std::vector<MCPResourceListing> listResources(const MCPConnectionContext&, const CancelToken&) override { return {}; }
  MCPResourceContent readResource(const MCPResourceRead& read, const MCPConnectionContext& context,
                                  const CancelToken& cancel) override;
  void releaseSubscriptions(const MCPConnectionID&) noexcept override {}
};

/// An error of a neighbouring service with a JSON-RPC form of its own.
class ConvertibleError : public std::runtime_error, public MCPRPCErrorConvertible {
 public:
  ConvertibleError() : std::runtime_error("convertible") {}
  MCPRPCError rpcError() const override {
    return MCPRPCError::withAppCode(-32602, "File not present in review diff: x", "Quorvex_VALIDATION_FAILED");
  }
};

/// What a failed call threw, as the client sees it.
struct ThrownError {
  MCPRPCError rpc;
  /// The exception's what().
  std::string description;
  /// Whether it had a JSON-RPC form of its own.
  bool convertible = false;
};

class WriteToolsTest : public ::testing::Test {
 protected:
  WriteToolsTest();

  /// Runs the tool; arguments are JSON text, or nullopt for none.
  MCPToolResult call(const std::string& name, const std::optional<std::string>& arguments);
  /// The single text of a successful call (asserting the result's shape).
  std::string text(const std::string& name, const std::optional<std::string>& arguments);
  /// The error of a failing call (the test fails if it succeeds).
  ThrownError error(const std::string& name, const std::optional<std::string>& arguments);

  /// A repository stored and offered by the lookup.
  Repo addRepo(const std::string& name = "quorvex");
  /// A stored review of `repo` with the given status.
  Review addReview(const Repo& repo, ReviewStatus status = ReviewStatus::running);
  Comment addComment(const Review& review, const std::string& path = "src/a.c", std::int64_t line = 7);

  std::shared_ptr<AppDatabase> database;
  std::shared_ptr<ReviewsRepository> reviews;
  std::shared_ptr<CommentsRepository> comments;
  std::shared_ptr<ReviewOverviewRepository> overviews;
  std::shared_ptr<StandInRepoLookup> lookup = std::make_shared<StandInRepoLookup>();
  std::shared_ptr<StandInScope> scope = std::make_shared<StandInScope>();
  std::shared_ptr<StandInReviewOptions> options = std::make_shared<StandInReviewOptions>();
  std::shared_ptr<RecordingLauncher> launcher;
  std::shared_ptr<ScriptedResources> resources = std::make_shared<ScriptedResources>();
  std::shared_ptr<MCPWriteToolInvoker> invoker;
  MCPConnectionContext context;
};

/// The JSON text of an MCPRPCError: {"code":…,"data":{…},"message":…}, sorted keys.
std::string rpcErrorText(const MCPRPCError& error);

}  // namespace quorvex::testing
