// The diagnostics report over real log files in a temporary folder.
#include "App/Diagnostics/DiagnosticsExporter.h"

#include "PlatformFoundation/Logger.h"
#include "TestSupport/ScopedEnvironment.h"
#include "TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace quorvex::testing {
namespace diagnostics_exporter_tests {

// A file that cannot be opened gives an empty string rather than an error, so a missing report
// shows up as failed text checks.
std::string read(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each test gets its own temporary folder. LogStore is set up through static calls, so its
// configuration would outlast the test; TearDown resets it while the folder member still exists,
// since members are destroyed only afterwards.
class DiagnosticsExporterTest : public ::testing::Test {
 protected:
  void TearDown() override { LogStore::reset(); }
  TemporaryDirectory folder{"app-diagnostics"};
};

TEST_F(DiagnosticsExporterTest, WritesTheDaysEntriesOfTheApplicationsLogWithEnvironmentAndDiscovery) {
  LogStore::configure(folder.path() / "Logs");
  const Timestamp date = *parseISO8601("2026-12-16T08:09:10.123Z");
  // Against the fixed date, 25 hours back is 2026-12-15 07:09:10, an hour outside the day, while
  // the next entry at 06:09:10 on the 16th is inside it. The third is recent enough too, so only
  // its subsystem can keep it out.
  LogStore::write({date - std::chrono::hours(25), LogLevel::notice, std::string(kLogSubsystem), "App", "too old"});
  LogStore::write({date - std::chrono::hours(2), LogLevel::error, std::string(kLogSubsystem), "MCP", "kept line"});
  LogStore::write({date - std::chrono::hours(1), LogLevel::notice, "other.subsystem", "X", "not ours"});

  const auto tools = folder.path() / "tools";
  std::filesystem::create_directories(tools);
  // The unnamed stream closes at the end of the statement, so the script is complete before chmod
  // adds the execute bits that a newly created file lacks.
  std::ofstream(tools / "codex") << "#!/bin/sh\n";
  chmod((tools / "codex").c_str(), 0755);
  // The empty entry and the repeated /usr/bin are deliberate: the report must print PATH exactly
  // as set, while the list of candidate folders checked at the end must drop both.
  ScopedEnvironment path("PATH", tools.string() + "::/usr/bin:/usr/bin");

  DiagnosticsExporter exporter("app.quorvex.Quorvex", "0.1.0 (7)");
  exporter.exportDirectory = folder.path() / "Downloads" / "nested";
  // A fixed clock makes the file name, the Generated line and the age limit for log entries
  // predictable.
  exporter.now = [date] { return date; };
  exporter.agentCommands = {"codex", "no-such-agent-cli"};
  const auto file = exporter.exportReport();

  // Neither Downloads nor nested exists beforehand, so the export has to create both. The name
  // carries the time to the second: 08:09:10.123 becomes 080910.
  EXPECT_EQ(file, folder.path() / "Downloads" / "nested" / "quorvex-diagnostics-20261216-080910.txt");
  const std::string report = read(file);
  // Searching backwards from position 0 can only match at the very start, so this is a prefix
  // check. It stops after "OS: " because what follows depends on the machine.
  EXPECT_EQ(report.rfind("Quorvex Diagnostics\n===================\n\nGenerated: 2026-12-16T08:09:10.123Z\n"
                         "Bundle ID: app.quorvex.Quorvex\nApp version: 0.1.0 (7)\nOS: ",
                         0),
            0U)
      << report;
  EXPECT_NE(report.find("PATH: " + tools.string() + "::/usr/bin:/usr/bin"), std::string::npos);
  EXPECT_NE(report.find("- codex: " + (tools / "codex").string()), std::string::npos);
  EXPECT_NE(report.find("- no-such-agent-cli: not found"), std::string::npos);
  EXPECT_NE(report.find("kept line"), std::string::npos);
  EXPECT_EQ(report.find("too old"), std::string::npos);
  EXPECT_EQ(report.find("not ours"), std::string::npos);
  EXPECT_NE(report.back(), '\n');

  const auto folders = DiagnosticsExporter::candidateExecutableDirectories();
  EXPECT_EQ(std::count(folders.begin(), folders.end(), "/usr/bin"), 1);
  EXPECT_EQ(std::count(folders.begin(), folders.end(), ""), 0);
  // Fixed folders come before those from PATH: /usr/local/bin leads without being on PATH. The
  // tools folder ends the list although /usr/bin follows it on PATH, because /usr/bin was already
  // among the fixed ones.
  EXPECT_EQ(folders.front(), "/usr/local/bin");
  EXPECT_EQ(folders.back(), tools.string());
}

TEST_F(DiagnosticsExporterTest, AFailingLogReadGoesIntoTheReportAndPathMayBeUnset) {
  ScopedEnvironment path("PATH", std::nullopt);
  DiagnosticsExporter exporter("app.quorvex.Quorvex", "0.1.0");
  exporter.exportDirectory = folder.path();
  // The exception must end up as a line in the report, not leave exportReport, so the other
  // sections are still written.
  exporter.logReader = [](int) -> std::string { throw std::runtime_error("the log folder is gone"); };
  exporter.executableResolver = [](const std::string&) { return std::nullopt; };
  const std::string report = read(exporter.exportReport());
  EXPECT_NE(report.find("PATH: (unset)"), std::string::npos);
  EXPECT_NE(report.find("Unified log export failed: the log folder is gone"), std::string::npos);
  EXPECT_EQ(DiagnosticsExporter::resolveExecutable("codex"), std::nullopt);
  EXPECT_EQ(DiagnosticsExporter::resolveExecutable("/no/such/codex"), std::nullopt);
}

// Folders on PATH that cannot be checked answer "none" and the search goes on to the next.
TEST_F(DiagnosticsExporterTest, FoldersThatCannotBeCheckedAreSkipped) {
  const auto loop = folder.path() / "loop";
  std::filesystem::create_symlink(loop, loop);  // points at itself: ELOOP
  const std::string tooLong = (folder.path() / std::string(300, 'x')).string();  // ENAMETOOLONG
  const auto tools = folder.path() / "tools";
  std::filesystem::create_directories(tools);
  std::ofstream(tools / "gemini") << "#!/bin/sh\n";
  chmod((tools / "gemini").c_str(), 0755);
  // Both bad folders stand before the good one, so finding gemini shows that the search went past
  // each of them.
  ScopedEnvironment path("PATH", loop.string() + ":" + tooLong + ":" + tools.string());

  EXPECT_EQ(DiagnosticsExporter::resolveExecutable("gemini"), (tools / "gemini").string());
  EXPECT_EQ(DiagnosticsExporter::resolveExecutable("no-such-agent-cli"), std::nullopt);

  DiagnosticsExporter exporter("app.quorvex.Quorvex", "0.1.0");
  exporter.exportDirectory = folder.path() / "Downloads";
  exporter.logReader = [](int) { return std::string(); };
  exporter.agentCommands = {"gemini", "no-such-agent-cli"};
  const std::string report = read(exporter.exportReport());
  EXPECT_NE(report.find("- gemini: " + (tools / "gemini").string()), std::string::npos) << report;
  EXPECT_NE(report.find("- no-such-agent-cli: not found"), std::string::npos) << report;
}

// Without a Downloads folder the report goes to the data folder, never to the temporary folder, and
// only its owner may read it.
TEST_F(DiagnosticsExporterTest, WithoutDownloadsTheReportGoesToTheDataFolderReadableByTheUserAlone) {
  const auto home = folder.path() / "home";
  const auto data = folder.path() / "data";
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(folder.path() / "tmp");
  ScopedEnvironment homeVariable("HOME", home.string());
  // Without this variable, XDG configuration is looked up below HOME, here the temporary one, so
  // the machine's own user folder settings cannot supply a Downloads folder.
  ScopedEnvironment configHome("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnvironment dataHome("XDG_DATA_HOME", data.string());
  ScopedEnvironment tmp("TMPDIR", (folder.path() / "tmp").string());

  DiagnosticsExporter exporter("app.quorvex.DiagnosticsTest", "0.1.0");
  EXPECT_EQ(exporter.exportDirectory, data / "app.quorvex.DiagnosticsTest");
  exporter.logReader = [](int) { return std::string("a local path: /home/someone/project"); };
  const auto file = exporter.exportReport();
  EXPECT_EQ(file.parent_path(), data / "app.quorvex.DiagnosticsTest");
  EXPECT_TRUE(std::filesystem::is_empty(folder.path() / "tmp"));
  struct stat status {};
  ASSERT_EQ(::stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600U);

  // With a Downloads folder it goes there, as privately.
  std::filesystem::create_directories(home / "Downloads");
  // The export folder is chosen at construction, so a new exporter is needed to notice the
  // Downloads folder just created.
  DiagnosticsExporter again("app.quorvex.DiagnosticsTest", "0.1.0");
  again.logReader = exporter.logReader;
  const auto downloaded = again.exportReport();
  EXPECT_EQ(downloaded.parent_path(), home / "Downloads");
  ASSERT_EQ(::stat(downloaded.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600U);
}

TEST_F(DiagnosticsExporterTest, AnUnwritableFolderThrows) {
  // A regular file stands where a folder is needed, so creating "below" fails whatever the user's
  // permissions, even for root. Unlike a failed log read, this error reaches the caller.
  std::ofstream(folder.path() / "file") << "";
  DiagnosticsExporter exporter("app.quorvex.Quorvex", "0.1.0");
  exporter.exportDirectory = folder.path() / "file" / "below";
  EXPECT_THROW((void)exporter.exportReport(), std::filesystem::filesystem_error);
}

}  // namespace
}  // namespace quorvex::testing
