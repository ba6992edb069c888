#include "PersistenceRepositories/CommentsRepositoryLive.h"

#include "PersistenceDatabase/AppDatabase.h"
#include "PersistenceRepositories/CommentRow.h"
#include "PersistenceRepositories/StatementText.h"

#include <utility>

namespace quorvex {

namespace {

// file_path compares with SQLite's default binary collation: by bytes, upper case first.
std::vector<Comment> fetchComments(Database& db, const std::string& reviewIdText) {
  static const std::string sql =
      persistence::selectStatement<CommentRow>("WHERE review_id = ? ORDER BY file_path, line, created_at");
  return db.query(sql, reviewIdText).map([](const Row& row) { return CommentRow::decode(row).toDomain(); });
}

}  // namespace

CommentsRepositoryLive::CommentsRepositoryLive(std::shared_ptr<const AppDatabase> database)
    : database_(std::move(database)) {}

void CommentsRepositoryLive::insert(const std::vector<Comment>& comments) {
  if (comments.empty()) return;
  std::vector<CommentRow> rows;
  rows.reserve(comments.size());
  for (const auto& comment : comments) rows.push_back(CommentRow::fromDomain(comment));
  // Foreign keys are checked statement by statement, so a reply must follow the finding it answers.
  database_->write([&](Database& db) {
    for (const auto& row : rows) db.execute(persistence::insertStatement<CommentRow>(), row.arguments());
  });
}

std::vector<Comment> CommentsRepositoryLive::comments(const ReviewID& reviewId) {
  return database_->read([idText = reviewId.description()](Database& db) { return fetchComments(db, idText); });
}

Stream<std::vector<Comment>> CommentsRepositoryLive::observeComments(const ReviewID& reviewId) {
  return database_->observe([idText = reviewId.description()](Database& db) { return fetchComments(db, idText); });
}

std::int64_t CommentsRepositoryLive::deleteComments(const ReviewID& reviewId) {
  return database_->write([&](Database& db) {
    db.execute("DELETE FROM comments WHERE review_id = ?", reviewId.description());
    return db.changes();
  });
}

}  // namespace quorvex
