// ReviewsRepository over the application's SQLite database (tables `reviews` and `review_files`, the
// snapshot in the column `diff_snapshot` of `reviews`). Holds only the shared database; see
// ReviewsRepository for the guarantees.
//
// Only saveDiffSnapshot, loadDiffSnapshot and the pruning touch `diff_snapshot`: the review queries
// and streams leave the column out, so a list of reviews never reads their snapshot texts. The streams
// still wake on every committed change to `reviews`, a snapshot save or prune included.
#pragma once

#include "CoreReviewContracts/ReviewsRepository.h"

#include <cstdint>
#include <memory>
#include <string>

namespace quorvex {

class AppDatabase;

class ReviewsRepositoryLive final : public ReviewsRepository {
 public:
  /// Of each repository's working-tree reviews, this many of the newest keep their snapshots.
  static constexpr std::int64_t keptWorkingTreeSnapshots = 3;

  explicit ReviewsRepositoryLive(std::shared_ptr<const AppDatabase> database);

  /// The query of observeRecentReviews (one parameter, the limit). It reads only columns of the
  /// covering index on `created_at`, so SQLite never visits the table rows and their snapshots.
  [[nodiscard]] static const std::string& recentReviewsStatement();

  void create(const Review& review, const std::vector<ReviewFile>& files) override;
  [[nodiscard]] std::optional<Review> review(const ReviewID& id) override;
  [[nodiscard]] std::vector<ReviewFile> files(const ReviewID& reviewId) override;
  [[nodiscard]] Stream<std::vector<Review>> observeRecentReviews(std::int64_t limit) override;
  [[nodiscard]] Stream<std::vector<Review>> observeReviews(const RepoID& repoId, std::int64_t limit) override;
  [[nodiscard]] Stream<std::optional<Review>> observeReview(const ReviewID& id) override;
  void updateStatus(ReviewStatus status, std::optional<Timestamp> finishedAt,
                    std::optional<std::string> failureMessage, const ReviewID& id) override;
  std::int64_t failRunningReviews(Timestamp finishedAt) override;
  std::int64_t cancelRunningReviews(Timestamp finishedAt) override;
  void updateTitle(std::optional<std::string> title, const ReviewID& id) override;
  void saveDiffSnapshot(const DiffSnapshot& snapshot, const ReviewID& id) override;
  [[nodiscard]] std::optional<DiffSnapshot> loadDiffSnapshot(const ReviewID& id) override;
  [[nodiscard]] std::unordered_set<ReviewID> reviewIDsWithFindings(const std::unordered_set<ReviewID>& ids) override;

 private:
  /// Gives every running review `status`, the finish time and no failure message.
  std::int64_t endRunningReviews(ReviewStatus status, Timestamp finishedAt, const std::optional<std::string>& message);

  std::shared_ptr<const AppDatabase> database_;
};

}  // namespace quorvex
