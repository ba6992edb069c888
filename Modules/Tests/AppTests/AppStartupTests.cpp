// Start-up over damaged and unusable data folders: each ends in a failure the user can act on, naming
// the file or folder, and the file it could not use is left exactly as it was.
#include "App/Composition/AppStartup.h"

#include "PersistenceDatabase/AppDatabase.h"
#include "PersistenceDatabase/DatabaseError.h"
#include "PlatformFoundation/AppPaths.h"
#include "TestSupport/ScopedEnvironment.h"
#include "TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <system_error>

namespace quorvex {
namespace app_startup_tests {

constexpr const char* kBundle = "app.quorvex.startup-test";

std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct DatabaseCase {
  const char* name;
  /// Leaves an app.sqlite at the path.
  std::function<void(const std::filesystem::path&)> prepare;
  /// Words the text must hold besides the file's path.
  std::vector<std::string> says;
};

class StartupDatabaseTest : public ::testing::TestWithParam<DatabaseCase> {
 protected:
  TemporaryDirectory dataHome{"app-startup"};
  ScopedEnvironment xdg{"XDG_DATA_HOME", dataHome.path().string()};
};

TEST_P(StartupDatabaseTest, FailsWithATextNamingTheFileAndLeavesTheFileAsItWas) {
  const auto file = dataHome.path() / kBundle / "app.sqlite";
  std::filesystem::create_directories(file.parent_path());
  GetParam().prepare(file);
  const std::string before = contents(file);

  auto started = startAppDependencies(kBundle);
  const auto* failure = std::get_if<StartupFailure>(&started);
  ASSERT_NE(failure, nullptr) << "the services were built";
  EXPECT_EQ(failure->title, "Quorvex cannot start");
  EXPECT_NE(failure->text.find("\u201C" + file.string() + "\u201D"), std::string::npos) << failure->text;
  for (const auto& words : GetParam().says) EXPECT_NE(failure->text.find(words), std::string::npos) << failure->text;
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
                       AppDatabase::open(file)->write([](Database& db) {
                         db.execute("INSERT INTO grdb_migrations (identifier) VALUES ('9999_from_a_newer_version')");
                       });
                     },
                     {"written by a newer version of Quorvex", "has not changed it"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StartupFailureTest, WordsEachCauseWithWhatToDo) {
  const std::filesystem::path file = "/data/app.sqlite";
  struct Case {
    std::function<StartupFailure()> failure;
    std::string says;
  };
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
  EXPECT_NE(failure->text.find("Quorvex cannot create or use its data folder \u201C" + (dataHome.path() / "file").string()),
            std::string::npos)
      << failure->text;
}

TEST(StartupLockTest, ALockThatCannotBeWrittenIsNotTakenForARunningInstance) {
  TemporaryDirectory dataHome("app-startup");
  {
    SingleInstance first(dataHome.path());
    EXPECT_EQ(first.lockOutcome(), SingleInstance::LockOutcome::primary);
    SingleInstance second(dataHome.path());
    EXPECT_EQ(second.lockOutcome(), SingleInstance::LockOutcome::heldByAnotherProcess);
  }
  // A "folder" that is a file: the lock file cannot be created at all.
  std::ofstream(dataHome.path() / "file") << "";
  SingleInstance blocked(dataHome.path() / "file");
  EXPECT_FALSE(blocked.isPrimary());
  EXPECT_EQ(blocked.lockOutcome(), SingleInstance::LockOutcome::writeFailed);
}

TEST(StartupSweepTest, AbandonedSettingsCopiesAreRemovedAtStart) {
  TemporaryDirectory dataHome("app-startup");
  ScopedEnvironment xdg("XDG_DATA_HOME", dataHome.path().string());
  const auto folder = applicationDataDirectory(kBundle);
  std::ofstream(folder / ".settings.json.tmp-Ab12Cd") << "{}";
  std::ofstream(folder / "notes.txt") << "mine";
  auto started = startAppDependencies(kBundle);
  ASSERT_TRUE(std::holds_alternative<AppDependencies>(started));
  EXPECT_FALSE(std::filesystem::exists(folder / ".settings.json.tmp-Ab12Cd"));
  EXPECT_TRUE(std::filesystem::exists(folder / "notes.txt"));
}

}  // namespace
}  // namespace quorvex
