/*
 * Runs the path lookups and the atomic file writer against a real file system and compares paths,
 * permission bits and folder contents. The lookup tests usually build a TemporaryDirectory, point
 * HOME or the XDG variables into it through ScopedEnvironment, make the call, and look at what is
 * on disk. The environment and the umask belong to the whole process, so those scoped objects must
 * outlive the call under test, and such tests cannot share a process with others running at the
 * same time. Two table-driven tests cover the data folder and the downloads folder, and modeOf and
 * namesIn turn disk state into comparable values.
 */
#include "PlatformFoundation/AppPaths.h"

#include "TestSupport/ScopedEnvironment.h"
#include "TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace quorvex {
namespace app_paths_tests {

// Keeps the twelve permission bits, set-group-ID and sticky included, so 02775 can be compared
// whole. stat follows links, so a link yields its target's mode. When stat fails, the expectation
// records it and the zeroed struct makes the result 0.
unsigned modeOf(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// The version may hold digits and dots only: "1.2.3" gives npos, while "1.2-b" would stop at index
// 3. An empty string gives npos as well, hence the separate check for emptiness.
TEST(AppIdentityTest, ComesFromTheBuild) {
  EXPECT_EQ(bundleIdentifier(), "app.quorvex.Quorvex");
  EXPECT_FALSE(applicationVersion().empty());
  EXPECT_EQ(applicationVersion().find_first_not_of("0123456789."), std::string::npos) << applicationVersion();
}

// ---- Data folder ---------------------------------------------------------------------------------

struct DataHomeCase {
  // Becomes the end of the generated test name, so it must be unique in the table and consist of
  // letters, digits or underscores.
  const char* name;
  /// XDG_DATA_HOME: nullptr unsets it; "@" stands for the test's folder.
  const char* dataHome;
  /// Expected folder relative to the test's folder.
  const char* expected;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be shown as
// raw bytes.
void PrintTo(const DataHomeCase& c, std::ostream* os) { *os << c.name; }

// The plain TESTs below use the same suite name without a clash, because the parameterised ones
// are registered with the prefix "Cases/".
class ApplicationDataDirectoryTest : public ::testing::TestWithParam<DataHomeCase> {};

TEST_P(ApplicationDataDirectoryTest, FollowsXdgAndCreatesPrivateFolders) {
  const DataHomeCase& c = GetParam();
  TemporaryDirectory dir;
  // Set for every row, so that a fallback lands in the test's folder and not in the real home of
  // whoever runs the tests.
  ScopedEnvironment home("HOME", (dir / "home").string());
  // An empty optional unsets the variable, while an empty string sets it to nothing; the rows
  // "unset" and "empty" need the two kept apart.
  std::optional<std::string> dataHome;
  if (c.dataHome != nullptr) {
    dataHome = c.dataHome;
    // Only a leading "@" is replaced: with the test's folder at /tmp/t, "@/xdg data/nested"
    // becomes "/tmp/t/xdg data/nested".
    if (dataHome->starts_with("@")) dataHome = dir.path().string() + dataHome->substr(1);
  }
  ScopedEnvironment xdg("XDG_DATA_HOME", dataHome);
  // Under 022 a plain mkdir with 0777 would give 0755, so a mode of 0700 can only come from the
  // function itself.
  const ::mode_t oldMask = ::umask(022);

  const auto folder = applicationDataDirectory("app.test.Paths");
  ::umask(oldMask);
  EXPECT_EQ(folder, dir / c.expected);
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_EQ(modeOf(folder), 0700u);
  // Missing folders above it are private too.
  EXPECT_EQ(modeOf(folder.parent_path()), 0700u);
  // The second call meets a folder that already exists and must return the same path without an
  // error.
  EXPECT_EQ(applicationDataDirectory("app.test.Paths"), folder);
}

// In the first row three levels are missing and have to be created. The other three rows differ
// only in why XDG_DATA_HOME is unusable, so they share one expected folder.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApplicationDataDirectoryTest,
    ::testing::Values(DataHomeCase{"absolute", "@/xdg data/nested", "xdg data/nested/app.test.Paths"},
                    DataHomeCase{"unset", nullptr, "home/.local/share/app.test.Paths"},
                    DataHomeCase{"empty", "", "home/.local/share/app.test.Paths"},
                    DataHomeCase{"relativeIsIgnored", "relative/data", "home/.local/share/app.test.Paths"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ApplicationDataDirectoryTest, AnExistingFolderIsMadePrivateAndTheFoldersAboveKeepTheirModes) {
  for (const unsigned existing : {0755u, 0750u, 0711u, 0700u}) {
    TemporaryDirectory dir;
    // Set by hand so that the check at the end has a known value, and one that differs from 0700,
    // the mode a wrongly narrowed parent would show.
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
    ScopedEnvironment xdg("XDG_DATA_HOME", dir.path().string());
    std::filesystem::create_directory(dir / bundleIdentifier());
    // Applied after creation, since the mode given by create_directory is cut by the umask.
    std::filesystem::permissions(dir / bundleIdentifier(), std::filesystem::perms(existing));
    EXPECT_EQ(applicationDataDirectory(), dir / bundleIdentifier());
    EXPECT_EQ(modeOf(dir / bundleIdentifier()), 0700u) << std::oct << existing;
    EXPECT_EQ(modeOf(dir.path()), 0755u);
  }
}

// A link in the data folder's place leads to a folder that is not ours: it is used, its mode left as it is.
TEST(ApplicationDataDirectoryTest, AFolderReachedThroughALinkKeepsItsMode) {
  // Set-group-ID, sticky and plain modes: 02775 and 01777 would also reveal a change that drops
  // just the special bits.
  for (const unsigned shared : {02775u, 01777u, 0755u}) {
    TemporaryDirectory dir;
    ScopedEnvironment xdg("XDG_DATA_HOME", dir.path().string());
    const auto target = dir / "shared";
    std::filesystem::create_directory(target);
    ASSERT_EQ(::chmod(target.c_str(), shared), 0);
    std::filesystem::create_directory_symlink(target, dir / bundleIdentifier());
    // The path returned is that of the link, not of the folder it leads to.
    EXPECT_EQ(applicationDataDirectory(), dir / bundleIdentifier());
    EXPECT_EQ(modeOf(target), shared) << std::oct << shared;
  }
}

// A regular file stands where a folder is needed, so nothing can be created below it. Both the
// lookup and the creating helper must report that by throwing.
TEST(ApplicationDataDirectoryTest, ThrowsWhenAPartIsAFile) {
  TemporaryDirectory dir;
  writeFile(dir / "file", "x");
  ScopedEnvironment xdg("XDG_DATA_HOME", (dir / "file").string());
  EXPECT_THROW((void)applicationDataDirectory("app.test.Paths"), std::filesystem::filesystem_error);
  EXPECT_THROW(createPrivateDirectories(dir / "file" / "below"), std::filesystem::filesystem_error);
}

// ---- Abandoned atomic writes ---------------------------------------------------------------------

TEST(RemoveAbandonedAtomicWritesTest, RemovesOnlyTheWritersOwnTemporaryFilesOfThatFile) {
  TemporaryDirectory dir;
  const auto settings = dir / "settings.json";
  writeFileAtomically(settings, "{}");
  // What a killed writer leaves, beside files that only look alike.
  const std::vector<std::string> abandoned = {".settings.json.tmp-a1B2c3", ".settings.json.tmp-XXXXXX"};
  // Apart from the file itself and app.sqlite, each name breaks one part of the pattern: five or
  // seven characters at the end, a dot among the six, no leading dot, another file's name, or
  // "bak" for "tmp".
  const std::vector<std::string> kept = {"settings.json",          ".settings.json.tmp-a1B2c",
                                         ".settings.json.tmp-a1B2c3d", ".settings.json.tmp-a1.2c3",
                                         "settings.json.tmp-a1B2c3", ".other.json.tmp-a1B2c3",
                                         ".settings.json.bak-a1B2c3", "app.sqlite"};
  for (const auto& name : abandoned) writeFile(dir / name, "{\"copy\":1}");
  for (const auto& name : kept) {
    if (name != "settings.json") writeFile(dir / name, "keep");
  }
  // "folder" has six letters, so this name fits the pattern, and only the check for a regular file
  // can spare it.
  std::filesystem::create_directory(dir / ".settings.json.tmp-folder");

  EXPECT_EQ(removeAbandonedAtomicWrites(settings), abandoned.size());
  for (const auto& name : abandoned) EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
  EXPECT_TRUE(std::filesystem::is_directory(dir / ".settings.json.tmp-folder"));
  // A missing parent folder counts as nothing to remove and does not throw.
  EXPECT_EQ(removeAbandonedAtomicWrites(dir / "missing" / "settings.json"), 0u);
}

// ---- Downloads -----------------------------------------------------------------------------------

enum class Expected { configured, homeDownloads, none };

struct DownloadsCase {
  const char* name;
  /// Content of user-dirs.dirs; nullptr for no file.
  const char* userDirs;
  // Creates both folders a row may name, the one under home and the absolute one.
  bool createConfigured;
  bool createHomeDownloads;
  Expected expected;
  /// Where the file lives: XDG_CONFIG_HOME (true) or ~/.config.
  bool useConfigHome = false;
};

void PrintTo(const DownloadsCase& c, std::ostream* os) { *os << c.name; }

class DownloadsDirectoryTest : public ::testing::TestWithParam<DownloadsCase> {};

// The order under test is the folder configured in user-dirs.dirs, then Downloads under home, then
// no result. A candidate counts only if it exists.
TEST_P(DownloadsDirectoryTest, PicksTheFirstThatExists) {
  const DownloadsCase& c = GetParam();
  TemporaryDirectory dir;
  const auto home = dir / "home";
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(dir / "tmp");
  ScopedEnvironment homeVariable("HOME", home.string());
  // Points to a folder that exists, so a fallback to it would return a value and fail the rows
  // that expect none.
  ScopedEnvironment tmp("TMPDIR", (dir / "tmp").string());
  // Unset in the other rows, so a value inherited from the caller cannot lead the lookup away from
  // ~/.config.
  ScopedEnvironment configHome("XDG_CONFIG_HOME", c.useConfigHome ? std::optional<std::string>((dir / "config").string())
                                                                 : std::nullopt);
  if (c.userDirs != nullptr) {
    std::string text = c.userDirs;
    // Starts over at the front after each replacement, and so relies on the folder's own path
    // holding no "@".
    for (auto at = text.find('@'); at != std::string::npos; at = text.find('@')) text.replace(at, 1, dir.path().string());
    writeFile((c.useConfigHome ? dir / "config" : home / ".config") / "user-dirs.dirs", text);
  }
  const auto configured = home / "Mine" / "Down loads";
  const auto absoluteConfigured = dir / "elsewhere";
  if (c.createConfigured) {
    std::filesystem::create_directories(configured);
    std::filesystem::create_directories(absoluteConfigured);
  }
  if (c.createHomeDownloads) std::filesystem::create_directories(home / "Downloads");

  const auto found = downloadsDirectory();
  switch (c.expected) {
    case Expected::configured:
      EXPECT_TRUE(found == configured || found == absoluteConfigured) << found.value_or("none");
      break;
    case Expected::homeDownloads:
      EXPECT_EQ(found, home / "Downloads");
      break;
    case Expected::none:
      // Never the temporary folder, which others may read.
      EXPECT_EQ(found, std::nullopt) << found.value_or("");
      break;
  }
}

// "$HOME" stays literal here and is expanded by the lookup. The neighbouring entries make sure the
// right line is picked.
constexpr const char* kUserDirs =
    "# This file is written by xdg-user-dirs-update\n"
    "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
    "XDG_DOWNLOAD_DIR=\"$HOME/Mine/Down loads\"\n"
    "XDG_MUSIC_DIR=\"$HOME/Music\"\n";

// Where a row rejects the configured line, the folder it names exists, so wrongly accepting the
// line would show. In "homeMeansSwitchedOff" that folder is home itself, which exists yet must not
// be returned. "escapedQuotes" needs the backslash before the space removed. "lastAssignmentWins"
// would end without a result if the first line counted.
INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadsDirectoryTest,
    ::testing::Values(
        DownloadsCase{"configuredExists", kUserDirs, true, true, Expected::configured},
        DownloadsCase{"configuredInConfigHome", kUserDirs, true, true, Expected::configured, true},
        DownloadsCase{"absolutePath", "XDG_DOWNLOAD_DIR=\"@/elsewhere\"\n", true, true, Expected::configured},
        DownloadsCase{"escapedQuotes", "XDG_DOWNLOAD_DIR=\"$HOME/Mine/Down\\ loads\"\n", true, false,
                      Expected::configured},
        DownloadsCase{"lastAssignmentWins", "XDG_DOWNLOAD_DIR=\"$HOME/nowhere\"\nXDG_DOWNLOAD_DIR=\"$HOME/Mine/Down loads\"\n",
                      true, false, Expected::configured},
        DownloadsCase{"configuredMissing", kUserDirs, false, true, Expected::homeDownloads},
        DownloadsCase{"commentedOut", "# XDG_DOWNLOAD_DIR=\"$HOME/Mine/Down loads\"\n", true, true,
                      Expected::homeDownloads},
        DownloadsCase{"homeMeansSwitchedOff", "XDG_DOWNLOAD_DIR=\"$HOME/\"\n", false, true, Expected::homeDownloads},
        DownloadsCase{"otherVariableForm", "XDG_DOWNLOAD_DIR=\"${HOME}/Mine/Down loads\"\n", true, true,
                      Expected::homeDownloads},
        DownloadsCase{"unterminated", "XDG_DOWNLOAD_DIR=\"$HOME/Mine/Down loads\n", true, true, Expected::homeDownloads},
        DownloadsCase{"noFile", nullptr, true, true, Expected::homeDownloads},
        DownloadsCase{"noFileNoDownloads", nullptr, true, false, Expected::none},
        DownloadsCase{"nothingExists", kUserDirs, false, false, Expected::none}),
    [](const auto& info) { return std::string(info.param.name); });

// "Get" can only come from the file, so finding it proves that ~/.config was read in place of the
// relative path.
TEST(DownloadsDirectoryTest, RelativeConfigHomeIsIgnored) {
  TemporaryDirectory dir;
  const auto home = dir / "home";
  ScopedEnvironment homeVariable("HOME", home.string());
  ScopedEnvironment configHome("XDG_CONFIG_HOME", "relative");
  writeFile(home / ".config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Get\"\n");
  std::filesystem::create_directories(home / "Get");
  EXPECT_EQ(downloadsDirectory(), home / "Get");
}

// ---- Other folders --------------------------------------------------------------------------------

TEST(HomeDirectoryTest, PrefersHomeThenThePasswordDatabase) {
  {
    ScopedEnvironment home("HOME", "/some/where");
    EXPECT_EQ(homeDirectory(), "/some/where");
  }
  // Only absoluteness can be checked, since the entry depends on the user running the test.
  ScopedEnvironment home("HOME", std::nullopt);
  EXPECT_TRUE(homeDirectory().is_absolute());
}

TEST(ExecutableDirectoryTest, HoldsThisTestBinary) {
  EXPECT_TRUE(std::filesystem::exists(executableDirectory() / "PlatformFoundationTests"));
}

// ---- Atomic writes -------------------------------------------------------------------------------

std::vector<std::string> namesIn(const std::filesystem::path& folder) {
  // Directory iteration has no defined order, hence the sort. Dot files are listed too, so a
  // forgotten temporary would show up.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WriteFileAtomicallyTest, CreatesAndReplacesLeavingNoTemporaries) {
  TemporaryDirectory dir;
  const auto file = dir / "settings.json";
  writeFileAtomically(file, "first");
  EXPECT_EQ(readFile(file), "first");
  EXPECT_EQ(modeOf(file), 0600u);

  // The length is needed: without it the string would end at the NUL and hold just "a".
  const std::string binary("a\0b\n", 4);
  // The file has mode 0600 by now, so 0644 shows that the mode comes from the argument and not
  // from the file replaced.
  writeFileAtomically(file, binary, 0644);
  EXPECT_EQ(readFile(file), binary);
  EXPECT_EQ(modeOf(file), 0644u);

  writeFileAtomically(file, "");
  EXPECT_EQ(readFile(file), "");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"settings.json"});
}

// A rename swaps the directory entry, so the link itself goes. Opening and writing through it
// would change "target".
TEST(WriteFileAtomicallyTest, ReplacesTheLinkNotItsTarget) {
  TemporaryDirectory dir;
  writeFile(dir / "target", "target");
  std::filesystem::create_symlink(dir / "target", dir / "link");
  writeFileAtomically(dir / "link", "new");
  EXPECT_EQ(readFile(dir / "target"), "target");
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "link"));
  EXPECT_EQ(readFile(dir / "link"), "new");
}

TEST(WriteFileAtomicallyTest, FailureLeavesOldStateAndNoTemporaries) {
  TemporaryDirectory dir;
  // A folder where the file should go: the rename fails after the temporary was written.
  std::filesystem::create_directories(dir / "occupied" / "inside");
  EXPECT_THROW(writeFileAtomically(dir / "occupied", "x"), std::filesystem::filesystem_error);
  // One name left means that the temporary was removed again after the failed rename.
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"occupied"});
  EXPECT_TRUE(std::filesystem::is_directory(dir / "occupied" / "inside"));

  // Here the temporary cannot even be created, and the missing parent must not be made as a side
  // effect.
  EXPECT_THROW(writeFileAtomically(dir / "missing" / "file", "x"), std::filesystem::filesystem_error);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"occupied"});
}

}  // namespace
}  // namespace quorvex
