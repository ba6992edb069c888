// The contract for a review's overview: at most one summary and its architectural annotations.
//
// Operations block until the store answered and throw the store's error on failure; each write is
// atomic, so an observer never sees half of one. Implementations hold no mutable state and may be
// called from any thread at once.
//
// The stream is returned at once: first the current overview, then a fresh snapshot after every
// committed change to the stored summaries or annotations of any review (equal snapshots are
// delivered too). Values are produced on a background thread; the stream ends silently when a fetch
// fails and otherwise lives until its consumer cancels or destroys it.
#pragma once

#include "CoreDomain/Findings.h"
#include "CoreDomain/Identifiers.h"
#include "CoreDomain/Review.h"
#include "CoreDomain/ReviewOverviewSnapshot.h"
#include "PlatformFoundation/Channel.h"

#include <vector>

namespace quorvex {

class ReviewOverviewRepository {
 public:
  virtual ~ReviewOverviewRepository() = default;

  /// Stores the summary of the review named by `summary.id`, replacing every column of an earlier one.
  virtual void saveSummary(const ReviewSummary& summary) = 0;
  /// The review's annotations become exactly `annotations`, atomically. Each keeps its own
  /// `reviewId`. Replies that answer an annotation whose id is in both the old and the new list keep
  /// their link.
  virtual void replaceAnnotations(const std::vector<ReviewAnnotation>& annotations, const ReviewID& reviewId) = 0;
  /// Adds one annotation.
  virtual void appendAnnotation(const ReviewAnnotation& annotation) = 0;
  /// Removes the review's summary and annotations; nothing to remove is no error.
  virtual void deleteOverview(const ReviewID& reviewId) = 0;
  /// Removes the annotations with these ids, together (replies to them lose their link); ids stored
  /// nowhere are no error.
  virtual void deleteAnnotations(const std::vector<ReviewAnnotationID>& ids) = 0;
  [[nodiscard]] virtual Stream<ReviewOverviewSnapshot> observeOverview(const ReviewID& reviewId) = 0;
};

}  // namespace quorvex
