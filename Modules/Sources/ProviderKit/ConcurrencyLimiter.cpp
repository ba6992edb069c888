#include "ProviderKit/ConcurrencyLimiter.h"

#include "ProviderKit/StreamTask.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>

namespace quorvex {

namespace {

std::int64_t checkedLimit(std::int64_t limit) {
  if (limit < 1) {
    std::fprintf(stderr, "ConcurrencySemaphore: limit must be at least 1, got %lld\n", static_cast<long long>(limit));
    std::abort();
  }
  return limit;
}

// Gives a held permit back when the holder's scope ends, however it ends.
class PermitRelease {
 public:
  explicit PermitRelease(ConcurrencySemaphore& semaphore) : semaphore_(semaphore) {}
  PermitRelease(const PermitRelease&) = delete;
  PermitRelease& operator=(const PermitRelease&) = delete;
  ~PermitRelease() { semaphore_.release(); }

 private:
  ConcurrencySemaphore& semaphore_;
};

}  // namespace

struct ConcurrencySemaphore::Waiter {
  enum class State { waiting, granted, cancelled };

  Uuid id;
  State state = State::waiting;  // guarded by the semaphore's mutex
  std::condition_variable resolved;
};

ConcurrencySemaphore::ConcurrencySemaphore(std::int64_t limit) : limit_(checkedLimit(limit)) {}

ConcurrencySemaphore::~ConcurrencySemaphore() = default;

std::int64_t ConcurrencySemaphore::inUse() const {
  std::lock_guard lock(mutex_);
  return inUse_;
}

std::int64_t ConcurrencySemaphore::waiterCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::int64_t>(waiters_.size());
}

void ConcurrencySemaphore::acquire(const CancelToken& token) {
  token.throwIfCancelled();
  std::shared_ptr<Waiter> waiter;
  {
    std::lock_guard lock(mutex_);
    if (inUse_ < limit_) {
      ++inUse_;
      return;
    }
    // Queued in the same step as the check, so no release can slip in between.
    waiter = std::make_shared<Waiter>();
    waiter->id = Uuid::random();
    waiters_.push_back(waiter);
  }
  // Registered outside the lock: when the token is already cancelled the callback runs at once, on
  // this thread, and takes the lock itself. It can only find the waiter queued, never before.
  CancelRegistration onCancel(token, [this, id = waiter->id] { cancel(id); });
  const ScopedWaitForJobs waitingForRelease;  // the holder may need a thread of this pool to finish
  bool granted = false;
  {
    std::unique_lock lock(mutex_);
    waiter->resolved.wait(lock, [&] { return waiter->state != Waiter::State::waiting; });
    granted = waiter->state == Waiter::State::granted;
  }
  // A permit handed over before the cancellation arrived is kept: cancel() no longer finds the waiter.
  if (!granted) throw CancellationError();
}

void ConcurrencySemaphore::release() {
  std::shared_ptr<Waiter> next;
  {
    std::lock_guard lock(mutex_);
    if (waiters_.empty()) {
      inUse_ = std::max<std::int64_t>(inUse_ - 1, 0);
      return;
    }
    // The permit passes straight to the oldest waiter; the count stays as it is.
    next = std::move(waiters_.front());
    waiters_.pop_front();
    next->state = Waiter::State::granted;
  }
  next->resolved.notify_one();
}

void ConcurrencySemaphore::cancel(const Uuid& waiterID) {
  std::shared_ptr<Waiter> waiter;
  {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(waiters_.begin(), waiters_.end(), [&](const auto& w) { return w->id == waiterID; });
    if (it == waiters_.end()) return;
    waiter = std::move(*it);
    waiters_.erase(it);
    waiter->state = Waiter::State::cancelled;
  }
  waiter->resolved.notify_one();
}

ConcurrencyLimiter::ConcurrencyLimiter(std::shared_ptr<const Provider> underlying, std::int64_t limit)
    : underlying_(std::move(underlying)), semaphore_(std::make_shared<ConcurrencySemaphore>(limit)) {}

std::string ConcurrencyLimiter::displayName() const { return underlying_->displayName(); }

std::vector<ModelInfo> ConcurrencyLimiter::listModels(const CancelToken& token) const {
  semaphore_->acquire(token);
  PermitRelease permit(*semaphore_);
  return underlying_->listModels(token);
}

ChatStream ConcurrencyLimiter::stream(const ChatRequest& request) const {
  return startStreamTask<ChatChunk>([underlying = underlying_, semaphore = semaphore_, request](
                                        const ChannelFeed<ChatChunk>& feed, const CancelToken& token) {
    // A cancellation here fails the stream with the plain CancellationError; nothing was taken.
    semaphore->acquire(token);
    PermitRelease permit(*semaphore);
    try {
      // Destroying `inner` terminates the wrapped stream, which cancels the wrapped provider's task;
      // it happens before the permit goes back, so an abandoned request never overlaps the next one.
      ChatStream inner = underlying->stream(request);
      while (auto chunk = inner.next(token)) {
        // next() hands out a buffered chunk even after a cancellation; this task stops at once.
        token.throwIfCancelled();
        feed.push(std::move(*chunk));
      }
      feed.finish();
    } catch (...) {
      feed.fail(std::current_exception());
    }
  });
}

}  // namespace quorvex
