/*
 * Stores, edits, deletes and lists a user's comments on diffs through the shared database.
 * Comments become rows before a write starts, and one fetch function serves both the single read
 * and the stream, so the two agree in filter and order. Edits and deletions look at the number of
 * changed rows to tell whether the comment existed.
 */
#include "PersistenceRepositories/UserCommentsRepositoryLive.h"

#include "PersistenceDatabase/AppDatabase.h"
#include "PersistenceRepositories/StatementText.h"
#include "PersistenceRepositories/UserCommentRow.h"
#include "PlatformFoundation/Time.h"

#include <utility>

namespace quorvex {

namespace {

// The reference texts are compared exactly (case-sensitive, untrimmed); file_path by bytes.
std::vector<UserComment> fetchComments(Database& db, const std::string& repoIdText, const std::string& baseRef,
                                       const std::string& headRef) {
  // Comments on the same line come oldest first; those with equal times as well may come in any
  // order.
  static const std::string sql = persistence::selectStatement<UserCommentRow>(
      "WHERE repo_id = ? AND base_ref = ? AND head_ref = ? ORDER BY file_path, line, created_at");
  return db.query(sql, repoIdText, baseRef, headRef).map([](const Row& row) {
    return UserCommentRow::decode(row).toDomain();
  });
}

}  // namespace

UserCommentsRepositoryLive::UserCommentsRepositoryLive(std::shared_ptr<const AppDatabase> database)
    : database_(std::move(database)) {}

void UserCommentsRepositoryLive::insert(const UserComment& comment) {
  auto row = UserCommentRow::fromDomain(comment);
  database_->write([&](Database& db) { db.execute(persistence::insertStatement<UserCommentRow>(), row.arguments()); });
}

void UserCommentsRepositoryLive::update(const UserComment& comment) {
  // The new time goes into a copy, so the caller's object keeps its old `updatedAt` and must be
  // read again to show the stored one.
  UserComment edited = comment;
  edited.updatedAt = now();
  auto row = UserCommentRow::fromDomain(edited);
  database_->write([&](Database& db) {
    // The eleven assignments come first and the id last, as the WHERE clause demands. created_at
    // is rewritten too, so the caller has to pass the original time to keep it.
    db.execute(
        "UPDATE user_comments SET repo_id = ?, base_ref = ?, head_ref = ?, file_path = ?, side = ?, line = ?, "
        "line_end = ?, type = ?, body = ?, created_at = ?, updated_at = ? WHERE id = ?",
        row.repoId, row.baseRef, row.headRef, row.filePath, row.side, row.line, row.lineEnd, row.type, row.body,
        row.createdAt, row.updatedAt, row.id);
    // SQLite counts a matched row even when its values stay the same, so zero means that the id is
    // absent, not that the edit was empty.
    if (db.changes() == 0) throw DatabaseError::recordNotFound(std::string(UserCommentRow::databaseTableName), row.id);
  });
}

bool UserCommentsRepositoryLive::deleteComment(const UserCommentID& id) {
  return database_->write([&](Database& db) {
    db.execute("DELETE FROM user_comments WHERE id = ?", id.description());
    // Read within the same write, so that the count belongs to this delete.
    return db.changes() > 0;
  });
}

std::vector<UserComment> UserCommentsRepositoryLive::comments(const RepoID& repoId, const std::string& baseRef,
                                                              const std::string& headRef) {
  return database_->read([&](Database& db) { return fetchComments(db, repoId.description(), baseRef, headRef); });
}

Stream<std::vector<UserComment>> UserCommentsRepositoryLive::observeComments(const RepoID& repoId,
                                                                             const std::string& baseRef,
                                                                             const std::string& headRef) {
  // The texts are copied into the callback because it runs again after the caller's references may
  // be gone; comments() can use references, as its read ends before it returns.
  return database_->observe([repoIdText = repoId.description(), baseRef, headRef](Database& db) {
    return fetchComments(db, repoIdText, baseRef, headRef);
  });
}

}  // namespace quorvex
