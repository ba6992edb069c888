// Start-up over damaged and unusable data folders: each ends in a failure the user can act on, naming
// the file or folder, and the file it could not use is left exactly as it was. Read-only files and
// folders are made so by their modes and opened where those modes bind, also under root.
#include "App/Composition/AppStartup.h"

#include "PersistenceDatabase/AppDatabase.h"
#include "PersistenceDatabase/DatabaseError.h"
#include "PlatformFoundation/AppPaths.h"
#include "TestSupport/FileModes.h"
#include "TestSupport/ScopedEnvironment.h"
#include "TestSupport/TemporaryDirectory.h"

#include <QFile>
#include <QLockFile>

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <system_error>

namespace quorvex {
namespace app_startup_tests {

// Drives start-up, the opening of the data folder and the instance lock into their failure cases
// and checks the outcome and the words shown to the user. Start-up returns either the built
// services or a StartupFailure, and the tests look into that result for the alternative they
// expect. The database tests put an app.sqlite in place, remember its bytes, start, and compare
// the bytes afterwards. The lock tests hold a lock, block it or leave a stale one behind, and
// check which LockOutcome comes back.
constexpr const char* kBundle = "app.quorvex.startup-test";

// Reads in binary mode, as the result is compared byte for byte. A file that cannot be opened
// gives an empty string and no error.
std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One damaged database and what the user must be told about it. The name also becomes the name of
// the test instance.
struct DatabaseCase {
  const char* name;
  /// Leaves an app.sqlite at the path.
  std::function<void(const std::filesystem::path&)> prepare;
  /// Words the text must hold besides the file's path.
  std::vector<std::string> says;
};

// The folder is declared before the variable that takes its path, and so it also outlives that
// variable.
class StartupDatabaseTest : public ::testing::TestWithParam<DatabaseCase> {
 protected:
  TemporaryDirectory dataHome{"app-startup"};
  ScopedEnvironment xdg{"XDG_DATA_HOME", dataHome.path().string()};
};

TEST_P(StartupDatabaseTest, FailsWithATextNamingTheFileAndLeavesTheFileAsItWas) {
  const auto file = dataHome.path() / kBundle / "app.sqlite";
  // The application has not run yet, so its folder does not exist and has to be there before
  // prepare() writes into it.
  std::filesystem::create_directories(file.parent_path());
  GetParam().prepare(file);
  // Taken after prepare() and before the start, so that any difference found later is the work of
  // the start.
  const std::string before = contents(file);

  auto started = startAppDependencies(kBundle);
  // The pointer is null when the services were built, so the assertion has to come before the text
  // is read.
  const auto* failure = std::get_if<StartupFailure>(&started);
  ASSERT_NE(failure, nullptr) << "the services were built";
  EXPECT_EQ(failure->title, "Quorvex cannot start");
  EXPECT_NE(failure->text.find("\u201C" + file.string() + "\u201D"), std::string::npos) << failure->text;
  for (const auto& words : GetParam().says) EXPECT_NE(failure->text.find(words), std::string::npos) << failure->text;
  // The library's raw error wording must not reach the user.
  EXPECT_EQ(failure->text.find("SQLite error"), std::string::npos) << failure->text;
  EXPECT_EQ(contents(file), before);
}

INSTANTIATE_TEST_SUITE_P(
    Files, StartupDatabaseTest,
    ::testing::Values(
        DatabaseCase{"NotADatabase", [](const auto& file) { std::ofstream(file, std::ios::binary) << std::string(8192, 'x'); },
                     {"damaged or is not a database", "has not changed it"}},
        DatabaseCase{"WrittenByANewerVersion",
                     [](const auto& file) {
                       // Opening creates a sound database with its own migration records; one more
                       // identifier, unknown to this build, then makes it look newer. The handle
                       // is a temporary and is gone before the start opens the file.
                       AppDatabase::open(file)->write([](Database& db) {
                         db.execute("INSERT INTO grdb_migrations (identifier) VALUES ('9999_from_a_newer_version')");
                       });
                     },
                     {"written by a newer version of Quorvex", "has not changed it"}},
        DatabaseCase{"TablesWithoutTheirRecord",
                     [](const auto& file) {
                       // Goes past AppDatabase and uses SQLite directly, because AppDatabase would
                       // add the migration records that this case has to lack.
                       sqlite3* db = nullptr;
                       ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
                       EXPECT_EQ(sqlite3_exec(db, "CREATE TABLE repos (id TEXT PRIMARY KEY)", nullptr, nullptr, nullptr),
                                 SQLITE_OK);
                       // Closed before the caller takes its copy of the bytes, so the table is in
                       // the file by then.
                       sqlite3_close(db);
                     },
                     {"the file holds tables (repos) but no record of the version of Quorvex that made them",
                      "has not changed it"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StartupDatabaseFileTest, AWriteProtectedDatabaseStopsTheStartAsAReadOnlyFolderDoes) {
  TemporaryDirectory dataHome("app-startup");
  ScopedEnvironment xdg("XDG_DATA_HOME", dataHome.path().string());
  const auto file = dataHome.path() / kBundle / "app.sqlite";
  std::filesystem::create_directories(file.parent_path());
  { (void)AppDatabase::open(file); }
  // Read permission for the owner and nothing else. The database itself is sound, so the mode is
  // the one thing that can stop the start, and the file can still be read for the comparison.
  ASSERT_EQ(::chmod(file.c_str(), 0400), 0);
  const std::string before = contents(file);
  // Filled from inside the callback, where the start result lives and ends. It stays empty if the
  // services were built.
  std::optional<StartupFailure> failure;
  ::quorvex::testing::runBoundByFileModes([&] {
    auto started = startAppDependencies(kBundle);
    if (const auto* f = std::get_if<StartupFailure>(&started)) failure = *f;
  });
  ASSERT_TRUE(failure) << "the services were built over a database they cannot write";
  EXPECT_EQ(failure->title, "Quorvex cannot start");
  EXPECT_NE(failure->text.find("Quorvex cannot write its review database \u201C" + file.string() +
                               "\u201D: the file is read-only or does not belong to you. Quorvex has not changed it. "
                               "Make it writable for your user"),
            std::string::npos)
      << failure->text;
  EXPECT_EQ(contents(file), before);
}

TEST(StartupFailureTest, WordsEachCauseWithWhatToDo) {
  const std::filesystem::path file = "/data/app.sqlite";
  struct Case {
    // A function, so that the failure is made in the loop, where its title and text are checked.
    // The lambdas hold file by reference, which is declared before them and outlives them.
    std::function<StartupFailure()> failure;
    std::string says;
  };
  // A full disk is recognised both from SQLite's code and from a file system error, with slightly
  // different words: the first names the review database, the second just the path. The
  // SQLITE_CANTOPEN case carries SQLite's own message in brackets.
  const std::vector<Case> cases{
      {[&] { return startupFailure(DatabaseError::sqlite(SQLITE_FULL, SQLITE_FULL, "database or disk is full"), file); },
       "Quorvex cannot write its review database \u201C/data/app.sqlite\u201D: the disk is full. Free some space"},
      {[&] { return startupFailure(DatabaseError::sqlite(SQLITE_CANTOPEN, SQLITE_CANTOPEN, "unable to open database file"), file); },
       "Quorvex cannot open its review database \u201C/data/app.sqlite\u201D (unable to open database file). Check "
       "that the file and the data folder belong to you"},
      {[&] {
         return startupFailure(std::filesystem::filesystem_error("cannot create the database file", "/data/app.sqlite",
                                                                 std::make_error_code(std::errc::no_space_on_device)),
                               file);
       },
       "Quorvex cannot write \u201C/data/app.sqlite\u201D: the disk is full."},
      {[&] { return instanceLockFailure(SingleInstance::LockOutcome::folderNotWritable, "/data"); },
       "Quorvex cannot write to its data folder \u201C/data\u201D: the folder is read-only"},
      {[&] { return instanceLockFailure(SingleInstance::LockOutcome::heldByAnotherProcess, "/data"); },
       "Quorvex is already running, but it did not answer. If no Quorvex window is open, end the Quorvex process "
       "that holds \u201C/data/instance.lock\u201D, then start Quorvex again."},
      {[&] { return instanceLockFailure(SingleInstance::LockOutcome::writeFailed, "/data"); },
       "Quorvex cannot write its lock file in the data folder \u201C/data\u201D. Check that the disk is not full"},
  };
  for (const auto& c : cases) {
    const StartupFailure failure = c.failure();
    EXPECT_EQ(failure.title, "Quorvex cannot start");
    EXPECT_NE(failure.text.find(c.says), std::string::npos) << failure.text;
  }
}

TEST(StartupDataFolderTest, AFolderThatCannotBeMadeIsNamed) {
  TemporaryDirectory dataHome("app-startup");
  std::ofstream(dataHome.path() / "file") << "";
  ScopedEnvironment xdg("XDG_DATA_HOME", (dataHome.path() / "file").string());
  auto folder = openDataFolder();
  const auto* failure = std::get_if<StartupFailure>(&folder);
  ASSERT_NE(failure, nullptr);
  // The expected text stops before the closing quotation mark, so the path named may also go on to
  // a folder below this one.
  EXPECT_NE(failure->text.find("Quorvex cannot create or use its data folder \u201C" + (dataHome.path() / "file").string()),
            std::string::npos)
      << failure->text;
}

TEST(StartupLockTest, ALockThatCannotBeWrittenIsNotTakenForARunningInstance) {
  TemporaryDirectory dataHome("app-startup");
  {
    SingleInstance first(dataHome.path());
    EXPECT_EQ(first.lockOutcome(), SingleInstance::LockOutcome::primary);
    // The holder is this same process, and the second attempt must still be turned away: the
    // outcome depends on the lock being held, not on who holds it.
    SingleInstance second(dataHome.path());
    EXPECT_EQ(second.lockOutcome(), SingleInstance::LockOutcome::heldByAnotherProcess);
  }
  // A "folder" that is a file: the lock file cannot be created at all.
  std::ofstream(dataHome.path() / "file") << "";
  // Must not come out as heldByAnotherProcess, or the user would be told to end a process that
  // does not exist.
  SingleInstance blocked(dataHome.path() / "file");
  EXPECT_FALSE(blocked.isPrimary());
  EXPECT_EQ(blocked.lockOutcome(), SingleInstance::LockOutcome::writeFailed);
}

/// Leaves in `folder` the lock a process that has ended held: what a crash leaves behind.
void leaveStaleLock(const std::filesystem::path& folder) {
  const QString path = QString::fromStdString((folder / SingleInstance::lockFileName).string());
  QByteArray text;
  {
    QLockFile lock(path);
    // A timeout of 0 tries once and does not wait.
    ASSERT_TRUE(lock.tryLock(0));
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // Read while the lock is held, because QLockFile removes its file when it unlocks at the end
    // of the block.
    text = written.readAll();
  }
  // A child that exits at once supplies the id of a process that has really existed and ended.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // _exit ends the child without running the exit handlers and buffered output it inherited from
  // the test process.
  if (child == 0) ::_exit(0);
  // Until it is waited for, an ended child keeps its process id and would still look alive to a
  // check by id.
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  // The same lock, naming the process that is gone.
  QFile stale(path);
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  // The first line of the lock file is the process id. It is replaced and the rest kept from the
  // first line break on: "100\nrest" becomes "200\nrest" for a child with id 200.
  stale.write(QByteArray::number(child) + text.mid(text.indexOf('\n')));
}

TEST(StartupLockTest, AStaleLockIsTakenOverInAWritableFolderAndNamedAsTheFolderInAReadOnlyOne) {
  TemporaryDirectory dataHome("app-startup");
  const auto folder = dataHome.path() / "data";
  std::filesystem::create_directories(folder);
  leaveStaleLock(folder);
  {
    SingleInstance taken(folder);
    EXPECT_EQ(taken.lockOutcome(), SingleInstance::LockOutcome::primary);
  }

  // The instance above took over the first stale lock and has released its own, so a new stale one
  // is laid down before the folder becomes read-only.
  leaveStaleLock(folder);
  // Reading and entering stay allowed, but no entry can be created or removed, so the stale lock
  // can be seen and not replaced.
  std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  std::optional<SingleInstance::LockOutcome> outcome;
  // Under root too: the lock is taken where the folder's mode binds.
  ::quorvex::testing::runBoundByFileModes([&] { outcome = SingleInstance(folder).lockOutcome(); });
  // Write permission is given back so that the temporary folder can be cleared away afterwards.
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  EXPECT_EQ(outcome, SingleInstance::LockOutcome::folderNotWritable)
      << "a lock left by a crash in a read-only folder was taken for a running Quorvex";
  EXPECT_TRUE(std::filesystem::exists(folder / SingleInstance::lockFileName));
}

TEST(StartupLockTest, AHeldLockIsTheHoldersWhileItLivesElseTheFoldersToGiveUp) {
  using Outcome = SingleInstance::LockOutcome;
  // The first argument says whether the holder lives, the second whether the folder can be
  // written. A living holder decides the outcome alone; the folder counts once the holder is gone.
  EXPECT_EQ(SingleInstance::heldLockOutcome(true, true), Outcome::heldByAnotherProcess);
  EXPECT_EQ(SingleInstance::heldLockOutcome(true, false), Outcome::heldByAnotherProcess);
  EXPECT_EQ(SingleInstance::heldLockOutcome(false, true), Outcome::primary);
  EXPECT_EQ(SingleInstance::heldLockOutcome(false, false), Outcome::folderNotWritable);
}

TEST(StartupSweepTest, AbandonedSettingsCopiesAreRemovedAtStart) {
  TemporaryDirectory dataHome("app-startup");
  ScopedEnvironment xdg("XDG_DATA_HOME", dataHome.path().string());
  const auto folder = applicationDataDirectory(kBundle);
  // Named like an unfinished copy of settings.json. The plain file beside it checks that the
  // clean-up goes by name and does not empty the folder.
  std::ofstream(folder / ".settings.json.tmp-Ab12Cd") << "{}";
  std::ofstream(folder / "notes.txt") << "mine";
  auto started = startAppDependencies(kBundle);
  ASSERT_TRUE(std::holds_alternative<AppDependencies>(started));
  EXPECT_FALSE(std::filesystem::exists(folder / ".settings.json.tmp-Ab12Cd"));
  EXPECT_TRUE(std::filesystem::exists(folder / "notes.txt"));
}

}  // namespace
}  // namespace quorvex
