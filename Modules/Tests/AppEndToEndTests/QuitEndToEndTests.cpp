// The real binary over a temporary data folder with the MCP server switched on: Ctrl+Q (pressed on a
// private X server), SIGTERM and SIGINT (offscreen) end it cleanly (the quit steps themselves are
// tested in AppShellTests): it exits with status 0 and leaves neither its instance socket and lock
// nor the MCP socket behind. A review an MCP client started and that is still under way at the quit
// is stored cancelled.
#include "CoreDomain/Repo.h"
#include "PersistenceDatabase/AppDatabase.h"
#include "PersistenceRepositories/ReposRepositoryLive.h"
#include "PersistenceRepositories/ReviewsRepositoryLive.h"
#include "PlatformBookmarks/BookmarkStoreLive.h"
#include "PlatformFoundation/Json.h"
#include "PlatformFoundation/Process.h"
#include "PlatformFoundation/SettingsStore.h"
#include "PlatformFoundation/Time.h"
#include "PlatformFoundation/Uuid.h"
#include "PlatformMCPServer/Scope/MCPServerScope.h"
#include "TestSupport/ApplicationBinary.h"
#include "TestSupport/GitRepoBuilder.h"
#include "TestSupport/TemporaryDirectory.h"
#include "UITestSupport/WidgetTest.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <dlfcn.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <type_traits>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvex::testing {
namespace quit_end_to_end_tests {

std::filesystem::path binary() { return applicationBinary(); }

std::string logText(const std::filesystem::path& folder) { return textOfFilesIn(folder); }

/// The binary started over a fresh data folder whose settings switch the MCP server on.
class RunningApp {
 public:
  /// `prepare` may add to the data folder before the start.
  explicit RunningApp(const QProcessEnvironment& base,
                      const std::function<void(const std::filesystem::path& folder)>& prepare = {})
      : data_("app-quit-e2e"), folder_(data_.path() / "app.quorvex.Quorvex") {
    std::filesystem::create_directories(folder_);
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all);
    std::ofstream(folder_ / "settings.json") << R"({"mcp.serverEnabled": true})" << '\n';
    if (prepare) prepare(folder_);
    QProcessEnvironment environment = base;
    environment.insert("XDG_DATA_HOME", QString::fromStdString(data_.path().string()));
    process.setProcessEnvironment(environment);
    process.start(QString::fromStdString(binary().string()), {});
  }
  ~RunningApp() {
    if (process.state() == QProcess::NotRunning) return;
    process.kill();
    process.waitForFinished(60000);
  }

  /// The instance socket and lock and the MCP socket.
  [[nodiscard]] std::vector<std::filesystem::path> files() const {
    return {folder_ / "instance.sock", folder_ / "instance.lock", folder_ / "mcp.sock"};
  }
  /// Started, one instance, listening for a second launch and for MCP clients.
  [[nodiscard]] bool isUp() {
    if (!process.waitForStarted(60000)) return false;
    return QTest::qWaitFor(
        [&] {
          const auto all = files();
          return process.state() == QProcess::NotRunning ||
                 std::all_of(all.begin(), all.end(), [](const auto& f) { return std::filesystem::exists(f); });
        },
        120000) &&
           process.state() == QProcess::Running;
  }
  [[nodiscard]] std::string log() const { return logText(folder_ / "Logs"); }
  [[nodiscard]] const std::filesystem::path& folder() const noexcept { return folder_; }
  /// Ended by itself with status 0, leaving none of files() behind.
  void expectCleanExit(const std::string& how) {
    if (process.state() != QProcess::NotRunning) {
      ASSERT_TRUE(process.waitForFinished(120000)) << "still running after " << how;
    }
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << how;
    EXPECT_EQ(process.exitCode(), 0) << how << ": " << process.readAllStandardError().toStdString();
    for (const auto& file : files()) EXPECT_FALSE(std::filesystem::exists(file)) << how << ": " << file;
    EXPECT_NE(log().find("quit: ending the application"), std::string::npos) << how;
  }

  QProcess process;

 private:
  TemporaryDirectory data_;
  std::filesystem::path folder_;
};

struct QuitCase {
  const char* name;
  int signal;
};

void PrintTo(const QuitCase& c, std::ostream* os) { *os << c.name; }

// The fixture only for its application object, which the waits below turn.
class QuitEndToEndTest : public WidgetTestWithParam<QuitCase> {};

TEST_P(QuitEndToEndTest, TheSignalEndsTheProcessAndLeavesNoSocketOrLock) {
  ASSERT_TRUE(std::filesystem::exists(binary())) << binary();
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  RunningApp app(environment);
  ASSERT_TRUE(app.isUp()) << app.process.readAllStandardError().toStdString();

  ASSERT_EQ(::kill(static_cast<pid_t>(app.process.processId()), GetParam().signal), 0);
  app.expectCleanExit(GetParam().name);
  EXPECT_NE(app.log().find(std::string("quit: ") + GetParam().name + " received"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitEndToEndTest,
                         ::testing::Values(QuitCase{"SIGTERM", SIGTERM}, QuitCase{"SIGINT", SIGINT}),
                         [](const auto& info) { return std::string(info.param.name); });

struct MCPQuitCase {
  const char* name;
  const char* reviewerMode;
  /// The review is under way once the client holds its sampling request; else once it started.
  bool waitsForSampling;
};

void PrintTo(const MCPQuitCase& c, std::ostream* os) { *os << c.name; }

class MCPQuitEndToEndTest : public WidgetTestWithParam<MCPQuitCase> {};

// An MCP client starts a review and leaves it under way when SIGTERM arrives: a sampling review whose
// request it never answers (a run the quit cancels), or an external review it writes itself and never
// finalizes (no run at all). The quit stores either cancelled, not left running for the next start
// to fail.
TEST_P(MCPQuitEndToEndTest, AReviewAnMCPClientStartedIsStoredCancelledAtTheQuit) {
  ASSERT_TRUE(std::filesystem::exists(binary())) << binary();
  const auto node = findExecutable("node");
  if (!node) GTEST_SKIP() << "node is not installed";
  GitRepoBuilder repo;
  repo.write("src/app.c", "int v = 1;\n").commit("base");
  repo.checkoutNewBranch("feature");
  repo.write("src/app.c", "int v = 2;\n").commit("change");
  repo.checkout("main");
  const RepoID repoId = RepoID::random();
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  // The repository in the library and every repository open to MCP clients.
  RunningApp app(environment, [&](const std::filesystem::path& folder) {
    const auto settings = makeSettingsStoreFile(folder / "settings.json");
    MCPScopeSettingsPersistence(*settings).save(MCPServerScope::all());
    ASSERT_TRUE(settings->flush());
    ReposRepositoryLive(AppDatabase::open(folder / "app.sqlite"))
        .insert(Repo(repoId, "fixture", BookmarkStoreLive().makeBookmark(repo.path()), "main", now(), std::nullopt,
                     std::nullopt));
  });
  ASSERT_TRUE(app.isUp()) << app.process.readAllStandardError().toStdString();

  QProcess client;
  client.setProcessChannelMode(QProcess::SeparateChannels);
  client.start(QString::fromStdString(*node),
               {QString::fromStdString(
                    (std::filesystem::path(QUORVEX_TEST_SOURCE_DIR) / "Modules/Tests/AppEndToEndTests/quit-client.mjs")
                        .string()),
                QString::fromStdString((app.folder() / "bin" / "quorvex-mcp").string()),
                QString::fromStdString(repoId.value.string()), QString::fromUtf8(GetParam().reviewerMode)});
  QByteArray seen;
  std::string reviewId;
  // Started, and a sampling request is with the client: the run waits for the answer.
  const bool underWay = QTest::qWaitFor(
      [&] {
        seen += client.readAllStandardOutput();
        for (const QByteArray& line : seen.split('\n')) {
          if (line.trimmed().isEmpty()) continue;
          try {
            const Json event = parseJson(line.toStdString());
            if (event["event"] == Json("started")) reviewId = event["reviewId"].get<std::string>();
          } catch (...) {
          }
        }
        return !reviewId.empty() && (!GetParam().waitsForSampling || seen.contains("\"sampling\""));
      },
      120000);
  ASSERT_TRUE(underWay) << seen.toStdString() << client.readAllStandardError().toStdString();

  ASSERT_EQ(::kill(static_cast<pid_t>(app.process.processId()), SIGTERM), 0);
  app.expectCleanExit("SIGTERM during an MCP review");
  client.waitForFinished(60000);
  if (client.state() != QProcess::NotRunning) client.kill();

  const auto stored =
      ReviewsRepositoryLive(AppDatabase::open(app.folder() / "app.sqlite")).review(ReviewID(*Uuid::parse(reviewId)));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->status, ReviewStatus::cancelled) << stored->failureMessage.value_or("");
  EXPECT_EQ(stored->failureMessage, std::nullopt);
  EXPECT_TRUE(stored->finishedAt);
}

INSTANTIATE_TEST_SUITE_P(Reviews, MCPQuitEndToEndTest,
                         ::testing::Values(MCPQuitCase{"Sampling", "sampling", true},
                                           MCPQuitCase{"External", "external", false}),
                         [](const auto& info) { return std::string(info.param.name); });

/// Xlib and its XTest extension, loaded at run time (the test needs no X headers).
struct XTest {
  using Display = void;
  using Window = unsigned long;
  Display* (*openDisplay)(const char*) = nullptr;
  int (*closeDisplay)(Display*) = nullptr;
  Window (*defaultRootWindow)(Display*) = nullptr;
  int (*queryTree)(Display*, Window, Window*, Window*, Window**, unsigned int*) = nullptr;
  int (*fetchName)(Display*, Window, char**) = nullptr;
  int (*free)(void*) = nullptr;
  int (*setInputFocus)(Display*, Window, int, unsigned long) = nullptr;
  int (*(*setErrorHandler)(int (*)(Display*, void*)))(Display*, void*) = nullptr;
  unsigned long (*stringToKeysym)(const char*) = nullptr;
  unsigned char (*keysymToKeycode)(Display*, unsigned long) = nullptr;
  int (*fakeKeyEvent)(Display*, unsigned int, int, unsigned long) = nullptr;
  int (*sync)(Display*, int) = nullptr;

  bool load() {
    void* x11 = ::dlopen("libX11.so.6", RTLD_NOW);
    void* xtst = ::dlopen("libXtst.so.6", RTLD_NOW);
    if (!x11 || !xtst) return false;
    const auto bind = [](void* library, auto& function, const char* name) {
      function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(library, name));
      return function != nullptr;
    };
    return bind(x11, openDisplay, "XOpenDisplay") && bind(x11, closeDisplay, "XCloseDisplay") &&
           bind(x11, defaultRootWindow, "XDefaultRootWindow") && bind(x11, queryTree, "XQueryTree") &&
           bind(x11, fetchName, "XFetchName") && bind(x11, free, "XFree") &&
           bind(x11, setInputFocus, "XSetInputFocus") && bind(x11, setErrorHandler, "XSetErrorHandler") &&
           bind(x11, stringToKeysym, "XStringToKeysym") && bind(x11, keysymToKeycode, "XKeysymToKeycode") &&
           bind(x11, sync, "XSync") && bind(xtst, fakeKeyEvent, "XTestFakeKeyEvent");
  }
};

/// A private X server on a free display number, without a window manager.
class PrivateXServer {
 public:
  PrivateXServer() {
    for (int n = 100 + static_cast<int>(::getpid() % 400); n < 1000; ++n) {
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
      if (std::filesystem::exists(socket) || std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
      display = ":" + std::to_string(n);
      process_.start("/usr/bin/Xvfb", {QString::fromStdString(display), "-nolisten", "tcp", "-screen", "0", "1600x1000x24"});
      if (process_.waitForStarted(60000) &&
          QTest::qWaitFor([&] { return std::filesystem::exists(socket) || process_.state() == QProcess::NotRunning; }, 60000) &&
          process_.state() == QProcess::Running) {
        return;
      }
      process_.kill();
      process_.waitForFinished(60000);
      display.clear();
    }
  }
  ~PrivateXServer() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(60000)) process_.kill();
  }

  std::string display;

 private:
  QProcess process_;
};

int ignoreXErrors(void*, void*) { return 0; }

class QuitKeyEndToEndTest : public WidgetTest {};

TEST_F(QuitKeyEndToEndTest, CtrlQEndsTheProcessAndLeavesNoSocketOrLock) {
  ASSERT_TRUE(std::filesystem::exists(binary())) << binary();
  XTest x;
  if (!std::filesystem::exists("/usr/bin/Xvfb") || !x.load()) GTEST_SKIP() << "needs Xvfb, libX11 and libXtst";
  PrivateXServer server;
  ASSERT_FALSE(server.display.empty()) << "Xvfb did not start";
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "xcb");
  environment.insert("DISPLAY", QString::fromStdString(server.display));
  environment.remove("WAYLAND_DISPLAY");
  // libxkbcommon-x11 (Debian 12) reads past a string end in strndup while Qt's xcb plugin starts.
  environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") + ":intercept_strndup=0");
  RunningApp app(environment);
  ASSERT_TRUE(app.isUp()) << app.process.readAllStandardError().toStdString();

  XTest::Display* display = x.openDisplay(server.display.c_str());
  ASSERT_NE(display, nullptr);
  x.setErrorHandler(&ignoreXErrors);  // a window that is not mapped (yet) refuses the focus
  // Gives the keyboard to the main window (there is no window manager to do it); true once it exists.
  const auto focusMainWindow = [&] {
    XTest::Window root = 0;
    XTest::Window parent = 0;
    XTest::Window* children = nullptr;
    unsigned int count = 0;
    bool found = false;
    if (x.queryTree(display, x.defaultRootWindow(display), &root, &parent, &children, &count) != 0) {
      for (unsigned int i = 0; i < count; ++i) {
        char* name = nullptr;
        if (x.fetchName(display, children[i], &name) != 0 && name) {
          if (std::string(name) == "Quorvex") {
            x.setInputFocus(display, children[i], /*RevertToParent*/ 2, /*CurrentTime*/ 0);
            found = true;
          }
          x.free(name);
        }
      }
      if (children) x.free(children);
    }
    x.sync(display, 0);
    return found;
  };
  ASSERT_TRUE(QTest::qWaitFor(focusMainWindow, 120000));
  const unsigned int control = x.keysymToKeycode(display, x.stringToKeysym("Control_L"));
  const unsigned int q = x.keysymToKeycode(display, x.stringToKeysym("q"));
  // Pressed until the process goes. A window not yet mapped refuses the focus, and a focus event that
  // came too early leaves it inactive, so each press moves the focus away and gives it to the window anew.
  const bool ended = QTest::qWaitFor(
      [&] {
        x.setInputFocus(display, /*None*/ 0, /*RevertToParent*/ 2, /*CurrentTime*/ 0);
        (void)focusMainWindow();
        x.fakeKeyEvent(display, control, 1, 0);
        x.fakeKeyEvent(display, q, 1, 0);
        x.fakeKeyEvent(display, q, 0, 0);
        x.fakeKeyEvent(display, control, 0, 0);
        x.sync(display, 0);
        return app.process.waitForFinished(1000);
      },
      120000);
  x.closeDisplay(display);
  // Its log tells a quit that never began (the keys went unheard) from one that did not finish.
  ASSERT_TRUE(ended) << "Ctrl+Q did not end the process. Its log:\n"
                     << app.log() << "\nIts standard error:\n"
                     << app.process.readAllStandardError().toStdString();
  app.expectCleanExit("Ctrl+Q");
}

}  // namespace
}  // namespace quorvex::testing
