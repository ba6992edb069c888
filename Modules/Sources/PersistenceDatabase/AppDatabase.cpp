#include "PersistenceDatabase/AppDatabase.h"

#include "PersistenceDatabase/Connection.h"
#include "PersistenceDatabase/DatabaseError.h"
#include "PersistenceDatabase/Migrations.h"
#include "PlatformFoundation/AppPaths.h"
#include "PlatformFoundation/Logger.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

namespace quorvex {

namespace {

const Logger& logger() {
  static const Logger instance("app.quorvex", "PersistenceDatabase");
  return instance;
}

DatabaseConfiguration configuration() {
  DatabaseConfiguration config;
  config.prepareDatabase = &AppDatabase::prepareConnection;
  config.maximumReaderCount = 5;
  return config;
}

std::shared_ptr<AppDatabase> migrated(std::unique_ptr<DatabaseAccess> access) {
  auto ran = AppDatabase::migrator().migrate(*access);
  if (!ran.empty()) {
    logger().info("migrated: count={} first={} last={}", ran.size(), ran.front(), ran.back());
  }
  return std::make_shared<AppDatabase>(std::move(access));
}

// A new database file is made private before SQLite opens it, so that the journal files SQLite
// creates beside it (which take the database file's mode) are private too.
void createPrivateFileIfMissing(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    return;
  }
  if (errno != EEXIST) {
    throw std::filesystem::filesystem_error("cannot create the database file", path,
                                            std::error_code(errno, std::system_category()));
  }
}

// Takes the group's and others' access away from the database and its journal files, as from the
// settings and logs; the owner's bits stay as they are. Files made by an earlier version had 0644.
void removeOthersAccess(const std::filesystem::path& path) {
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const std::filesystem::path file = path.string() + suffix;
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0 || (status.st_mode & 077) == 0) continue;
    if (::chmod(file.c_str(), status.st_mode & 07700) != 0) {
      logger().error("cannot make {} private: errno={}", file.string(), errno);
    }
  }
}

}  // namespace

AppDatabase::AppDatabase(std::unique_ptr<DatabaseAccess> writer) : writer_(std::move(writer)) {}

std::filesystem::path AppDatabase::defaultURL(const std::string& directoryName) {
  return applicationDataDirectory(directoryName) / "app.sqlite";
}

std::shared_ptr<AppDatabase> AppDatabase::open(const std::filesystem::path& path) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  createPrivateFileIfMissing(path);
  // The last connection of a process that is ending (a Quorvex quitting as this one starts) locks the
  // file while it folds its log in: the open waits for that moment to pass, and fails only on a lock
  // that outlasts it.
  const auto deadline = std::chrono::steady_clock::now() + lockedFileWait;
  for (;;) {
    try {
      {
        // Read first: switching a file these migrations cannot take to WAL would already change it.
        // Opened for writing, so that a file that may only be read is refused here, and so that
        // closing it removes the log files it opened.
        detail::Connection probe(path.string(), SQLITE_OPEN_READWRITE, detail::ConnectionRole::reader);
        (void)migrator().checkMigratable(probe.database());
      }
      auto database = migrated(DatabaseAccess::openPool(path, configuration()));
      // Only once it opened: a file that cannot be opened is left exactly as it was.
      removeOthersAccess(path);
      return database;
    } catch (const DatabaseError& error) {
      if (error.resultCode() != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) throw;
    }
    if (onLockedFile) onLockedFile();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::shared_ptr<AppDatabase> AppDatabase::makeInMemory() { return migrated(DatabaseAccess::openInMemory(configuration())); }

std::shared_ptr<AppDatabase> AppDatabase::live() { return open(defaultURL(bundleIdentifier())); }

void AppDatabase::prepareConnection(Database& db) { db.execute("PRAGMA foreign_keys = ON"); }

const DatabaseMigrator& AppDatabase::migrator() {
  static const DatabaseMigrator instance(detail::kMigrationsTableName, detail::appMigrations());
  return instance;
}

}  // namespace quorvex
