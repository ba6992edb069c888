// ReviewOverviewRepository over the application's SQLite database (tables `review_summaries` and
// `review_annotations`). Holds only the shared database; see ReviewOverviewRepository for the
// guarantees.
//
// replaceAnnotations rewrites in place the annotations whose ids stay, inserts the new ones and
// deletes only the ids that are gone, so that comments answering a re-saved annotation keep their
// link (deleting the row would clear it through the foreign key's ON DELETE SET NULL).
#pragma once

#include "CoreReviewContracts/ReviewOverviewRepository.h"

#include <memory>

namespace quorvex {

class AppDatabase;

class ReviewOverviewRepositoryLive final : public ReviewOverviewRepository {
 public:
  explicit ReviewOverviewRepositoryLive(std::shared_ptr<const AppDatabase> database);

  void saveSummary(const ReviewSummary& summary) override;
  void replaceAnnotations(const std::vector<ReviewAnnotation>& annotations, const ReviewID& reviewId) override;
  void appendAnnotation(const ReviewAnnotation& annotation) override;
  void deleteOverview(const ReviewID& reviewId) override;
  void deleteAnnotations(const std::vector<ReviewAnnotationID>& ids) override;
  [[nodiscard]] Stream<ReviewOverviewSnapshot> observeOverview(const ReviewID& reviewId) override;

 private:
  std::shared_ptr<const AppDatabase> database_;
};

}  // namespace quorvex
