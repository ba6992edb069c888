// The real binary, offscreen, launched twice over one data folder: the second asks the first to raise
// its window and ends; the first keeps running and logs the request. A launch while the first quits
// (its lock held, its main thread ending and answering nothing) waits and starts in its place.
#include "TestSupport/ApplicationBinary.h"
#include "TestSupport/TemporaryDirectory.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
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

TEST(SecondLaunchTest, ALaunchWhileTheFirstQuitsStartsInItsPlace) {
  ASSERT_TRUE(std::filesystem::exists(binary())) << binary();
  TemporaryDirectory data("app-second-launch");
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("XDG_DATA_HOME", QString::fromStdString(data.path().string()));
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  const auto folder = data.path() / "app.quorvex.Quorvex";
  std::filesystem::create_directories(folder);
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  const QString socketPath = QString::fromStdString((folder / "instance.sock").string());

  // This process plays a first instance in the middle of its quit: it holds the lock and its socket
  // takes connections, but its main thread, busy ending, answers none of them.
  auto quitting = std::make_unique<QLockFile>(QString::fromStdString((folder / "instance.lock").string()));
  ASSERT_TRUE(quitting->tryLock(0));
  QLocalServer server;
  server.setSocketOptions(QLocalServer::UserAccessOption);
  ASSERT_TRUE(server.listen(socketPath));

  QProcess second;
  second.setProcessEnvironment(environment);
  second.start(QString::fromStdString(binary().string()), {});
  ASSERT_TRUE(second.waitForStarted(30000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.hasPendingConnections() || second.state() != QProcess::Running; }, 30000));
  ASSERT_EQ(second.state(), QProcess::Running)
      << "the launch took a request to a quitting instance for a raised window and ended: "
      << second.readAllStandardError().toStdString();
  QLocalSocket* asked = server.nextPendingConnection();
  ASSERT_NE(asked, nullptr);
  asked->waitForReadyRead(5000);

  // The quit ends: the connection, the socket and the lock go with the process.
  delete asked;
  server.close();
  quitting.reset();
  ASSERT_TRUE(QTest::qWaitFor([&] {
    return logText(folder / "Logs").find("started in place of an instance that was quitting") != std::string::npos ||
           second.state() != QProcess::Running;
  }, 30000));
  ASSERT_EQ(second.state(), QProcess::Running) << second.readAllStandardError().toStdString();
  EXPECT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(folder / "instance.sock"); }, 30000));
  second.terminate();
  ASSERT_TRUE(second.waitForFinished(30000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_FALSE(std::filesystem::exists(folder / "instance.sock"));
  EXPECT_FALSE(std::filesystem::exists(folder / "instance.lock"));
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
