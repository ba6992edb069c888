/*
 * Brings a database's schema up to date by running the migrations whose identifiers are not
 * recorded yet, and reports which ones ran. Both migrate() overloads reduce to a count of leading
 * migrations and hand it to migrateFirst(), which passes the database through checkMigratable()
 * before giving each pending migration its own transaction. A schema change and the identifier
 * that records it commit together, so a run that stopped halfway resumes at the first unrecorded
 * migration.
 */
#include "PersistenceDatabase/DatabaseMigrator.h"

#include "PersistenceDatabase/DatabaseAccess.h"
#include "PersistenceDatabase/TransactionWithoutForeignKeys.h"

#include <sqlite3.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <utility>

namespace quorvex {

namespace {

// Doubles embedded quotes so that the name stays one SQL identifier: a"b becomes "a""b". Table
// names cannot be bound as parameters, so they are spliced into the statement text.
std::string quoted(const std::string& identifier) {
  std::string out = "\"";
  for (char c : identifier) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

/// Fails with a foreign-key error when any row of the database breaks a foreign key.
void checkForeignKeys(Database& db) {
  auto violation = db.query("PRAGMA foreign_key_check").mapFirst([](const Row& row) {
    return row.get<std::string>(0) + " references " + row.get<std::string>(2) + " (rowid " +
           (row.isNull(1) ? std::string("NULL") : std::to_string(row.get<std::int64_t>(1))) + ")";
  });
  if (violation) {
    throw DatabaseError::sqlite(SQLITE_CONSTRAINT, SQLITE_CONSTRAINT_FOREIGNKEY,
                                "FOREIGN KEY constraint violation: " + *violation, "PRAGMA foreign_key_check");
  }
}

}  // namespace

DatabaseMigrator::DatabaseMigrator(std::string tableName, std::vector<Migration> migrations)
    : tableName_(std::move(tableName)), migrations_(std::move(migrations)) {}

std::vector<std::string> DatabaseMigrator::migrate(const DatabaseAccess& access) const {
  return migrateFirst(access, migrations_.size());
}

std::vector<std::string> DatabaseMigrator::migrate(const DatabaseAccess& access, std::string_view lastIdentifier) const {
  auto found = std::find_if(migrations_.begin(), migrations_.end(),
                            [&](const Migration& m) { return m.identifier == lastIdentifier; });
  if (found == migrations_.end()) {
    throw std::invalid_argument("no migration named " + std::string(lastIdentifier));
  }
  // Adding one makes the named migration inclusive: the third has index 2, so the first three are
  // considered.
  return migrateFirst(access, static_cast<std::size_t>(found - migrations_.begin()) + 1);
}

std::vector<std::string> DatabaseMigrator::appliedIdentifiers(Database& db) const {
  if (!hasBookkeepingTable(db)) return {};
  return db.query("SELECT identifier FROM " + quoted(tableName_) + " ORDER BY rowid").map([](const Row& row) {
    return row.get<std::string>(0);
  });
}

std::vector<std::string> DatabaseMigrator::checkMigratable(Database& db) const {
  auto applied = appliedIdentifiers(db);
  std::vector<std::string> unknown;
  for (const auto& identifier : applied) {
    if (std::none_of(migrations_.begin(), migrations_.end(),
                     [&](const Migration& m) { return m.identifier == identifier; })) {
      unknown.push_back(identifier);
    }
  }
  if (!unknown.empty()) throw DatabaseError::newerSchema(unknown);
  // An empty record beside tables is no record either (an earlier version left such files).
  if (applied.empty()) {
    // An unescaped underscore is a LIKE wildcard; escaped, the pattern leaves out only names that
    // begin with sqlite_, which SQLite reserves for itself. A database without tables yields no
    // names and passes.
    auto tables = db.query("SELECT name FROM sqlite_master WHERE type = 'table' AND name <> ? AND name NOT LIKE "
                           "'sqlite\\_%' ESCAPE '\\' ORDER BY name",
                           tableName_)
                      .map([](const Row& row) { return row.get<std::string>(0); });
    if (!tables.empty()) throw DatabaseError::unrecordedSchema(tableName_, tables);
  }
  return applied;
}

bool DatabaseMigrator::hasBookkeepingTable(Database& db) const {
  return db.query("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", tableName_)
      .scalar<std::int64_t>()
      .has_value();
}

std::vector<std::string> DatabaseMigrator::migrateFirst(const DatabaseAccess& access, std::size_t count) const {
  return access.writeWithoutTransaction([&](Database& db) {
    const std::string table = quoted(tableName_);
    // Read before anything is written: a database these migrations did not make is left as it is.
    const auto applied = checkMigratable(db);
    const std::set<std::string> recorded(applied.begin(), applied.end());
    // Asked separately from `applied`, because a table that exists but is empty must not be
    // created again.
    bool bookkeeping = hasBookkeepingTable(db);

    std::vector<std::string> ran;
    for (std::size_t i = 0; i < count; ++i) {
      const Migration& migration = migrations_[i];
      // Matching is by identifier, not position: with A and C recorded out of A, B and C, only B
      // runs.
      if (recorded.contains(migration.identifier)) continue;

      // Statement-level foreign-key checks are off while the schema changes (table rebuilds would
      // trip them); the whole database is checked once before the migration commits.
      inTransactionWithoutForeignKeys(db, [&] {
        if (!bookkeeping) db.execute("CREATE TABLE " + table + " (identifier TEXT NOT NULL PRIMARY KEY)");
        for (const auto& statement : migration.statements) db.execute(statement);
        // `recorded` does not grow during the loop, so identifiers must be unique: a repeated one
        // breaks the primary key here at the latest, and its migration rolls back.
        db.execute("INSERT INTO " + table + " (identifier) VALUES (?)", migration.identifier);
        checkForeignKeys(db);
      });
      // Reached only after the commit, so later migrations skip the CREATE TABLE.
      bookkeeping = true;
      ran.push_back(migration.identifier);
    }
    return ran;
  });
}

}  // namespace quorvex
