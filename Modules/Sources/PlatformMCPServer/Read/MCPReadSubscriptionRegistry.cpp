#include "PlatformMCPServer/Read/MCPReadSubscriptionRegistry.h"

#include "PlatformFoundation/Cancellation.h"
#include "PlatformFoundation/Channel.h"
#include "PlatformFoundation/ValueHashing.h"

#include <functional>
#include <utility>

namespace quorvex {

namespace {

/// The review lists a repository subscription follows.
constexpr std::int64_t observedReviewLimit = 100;

/// Tells the sink once per value after the first, until cancelled or the stream ends.
template <typename T>
void follow(Stream<T>& stream, MCPReadNotificationSink& sink, const std::string& uri, const Uuid& subscriber,
            const CancelToken& token) {
  try {
    while (!token.isCancelled()) {
      if (!stream.next(token)) return;
      // Cancelled while the value was on its way: an unsubscribed key sends nothing more.
      if (token.isCancelled()) return;
      try {
        sink.resourceUpdated(uri, subscriber);
      } catch (...) {
        // A notice that cannot be sent is dropped; the subscription goes on.
      }
    }
  } catch (...) {
    // Cancellation, or a failed stream: either way the observation is over.
  }
}

}  // namespace

/// The handle of one observation: cancels it when dropped. An entry for an identifier that is no
/// UUID observes nothing.
class MCPReadSubscriptionRegistry::ObservationTask {
 public:
  ObservationTask() = default;
  ~ObservationTask() { cancel_.cancel(); }
  ObservationTask(const ObservationTask&) = delete;
  ObservationTask& operator=(const ObservationTask&) = delete;

  /// Prepares the observation of the stream; `takeStart` hands out the step that starts it.
  template <typename T>
  void observe(Stream<T> stream, std::shared_ptr<MCPReadNotificationSink> sink, std::string uri, Uuid subscriber) {
    // Jobs must be copyable and a stream is not: the steps share the one stream with nobody else.
    auto held = std::make_shared<Stream<T>>(std::move(stream));
    start_ = [held = std::move(held), sink = std::move(sink), uri = std::move(uri), subscriber,
              token = cancel_.token()] {
      // The first value is the state when subscribing: waited for here, dropped unseen.
      try {
        if (!held->next(token)) return;
      } catch (...) {
        return;
      }
      BackgroundExecutor::shared().post(
          [held, sink, uri, subscriber, token] { follow(*held, *sink, uri, subscriber, token); });
    };
  }

  /// Waits for the stream's first value on the calling thread, then follows the stream in a job of
  /// its own; empty when there is nothing to observe.
  [[nodiscard]] std::function<void()> takeStart() { return std::exchange(start_, {}); }

 private:
  CancelSource cancel_;
  std::function<void()> start_;
};

std::size_t MCPReadSubscriptionRegistry::KeyHash::operator()(const SubscriptionKey& key) const noexcept {
  std::size_t seed = std::hash<std::string>{}(key.uri);
  hashCombine(seed, std::hash<Uuid>{}(key.subscriberID));
  return seed;
}

MCPReadSubscriptionRegistry::MCPReadSubscriptionRegistry(std::shared_ptr<CommentsRepository> commentsRepo,
                                                         std::shared_ptr<ReviewOverviewRepository> overviewRepo,
                                                         std::shared_ptr<ReviewsRepository> reviewsRepo,
                                                         std::shared_ptr<ReposRepository> reposRepo,
                                                         std::shared_ptr<MCPReadNotificationSink> sink)
    : commentsRepo_(std::move(commentsRepo)),
      overviewRepo_(std::move(overviewRepo)),
      reviewsRepo_(std::move(reviewsRepo)),
      reposRepo_(std::move(reposRepo)),
      sink_(std::move(sink)) {}

MCPReadSubscriptionRegistry::~MCPReadSubscriptionRegistry() = default;

void MCPReadSubscriptionRegistry::subscribe(const std::string& uri, const Uuid& subscriberID) {
  auto start = executor_.run([&]() -> std::function<void()> {
    const auto address = MCPReadResourceURI::parse(uri);
    if (!address || released_.count(subscriberID) != 0) return {};
    auto task = makeObservationTask(*address, uri, subscriberID);
    auto taken = task->takeStart();
    // The old observation is cancelled when its handle is replaced.
    subscriptions_.insert_or_assign(SubscriptionKey{uri, subscriberID}, std::move(task));
    return taken;
  });
  // Outside the registry, so that other operations go on meanwhile; an unsubscribe cancels the wait.
  if (start) start();
}

void MCPReadSubscriptionRegistry::unsubscribe(const std::string& uri, const Uuid& subscriberID) {
  executor_.run([&] { subscriptions_.erase(SubscriptionKey{uri, subscriberID}); });
}

void MCPReadSubscriptionRegistry::unsubscribeAll(const Uuid& subscriberID) {
  executor_.run([&] {
    released_.insert(subscriberID);
    std::erase_if(subscriptions_, [&](const auto& entry) { return entry.first.subscriberID == subscriberID; });
  });
}

std::vector<MCPReadSubscriptionRegistry::SubscriptionKey> MCPReadSubscriptionRegistry::subscriptionKeys() {
  return executor_.run([&] {
    std::vector<SubscriptionKey> keys;
    keys.reserve(subscriptions_.size());
    for (const auto& [key, task] : subscriptions_) keys.push_back(key);
    return keys;
  });
}

std::unique_ptr<MCPReadSubscriptionRegistry::ObservationTask> MCPReadSubscriptionRegistry::makeObservationTask(
    const MCPReadResourceURI& address, const std::string& uri, const Uuid& subscriberID) {
  auto task = std::make_unique<ObservationTask>();
  using Kind = MCPReadResourceURI::Kind;
  if (address.kind() == Kind::repos) {
    task->observe(reposRepo_->observeRepos(), sink_, uri, subscriberID);
    return task;
  }
  if (address.kind() == Kind::repoReviews) {
    if (auto repoID = RepoID::parse(address.repoId()))
      task->observe(reviewsRepo_->observeReviews(*repoID, observedReviewLimit), sink_, uri, subscriberID);
    return task;
  }
  const auto reviewID = ReviewID::parse(address.reviewId());
  if (!reviewID) return task;
  switch (address.kind()) {
    case Kind::review:
    case Kind::reviewAnnotations:
      task->observe(overviewRepo_->observeOverview(*reviewID), sink_, uri, subscriberID);
      break;
    case Kind::reviewDiff:
    case Kind::reviewFileDiff:
      task->observe(reviewsRepo_->observeReview(*reviewID), sink_, uri, subscriberID);
      break;
    case Kind::reviewComments:
      task->observe(commentsRepo_->observeComments(*reviewID), sink_, uri, subscriberID);
      break;
    case Kind::repos:
    case Kind::repoReviews:
      break;
  }
  return task;
}

}  // namespace quorvex
