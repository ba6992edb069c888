#include "PersistenceRepositories/CommentsRepositoryLive.h"

#include "PersistenceDatabase/AppDatabase.h"
#include "PersistenceDatabase/TransactionWithoutForeignKeys.h"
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

// SQLite carries out ON DELETE SET NULL row by row: for every deleted comment it runs the actions of
// both links that can answer it (comments.responds_to, review_annotations.responds_to_comment), which
// is most of the time a large review takes to clear. So the checks are off for this one transaction,
// the answers into the review's comments are unlinked in one statement per link, and the rows go in
// one pass over the review's index, each row deleted as the scan reaches it. Deleting a comment can
// break no other key. Few comments answer another, so each link is walked from the answers (its index
// holds only them), not probed once per deleted comment.
std::int64_t CommentsRepositoryLive::deleteComments(const ReviewID& reviewId) {
  const std::string id = reviewId.description();
  return database_->writer().writeWithoutTransaction([&](Database& db) {
    std::int64_t deleted = 0;
    inTransactionWithoutForeignKeys(db, [&] {
      db.execute(
          "UPDATE comments INDEXED BY index_comments_on_responds_to SET responds_to = NULL "
          "WHERE responds_to IS NOT NULL AND review_id != ? AND "
          "EXISTS (SELECT 1 FROM comments AS answered WHERE answered.id = comments.responds_to "
          "AND answered.review_id = ?)",
          id, id);
      db.execute(
          "UPDATE review_annotations SET responds_to_comment = NULL WHERE responds_to_comment IS NOT NULL AND "
          "EXISTS (SELECT 1 FROM comments WHERE comments.id = review_annotations.responds_to_comment "
          "AND comments.review_id = ?)",
          id);
      db.execute("DELETE FROM comments WHERE review_id = ?", id);
      deleted = db.changes();
    });
    return deleted;
  });
}

void CommentsRepositoryLive::deleteComments(const std::vector<CommentID>& ids) {
  if (ids.empty()) return;
  // Few rows: the foreign keys unlink their answers.
  database_->write([&](Database& db) {
    for (const auto& id : ids) db.execute("DELETE FROM comments WHERE id = ?", id.description());
  });
}

}  // namespace quorvex
