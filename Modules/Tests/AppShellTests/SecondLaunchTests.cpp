// The real binary, offscreen, launched twice over one data folder: the second asks the first to raise
// its window and ends; the first keeps running and logs the request.
#include "TestSupport/ApplicationBinary.h"
#include "TestSupport/TemporaryDirectory.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace quorvex::testing {
namespace second_launch_tests {

std::filesystem::path binary() { return applicationBinary(); }

std::string logText(const std::filesystem::path& folder) { return textOfFilesIn(folder); }

TEST(SecondLaunchTest, TheSecondLaunchHandsOverToTheFirstAndExits) {
  ASSERT_TRUE(std::filesystem::exists(binary())) << binary();
  TemporaryDirectory data("app-second-launch");
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("XDG_DATA_HOME", QString::fromStdString(data.path().string()));
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  const auto folder = data.path() / "app.quorvex.Quorvex";
  const auto socket = folder / "instance.sock";

  QProcess first;
  first.setProcessEnvironment(environment);
  first.start(QString::fromStdString(binary().string()), {});
  ASSERT_TRUE(first.waitForStarted(30000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(socket); }, 30000)) << first.readAllStandardError().toStdString();

  QProcess second;
  second.setProcessEnvironment(environment);
  second.start(QString::fromStdString(binary().string()), {});
  ASSERT_TRUE(second.waitForFinished(30000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();

  EXPECT_TRUE(QTest::qWaitFor([&] { return logText(folder / "Logs").find("raise requested") != std::string::npos; }, 30000));
  EXPECT_EQ(first.state(), QProcess::Running);
  first.terminate();
  if (!first.waitForFinished(10000)) first.kill();
}

TEST(SecondLaunchTest, WithoutADisplayTheBinaryEndsWithAMessage) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const auto* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) environment.remove(name);
  QProcess process;
  process.setProcessEnvironment(environment);
  process.start(QString::fromStdString(binary().string()), {});
  ASSERT_TRUE(process.waitForFinished(30000));
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 2);
  EXPECT_NE(process.readAllStandardError().toStdString().find("needs a graphical desktop"), std::string::npos);
}

}  // namespace
}  // namespace quorvex::testing
