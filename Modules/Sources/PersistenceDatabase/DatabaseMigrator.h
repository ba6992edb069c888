// Ordered, named schema migrations and the record of which ones a database has applied.
//
// A database is at version N when the identifiers of the first N migrations are recorded in the
// bookkeeping table. migrate() runs, in registration order, every migration not recorded yet, each in
// its own immediate transaction with foreign keys off: its statements, the insert of its identifier,
// then a whole-database foreign-key check (a violation fails it), then the commit. Foreign keys are
// switched on again afterwards, also after a failure. The first failure rolls its migration back and
// is rethrown; later migrations are not attempted, earlier ones stay applied.
//
// A database that records a migration this migrator does not have was written by a newer version:
// migrate() then changes nothing and throws DatabaseError::newerSchema. One that holds tables but no
// (or an empty) bookkeeping table was not made by these migrations, or lost their record: migrate()
// changes nothing and throws DatabaseError::unrecordedSchema. The bookkeeping table is created in the
// first migration's transaction, so a failed first migration leaves the file as it was.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

class Database;
class DatabaseAccess;

struct Migration {
  std::string identifier;
  /// Executed one by one, in order.
  std::vector<std::string> statements;
};

class DatabaseMigrator {
 public:
  /// `tableName` is the bookkeeping table (one column "identifier", TEXT NOT NULL PRIMARY KEY).
  DatabaseMigrator(std::string tableName, std::vector<Migration> migrations);

  [[nodiscard]] const std::vector<Migration>& migrations() const noexcept { return migrations_; }
  [[nodiscard]] const std::string& tableName() const noexcept { return tableName_; }

  /// Runs every migration not yet recorded; returns the identifiers it ran, in order. Uses the writer
  /// outside any other transaction. Throws DatabaseError.
  std::vector<std::string> migrate(const DatabaseAccess& access) const;
  /// The same, but stops after the migration `lastIdentifier` (a database left at an older version).
  /// Throws std::invalid_argument for an identifier that is not registered.
  std::vector<std::string> migrate(const DatabaseAccess& access, std::string_view lastIdentifier) const;

  /// The recorded identifiers, in the order they were recorded; empty when the table does not exist.
  [[nodiscard]] std::vector<std::string> appliedIdentifiers(Database& db) const;
  /// Reads only: throws DatabaseError::newerSchema or unrecordedSchema for a database migrate() would
  /// refuse; returns the recorded identifiers otherwise. Usable on a read-only connection.
  std::vector<std::string> checkMigratable(Database& db) const;

 private:
  std::vector<std::string> migrateFirst(const DatabaseAccess& access, std::size_t count) const;
  [[nodiscard]] bool hasBookkeepingTable(Database& db) const;

  std::string tableName_;
  std::vector<Migration> migrations_;
};

}  // namespace quorvex
