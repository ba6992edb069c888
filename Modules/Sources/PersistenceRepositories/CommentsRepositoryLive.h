// CommentsRepository over the application's SQLite database (table `comments`). Holds only the shared
// database; see CommentsRepository for the guarantees.
#pragma once

#include "CoreReviewContracts/CommentsRepository.h"

#include <memory>

namespace quorvex {

class AppDatabase;

class CommentsRepositoryLive final : public CommentsRepository {
 public:
  explicit CommentsRepositoryLive(std::shared_ptr<const AppDatabase> database);

  void insert(const std::vector<Comment>& comments) override;
  [[nodiscard]] std::vector<Comment> comments(const ReviewID& reviewId) override;
  [[nodiscard]] Stream<std::vector<Comment>> observeComments(const ReviewID& reviewId) override;
  std::int64_t deleteComments(const ReviewID& reviewId) override;
  void deleteComments(const std::vector<CommentID>& ids) override;

 private:
  std::shared_ptr<const AppDatabase> database_;
};

}  // namespace quorvex
