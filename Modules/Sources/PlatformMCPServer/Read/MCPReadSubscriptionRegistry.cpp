#include "PlatformMCPServer/Read/MCPReadSubscriptionRegistry.h"

#include "PlatformFoundation/Cancellation.h"
#include "PlatformFoundation/Channel.h"
#include "PlatformFoundation/ValueHashing.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <utility>

namespace quorvex {

namespace {

/// The review lists a repository subscription follows.
constexpr std::int64_t observedReviewLimit = 100;

}  // namespace

/// What the follower takes from one observation: the values its stream holds, once its first value
/// (the state when subscribing) has been taken by the subscribe that started it.
struct MCPReadSubscriptionRegistry::Followed {
  std::atomic<bool> following{false};
  /// Takes every value the stream holds now; how many there were.
  std::function<std::size_t()> drain;
};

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
  void observe(Stream<T> stream) {
    // Shared by the start step, which takes the first value, and the follower, which takes the rest
    // once the first is in; the stream ends with the last of them.
    auto held = std::make_shared<Stream<T>>(std::move(stream));
    auto followed = std::make_shared<Followed>();
    followed->drain = [held] {
      std::size_t count = 0;
      while (held->tryNext()) ++count;
      return count;
    };
    followed_ = followed;
    start_ = [held, followed, token = cancel_.token()] {
      try {
        if (!held->next(token)) return;
      } catch (...) {
        return;
      }
      followed->following.store(true);
    };
  }

  /// Waits for the stream's first value on the calling thread, after which the follower takes the
  /// stream's values; empty when there is nothing to observe.
  [[nodiscard]] std::function<void()> takeStart() { return std::exchange(start_, {}); }
  [[nodiscard]] const std::shared_ptr<Followed>& followed() const noexcept { return followed_; }
  [[nodiscard]] CancelToken token() const { return cancel_.token(); }

 private:
  CancelSource cancel_;
  std::function<void()> start_;
  std::shared_ptr<Followed> followed_;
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
                                                         std::shared_ptr<MCPReadNotificationSink> sink,
                                                         std::size_t maxPerSubscriber,
                                                         std::chrono::milliseconds pollPeriod)
    : commentsRepo_(std::move(commentsRepo)),
      overviewRepo_(std::move(overviewRepo)),
      reviewsRepo_(std::move(reviewsRepo)),
      reposRepo_(std::move(reposRepo)),
      sink_(std::move(sink)),
      maxPerSubscriber_(maxPerSubscriber),
      pollPeriod_(pollPeriod) {
  follower_ = std::jthread([this](const std::stop_token& stop) { follow(stop); });
}

MCPReadSubscriptionRegistry::~MCPReadSubscriptionRegistry() = default;

MCPReadSubscriptionRegistry::Outcome MCPReadSubscriptionRegistry::subscribe(const std::string& uri,
                                                                            const Uuid& subscriberID) {
  auto [outcome, start] = executor_.run([&]() -> std::pair<Outcome, std::function<void()>> {
    const auto address = MCPReadResourceURI::parse(uri);
    if (!address || released_.count(subscriberID) != 0) return {Outcome::ignored, {}};
    SubscriptionKey key{uri, subscriberID};
    if (subscriptions_.count(key) == 0) {
      const auto held = std::count_if(subscriptions_.begin(), subscriptions_.end(),
                                      [&](const auto& entry) { return entry.first.subscriberID == subscriberID; });
      if (static_cast<std::size_t>(held) >= maxPerSubscriber_) return {Outcome::limitReached, {}};
    }
    auto task = makeObservationTask(*address);
    auto taken = task->takeStart();
    // The old observation is cancelled when its handle is replaced.
    subscriptions_.insert_or_assign(std::move(key), std::move(task));
    {
      std::lock_guard lock(followerMutex_);
      anyHeld_ = true;
    }
    followerWake_.notify_all();
    return {Outcome::subscribed, std::move(taken)};
  });
  // Outside the registry, so that other operations go on meanwhile; an unsubscribe cancels the wait.
  if (start) start();
  return outcome;
}

void MCPReadSubscriptionRegistry::follow(const std::stop_token& stop) {
  struct Watch {
    std::shared_ptr<Followed> followed;
    CancelToken token;
    std::string uri;
    Uuid subscriber;
  };
  while (true) {
    {
      std::unique_lock lock(followerMutex_);
      if (!followerWake_.wait(lock, stop, [&] { return anyHeld_; })) return;
      (void)followerWake_.wait_for(lock, stop, pollPeriod_, [] { return false; });
    }
    if (stop.stop_requested()) return;
    std::vector<Watch> watches;
    try {
      watches = executor_.run([&] {
        {
          std::lock_guard lock(followerMutex_);
          anyHeld_ = !subscriptions_.empty();
        }
        std::vector<Watch> out;
        out.reserve(subscriptions_.size());
        for (const auto& [key, task] : subscriptions_) {
          if (task->followed() && task->followed()->following.load())
            out.push_back({task->followed(), task->token(), key.uri, key.subscriberID});
        }
        return out;
      });
    } catch (...) {
      return;  // the registry is going away
    }
    for (const auto& watch : watches) {
      for (auto values = watch.followed->drain(); values > 0; --values) {
        // An entry removed meanwhile sends nothing more.
        if (watch.token.isCancelled() || stop.stop_requested()) break;
        try {
          sink_->resourceUpdated(watch.uri, watch.subscriber);
        } catch (...) {
          // A notice that cannot be sent is dropped; the subscription goes on.
        }
      }
    }
  }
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
    const MCPReadResourceURI& address) {
  auto task = std::make_unique<ObservationTask>();
  using Kind = MCPReadResourceURI::Kind;
  if (address.kind() == Kind::repos) {
    task->observe(reposRepo_->observeRepos());
    return task;
  }
  if (address.kind() == Kind::repoReviews) {
    if (auto repoID = RepoID::parse(address.repoId()))
      task->observe(reviewsRepo_->observeReviews(*repoID, observedReviewLimit));
    return task;
  }
  const auto reviewID = ReviewID::parse(address.reviewId());
  if (!reviewID) return task;
  switch (address.kind()) {
    case Kind::review:
    case Kind::reviewAnnotations:
      task->observe(overviewRepo_->observeOverview(*reviewID));
      break;
    case Kind::reviewDiff:
    case Kind::reviewFileDiff:
      task->observe(reviewsRepo_->observeReview(*reviewID));
      break;
    case Kind::reviewComments:
      task->observe(commentsRepo_->observeComments(*reviewID));
      break;
    case Kind::repos:
    case Kind::repoReviews:
      break;
  }
  return task;
}

}  // namespace quorvex
