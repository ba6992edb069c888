#include "CoreReviewEngine/ReviewOutputReset.h"

#include <utility>

namespace quorvex {

ReviewOutputReset::ReviewOutputReset(Clear clear) : clear_(std::move(clear)) {}

void ReviewOutputReset::clearOnce() {
  executor_.run([this] {
    // A clear that itself asks for the reset runs inline on the executor; it must not start over.
    if (started_ && !finished_) return;
    if (!started_) {
      started_ = true;
      try {
        clear_();
      } catch (...) {
        failure_ = std::current_exception();
      }
      finished_ = true;
    }
    if (failure_) std::rethrow_exception(failure_);
  });
}

}  // namespace quorvex
