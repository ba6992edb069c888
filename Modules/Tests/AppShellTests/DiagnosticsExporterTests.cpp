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

std::string read(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class DiagnosticsExporterTest : public ::testing::Test {
 protected:
  void TearDown() override { LogStore::reset(); }
  TemporaryDirectory folder{"app-diagnostics"};
};

TEST_F(DiagnosticsExporterTest, WritesTheDaysEntriesOfTheApplicationsLogWithEnvironmentAndDiscovery) {
  LogStore::configure(folder.path() / "Logs");
  const Timestamp date = *parseISO8601("2026-12-16T08:09:10.123Z");
  LogStore::write({date - std::chrono::hours(25), LogLevel::notice, std::string(kLogSubsystem), "App", "too old"});
  LogStore::write({date - std::chrono::hours(2), LogLevel::error, std::string(kLogSubsystem), "MCP", "kept line"});
  LogStore::write({date - std::chrono::hours(1), LogLevel::notice, "other.subsystem", "X", "not ours"});

  const auto tools = folder.path() / "tools";
  std::filesystem::create_directories(tools);
  std::ofstream(tools / "codex") << "#!/bin/sh\n";
  chmod((tools / "codex").c_str(), 0755);
  ScopedEnvironment path("PATH", tools.string() + "::/usr/bin:/usr/bin");

  DiagnosticsExporter exporter("app.quorvex.Quorvex", "0.1.0 (7)");
  exporter.exportDirectory = folder.path() / "Downloads" / "nested";
  exporter.now = [date] { return date; };
  exporter.agentCommands = {"codex", "no-such-agent-cli"};
  const auto file = exporter.exportReport();

  EXPECT_EQ(file, folder.path() / "Downloads" / "nested" / "quorvex-diagnostics-20261216-080910.txt");
  const std::string report = read(file);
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
  EXPECT_EQ(folders.front(), "/usr/local/bin");
  EXPECT_EQ(folders.back(), tools.string());
}

TEST_F(DiagnosticsExporterTest, AFailingLogReadGoesIntoTheReportAndPathMayBeUnset) {
  ScopedEnvironment path("PATH", std::nullopt);
  DiagnosticsExporter exporter("app.quorvex.Quorvex", "0.1.0");
  exporter.exportDirectory = folder.path();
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

TEST_F(DiagnosticsExporterTest, AnUnwritableFolderThrows) {
  std::ofstream(folder.path() / "file") << "";
  DiagnosticsExporter exporter("app.quorvex.Quorvex", "0.1.0");
  exporter.exportDirectory = folder.path() / "file" / "below";
  EXPECT_THROW((void)exporter.exportReport(), std::filesystem::filesystem_error);
}

}  // namespace
}  // namespace quorvex::testing
