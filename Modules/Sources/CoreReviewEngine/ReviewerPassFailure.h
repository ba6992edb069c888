// The error that ends a panel run when one reviewer's pass fails: it names the reviewer and carries
// the cause. what() is the cause's own description. Cancellation is never wrapped in it.
#pragma once

#include "CoreDomain/Reviewer.h"

#include <exception>
#include <string>

namespace quorvex {

class ReviewerPassFailure : public std::exception {
 public:
  ReviewerPassFailure(ReviewerID reviewer, std::exception_ptr underlyingError);

  [[nodiscard]] const ReviewerID& reviewer() const noexcept { return reviewer_; }
  [[nodiscard]] const std::exception_ptr& underlyingError() const noexcept { return underlyingError_; }
  /// The underlying error's description.
  [[nodiscard]] const char* what() const noexcept override { return description_.c_str(); }

 private:
  ReviewerID reviewer_;
  std::exception_ptr underlyingError_;
  std::string description_;
};

}  // namespace quorvex
