// The database file itself: who may read it, and files that cannot be used (damaged, written by a
// newer version, holding tables without their migrations' record, or not writable), which are
// refused without a change.
#include "DatabaseTestSupport.h"

#include "PersistenceDatabase/DatabaseError.h"
#include "TestSupport/FileModes.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <gmock/gmock.h>

#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <thread>

namespace quorvex {
namespace database_file_tests {

// Reads the whole file as raw bytes. A file that cannot be opened yields an empty string, the same
// as an empty file.
std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces whatever the file held. The stream is a temporary, so it is flushed and closed by the
// end of the statement, before a caller opens the path.
void write(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

/// Runs `sql` on a plain SQLite connection (rollback journal, as other tools leave files).
void executeRaw(const std::filesystem::path& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* message = nullptr;
  // sqlite3_exec allocates the message only on failure. It belongs to the caller, and sqlite3_free
  // accepts the null left by a success.
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
  sqlite3_free(message);
  sqlite3_close(db);
}

// The mask drops the file type and keeps the permission bits: 0100644 becomes 0644. A failed stat
// is reported and leaves the zeroed struct, so the result is then 0.
unsigned mode(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

/// Sets the process's umask for one test.
class ScopedUmask {
 public:
  // umask() sets the new mask and returns the old one, which the destructor puts back even when an
  // ASSERT leaves the test early. The mask belongs to the whole process, so it also applies to
  // files other threads create meanwhile.
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }

 private:
  mode_t previous_;
};

struct RefusedCase {
  const char* name;
  /// Leaves a file at the path that AppDatabase::open must refuse.
  std::function<void(const std::filesystem::path&)> prepare;
  DatabaseError::Kind kind;
};

class RefusedDatabaseFileTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedDatabaseFileTest, IsRefusedAndLeftAsItWas) {
  TemporaryDirectory directory("quorvex-db-file");
  const auto path = directory.path() / "app.sqlite";
  // Each case must have closed its handles when it returns, so that the log is folded in and the
  // bytes read below are the complete file. The mode is set afterwards because an open that
  // succeeds makes the file 0600; a mode still 0644 at the end shows that a refused open did not
  // touch it.
  GetParam().prepare(path);
  ::chmod(path.c_str(), 0644);
  const std::string before = contents(path);

  try {
    (void)AppDatabase::open(path);
    ADD_FAILURE() << "the file was opened";
  } catch (const DatabaseError& error) {
    EXPECT_EQ(error.kind(), GetParam().kind) << error.what();
  }
  EXPECT_EQ(contents(path), before);
  EXPECT_EQ(mode(path), 0644u);
  EXPECT_FALSE(std::filesystem::exists(path.string() + "-wal"));
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedDatabaseFileTest,
    ::testing::Values(
        RefusedCase{"NotADatabase", [](const auto& path) { write(path, std::string(8192, 'x')); },
                    DatabaseError::Kind::sqlite},
        RefusedCase{"DamagedHeader",
                    [](const auto& path) {
                      { (void)AppDatabase::open(path); }
                      std::string bytes = contents(path);
                      // The header string takes exactly 16 bytes, and so does its replacement, so
                      // everything after it keeps its offset and only the magic is wrong.
                      bytes.replace(0, 16, "SQLite format 2!");
                      write(path, bytes);
                    },
                    DatabaseError::Kind::sqlite},
        RefusedCase{"WrittenByANewerVersion",
                    [](const auto& path) {
                      auto database = AppDatabase::open(path);
                      database->write([](Database& db) {
                        // An identifier this version's migrator does not know is what marks the
                        // file as newer. The handle closes at the end of the lambda, which moves
                        // these rows from the log into the file.
                        db.execute("INSERT INTO grdb_migrations (identifier) VALUES ('9999_from_a_newer_version')");
                        db.execute("CREATE TABLE newer_things (id INTEGER PRIMARY KEY)");
                      });
                    },
                    DatabaseError::Kind::newerSchema},
        RefusedCase{"TablesCopiedWithoutTheirBookkeeping",
                    [](const auto& path) {
                      // A valid SQLite file with the application's table names but no
                      // grdb_migrations, so nothing says which migrations produced them.
                      executeRaw(path, "CREATE TABLE repos (id TEXT PRIMARY KEY); INSERT INTO repos VALUES ('r1');"
                                       "CREATE TABLE reviews (id TEXT PRIMARY KEY)");
                    },
                    DatabaseError::Kind::unrecordedSchema},
        RefusedCase{"BookkeepingDropped",
                    [](const auto& path) {
                      AppDatabase::open(path)->write([](Database& db) { db.execute("DROP TABLE grdb_migrations"); });
                    },
                    DatabaseError::Kind::unrecordedSchema},
        RefusedCase{"EmptyBookkeepingBesideTables",
                    [](const auto& path) {
                      // The record table exists but lists nothing, while repos is there. That has
                      // to count as unrecorded too, not as a new database to migrate from the
                      // start.
                      executeRaw(path, "CREATE TABLE repos (id TEXT PRIMARY KEY);"
                                       "CREATE TABLE grdb_migrations (identifier TEXT NOT NULL PRIMARY KEY)");
                    },
                    DatabaseError::Kind::unrecordedSchema}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DatabaseFile, TablesWithoutTheirRecordAreNamedWithTheMissingTable) {
  TemporaryDirectory directory("quorvex-db-file");
  const auto path = directory.path() / "app.sqlite";
  executeRaw(path, "CREATE TABLE reviews (id TEXT); CREATE TABLE repos (id TEXT)");
  try {
    (void)AppDatabase::open(path);
    FAIL() << "the file was opened";
  } catch (const DatabaseError& error) {
    // The tables were created in the opposite order, so the key lists them by name. key() holds
    // the tables found, table() the one that is missing.
    EXPECT_EQ(error.key(), "repos, reviews");
    EXPECT_EQ(error.table(), "grdb_migrations");
  }
}

TEST(DatabaseFile, AFileThatMayNotBeWrittenIsRefusedAtOpenAndLeftAsItWas) {
  TemporaryDirectory directory("quorvex-db-file");
  const auto path = directory.path() / "app.sqlite";
  // The temporary handle closes at the end of this statement, so the table is in the file itself
  // before the file becomes read-only.
  AppDatabase::open(path)->write([](Database& db) { db.execute("CREATE TABLE kept (x)"); });
  ASSERT_EQ(::chmod(path.c_str(), 0400), 0);
  const std::string before = contents(path);
  // Under root too: the open runs where the file's mode binds.
  ::quorvex::testing::runBoundByFileModes([&] {
    // SQLite falls back to a read-only connection when it may not write a file, so the plain open
    // would succeed. AppDatabase::open has to notice this itself and throw.
    try {
      (void)AppDatabase::open(path);
      ADD_FAILURE() << "the file was opened, for reading only";
    } catch (const DatabaseError& error) {
      EXPECT_TRUE(error.isReadOnly()) << error.what();
    }
  });
  EXPECT_EQ(contents(path), before);
  EXPECT_EQ(mode(path), 0400u);
}

TEST(DatabaseFile, ANewerVersionsMigrationsAreNamed) {
  TemporaryDirectory directory("quorvex-db-file");
  const auto path = directory.path() / "app.sqlite";
  AppDatabase::open(path)->write([](Database& db) {
    db.execute("INSERT INTO grdb_migrations (identifier) VALUES ('9999_from_a_newer_version')");
  });
  try {
    (void)AppDatabase::open(path);
    FAIL() << "the file was opened";
  } catch (const DatabaseError& error) {
    // The record also lists the migrations this version applied itself; the key names only the
    // unknown one.
    EXPECT_EQ(error.key(), "9999_from_a_newer_version");
  }
}

TEST(DatabaseFile, IsReadableOnlyByItsOwner) {
  // With this mask a file created in the usual way would be 0644, so the 0600 expected below has
  // to come from the open.
  ScopedUmask umask(022);
  TemporaryDirectory directory("quorvex-db-file");
  const auto path = directory.path() / "app.sqlite";
  auto database = AppDatabase::open(path);
  // The write makes sure that the log and the shared-memory file exist. The handle must stay open
  // through the loop, since closing the last connection removes both.
  database->write([](Database& db) { db.execute("CREATE TABLE t (x)"); });
  for (const char* suffix : {"", "-wal", "-shm"}) {
    EXPECT_EQ(mode(path.string() + suffix), 0600u) << suffix;
  }
}

TEST(DatabaseFile, AFileLockedForAMomentByAnotherProcessesCloseIsOpenedOnceItIsFree) {
  TemporaryDirectory directory("quorvex-db-file");
  const auto path = directory.path() / "app.sqlite";
  AppDatabase::open(path)->write([](Database& db) { testing::insertRepo(db, testing::kRepoA); });
  // A Quorvex that is quitting: its last connection holds the file while it folds its log in.
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
  // In exclusive locking mode the connection keeps its lock after COMMIT, until it closes. The
  // empty transaction is there only to take the lock.
  ASSERT_EQ(sqlite3_exec(holder, "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT;", nullptr, nullptr, nullptr),
            SQLITE_OK);
  {
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &reader), SQLITE_OK);
    // A plain connection has no busy timeout, so it reports SQLITE_BUSY at once. This proves that
    // the lock is in place before the open under test starts.
    EXPECT_EQ(sqlite3_exec(reader, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr), SQLITE_BUSY)
        << "the file was not locked";
    sqlite3_close(reader);
  }
  // The holder lets go only once the open has met the lock, and the open waits for that before its
  // next try: it neither misses the lock nor runs out of its window, however slow the machine.
  std::promise<void> metLock;
  std::promise<void> closed;
  std::shared_future<void> closing = closed.get_future().share();
  // Waits for the open to meet the lock, closes the holder and then reports it, so the hook's wait
  // ends only when the file is free.
  std::thread release([holder, met = metLock.get_future(), &closed]() mutable {
    met.wait();
    sqlite3_close(holder);
    closed.set_value();
  });
  int lockedTries = 0;
  AppDatabase::onLockedFile = [&] {
    // Only the first locked try signals, because a second set_value on the same promise would
    // throw.
    if (++lockedTries == 1) {
      metLock.set_value();
      closing.wait();
    }
  };
  std::shared_ptr<AppDatabase> opened;
  EXPECT_NO_THROW(opened = AppDatabase::open(path)) << "a start while the last Quorvex closes failed";
  // The hook is shared by all opens and borrows this test's locals, so it is cleared before they
  // go.
  AppDatabase::onLockedFile = nullptr;
  if (lockedTries == 0) metLock.set_value();  // so that the holder goes and the test fails below
  // The join comes before the ASSERT below: leaving the test with a joinable thread would end the
  // process.
  release.join();
  EXPECT_GE(lockedTries, 1) << "the open never met the lock";
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->read([](Database& db) { return db.query("SELECT id FROM repos").map([](const Row& row) {
              return row.get<std::string>(0);
            }); }),
            std::vector<std::string>{testing::kRepoA});
}

TEST(DatabaseFile, AnOlderVersionsOpenFileLosesOthersAccess) {
  ScopedUmask umask(022);
  TemporaryDirectory directory("quorvex-db-file");
  const auto path = directory.path() / "app.sqlite";
  { (void)AppDatabase::open(path); }
  ::chmod(path.c_str(), 0644);
  // The file already exists as 0644, so the umask plays no part: the open itself must tighten it.
  // The -wal and -shm files need the same mode, since the log holds the same data.
  auto database = AppDatabase::open(path);
  for (const char* suffix : {"", "-wal", "-shm"}) {
    EXPECT_EQ(mode(path.string() + suffix), 0600u) << suffix;
  }
}

}  // namespace
}  // namespace quorvex
