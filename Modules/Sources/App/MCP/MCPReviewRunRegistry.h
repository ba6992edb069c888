// The background runs of reviews started through MCP, keyed by review and knowing each review's
// repository, so that a later cancel or finalize can stop a run and wait for it to end, and removing a
// repository can stop all of its runs.
//
//   auto run = MCPReviewRun::start([=](const CancelToken& token) { runReview(token); });
//   registry->registerRun(run, reviewId, repoId);
//   if (auto held = registry->cancel(reviewId)) held->wait();
//   for (const auto& held : registry->cancelRepo(repoId)) held->wait();
//
// Threads: a run's body runs on a pool of PlatformFoundation's executors; the registry may be called
// from any thread (its lock only swaps the map's entries), and cancelling happens outside that lock.
#pragma once

#include "CoreDomain/Identifiers.h"
#include "PlatformFoundation/Cancellation.h"
#include "PlatformFoundation/Executors.h"
#include "ProviderMCPSampling/MCPSamplingChannel.h"

#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace quorvex {

/// One review run in the background: a job that yields nothing and never fails, with the means to
/// cancel it and to wait for its end.
class MCPReviewRun {
 public:
  using Body = std::function<void(const CancelToken& token)>;

  /// Starts `body` on `executor` at once with the run's token. Whatever the body throws is dropped.
  [[nodiscard]] static std::shared_ptr<MCPReviewRun> start(Body body,
                                                           BackgroundExecutor& executor = BackgroundExecutor::shared());

  /// Requests cancellation (cooperative: the body stops at its next cancellation point).
  void cancel() noexcept { source_.cancel(); }
  [[nodiscard]] bool isCancelled() const noexcept { return source_.isCancelled(); }
  /// Blocks until the body has returned; at once when it has. Gives a pool's slot back while waiting.
  void wait() const;
  [[nodiscard]] bool isFinished() const;

  MCPReviewRun(const MCPReviewRun&) = delete;
  MCPReviewRun& operator=(const MCPReviewRun&) = delete;

 private:
  MCPReviewRun() = default;

  CancelSource source_;
  std::shared_future<void> done_;
};

class MCPReviewRunRegistry {
 public:
  MCPReviewRunRegistry() = default;
  MCPReviewRunRegistry(const MCPReviewRunRegistry&) = delete;
  MCPReviewRunRegistry& operator=(const MCPReviewRunRegistry&) = delete;

  /// Holds the run of the review of the repository, cancelling (not awaiting) the run held before for
  /// the review, if any.
  void registerRun(std::shared_ptr<MCPReviewRun> run, const ReviewID& reviewId, const RepoID& repoId);
  /// Cancels the review's run, if one is held, and forgets it; gives it back so the caller may wait
  /// for it. A review without a run changes nothing and gives null.
  std::shared_ptr<MCPReviewRun> cancel(const ReviewID& reviewId);
  /// Cancels and forgets every run held for a review of the repository, in no set order; gives them
  /// back so the caller may wait for them.
  std::vector<std::shared_ptr<MCPReviewRun>> cancelRepo(const RepoID& repoId);
  /// The run held for the review; null when none is. An entry stays after its run has ended.
  [[nodiscard]] std::shared_ptr<MCPReviewRun> run(const ReviewID& reviewId) const;

  /// The kinds of run whose places are counted apart.
  enum class RunKind { sampling, apiKey, agent };
  /// Why a place was not given.
  enum class SamplingRefusal { connectionFull, serverFull };
  /// Takes one of the connection's places for a run of the kind, given back when the returned handle
  /// is dropped; null when the connection already holds `perConnection` of the kind or all
  /// connections together hold `total` (`refusal`, when given, says which).
  [[nodiscard]] std::shared_ptr<void> reserveSlot(RunKind kind, const MCPConnectionID& connection,
                                                  std::size_t perConnection, std::size_t total,
                                                  SamplingRefusal* refusal = nullptr);
  /// reserveSlot for a sampling run.
  [[nodiscard]] std::shared_ptr<void> reserveSamplingSlot(const MCPConnectionID& connection, std::size_t perConnection,
                                                          std::size_t total, SamplingRefusal* refusal = nullptr) {
    return reserveSlot(RunKind::sampling, connection, perConnection, total, refusal);
  }

 private:
  /// The places of one kind taken per connection; shared with the handles, which may outlive the
  /// registry.
  struct SamplingSlots {
    std::mutex mutex;
    std::unordered_map<MCPConnectionID, std::size_t> taken;
    std::size_t total = 0;
  };

  struct Entry {
    std::shared_ptr<MCPReviewRun> run;
    RepoID repoId;
  };

  mutable std::mutex mutex_;  // guards tasks_, held only to swap entries
  std::unordered_map<ReviewID, Entry> tasks_;
  std::shared_ptr<SamplingSlots> samplingSlots_ = std::make_shared<SamplingSlots>();
  std::shared_ptr<SamplingSlots> apiKeySlots_ = std::make_shared<SamplingSlots>();
  std::shared_ptr<SamplingSlots> agentSlots_ = std::make_shared<SamplingSlots>();
};

}  // namespace quorvex
