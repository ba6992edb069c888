// Quitting over the live container in a temporary data folder: the steps a quit takes (the MCP server
// stopped and its socket gone, the runs cancelled and awaited within the limit, the settings written
// out), SIGTERM and SIGINT reaching the event loop, and the main window's Quit, close and geometry.
#include "App/Windows/ApplicationQuit.h"

#include "App/Composition/AppDependencies.h"
#include "App/MCP/MCPReviewRunRegistry.h"
#include "App/Windows/MainWindow.h"
#include "FeaturesRepos/FolderPicker.h"
#include "FeaturesReposTests/LibraryFixture.h"
#include "PlatformFoundation/Json.h"
#include "PlatformFoundation/Process.h"
#include "PlatformFoundation/ThreadChecks.h"
#include "PlatformMCPServer/Runtime/MCPServerLifecycle.h"
#include "TestSupport/ScopedEnvironment.h"
#include "TestSupport/TemporaryDirectory.h"
#include "UITestSupport/WidgetTest.h"

#include <QAction>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>

namespace quorvex::testing {
namespace application_quit_tests {

using namespace std::chrono_literals;

class NoFolderPicker final : public FolderPicker {
 public:
  std::optional<std::filesystem::path> pickFolder(QWidget*) override { return std::nullopt; }
};

std::string fileText(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ApplicationQuitTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    (void)mainQueue();
    dependencies.emplace(AppDependencies::live(kBundle));
  }
  void TearDown() override {
    dependencies.reset();
    WidgetTest::TearDown();
  }

  /// A review, stored with `status`, `finishedAt` and `failureMessage` (times in whole milliseconds, as
  /// stored).
  Review storedReview(ReviewStatus status, std::optional<Timestamp> finishedAt = std::nullopt,
                      std::optional<std::string> failureMessage = std::nullopt) {
    if (!repo) {
      repo.emplace(RepoID::random(), "quit", std::vector<std::uint8_t>{}, "main", now(), std::nullopt, std::nullopt);
      dependencies->reposRepo->insert(*repo);
    }
    Review review(ReviewID::random(), repo->id, "main", "feature", std::nullopt, std::nullopt, status,
                  fromMillisecondsSinceEpoch(1772600700000), finishedAt, std::nullopt, std::nullopt, failureMessage,
                  ReviewMode::sequential);
    dependencies->reviewsRepo->create(review, {});
    return review;
  }
  Review reread(const Review& review) { return *dependencies->reviewsRepo->review(review.id); }

  static constexpr const char* kBundle = "app.quorvex.quit-test";
  TemporaryDirectory dataHome{"app-quit"};
  ScopedEnvironment xdg{"XDG_DATA_HOME", dataHome.path().string()};
  std::optional<AppDependencies> dependencies;
  std::optional<Repo> repo;
};

TEST_F(ApplicationQuitTest, StopsTheServerCancelsAndAwaitsTheRunsAndWritesTheSettings) {
  ASSERT_TRUE(dependencies->mcp);
  dependencies->settings->setBool(MCPServerToggleSettings::defaultKey, true);
  dependencies->mcp->start();
  const auto socket = dependencies->mcp->lifecycle->socketURL();
  ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(socket); }, 60s)) << socket;

  // A run that records its end once cancelled, as a review run stores "cancelled".
  std::atomic<bool> recorded{false};
  const auto run = MCPReviewRun::start([&](const CancelToken& token) {
    try {
      sleepFor(std::chrono::hours(1), token);
    } catch (const CancellationError&) {
      recorded = true;
    }
  });
  dependencies->settings->setString("app.quit-test.last", "written before the quit");

  EXPECT_TRUE(ApplicationQuit::stopServices(*dependencies, 60s));
  EXPECT_TRUE(run->isCancelled());
  EXPECT_TRUE(run->isFinished());
  EXPECT_TRUE(recorded);
  EXPECT_FALSE(std::filesystem::exists(socket));
  EXPECT_FALSE(dependencies->mcp->lifecycle->isListening());
  const auto settingsFile = dataHome.path() / kBundle / AppDependencies::settingsFileName;
  EXPECT_EQ(parseJson(fileText(settingsFile))["app.quit-test.last"], Json("written before the quit"));
}

// A review an MCP client writes itself has no run for the quit to cancel: the quit stores it cancelled.
// A run that recorded its own end keeps it, as does every review that had ended.
TEST_F(ApplicationQuitTest, EveryReviewStillRunningIsStoredCancelledAndEndedOnesKeepTheirEnd) {
  const Timestamp earlier = fromMillisecondsSinceEpoch(1772600767000);
  const Review external = storedReview(ReviewStatus::running);
  const Review selfCancelling = storedReview(ReviewStatus::running);
  const std::vector<Review> finished{storedReview(ReviewStatus::completed, earlier),
                                  storedReview(ReviewStatus::failed, earlier, "Network: The request timed out."),
                                  storedReview(ReviewStatus::cancelled, earlier), storedReview(ReviewStatus::draft)};
  const auto run = MCPReviewRun::start([&](const CancelToken& token) {
    try {
      sleepFor(std::chrono::hours(1), token);
    } catch (const CancellationError&) {
      dependencies->reviewsRepo->updateStatus(ReviewStatus::cancelled, earlier, selfCancelling.id);
    }
  });
  const Timestamp before = now();

  // Marked as the application marks it: the quit's database work must stay off this thread.
  markMainThread();
  const bool allEnded = ApplicationQuit::stopServices(*dependencies, 60s);
  clearMainThreadMark();
  EXPECT_TRUE(allEnded);
  const Review quitExternal = reread(external);
  EXPECT_EQ(quitExternal.status, ReviewStatus::cancelled);
  ASSERT_TRUE(quitExternal.finishedAt);
  EXPECT_GE(*quitExternal.finishedAt, before - 1s);
  EXPECT_EQ(quitExternal.failureMessage, std::nullopt);
  EXPECT_EQ(reread(selfCancelling).status, ReviewStatus::cancelled);
  EXPECT_EQ(reread(selfCancelling).finishedAt, earlier) << "the run's own end is kept";
  for (const Review& review : finished) EXPECT_EQ(reread(review), review) << enumName(review.status);
}

TEST_F(ApplicationQuitTest, SavesStillWaitingAreCompletedBeforeTheSettingsAreWrittenOut) {
  ApplicationQuit quit(*dependencies);
  std::optional<std::chrono::steady_clock::duration> given;
  // As the settings window completes a provider save that waited on the keyring.
  quit.setPendingSaves([&](std::chrono::steady_clock::duration limit) {
    given = limit;
    dependencies->settings->setString("app.quit-test.late", "saved at quit");
    return true;
  });
  quit.quit();
  EXPECT_TRUE(quit.hasQuit());
  EXPECT_EQ(given, std::chrono::steady_clock::duration(ApplicationQuit::saveLimit));
  const auto settingsFile = dataHome.path() / kBundle / AppDependencies::settingsFileName;
  EXPECT_EQ(parseJson(fileText(settingsFile))["app.quit-test.late"], Json("saved at quit"));
}

// An external agent that ignores SIGTERM and whose connection was already closed (its SIGKILL waits
// on the background executor, which ends with us) is ended before the quit returns.
TEST_F(ApplicationQuitTest, EndsEveryChildProcessBeforeItReturns) {
  ProcessOptions stubborn;
  stubborn.executable = "/bin/sh";
  stubborn.arguments = {"-c", "trap '' TERM; echo ready; exec sleep 600"};
  std::promise<void> ready;
  auto readyOnce = std::make_shared<std::once_flag>();
  Subprocess::Callbacks callbacks;
  callbacks.onStandardOutput = [&ready, readyOnce](std::string_view) {
    std::call_once(*readyOnce, [&] { ready.set_value(); });
  };
  auto agent = Subprocess::spawn(stubborn, std::move(callbacks));
  ready.get_future().wait();
  const pid_t pid = agent->pid();
  agent.reset();

  EXPECT_TRUE(ApplicationQuit::stopServices(*dependencies, 60s));
  // Reaped (no such process), or at least dead: never still running.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  EXPECT_TRUE(!stat || close == std::string::npos || line.substr(close + 2, 1) == "Z") << line;
  if (::kill(pid, 0) == 0) ::kill(-pid, SIGKILL);
}

// The quit cancelled the run that did not stop in time, so its review is stored cancelled.
TEST_F(ApplicationQuitTest, ARunThatDoesNotStopHoldsTheQuitOnlyUntilTheLimit) {
  const Review review = storedReview(ReviewStatus::running);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  const auto stubborn = MCPReviewRun::start([released](const CancelToken&) { released.wait(); });
  EXPECT_FALSE(ApplicationQuit::stopServices(*dependencies, 0s));
  EXPECT_TRUE(stubborn->isCancelled());
  EXPECT_FALSE(stubborn->isFinished());
  EXPECT_EQ(reread(review).status, ReviewStatus::cancelled);
  EXPECT_TRUE(reread(review).finishedAt);
  release.set_value();
  stubborn->wait();
}

TEST_F(ApplicationQuitTest, QuitAndClosingTheWindowRunTheQuitHandlerAndTheGeometryIsKept) {
  NoFolderPicker picker;
  auto window = std::make_unique<MainWindow>(*dependencies, mainQueue(), picker, [] {});
  int quits = 0;
  window->setQuitHandler([&] { ++quits; });
  ASSERT_NE(window->quitAction(), nullptr);
  EXPECT_EQ(window->quitAction()->text(), "Quit Quorvex");
  EXPECT_EQ(window->quitAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
  EXPECT_TRUE(window->actions().contains(window->quitAction()));
  window->resize(1111, 655);
  window->show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

  QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(quits, 1);
  window->close();
  EXPECT_EQ(quits, 2);
  ASSERT_TRUE(dependencies->settings->dataValue(MainWindow::geometryKey));

  // The next window opens at the size the last one had.
  window.reset();
  MainWindow reopened(*dependencies, mainQueue(), picker, [] {});
  EXPECT_EQ(reopened.size(), QSize(1111, 655));
}

struct SignalCase {
  const char* name;
  int signal;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class QuitSignalsTest : public WidgetTestWithParam<SignalCase> {};

TEST_P(QuitSignalsTest, TheSignalReachesTheEventLoopAndTheOldHandlerComesBack) {
  struct sigaction before {};
  ::sigaction(GetParam().signal, nullptr, &before);
  {
    std::vector<int> received;
    const QuitSignals quitSignals([&](int signal) { received.push_back(signal); });
    ASSERT_EQ(::raise(GetParam().signal), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !received.empty(); }, 60000));
    EXPECT_EQ(received, std::vector<int>{GetParam().signal});
  }
  struct sigaction after {};
  ::sigaction(GetParam().signal, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitSignalsTest,
                         ::testing::Values(SignalCase{"SIGTERM", SIGTERM}, SignalCase{"SIGINT", SIGINT}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvex::testing
