// A cap on the calls in flight at one provider: `ConcurrencySemaphore`, a counting semaphore with
// first-in, first-out waiters and cancellable waiting, and `ConcurrencyLimiter`, a Provider that
// wraps another and runs at most `limit` of its calls at the same time while the rest wait in
// arrival order. The provider factory wraps every provider it makes in a limiter of its own.
//
//   auto limited = std::make_shared<ConcurrencyLimiter>(openAIProvider, 8);
//   ChatStream chunks = limited->stream(request);  // starts once one of the 8 permits is free
//
// Cancellation: a call cancelled while it waits for a permit fails with a plain CancellationError
// (not ProviderError::cancelled()) and leaves the permit count unchanged; once the permit is held,
// the wrapped provider's own errors, its cancellation included, pass through unchanged.
#pragma once

#include "PlatformFoundation/Cancellation.h"
#include "PlatformFoundation/Uuid.h"
#include "ProviderKit/Provider.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

/// Each operation is one atomic step on the semaphore's state; every method may be called from any
/// thread. Invariants: `inUse` never exceeds `limit` through acquire() and never goes below 0; a
/// waiter is queued only while every permit is held, and a released permit passes straight to the
/// oldest waiter (so `inUse` stays unchanged). Permits are not tied to threads: the holder releases
/// explicitly. There is no timeout.
class ConcurrencySemaphore {
 public:
  /// A limit below 1 is a programming error: the process stops at once.
  explicit ConcurrencySemaphore(std::int64_t limit);
  ConcurrencySemaphore(const ConcurrencySemaphore&) = delete;
  ConcurrencySemaphore& operator=(const ConcurrencySemaphore&) = delete;
  /// No waiter may still be blocked in acquire() when the semaphore is destroyed.
  ~ConcurrencySemaphore();

  [[nodiscard]] std::int64_t limit() const noexcept { return limit_; }
  /// Permits currently held.
  [[nodiscard]] std::int64_t inUse() const;
  /// Callers queued in acquire().
  [[nodiscard]] std::int64_t waiterCount() const;

  /// Returns once the caller holds a permit. Throws CancellationError at once when `token` is already
  /// cancelled (even with a permit free), or when it is cancelled while the caller waits; the caller
  /// then holds nothing. A permit handed over just before the cancellation arrives is kept, and the
  /// caller must release it like any other holder.
  void acquire(const CancelToken& token = {});
  /// Gives one permit back: to the oldest waiter if there is one, else to the pool (never below 0, so
  /// releasing more often than acquiring is absorbed).
  void release();
  /// Removes the queued waiter with this id and fails its wait with CancellationError; does nothing
  /// when no waiter has the id (already served, or never queued). Waiter ids are made inside acquire().
  void cancel(const Uuid& waiterID);

 private:
  struct Waiter;

  const std::int64_t limit_;
  mutable std::mutex mutex_;
  std::int64_t inUse_ = 0;
  std::deque<std::shared_ptr<Waiter>> waiters_;  // arrival order
};

/// A Provider that runs at most `limit` calls of the wrapped provider at the same time. Immutable
/// after construction; any number of threads may call it at once. Each limiter has its own semaphore.
class ConcurrencyLimiter final : public Provider {
 public:
  static constexpr std::string_view typeID = "concurrency-limiter";

  /// A limit below 1 stops the process (a programming error).
  ConcurrencyLimiter(std::shared_ptr<const Provider> underlying, std::int64_t limit);

  [[nodiscard]] std::string_view id() const noexcept override { return typeID; }
  /// The wrapped provider's name, asked at each call.
  [[nodiscard]] std::string displayName() const override;
  /// The wrapped provider's models, fetched under a permit. Cancelled while waiting: CancellationError.
  /// The permit is returned whether the wrapped call returns or throws; its error passes unchanged.
  [[nodiscard]] std::vector<ModelInfo> listModels(const CancelToken& token) const override;
  /// The wrapped provider's stream for the same request, started under a permit and passed on chunk
  /// by chunk. The permit is held from the moment the wrapped request may start until its stream has
  /// been passed on to the end, has failed, or has been abandoned; it is returned right after this
  /// stream ends. Terminated while waiting: the task ends with CancellationError and takes nothing.
  /// Terminated while reading: the wrapped stream is terminated (cancelling its own task) before the
  /// permit is returned.
  [[nodiscard]] ChatStream stream(const ChatRequest& request) const override;

  [[nodiscard]] const std::shared_ptr<const Provider>& underlying() const noexcept { return underlying_; }
  [[nodiscard]] const std::shared_ptr<ConcurrencySemaphore>& semaphore() const noexcept { return semaphore_; }

 private:
  const std::shared_ptr<const Provider> underlying_;
  // Shared with the stream tasks, which may outlive the limiter.
  const std::shared_ptr<ConcurrencySemaphore> semaphore_;
};

}  // namespace quorvex
