// The resource subscriptions of all connections. For each pair of address text and subscribing
// connection an observation follows the matching change stream of the review library and, for every
// value after the first (the state when subscribing), tells the sink once, equal values too. One
// follower thread serves every observation: it takes what their streams hold every poll period.
//
//   quorvex://repos                       the repository list
//   quorvex://repo/{id}/reviews           the repository's newest 100 reviews
//   quorvex://review/{id}, …/annotations  the review's overview (summary and annotations)
//   quorvex://review/{id}/diff[/{path}]   the review record
//   quorvex://review/{id}/comments        the review's comments
//
// Operations run one at a time on the registry's own executor, in the order they arrive; none throws.
// The address text is the key exactly as sent (no normalisation). A text that is no address is
// dropped; an identifier that is no UUID gives an entry that never notifies. A connection holds at
// most maxPerSubscriber entries. An observation ends when its entry is removed or the registry is
// destroyed. The sink is called from the follower thread only.
//
// A connection whose subscriptions were released is closed for good (connection ids are never reused),
// so a subscribe of it that was still under way when it closed registers nothing.
#pragma once

#include "CoreReviewContracts/CommentsRepository.h"
#include "CoreReviewContracts/ReviewOverviewRepository.h"
#include "CoreReviewContracts/ReviewsRepository.h"
#include "PersistenceRepositories/ReposRepository.h"
#include "PlatformFoundation/Executors.h"
#include "PlatformFoundation/Uuid.h"
#include "PlatformMCPServer/Read/MCPReadNotificationSink.h"
#include "PlatformMCPServer/Read/MCPReadResourceURI.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quorvex {

class MCPReadSubscriptionRegistry {
 public:
  struct SubscriptionKey {
    /// The address exactly as the client sent it.
    std::string uri;
    /// The subscribing connection's UUID.
    Uuid subscriberID;
    friend bool operator==(const SubscriptionKey&, const SubscriptionKey&) = default;
  };

  enum class Outcome {
    subscribed,    ///< the entry is held (a new one, or one that replaced the same key's)
    ignored,       ///< the text is no address, or the connection has been released
    limitReached,  ///< the connection already holds maxPerSubscriber other entries
  };

  static constexpr std::size_t defaultMaxPerSubscriber = 256;
  static constexpr std::chrono::milliseconds defaultPollPeriod{50};

  MCPReadSubscriptionRegistry(std::shared_ptr<CommentsRepository> commentsRepo,
                              std::shared_ptr<ReviewOverviewRepository> overviewRepo,
                              std::shared_ptr<ReviewsRepository> reviewsRepo,
                              std::shared_ptr<ReposRepository> reposRepo,
                              std::shared_ptr<MCPReadNotificationSink> sink,
                              std::size_t maxPerSubscriber = defaultMaxPerSubscriber,
                              std::chrono::milliseconds pollPeriod = defaultPollPeriod);
  /// Stops the follower and cancels every observation.
  ~MCPReadSubscriptionRegistry();
  MCPReadSubscriptionRegistry(const MCPReadSubscriptionRegistry&) = delete;
  MCPReadSubscriptionRegistry& operator=(const MCPReadSubscriptionRegistry&) = delete;

  /// Starts the observation of the address for the subscriber, replacing (and cancelling) the one
  /// held under the same key. Returns once the stream has delivered its first value (the state when
  /// subscribing), so every change committed after it returns is notified; the wait runs outside the
  /// registry and ends early when the entry is removed.
  Outcome subscribe(const std::string& uri, const Uuid& subscriberID);
  /// Removes the key's entry and cancels its job; an unknown key is ignored. The text is not parsed.
  void unsubscribe(const std::string& uri, const Uuid& subscriberID);
  /// Cancels and removes every entry of the subscriber, whose connection has gone; later subscribes
  /// of it are ignored.
  void unsubscribeAll(const Uuid& subscriberID);

  [[nodiscard]] std::size_t maxPerSubscriber() const noexcept { return maxPerSubscriber_; }

  /// The keys held, finished jobs included, in no fixed order.
  [[nodiscard]] std::vector<SubscriptionKey> subscriptionKeys();

 private:
  struct KeyHash {
    std::size_t operator()(const SubscriptionKey& key) const noexcept;
  };
  class ObservationTask;
  struct Followed;

  /// The follower thread's body: every poll period, what the observed streams hold goes to the sink.
  void follow(const std::stop_token& stop);

  [[nodiscard]] std::unique_ptr<ObservationTask> makeObservationTask(const MCPReadResourceURI& address);

  std::shared_ptr<CommentsRepository> commentsRepo_;
  std::shared_ptr<ReviewOverviewRepository> overviewRepo_;
  std::shared_ptr<ReviewsRepository> reviewsRepo_;
  std::shared_ptr<ReposRepository> reposRepo_;
  std::shared_ptr<MCPReadNotificationSink> sink_;
  std::unordered_map<SubscriptionKey, std::unique_ptr<ObservationTask>, KeyHash> subscriptions_;
  std::unordered_set<Uuid> released_;
  std::size_t maxPerSubscriber_;
  std::chrono::milliseconds pollPeriod_;
  // The follower sleeps while no entry is held.
  std::mutex followerMutex_;
  std::condition_variable_any followerWake_;
  bool anyHeld_ = false;
  // After the entries, so it is destroyed before them: no operation runs while they are cancelled.
  SerialExecutor executor_{"mcp.read.subscriptions"};
  // Last, so it stops first: it runs operations on the executor.
  std::jthread follower_;
};

}  // namespace quorvex
