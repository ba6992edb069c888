// Test doubles and fixtures of the review runner's tests: a provider that answers with scripted chunk
// streams, an agent connection that plays scripted session events, and a real review setting (a Git
// repository with a branch, a migrated SQLite database with the review stored, the live services).
#pragma once

#include "CoreReviewEngine/AgentContracts.h"
#include "CoreReviewEngine/DiffReviewRunner.h"
#include "GitKitLibgit2/GitServiceLibgit2.h"
#include "GitKitLibgit2/RepoSearchLibgit2.h"
#include "PersistenceDatabase/AppDatabase.h"
#include "PersistenceRepositories/CommentsRepositoryLive.h"
#include "PersistenceRepositories/ReviewOverviewRepositoryLive.h"
#include "PersistenceRepositories/ReviewsRepositoryLive.h"
#include "PlatformBookmarks/BookmarkStoreLive.h"
#include "PlatformBookmarks/FileContentReaderLive.h"
#include "PlatformFoundation/Channel.h"
#include "ProviderKit/Provider.h"
#include "TestSupport/GitRepoBuilder.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quorvex::enginetest {

/// One scripted answer: its chunks, then an error, or the stream left open until the consumer goes.
struct ScriptedTurn {
  std::vector<ChatChunk> chunks{};
  std::exception_ptr error{};
  bool hang = false;
  /// Called when the request arrives, before any chunk is pushed.
  std::function<void(const ChatRequest&)> onRequest{};
};

class ScriptedProvider final : public Provider {
 public:
  explicit ScriptedProvider(std::vector<ScriptedTurn> turns) : turns_(std::move(turns)) {}
  ~ScriptedProvider() override;

  [[nodiscard]] std::string_view id() const noexcept override { return "scripted"; }
  [[nodiscard]] std::string displayName() const override { return "Scripted"; }
  [[nodiscard]] std::vector<ModelInfo> listModels(const CancelToken&) const override { return {}; }
  /// Turns past the script answer with an empty stream.
  [[nodiscard]] ChatStream stream(const ChatRequest& request) const override;

  [[nodiscard]] std::vector<ChatRequest> requests() const;
  /// True when every hung stream has been given up by its consumer.
  [[nodiscard]] bool hungStreamsTerminated() const;

 private:
  std::vector<ScriptedTurn> turns_;
  mutable std::mutex mutex_;
  mutable std::vector<ChatRequest> requests_;
  mutable std::vector<ChannelFeed<ChatChunk>> hung_;
};

/// Chunks of an answer streamed in pieces of `pieceSize` bytes, then usage (when given) and finish.
[[nodiscard]] std::vector<ChatChunk> answerChunks(const std::string& text, std::size_t pieceSize = 7,
                                                  std::optional<TokenUsage> usage = std::nullopt,
                                                  FinishReason finish = FinishReason::stop);
/// One tool call in two fragments, then the toolCalls finish.
[[nodiscard]] std::vector<ChatChunk> toolCallChunks(const std::vector<ToolCall>& calls, const std::string& lead = "");

/// An agent connection that records its calls and plays scripted events for its one prompt.
class ScriptedAgentConnection final : public AgentReviewConnection {
 public:
  struct Script {
    std::vector<AgentSessionEvent> events{};
    std::exception_ptr startError{};
    std::exception_ptr streamError{};
    /// Leave the stream open after the events; a cancel() then ends it normally.
    bool waitForCancel = false;
  };
  explicit ScriptedAgentConnection(Script script) : script_(std::move(script)) {}
  ~ScriptedAgentConnection() override;

  void start(const std::filesystem::path& workingDirectory, const ReviewerID& reviewer, const AgentBrokers& brokers,
             const CancelToken& token) override;
  [[nodiscard]] Stream<AgentSessionEvent> prompt(const std::string& text) override;
  void cancel() override;
  void close() override;
  void setReasoningEffort(ReasoningEffort effort) override;

  /// "start", "effort:medium", "prompt", "cancel", "close" in call order.
  [[nodiscard]] std::vector<std::string> calls() const;
  [[nodiscard]] std::string promptText() const;
  [[nodiscard]] bool sawFileBroker() const;
  /// Waits (up to 30 s) until close() has been called `count` times.
  bool waitForCloses(int count) const;

 private:
  void record(std::string call);
  Script script_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> calls_;
  std::string prompt_;
  bool sawFileBroker_ = false;
  std::optional<ChannelFeed<AgentSessionEvent>> feed_;
};

/// The repository, database and services of one review run.
///
/// Repository: "src/app.c" with lines "int v1 = 1;" … "int v20 = 20;" on main; branch "feature" makes
/// line 5 "int v5 = 500;" and inserts "int extra = 13;" as new line 13. The review compares main with
/// feature and is stored (status pending) with its repository. The repository and the migrated
/// database are made once for the test binary (runs only read the repository); every fixture stores
/// a repository row and a review of its own.
class RunFixture {
 public:
  RunFixture();
  ~RunFixture();

  [[nodiscard]] DiffReviewRunner runner(DiffReviewRunner::PrecisionGate gate = {},
                                        DiffReviewRunner::ContextWindowTokens contextWindow = {},
                                        bool withSink = true, ReviewAnswerLimits limits = {}) const;

  [[nodiscard]] Review storedReview() const;
  [[nodiscard]] std::vector<Comment> storedComments() const;
  [[nodiscard]] ReviewOverviewSnapshot storedOverview() const;
  [[nodiscard]] std::vector<ReviewActivityEvent> events() const;

  const GitRepoBuilder& repo;
  std::shared_ptr<AppDatabase> database;
  std::shared_ptr<ReviewsRepository> reviews;
  std::shared_ptr<CommentsRepository> comments;
  std::shared_ptr<ReviewOverviewRepository> overview;
  std::shared_ptr<BookmarkStoreLive> bookmarks;
  std::shared_ptr<GitServiceLibgit2> git;
  std::shared_ptr<RepoSearchLibgit2> search;
  std::shared_ptr<FileContentReaderLive> reader;
  BookmarkData bookmark;
  Review review;
  Diff diff;
  /// Called with every activity event, after it was recorded.
  std::function<void(const ReviewActivityEvent&)> onEvent;

 private:
  mutable std::mutex eventsMutex_;
  mutable std::vector<ReviewActivityEvent> events_;
};

/// The JSON answer with the given findings (JSON objects as text) and optional title/summary/readiness.
[[nodiscard]] std::string envelopeJSON(const std::vector<std::string>& findings,
                                       const std::optional<std::string>& title = "Title",
                                       const std::optional<std::string>& summary = "Summary",
                                       const std::optional<std::string>& readiness = "minorComments");
/// A line finding on src/app.c anchored by its target code.
[[nodiscard]] std::string lineFindingJSON(std::int64_t line, const std::string& targetCode, const std::string& body,
                                          const std::string& severity = "suggestion",
                                          const std::string& kind = "bug",
                                          const std::optional<std::string>& respondsTo = std::nullopt,
                                          const std::optional<std::string>& impact = std::nullopt);
[[nodiscard]] std::string noteFindingJSON(const std::string& title, const std::string& body,
                                          const std::string& kind = "note",
                                          const std::optional<std::string>& respondsTo = std::nullopt);

[[nodiscard]] Reviewer modelReviewer(const std::string& model);
[[nodiscard]] ResolvedReviewer providerReviewer(const std::string& model, std::shared_ptr<Provider> provider,
                                                bool supportsTools = false);
[[nodiscard]] ResolvedReviewer agentReviewer(const std::string& agent, std::shared_ptr<AgentReviewConnection> connection,
                                             const std::filesystem::path& folder);

}  // namespace quorvex::enginetest
