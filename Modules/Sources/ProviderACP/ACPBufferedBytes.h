// The bytes waiting in a channel nobody has read yet, for bounding what a slow reader makes us hold.
// The feed knows how many values wait; they leave in push order, so they are the last ones pushed and
// their sizes are the last ones recorded here. Not thread-safe: one producer keeps it.
#pragma once

#include <cstddef>
#include <deque>

namespace quorvex {

class ACPBufferedBytes {
 public:
  /// Records a value of `bytes` pushed while `waitingBefore` values were still unread; returns the
  /// bytes unread now (an overestimate by at most what the reader took meanwhile).
  std::size_t pushed(std::size_t waitingBefore, std::size_t bytes) {
    while (sizes_.size() > waitingBefore) {
      total_ -= sizes_.front();
      sizes_.pop_front();
    }
    sizes_.push_back(bytes);
    total_ += bytes;
    return total_;
  }

 private:
  std::deque<std::size_t> sizes_;
  std::size_t total_ = 0;
};

}  // namespace quorvex
