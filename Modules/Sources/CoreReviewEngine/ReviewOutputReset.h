// The one-time clearing of a review's earlier output (its comments, then its summary and
// annotations) within a review run: the first pass that has output to write clears, every later
// caller waits for that same clear and sees its outcome, a failure included.
//
//   auto reset = std::make_shared<ReviewOutputReset>([&] { comments.deleteAll(id); overview.deleteOverview(id); });
//   reset->clearOnce();   // blocks; rethrows the clear's failure to every caller
//
// A service object: it owns one serial executor and runs the clear there; callable from any thread.
#pragma once

#include "PlatformFoundation/Executors.h"

#include <exception>
#include <functional>

namespace quorvex {

class ReviewOutputReset {
 public:
  using Clear = std::function<void()>;

  explicit ReviewOutputReset(Clear clear);

  /// Runs the clear the first time and waits for it; later calls wait for the same clear. Throws the
  /// clear's failure, to every caller.
  void clearOnce();

 private:
  Clear clear_;
  // Touched only on the executor.
  bool started_ = false;
  bool finished_ = false;
  std::exception_ptr failure_;
  SerialExecutor executor_{"quorvex.review.outputReset"};
};

}  // namespace quorvex
