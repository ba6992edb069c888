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

/// Drops the first value (the state when subscribing), then tells the sink once per later value.
template <typename T>
void observe(Stream<T>& stream, MCPReadNotificationSink& sink, const std::string& uri, const Uuid& subscriber,
             const CancelToken& token) {
  try {
    if (!stream.next(token)) return;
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

/// The handle of one observation job: cancels it when dropped. An entry for an identifier that is
/// no UUID has no job at all.
class MCPReadSubscriptionRegistry::ObservationTask {
 public:
  ObservationTask() = default;
  ~ObservationTask() { cancel_.cancel(); }
  ObservationTask(const ObservationTask&) = delete;
  ObservationTask& operator=(const ObservationTask&) = delete;

  template <typename T>
  void start(Stream<T> stream, std::shared_ptr<MCPReadNotificationSink> sink, std::string uri, Uuid subscriber) {
    // Jobs must be copyable and a stream is not: the job shares the one stream with nobody else.
    auto held = std::make_shared<Stream<T>>(std::move(stream));
    BackgroundExecutor::shared().post(
        [held = std::move(held), sink = std::move(sink), uri = std::move(uri), subscriber, token = cancel_.token()] {
          observe(*held, *sink, uri, subscriber, token);
        });
  }

 private:
  CancelSource cancel_;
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
  executor_.run([&] {
    const auto address = MCPReadResourceURI::parse(uri);
    if (!address || released_.count(subscriberID) != 0) return;
    SubscriptionKey key{uri, subscriberID};
    // The old job is cancelled when its handle is replaced.
    subscriptions_.insert_or_assign(std::move(key), makeObservationTask(*address, uri, subscriberID));
  });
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
    task->start(reposRepo_->observeRepos(), sink_, uri, subscriberID);
    return task;
  }
  if (address.kind() == Kind::repoReviews) {
    if (auto repoID = RepoID::parse(address.repoId()))
      task->start(reviewsRepo_->observeReviews(*repoID, observedReviewLimit), sink_, uri, subscriberID);
    return task;
  }
  const auto reviewID = ReviewID::parse(address.reviewId());
  if (!reviewID) return task;
  switch (address.kind()) {
    case Kind::review:
    case Kind::reviewAnnotations:
      task->start(overviewRepo_->observeOverview(*reviewID), sink_, uri, subscriberID);
      break;
    case Kind::reviewDiff:
    case Kind::reviewFileDiff:
      task->start(reviewsRepo_->observeReview(*reviewID), sink_, uri, subscriberID);
      break;
    case Kind::reviewComments:
      task->start(commentsRepo_->observeComments(*reviewID), sink_, uri, subscriberID);
      break;
    case Kind::repos:
    case Kind::repoReviews:
      break;
  }
  return task;
}

}  // namespace quorvex
