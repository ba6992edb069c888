// The contract for reviews, their files and their stored diff snapshots.
//
// Every operation but the three `observe…` streams blocks until the store answered and throws the
// store's error on failure (nothing of a failed write stays written). Implementations hold no mutable
// state and may be called from any thread at once; writes apply in the order they were submitted.
//
// Streams are returned at once. The first value is the current result; a fresh one follows every
// committed change to the stored reviews (also when it equals the previous one). Values are produced
// on a background thread; the stream ends silently when a fetch fails and otherwise lives until its
// consumer cancels or destroys it.
#pragma once

#include "CoreDomain/DiffSnapshot.h"
#include "CoreDomain/Identifiers.h"
#include "CoreDomain/Review.h"
#include "PlatformFoundation/Channel.h"
#include "PlatformFoundation/Time.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace quorvex {

class ReviewsRepository {
 public:
  virtual ~ReviewsRepository() = default;

  /// Stores the review and its files, all or nothing. Each file keeps its own `reviewId`.
  virtual void create(const Review& review, const std::vector<ReviewFile>& files) = 0;
  /// The review with this id; nothing when there is none.
  [[nodiscard]] virtual std::optional<Review> review(const ReviewID& id) = 0;
  /// The review's files ordered by path.
  [[nodiscard]] virtual std::vector<ReviewFile> files(const ReviewID& reviewId) = 0;

  /// The newest `limit` reviews of every repository, newest first.
  [[nodiscard]] virtual Stream<std::vector<Review>> observeRecentReviews(std::int64_t limit) = 0;
  /// The newest `limit` reviews of one repository, newest first.
  [[nodiscard]] virtual Stream<std::vector<Review>> observeReviews(const RepoID& repoId, std::int64_t limit) = 0;
  /// One review; nothing while it does not exist (or after it was deleted).
  [[nodiscard]] virtual Stream<std::optional<Review>> observeReview(const ReviewID& id) = 0;

  /// Writes status, finish time and failure message together. The message is kept, trimmed, only for
  /// `failed`; an unknown id changes nothing.
  virtual void updateStatus(ReviewStatus status, std::optional<Timestamp> finishedAt,
                            std::optional<std::string> failureMessage, const ReviewID& id) = 0;
  /// The same without a failure message (the form for every status but `failed`).
  void updateStatus(ReviewStatus status, std::optional<Timestamp> finishedAt, const ReviewID& id) {
    updateStatus(status, finishedAt, std::nullopt, id);
  }
  /// The failure message of a review a run left running when the application stopped (a crash).
  static constexpr std::string_view interruptedRunMessage =
      "Quorvex stopped before this review finished, so it has no verdict. Run the review again.";
  /// Fails every running review with the given finish time and `interruptedRunMessage`; returns how
  /// many changed.
  virtual std::int64_t failRunningReviews(Timestamp finishedAt) = 0;
  /// Cancels every running review with the given finish time and no failure message; returns how
  /// many changed.
  virtual std::int64_t cancelRunningReviews(Timestamp finishedAt) = 0;
  /// Sets or clears the title, unchanged (no trimming).
  virtual void updateTitle(std::optional<std::string> title, const ReviewID& id) = 0;

  /// Stores the snapshot with the review and drops the snapshots of the review's repository's
  /// working-tree reviews beyond the three newest, in one write.
  virtual void saveDiffSnapshot(const DiffSnapshot& snapshot, const ReviewID& id) = 0;
  /// The stored snapshot; nothing for an unknown review or one without. Throws JsonError when the
  /// stored text is no snapshot.
  [[nodiscard]] virtual std::optional<DiffSnapshot> loadDiffSnapshot(const ReviewID& id) = 0;

  /// The given reviews that have at least one comment or annotation. An empty set asks nothing. The
  /// default (for stores that keep no findings) answers the empty set and never fails.
  [[nodiscard]] virtual std::unordered_set<ReviewID> reviewIDsWithFindings(const std::unordered_set<ReviewID>& ids) {
    (void)ids;
    return {};
  }
};

}  // namespace quorvex
