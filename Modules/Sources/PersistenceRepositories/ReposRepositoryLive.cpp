/*
 * Stores and reads the library's repositories, turning each call into one SQL statement run inside
 * the shared database's read, write or observe. Domain objects pass through RepoRow in both
 * directions, and the one-time list and the observed list share a single fetch function, so their
 * order and decoding cannot drift apart.
 */
#include "PersistenceRepositories/ReposRepositoryLive.h"

#include "PersistenceDatabase/AppDatabase.h"
#include "PersistenceRepositories/RepoRow.h"
#include "PersistenceRepositories/StatementText.h"

#include <utility>

namespace quorvex {

namespace {

const std::string& selectAllSQL() {
  // Built on the first call and reused; initialization of a function-local static is thread-safe,
  // which matters as fetches may run on several threads.
  static const std::string text = persistence::selectStatement<RepoRow>("ORDER BY added_at DESC");
  return text;
}

std::vector<Repo> fetchAll(Database& db) {
  return db.query(selectAllSQL()).map([](const Row& row) { return RepoRow::decode(row).toDomain(); });
}

}  // namespace

ReposRepositoryLive::ReposRepositoryLive(std::shared_ptr<const AppDatabase> database)
    : database_(std::move(database)) {}

void ReposRepositoryLive::insert(const Repo& repo) {
  auto row = RepoRow::fromDomain(repo);
  database_->write([&](Database& db) { db.execute(persistence::insertStatement<RepoRow>(), row.arguments()); });
}

void ReposRepositoryLive::update(const Repo& repo) {
  auto row = RepoRow::fromDomain(repo);
  database_->write([&](Database& db) {
    db.execute(
        "UPDATE repos SET name = ?, bookmark = ?, default_branch = ?, added_at = ?, tile_tint = ?, tile_glyph = ? "
        "WHERE id = ?",
        row.name, row.bookmark, row.defaultBranch, row.addedAt, row.tileTint, row.tileGlyph, row.id);
    // SQLite counts the rows an UPDATE matches even if no value differs, so zero means the id is
    // not stored, not that nothing changed.
    if (db.changes() == 0) throw DatabaseError::recordNotFound(std::string(RepoRow::databaseTableName), row.id);
  });
}

bool ReposRepositoryLive::deleteRepo(const RepoID& id) {
  // The foreign keys take the repository's reviews (and everything under them) and its user comments
  // with it, in this same transaction.
  return database_->write([&](Database& db) {
    db.execute("DELETE FROM repos WHERE id = ?", id.description());
    // Counts only the row of `repos` itself; SQLite leaves rows removed by foreign key actions out
    // of this number.
    return db.changes() > 0;
  });
}

std::optional<Repo> ReposRepositoryLive::repo(const RepoID& id) {
  static const std::string sql = persistence::selectStatement<RepoRow>("WHERE id = ?");
  return database_->read([&](Database& db) {
    return db.query(sql, id.description()).mapFirst([](const Row& row) { return RepoRow::decode(row).toDomain(); });
  });
}

std::vector<Repo> ReposRepositoryLive::allRepos() { return database_->read(fetchAll); }

Stream<std::vector<Repo>> ReposRepositoryLive::observeRepos() { return database_->observe(fetchAll); }

}  // namespace quorvex
