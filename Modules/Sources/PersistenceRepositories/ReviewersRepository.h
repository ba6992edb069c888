// The contract for the reviewer panel (roster) of a review: which reviewers run it, in which order.
//
// Both operations block until the store answered and throw the store's error on failure.
// Implementations hold no mutable state and may be called from any thread at once; a reader sees
// either the whole old roster or the whole new one.
#pragma once

#include "CoreDomain/Identifiers.h"
#include "CoreDomain/Reviewer.h"

#include <vector>

namespace quorvex {

class ReviewersRepository {
 public:
  virtual ~ReviewersRepository() = default;

  /// The review's roster becomes exactly `reviewers`, in this order, or stays as it was when the
  /// write fails (two reviewers with the same provider and model, a review that does not exist).
  virtual void replaceReviewers(const std::vector<Reviewer>& reviewers, const ReviewID& reviewId) = 0;
  /// The roster in its order; empty when none was stored.
  [[nodiscard]] virtual std::vector<Reviewer> reviewers(const ReviewID& reviewId) = 0;
};

}  // namespace quorvex
