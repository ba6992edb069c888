// The agents file where the user meets it: a repository screen is built before its agents are read
// (on a worker, never the main thread) and keeps the stored selection's user agent until they come;
// the External Agents pane says why a named pipe in the agents file's place was not read.
#include "App/Composition/AppDependencies.h"
#include "App/Settings/SettingsWindow.h"
#include "App/Windows/MainWindow.h"
#include "App/Windows/RepoDetailScreenFactory.h"
#include "App/Windows/RootNavigationModel.h"
#include "FeaturesRepos/FolderPicker.h"
#include "FeaturesRepos/ReposListViewModel.h"
#include "FeaturesReposTests/LibraryFixture.h"
#include "ProviderACP/ExternalAgentStore.h"
#include "ProviderSettings/ProviderEndpointSettings.h"
#include "RepoDetailScreen/RepoDetailView.h"
#include "ReviewerSelectionPresentation/ReviewerSelection.h"
#include "TestSupport/GitRepoBuilder.h"
#include "TestSupport/ScopedEnvironment.h"
#include "TestSupport/Waiting.h"
#include "UITestSupport/Screenshots.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>

namespace quorvex::testing {
namespace agents_file_tests {

constexpr const char* kBundle = "app.quorvex.agents-file-test";

class NoFolderPicker final : public FolderPicker {
 public:
  std::optional<std::filesystem::path> pickFolder(QWidget*) override { return std::nullopt; }
};

class AgentsFileTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    (void)mainQueue();
    dependencies.emplace(AppDependencies::live(kBundle));
  }
  void TearDown() override {
    releaseReads();
    window.reset();
    deliverPostedEvents();
    dependencies.reset();
    WidgetTest::TearDown();
  }

  /// Lets every held read of the agents go.
  void releaseReads() {
    if (!reads->releasedOnce.exchange(true)) reads->release.set_value();
  }

  /// What the agents reads saw; shared with reads that may still run when the test ends.
  struct Reads {
    std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<int> count{0};
    std::atomic<int> onTheMainThread{0};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> releasedOnce{false};
  };

  TemporaryDirectory dataHome{"app-agents-file"};
  ScopedEnvironment xdg{"XDG_DATA_HOME", dataHome.path().string()};
  std::optional<AppDependencies> dependencies;
  NoFolderPicker picker;
  GitRepoBuilder builder;
  std::shared_ptr<Reads> reads = std::make_shared<Reads>();
  std::unique_ptr<MainWindow> window;
};

TEST_F(AgentsFileTest, TheRepositoryScreenReadsItsAgentsOffTheMainThreadAndHoldsTheStoredUserAgentUntilThen) {
  const Reviewer mine("acp", "mine", VendorID::unknown());
  const ExternalAgentDescriptor mineListed{ReviewerID("acp/mine"), "Mine"};
  const ReviewerSelection stored{{mine}, ReviewMode::sequential, ReasoningEffort::high};
  writeDefaultReviewerSelection(*dependencies->settings, stored);

  // Every read waits until the test lets it go, unless it runs on the main thread.
  const EnabledAgentsReader reader = [reads = reads, mineListed](const std::string&, const SettingsStore&) {
    ++reads->count;
    if (std::this_thread::get_id() == reads->mainThread) {
      ++reads->onTheMainThread;
    } else {
      reads->released.wait();
    }
    return std::vector<ExternalAgentDescriptor>{mineListed};
  };
  window = std::make_unique<MainWindow>(*dependencies, mainQueue(), picker, [] {},
                                        repoDetailScreenFactory([] {}, reader));
  window->resize(1280, 800);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

  builder.write("src/app.c", "int main(void) { return 0; }\n").commit("Initial commit");
  builder.checkoutNewBranch("feature");
  builder.write("src/app.c", "int main(void) { return 1; }\n").commit("Return one");
  const Repo repo(RepoID::random(), "fixture", dependencies->bookmarks->makeBookmark(builder.path()), "main",
                  std::chrono::system_clock::now(), std::nullopt, std::nullopt);
  dependencies->reposRepo->insert(repo);
  ASSERT_TRUE(waitUntil([&] { return window->listModel().rows().size() == 1; }));
  window->navigation().selectRepo(repo.id);
  window->navigation().openRoute(RepoRoute::branchAgainstBase("feature", "main"));
  auto* screen = dynamic_cast<RepoDetailView*>(window->host()->detailScreen());
  ASSERT_NE(screen, nullptr);
  const RepoDetailModel& model = screen->screenModel().model();
  EXPECT_EQ(reads->onTheMainThread.load(), 0) << "the screen read its agents on the main thread";
  ASSERT_TRUE(waitUntil([&] { return reads->count.load() >= 1; }));
  EXPECT_TRUE(model.agentDescriptors().empty());
  EXPECT_EQ(model.reviewerSelection(), stored);

  // A provider written meanwhile reaches the screen at once; the selection still waits for the agents.
  const int readsBefore = reads->count.load();
  ProviderEndpointSettings::saveConfigurations(
      {ProviderEndpointConfiguration{"openai-compatible.typed", "Typed", "openai-compatible.typed",
                                     "http://127.0.0.1:9/v1", "typed-model"}},
      *dependencies->settings);
  const auto& catalogue = model.providerCatalog();
  EXPECT_TRUE(std::any_of(catalogue.begin(), catalogue.end(),
                          [](const ProviderDescriptor& d) { return d.id.rawValue == "openai-compatible.typed"; }));
  EXPECT_EQ(model.reviewerSelection(), stored);
  ASSERT_TRUE(waitUntil([&] { return reads->count.load() > readsBefore; })) << "the write reads the agents again";

  releaseReads();
  ASSERT_TRUE(waitUntil([&] { return model.agentDescriptors() == std::vector<ExternalAgentDescriptor>{mineListed}; }));
  EXPECT_EQ(model.reviewerSelection(), stored);
  EXPECT_TRUE(model.isCurrentDefault());
  EXPECT_EQ(reads->onTheMainThread.load(), 0);
}

TEST_F(AgentsFileTest, TheExternalAgentsPaneSaysWhyANamedPipeInPlaceOfTheAgentsFileWasNotRead) {
  const auto file = ExternalAgentStore::defaultFileURL(kBundle);
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  SettingsWindow::Services services;
  services.appVersion = "0.1.0";
  SettingsWindow settings(*dependencies, mainQueue(), std::move(services));
  settings.resize(920, 640);
  settings.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));
  settings.navigation().select(SettingsDestination::externalAgents);
  ASSERT_NE(settings.pane(), nullptr);

  // The label naming the agents file, as shown.
  const auto shownProblem = [&] {
    for (auto* label : settings.pane()->findChildren<QLabel*>()) {
      if (label->isVisible() && label->text().contains(QString::fromStdString(file.string()))) return label->text();
    }
    return QString();
  };
  ASSERT_TRUE(waitUntil([&] { return !shownProblem().isEmpty(); }));
  EXPECT_EQ(shownProblem().toStdString(),
            "Quorvex did not read \u201C" + file.string() +
                "\u201D in its data folder: it is a named pipe, not a regular file. Replace it with the file itself "
                "or remove it, then try again.");
  saveScreenshots(settings, "SettingsWindow", "agentsFileNotRead");

  // The file itself in its place: Refresh reads it, the sentence goes and the user's agent is listed.
  std::filesystem::remove(file);
  std::ofstream(file) << R"({"agents": [{"id": "acp/mine", "name": "Mine", "command": "mine", "arguments": []}]})";
  auto* refresh = settings.pane()->findChild<QAbstractButton*>(QStringLiteral("agentsRefresh"));
  ASSERT_NE(refresh, nullptr);
  refresh->click();
  EXPECT_TRUE(waitUntil([&] {
    return shownProblem().isEmpty() && settings.pane()->findChild<QWidget*>(QStringLiteral("agentRow-acp/mine"));
  }));
}

}  // namespace agents_file_tests
}  // namespace quorvex::testing
