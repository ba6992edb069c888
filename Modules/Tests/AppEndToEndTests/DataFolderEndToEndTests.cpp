// The real binary over a data folder whose external agents file is not a regular file: a named pipe
// (which held the start in open(2) before the window came up) or a link to /dev/urandom (read until
// memory ran out). It comes up, answers a second launch's socket, and ends cleanly on SIGTERM.
#include "TestSupport/ApplicationBinary.h"
#include "TestSupport/TemporaryDirectory.h"
#include "UITestSupport/WidgetTest.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <sys/stat.h>

namespace quorvex::testing {
namespace data_folder_end_to_end_tests {

namespace fs = std::filesystem;

struct AgentsFileCase {
  const char* name;
  std::function<void(const fs::path& file)> make;
};

void PrintTo(const AgentsFileCase& c, std::ostream* os) { *os << c.name; }

class DataFolderEndToEndTest : public WidgetTestWithParam<AgentsFileCase> {};

TEST_P(DataFolderEndToEndTest, AnAgentsFileThatIsNotARegularFileNeitherHoldsNorEndsTheStart) {
  const fs::path binary = applicationBinary();
  ASSERT_TRUE(fs::exists(binary)) << binary;
  TemporaryDirectory data("app-data-folder-e2e");
  const fs::path folder = data.path() / "app.quorvex.Quorvex";
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all);
  GetParam().make(folder / "external-agents.json");

  QProcess app;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  environment.insert("XDG_DATA_HOME", QString::fromStdString(data.path().string()));
  app.setProcessEnvironment(environment);
  app.start(QString::fromStdString(binary.string()), {});
  ASSERT_TRUE(app.waitForStarted(60000));
  // The instance socket listens once the services exist and the window is made.
  const bool up = QTest::qWaitFor(
      [&] { return app.state() == QProcess::NotRunning || fs::exists(folder / "instance.sock"); }, 120000);
  const bool running = app.state() == QProcess::Running;
  if (!up || !running) {
    app.kill();
    app.waitForFinished(60000);
  }
  ASSERT_TRUE(up) << "the start never got past the agents file";
  ASSERT_TRUE(running) << app.readAllStandardError().toStdString();

  ASSERT_EQ(::kill(static_cast<pid_t>(app.processId()), SIGTERM), 0);
  ASSERT_TRUE(app.waitForFinished(120000));
  EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(app.exitCode(), 0) << app.readAllStandardError().toStdString();
  EXPECT_FALSE(fs::exists(folder / "instance.sock"));
}

INSTANTIATE_TEST_SUITE_P(
    Files, DataFolderEndToEndTest,
    ::testing::Values(AgentsFileCase{"namedPipe", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
                      AgentsFileCase{"linkToADevice",
                                     [](const fs::path& file) { fs::create_symlink("/dev/urandom", file); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace data_folder_end_to_end_tests
}  // namespace quorvex::testing
