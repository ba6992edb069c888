// An unbounded multi-producer, single-consumer stream of values (Swift AsyncThrowingStream).
//
//   auto [stream, feed] = makeChannel<Chunk>();
//   feed.onTermination([task](ChannelTermination) { task->cancel(); });  // once, when either side ends it
//   feed.push(chunk); ... feed.finish();  // or feed.fail(std::make_exception_ptr(err))
//   while (auto c = stream.next(token)) use(*c);  // nullopt at the end; rethrows a failure
//
// Guarantees: values arrive in push order; the buffer never drops a value; after finish/fail, values
// already pushed are still delivered before the end or the error. The termination callback runs exactly
// once: when the producer finishes or fails, or when the consumer cancels or destroys its Stream (or at
// once when set after that), with the way the channel ended first. A push after termination is dropped
// and returns false, so a producer can stop. next() honours cancellation of its token by throwing
// CancellationError (the channel stays usable). Dropping every feed does not end the channel: a
// producer must finish or fail it.
#pragma once

#include "PlatformFoundation/Cancellation.h"
#include "PlatformFoundation/Executors.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quorvex {

enum class ChannelTermination {
  finished,   ///< the producer finished or failed
  cancelled,  ///< the consumer stopped (cancel() or destruction of its Stream)
};

namespace detail {

template <typename T>
struct ChannelState {
  std::mutex mutex;
  std::condition_variable_any ready;
  std::deque<T> buffer;
  bool finished = false;       // producer ended (normally or with an error)
  bool consumerGone = false;   // consumer cancelled or dropped
  std::exception_ptr error;
  std::function<void(ChannelTermination)> onTermination;
  std::optional<ChannelTermination> termination;  // how the channel ended, once it has

  [[nodiscard]] bool ended() const { return termination.has_value(); }

  // Called with the lock held, once, when the channel ends; returns the callback to run outside it.
  std::function<void(ChannelTermination)> end(ChannelTermination how) {
    termination = how;
    return std::exchange(onTermination, {});
  }
};

}  // namespace detail

/// The producer side; copyable, usable from any thread.
template <typename T>
class ChannelFeed {
 public:
  explicit ChannelFeed(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

  /// Returns false when the channel has ended (the value is dropped).
  bool push(T value) const {
    if (!state_) return false;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->ended()) return false;
      state_->buffer.push_back(std::move(value));
    }
    state_->ready.notify_all();
    return true;
  }

  void finish() const { end(nullptr); }
  void fail(std::exception_ptr error) const { end(std::move(error)); }

  /// Sets the callback run once when the channel ends, replacing one set before that has not run.
  /// If the channel already ended, runs it at once, on this thread. It runs on the thread that ends
  /// the channel (possibly in the Stream's destructor), outside the channel's lock, and must not throw.
  void onTermination(std::function<void(ChannelTermination)> callback) const {
    if (!state_ || !callback) return;
    std::optional<ChannelTermination> endedAs;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->ended()) {
        endedAs = state_->termination;
      } else {
        // The replaced callback is destroyed outside the lock (below, with `callback`): its captures
        // may reach back into this channel.
        std::swap(state_->onTermination, callback);
      }
    }
    if (endedAs) callback(*endedAs);
  }

  /// Values pushed and not yet taken by a consumer that still listens (0 once it stopped). Values
  /// leave in push order, so they are the last ones pushed.
  [[nodiscard]] std::size_t bufferedCount() const {
    if (!state_) return 0;
    std::lock_guard lock(state_->mutex);
    return state_->consumerGone ? 0 : state_->buffer.size();
  }

  /// True once the consumer has stopped listening or the channel has ended.
  [[nodiscard]] bool isTerminated() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return state_->ended();
  }

 private:
  void end(std::exception_ptr error) const {
    if (!state_) return;
    std::function<void(ChannelTermination)> callback;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->ended()) return;
      state_->finished = true;
      state_->error = std::move(error);
      callback = state_->end(ChannelTermination::finished);
    }
    state_->ready.notify_all();
    if (callback) callback(ChannelTermination::finished);
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

/// The consumer side; move-only. Destroying it cancels the channel.
template <typename T>
class Stream {
 public:
  explicit Stream(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Stream(Stream&&) noexcept = default;
  Stream& operator=(Stream&& other) noexcept {
    if (this != &other) {
      cancel();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  ~Stream() { cancel(); }

  /// Blocks for the next value; nullopt when the producer finished; rethrows the producer's error
  /// once the buffer is drained; throws CancellationError when `token` is cancelled while waiting.
  std::optional<T> next(const CancelToken& token = {}) {
    std::optional<ScopedWaitForJobs> waiting;  // outlives the lock: it takes the pool's lock itself
    std::unique_lock lock(state_->mutex);
    auto hasSomething = [&] { return !state_->buffer.empty() || state_->finished || state_->consumerGone; };
    if (!hasSomething()) {
      // The producer may be a job of the pool this thread belongs to: hand our slot over while blocked.
      lock.unlock();
      waiting.emplace();
      lock.lock();
    }
    if (!state_->ready.wait(lock, token.stopToken(), hasSomething)) throw CancellationError();
    if (!state_->buffer.empty()) {
      T value = std::move(state_->buffer.front());
      state_->buffer.pop_front();
      return value;
    }
    if (state_->error) {
      auto error = std::exchange(state_->error, nullptr);
      std::rethrow_exception(error);
    }
    return std::nullopt;
  }

  /// Takes a value only when one is buffered; never blocks. Does not report the end.
  std::optional<T> tryNext() {
    std::lock_guard lock(state_->mutex);
    if (state_->buffer.empty()) return std::nullopt;
    T value = std::move(state_->buffer.front());
    state_->buffer.pop_front();
    return value;
  }

  /// Stops listening: buffered values are dropped, the producer's pushes fail from now on and the
  /// termination callback runs (with `cancelled`) unless the channel already ended.
  void cancel() {
    if (!state_) return;
    std::function<void(ChannelTermination)> callback;
    // Dropped values are destroyed outside the lock: a value may own a feed of this channel.
    std::deque<T> dropped;
    std::exception_ptr droppedError;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->consumerGone) return;
      state_->consumerGone = true;
      dropped.swap(state_->buffer);
      droppedError = std::exchange(state_->error, nullptr);
      if (!state_->ended()) callback = state_->end(ChannelTermination::cancelled);
    }
    state_->ready.notify_all();
    if (callback) callback(ChannelTermination::cancelled);
  }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
struct ChannelPair {
  Stream<T> stream;
  ChannelFeed<T> feed;
};

template <typename T>
[[nodiscard]] ChannelPair<T> makeChannel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return ChannelPair<T>{Stream<T>(state), ChannelFeed<T>(state)};
}

}  // namespace quorvex
