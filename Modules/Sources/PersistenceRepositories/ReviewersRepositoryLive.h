// ReviewersRepository over the application's SQLite database (table `reviewers`). Holds only the
// shared database; see ReviewersRepository for the guarantees.
#pragma once

#include "PersistenceRepositories/ReviewersRepository.h"

#include <memory>

namespace quorvex {

class AppDatabase;

class ReviewersRepositoryLive final : public ReviewersRepository {
 public:
  explicit ReviewersRepositoryLive(std::shared_ptr<const AppDatabase> database);

  void replaceReviewers(const std::vector<Reviewer>& reviewers, const ReviewID& reviewId) override;
  [[nodiscard]] std::vector<Reviewer> reviewers(const ReviewID& reviewId) override;

 private:
  std::shared_ptr<const AppDatabase> database_;
};

}  // namespace quorvex
