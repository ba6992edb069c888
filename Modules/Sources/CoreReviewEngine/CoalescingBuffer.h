// Batches events for a main-thread model: elements are held back and delivered one by one, in the
// order they were added, one fixed interval after the first element of a burst. An interval of zero
// or less delivers each element at once; a caller may ask for an immediate delivery.
//
//   CoalescingBuffer<ReviewActivityEvent> buffer(mainQueue, std::chrono::milliseconds(100));
//   buffer.onFlush = [weak](const ReviewActivityEvent& e) { if (auto m = weak.lock()) m->apply(e); };
//   buffer.append(event);                    // delivered ~100 ms after the burst's first element
//   buffer.append(stop, /*flushNow=*/true);  // delivered now, with everything pending before it
//
// Contract: every member is called on the main thread (the thread of `mainQueue`), and the scheduled
// delivery runs there too, so nothing is locked. Later elements of a burst do not push its delivery
// back. A delivery that a flush() or reset() came before delivers nothing; one whose buffer is gone
// finds no buffer and ends, so the pending elements are never delivered and the scheduled job keeps
// nothing alive.
#pragma once

#include "PlatformFoundation/Executors.h"

#include <cassert>
#include <chrono>
#include <functional>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace quorvex {

template <typename T>
class CoalescingBuffer {
 public:
  CoalescingBuffer(MainQueue& mainQueue, std::chrono::milliseconds interval)
      : mainQueue_(mainQueue), interval_(interval) {}
  ~CoalescingBuffer() { reset(); }
  CoalescingBuffer(const CoalescingBuffer&) = delete;
  CoalescingBuffer& operator=(const CoalescingBuffer&) = delete;

  /// Called once for each delivered element. Does nothing until the owner sets it.
  std::function<void(const T&)> onFlush = [](const T&) {};

  /// Holds the element for the burst's delivery; with `flushNow`, delivers it and everything pending
  /// at once. With an interval of zero or less, delivers it at once (`flushNow` has no effect).
  void append(T element, bool flushNow = false) {
    assert(mainQueue_.isMainThread() && "CoalescingBuffer is bound to the main thread");
    if (interval_ <= std::chrono::milliseconds::zero()) {
      onFlush(element);
      return;
    }
    pending_.push_back(std::move(element));
    if (flushNow) {
      flush();
    } else {
      scheduleFlush();
    }
  }

  /// Delivers everything pending now and cancels the scheduled delivery.
  void flush() {
    cancelScheduled();
    if (pending_.empty()) return;
    // pending_ keeps its capacity for the next burst; elements appended by onFlush go to it.
    std::vector<T> batch(std::make_move_iterator(pending_.begin()), std::make_move_iterator(pending_.end()));
    pending_.clear();
    for (const T& element : batch) onFlush(element);
  }

  /// Drops everything pending without delivering it.
  void reset() {
    cancelScheduled();
    std::vector<T>().swap(pending_);
  }

  [[nodiscard]] std::chrono::milliseconds interval() const noexcept { return interval_; }
  [[nodiscard]] std::size_t pendingCount() const noexcept { return pending_.size(); }
  [[nodiscard]] bool isFlushScheduled() const noexcept { return flushTask_ != nullptr; }

 private:
  struct FlushTask {
    bool cancelled = false;
  };

  void scheduleFlush() {
    if (flushTask_) return;
    auto task = std::make_shared<FlushTask>();
    flushTask_ = task;
    std::weak_ptr<int> buffer = lifetime_;
    mainQueue_.postAfter(interval_, [this, buffer, task] {
      if (task->cancelled) return;
      if (buffer.expired()) return;
      flush();
    });
  }

  void cancelScheduled() {
    if (!flushTask_) return;
    flushTask_->cancelled = true;
    flushTask_.reset();
  }

  MainQueue& mainQueue_;
  std::chrono::milliseconds interval_;
  std::vector<T> pending_;
  std::shared_ptr<FlushTask> flushTask_;
  // Scheduled deliveries hold this weakly: once the buffer is gone they find it expired and end.
  std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace quorvex
