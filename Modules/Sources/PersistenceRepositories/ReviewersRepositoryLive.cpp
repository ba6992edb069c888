/*
 * Stores a review's roster and reads it back through the shared database. Replacing builds the
 * rows first and then swaps the old ones for them in a single write; reading sorts by the stored
 * index, so the order of the vector survives the round trip.
 */
#include "PersistenceRepositories/ReviewersRepositoryLive.h"

#include "PersistenceDatabase/AppDatabase.h"
#include "PersistenceRepositories/ReviewerRow.h"
#include "PersistenceRepositories/StatementText.h"
#include "PlatformFoundation/Time.h"

#include <cstdint>
#include <utility>

namespace quorvex {

ReviewersRepositoryLive::ReviewersRepositoryLive(std::shared_ptr<const AppDatabase> database)
    : database_(std::move(database)) {}

void ReviewersRepositoryLive::replaceReviewers(const std::vector<Reviewer>& reviewers, const ReviewID& reviewId) {
  // One time for the whole roster.
  const Timestamp createdAt = now();
  std::vector<ReviewerRow> rows;
  rows.reserve(reviewers.size());
  for (std::size_t i = 0; i < reviewers.size(); ++i) {
    rows.push_back(ReviewerRow::fromDomain(reviewers[i], reviewId, static_cast<std::int64_t>(i), createdAt));
  }
  database_->write([&](Database& db) {
    // The delete must come first: a reviewer kept from the old roster has the same key and would
    // collide with its own old row. An empty vector just clears the roster.
    db.execute("DELETE FROM reviewers WHERE review_id = ?", reviewId.description());
    for (const auto& row : rows) db.execute(persistence::insertStatement<ReviewerRow>(), row.arguments());
  });
}

std::vector<Reviewer> ReviewersRepositoryLive::reviewers(const ReviewID& reviewId) {
  static const std::string sql = persistence::selectStatement<ReviewerRow>("WHERE review_id = ? ORDER BY order_index");
  return database_->read([&](Database& db) {
    return db.query(sql, reviewId.description()).map([](const Row& row) { return ReviewerRow::decode(row).toDomain(); });
  });
}

}  // namespace quorvex
