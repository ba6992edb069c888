// The one handle on the application's SQLite database "app.sqlite": opened once, migrated before it is
// returned, shared by every repository for the life of the process.
//
//   auto db = AppDatabase::live();                       // <data dir>/app.sqlite, all migrations run
//   auto preview = AppDatabase::makeInMemory();          // same schema, no rows, nothing on disk
//   db->write([&](Database& d) { d.execute("DELETE FROM repos WHERE id = ?", id.description()); });
//
// On disk the access object (`writer()`) is a WAL pool: one writer connection, up to five read-only
// readers, synchronous NORMAL. In memory it is one connection serving reads and writes in turn. Every
// connection runs prepareConnection ("PRAGMA foreign_keys = ON") as it opens. read/write/observe
// forward to the access object; see DatabaseAccess.h for their guarantees.
#pragma once

#include "PersistenceDatabase/DatabaseAccess.h"
#include "PersistenceDatabase/DatabaseMigrator.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace quorvex {

class AppDatabase {
 public:
  /// applicationDataDirectory(directoryName)/"app.sqlite". The composition root passes the bundle
  /// identifier. Throws std::filesystem::filesystem_error when the data directory cannot be made.
  [[nodiscard]] static std::filesystem::path defaultURL(const std::string& directoryName);

  /// Creates the parent directory chain of `path` when missing, opens the pool (creating the file
  /// with mode 0600) and runs every pending migration; the database and its journal files then lose
  /// any access of the group and others. Throws std::filesystem::filesystem_error or DatabaseError;
  /// no handle is returned then (migrations that completed stay applied). A file that is not a
  /// database, one written by a newer version (DatabaseError::newerSchema), one with tables but no
  /// record of its migrations (DatabaseError::unrecordedSchema) and one that may not be written
  /// (DatabaseError::readOnlyFile) are not changed.
  /// A file another process's closing connection holds locked is waited for up to `lockedFileWait`.
  [[nodiscard]] static std::shared_ptr<AppDatabase> open(const std::filesystem::path& path);
  static constexpr std::chrono::seconds lockedFileWait{10};
  /// Runs on the opening thread each time an open finds the file locked, before it waits to try again
  /// (tests set it while no open runs).
  static inline std::function<void()> onLockedFile;
  /// A fresh, private, fully migrated in-memory database. Throws DatabaseError.
  [[nodiscard]] static std::shared_ptr<AppDatabase> makeInMemory();
  /// open(defaultURL(bundleIdentifier())).
  [[nodiscard]] static std::shared_ptr<AppDatabase> live();

  /// The preparation every connection runs as it opens.
  static void prepareConnection(Database& db);
  /// The migrations of the schema, in order, over the bookkeeping table "grdb_migrations".
  [[nodiscard]] static const DatabaseMigrator& migrator();

  /// The only way into the database.
  [[nodiscard]] const DatabaseAccess& writer() const noexcept { return *writer_; }

  template <typename F>
  auto read(F&& body) const {
    return writer_->read(std::forward<F>(body));
  }
  template <typename F>
  auto write(F&& body) const {
    return writer_->write(std::forward<F>(body));
  }
  template <typename F>
  auto observe(F fetch) const {
    return writer_->observe(std::move(fetch));
  }

  /// Wraps an access object whose database is already migrated (open and makeInMemory do both).
  explicit AppDatabase(std::unique_ptr<DatabaseAccess> writer);

 private:
  std::unique_ptr<DatabaseAccess> writer_;
};

}  // namespace quorvex
