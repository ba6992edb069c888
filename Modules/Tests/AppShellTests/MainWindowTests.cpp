// The main window over the live container in a temporary data folder: adding a repository through the
// injected folder picker, opening it, stepping back and forward, collapsing the sidebar; pictures of
// each state, light and dark.
#include "App/Windows/MainWindow.h"

#include "App/Composition/AppDependencies.h"
#include "App/Composition/ExternalAgentsComposition.h"
#include "App/MCP/MCPReviewRunRegistry.h"
#include "App/Windows/RepoDetailScreenFactory.h"
#include "App/Windows/RootNavigationModel.h"
#include "App/Windows/WindowChrome.h"
#include "FeaturesRepos/AddRepoController.h"
#include "FeaturesRepos/FolderPicker.h"
#include "FeaturesRepos/RepoOverviewView.h"
#include "FeaturesRepos/RepoSettingsSheet.h"
#include "FeaturesRepos/ReposListViewModel.h"
#include "FeaturesRepos/ReposSidebarView.h"
#include "FeaturesReposTests/LibraryFixture.h"
#include "FeaturesDiff/RepoDetailController.h"
#include "ProviderSettings/ProviderEndpointSettings.h"
#include "RepoDetailScreen/RepoDetailView.h"
#include "RepoDetailScreen/ReviewIdBinding.h"
#include "RepoDetailScreen/RepoPathControl.h"
#include "ProviderACP/ExternalAgentStore.h"
#include "TestSupport/ScopedEnvironment.h"
#include "TestSupport/Waiting.h"
#include "UITestSupport/LayoutChecks.h"
#include "UITestSupport/Screenshots.h"
#include "UITestSupport/ToolTips.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace quorvex::testing {
namespace main_window_tests {

class FixedFolderPicker final : public FolderPicker {
 public:
  std::optional<std::filesystem::path> folder;
  std::optional<std::filesystem::path> pickFolder(QWidget*) override { return folder; }
};

class MainWindowTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    (void)mainQueue();
    builder.write("src/app.c", "int main(void) { return 0; }\n").commit("Initial commit");
    builder.checkoutNewBranch("feature");
    builder.write("src/app.c", "int main(void) { return 1; }\n").commit("Return one");
    dependencies.emplace(AppDependencies::live("app.quorvex.window-test"));
    window = std::make_unique<MainWindow>(
        *dependencies, mainQueue(), picker, [this] { ++settingsOpened; },
        [this](const RepoDetailContext& context) { return factory ? factory(context) : nullptr; });
    window->resize(1100, 640);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  void TearDown() override {
    window.reset();
    QTest::qWait(50);
    dependencies.reset();
    WidgetTest::TearDown();
  }

  TemporaryDirectory dataHome{"app-window"};
  ScopedEnvironment xdg{"XDG_DATA_HOME", dataHome.path().string()};
  GitRepoBuilder builder;
  FixedFolderPicker picker;
  std::optional<AppDependencies> dependencies;
  std::unique_ptr<MainWindow> window;
  int settingsOpened = 0;
  DetailScreenFactory factory;
};

TEST_F(MainWindowTest, AddOpenNavigateAndCollapse) {
  EXPECT_EQ(window->titleLabel()->text(), "Quorvex");
  EXPECT_EQ(window->host(), nullptr);
  EXPECT_TRUE(window->placeholder()->isVisible());
  EXPECT_FALSE(window->backButton()->isEnabled());
  EXPECT_FALSE(window->forwardButton()->isEnabled());
  EXPECT_GE(window->minimumWidth(), 1020);
  EXPECT_GE(window->minimumHeight(), 420);
  saveScreenshots(*window, "MainWindow", "empty");

  // Adding a repository opens its settings sheet; cancelling keeps it as added.
  picker.folder = builder.path();
  ASSERT_NE(window->sidebar()->emptyStateButton(), nullptr);
  window->sidebar()->emptyStateButton()->click();
  ASSERT_TRUE(waitUntil([&] { return window->settingsSheet() != nullptr; }));
  saveScreenshots(*window->settingsSheet(), "MainWindow", "addedSettingsSheet");
  window->settingsSheet()->cancelButton()->click();
  EXPECT_TRUE(waitUntil([&] { return window->settingsSheet() == nullptr; }));
  ASSERT_TRUE(waitUntil([&] { return window->listModel().rows().size() == 1; }));
  const std::optional<Repo> added = window->listModel().rows()[0].repo;

  window->navigation().selectRepo(added->id);
  ASSERT_NE(window->host(), nullptr);
  EXPECT_TRUE(window->host()->isVisible());
  EXPECT_EQ(testing::shownToolTip(*window->titleLabel()), QString::fromStdString(added->name));
  ASSERT_TRUE(waitUntil([&] { return window->host()->latestCommitButton()->isEnabled(); }));
  EXPECT_TRUE(window->host()->latestCommitButton()->hasTarget());
  EXPECT_EQ(window->host()->latestCommitButton()->accessibleName(), "View Latest Commit");
  // The path bar's one crumb names the repository and leads nowhere.
  // RepoPathControl has no meta-object of its own, so findChild would answer any widget.
  RepoPathControl* path = nullptr;
  for (auto* child : window->host()->findChildren<QWidget*>()) {
    if ((path = dynamic_cast<RepoPathControl*>(child))) break;
  }
  ASSERT_NE(path, nullptr);
  ASSERT_EQ(path->crumbs().size(), 1U);
  EXPECT_EQ(path->crumbs()[0]->item().title, added->name);
  EXPECT_FALSE(path->crumbs()[0]->isInteractive());
  ASSERT_TRUE(testing::animationsEnd(*window));
  saveScreenshots(*window, "MainWindow", "overview");

  // The latest-commit button opens the feature branch's newest commit; Back returns, Forward again.
  window->host()->latestCommitButton()->click();
  ASSERT_EQ(window->navigation().path().size(), 1U);
  EXPECT_EQ(window->navigation().path()[0].which(), RepoRoute::Case::commit);
  ASSERT_NE(window->host()->detailScreen(), nullptr);
  EXPECT_TRUE(window->host()->detailScreen()->isVisible());
  EXPECT_TRUE(window->backButton()->isEnabled());
  saveScreenshots(*window, "MainWindow", "detail");
  window->backAction()->trigger();
  EXPECT_TRUE(window->navigation().path().empty());
  EXPECT_TRUE(window->forwardButton()->isEnabled());
  QTest::mouseClick(window->forwardButton(), Qt::LeftButton);
  EXPECT_EQ(window->navigation().path().size(), 1U);
  // The mouse's back and forward buttons, pressed anywhere in the window.
  QTest::mouseClick(window->host()->detailScreen(), Qt::BackButton);
  EXPECT_TRUE(window->navigation().path().empty());
  QTest::mouseClick(window->titleLabel(), Qt::ForwardButton);
  EXPECT_EQ(window->navigation().path().size(), 1U);

  // Collapsed: the buttons move into the detail header.
  window->navigation().toggleSidebar();
  EXPECT_TRUE(window->backButton()->isVisible());
  EXPECT_EQ(window->sidebar()->width(), 80);
  window->resize(1020, 420);
  saveScreenshots(*window, "MainWindow", "collapsedMinimum");
  window->navigation().toggleSidebar();
}

TEST_F(MainWindowTest, RemovingARepositoryCancelsTheMCPStartedRunsOfItsReviewsFirst) {
  auto storeRepo = [&](const std::string& name) {
    const Repo repo(RepoID::random(), name, dependencies->bookmarks->makeBookmark(builder.path()), "main",
                    std::chrono::system_clock::now(), std::nullopt, std::nullopt);
    dependencies->reposRepo->insert(repo);
    return repo;
  };
  auto runningReview = [&](const Repo& repo) {
    const Review review(ReviewID::random(), repo.id, "main", "feature", std::nullopt, std::nullopt,
                        ReviewStatus::running, std::chrono::system_clock::now(), std::nullopt, std::nullopt,
                        std::nullopt, std::nullopt, ReviewMode::sequential);
    dependencies->reviewsRepo->create(review, {});
    auto run = MCPReviewRun::start([](const CancelToken& token) { sleepFor(std::chrono::minutes(1), token); });
    dependencies->mcp->runs->registerRun(run, review.id, repo.id);
    return run;
  };
  const Repo removed = storeRepo("removed");
  const Repo kept = storeRepo("kept");
  const auto removedRun = runningReview(removed);
  const auto keptRun = runningReview(kept);
  ASSERT_TRUE(waitUntil([&] {
    return window->listModel().reviews(removed.id).size() == 1 && window->listModel().reviews(kept.id).size() == 1;
  }));
  // A review started a moment ago, not yet among the listed ones.
  const auto unlistedRun =
      MCPReviewRun::start([](const CancelToken& token) { sleepFor(std::chrono::minutes(1), token); });
  dependencies->mcp->runs->registerRun(unlistedRun, ReviewID::random(), removed.id);

  bool deleted = false;
  window->listModel().remove(removed.id, [&] { deleted = true; });
  EXPECT_TRUE(removedRun->isCancelled());  // before the deletion has even started
  EXPECT_TRUE(unlistedRun->isCancelled());
  EXPECT_FALSE(deleted);
  ASSERT_TRUE(waitUntil([&] { return deleted; }));
  removedRun->wait();
  unlistedRun->wait();
  EXPECT_FALSE(dependencies->reposRepo->repo(removed.id).has_value());
  EXPECT_FALSE(keptRun->isCancelled());
  EXPECT_EQ(dependencies->mcp->runs->run(window->listModel().reviews(kept.id)[0].id), keptRun);

  dependencies->mcp->runs->cancel(window->listModel().reviews(kept.id)[0].id);
  keptRun->wait();
}

TEST_F(MainWindowTest, TheDetailScreenPlugsInForTheRouteAndIsKeptWhenTheAgentsChange) {
  std::vector<std::string> built;
  factory = [&](const RepoDetailContext& context) -> QWidget* {
    built.push_back(context.repo.name + ": " + routeTitle(context.route));
    return new QLabel(QString::fromStdString(built.back()));
  };
  const Repo repo(RepoID::random(), "fixture", dependencies->bookmarks->makeBookmark(builder.path()), "main",
                  std::chrono::system_clock::now(), std::nullopt, std::nullopt);
  dependencies->reposRepo->insert(repo);
  ASSERT_TRUE(waitUntil([&] { return window->listModel().rows().size() == 1; }));
  window->navigation().selectRepo(repo.id);
  window->navigation().openRoute(RepoRoute::branchAgainstBase("feature", "main"));
  ASSERT_EQ(built, std::vector<std::string>{"fixture: feature \u2190 main"});
  auto* screen = qobject_cast<QLabel*>(window->host()->detailScreen());
  ASSERT_NE(screen, nullptr);
  EXPECT_TRUE(screen->isVisible());

  ExternalAgentsComposition::setExternalAgentEnabled(ReviewerID("acp/codex"), true, *dependencies->settings);
  EXPECT_EQ(built.size(), 1U);
  EXPECT_EQ(window->host()->detailScreen(), screen);
  EXPECT_EQ(window->navigation().path().size(), 1U);

  // Ctrl+, opens the settings window.
  window->settingsAction()->trigger();
  EXPECT_EQ(settingsOpened, 1);
}

TEST_F(MainWindowTest, TheRepositoryScreenIsBuiltForARouteAndTakesOverTheWindowsReview) {
  factory = repoDetailScreenFactory([this] { ++settingsOpened; });
  const Repo repo(RepoID::random(), "fixture", dependencies->bookmarks->makeBookmark(builder.path()), "main",
                  std::chrono::system_clock::now(), std::nullopt, std::nullopt);
  dependencies->reposRepo->insert(repo);
  ASSERT_TRUE(waitUntil([&] { return window->listModel().rows().size() == 1; }));
  window->navigation().selectRepo(repo.id);
  const RepoRoute route = RepoRoute::branchAgainstBase("feature", "main");
  window->navigation().openRoute(route);
  auto* screen = dynamic_cast<RepoDetailView*>(window->host()->detailScreen());
  ASSERT_NE(screen, nullptr);
  RepoDetailController& controller = screen->screenModel().controller();
  EXPECT_EQ(controller.initialRoute(), route);
  EXPECT_EQ(controller.repo().id, repo.id);
  ASSERT_TRUE(waitUntil([&] { return controller.diff() && !controller.isLoadingDiff(); }, std::chrono::seconds(60)));
  EXPECT_EQ(controller.diff()->files.size(), 1U);
  ASSERT_TRUE(testing::animationsEnd(*window));
  saveScreenshots(*window, "MainWindow", "repositoryScreen");

  // A review picked in the sidebar for the same route: the screen shown takes it over.
  const Review review(ReviewID::random(), repo.id, "main", "feature", std::nullopt, std::nullopt,
                      ReviewStatus::completed, std::chrono::system_clock::now(), std::nullopt, std::nullopt,
                      std::nullopt, std::nullopt, ReviewMode::sequential);
  dependencies->reviewsRepo->create(review, {});
  ASSERT_TRUE(waitUntil([&] { return window->listModel().review(review.id).has_value(); }));
  window->navigation().selectReview(review.id);
  EXPECT_EQ(window->host()->detailScreen(), screen);
  ASSERT_TRUE(waitUntil([&] {
    return !window->navigation().pendingInitialReview() && window->navigation().activeReviewId() == review.id;
  }));
  EXPECT_EQ(screen->screenModel().activeTab(), DiffViewTab::aiReview);

  // Settings written while the screen is open reach its model; the screen and its tab stay.
  ExternalAgentsComposition::setExternalAgentEnabled(ReviewerID("acp/codex"), true, *dependencies->settings);
  ProviderEndpointSettings::saveConfigurations(
      {ProviderEndpointConfiguration{"openai-compatible.added", "Added", "openai-compatible.added",
                                     "http://127.0.0.1:9/v1", "added-model"}},
      *dependencies->settings);
  EXPECT_EQ(window->host()->detailScreen(), screen);
  EXPECT_EQ(screen->screenModel().activeTab(), DiffViewTab::aiReview);
  // The agents file is read on a worker; the providers come at once.
  EXPECT_TRUE(waitUntil([&] {
    const auto& agents = screen->screenModel().model().agentDescriptors();
    return std::any_of(agents.begin(), agents.end(),
                       [](const ExternalAgentDescriptor& d) { return d.reviewerId == ReviewerID("acp/codex"); });
  }));
  const auto& catalogue = screen->screenModel().model().providerCatalog();
  EXPECT_TRUE(std::any_of(catalogue.begin(), catalogue.end(), [](const ProviderDescriptor& d) {
    return d.id.rawValue == "openai-compatible.added";
  }));

  // The screen's crumbs answer through the host: the repository crumb returns to the overview.
  screen->screenModel().arguments().onOpenSettings();
  EXPECT_EQ(settingsOpened, 1);
  screen->screenModel().arguments().onPathSelection(RepoPathSelection::repo());
  EXPECT_TRUE(window->navigation().path().empty());
  EXPECT_EQ(window->host()->detailScreen(), nullptr);
}

TEST_F(MainWindowTest, ASettingsWriteWhileTheScreenIsOpenNeverWaitsOnTheAgentsFile) {
  factory = repoDetailScreenFactory([this] { ++settingsOpened; });
  const Repo repo(RepoID::random(), "fixture", dependencies->bookmarks->makeBookmark(builder.path()), "main",
                  std::chrono::system_clock::now(), std::nullopt, std::nullopt);
  dependencies->reposRepo->insert(repo);
  ASSERT_TRUE(waitUntil([&] { return window->listModel().rows().size() == 1; }));
  window->navigation().selectRepo(repo.id);
  window->navigation().openRoute(RepoRoute::branchAgainstBase("feature", "main"));
  auto* screen = dynamic_cast<RepoDetailView*>(window->host()->detailScreen());
  ASSERT_NE(screen, nullptr);

  // An agents file that answers only when written to (a pipe): a read of it waits until then, as a
  // file on a slow or hung disk does.
  const auto agentsFile = ExternalAgentStore::defaultFileURL("app.quorvex.window-test");
  std::filesystem::remove(agentsFile);
  ASSERT_EQ(::mkfifo(agentsFile.c_str(), 0600), 0);
  std::atomic<bool> writeReturned{false};
  std::atomic<bool> answeredBeforeTheWriteReturned{false};
  std::atomic<bool> stop{false};
  std::thread disk([&] {
    // Answers once the write has returned, or after a generous bound when it never does; then every
    // reader until the test ends.
    (void)eventually([&] { return writeReturned.load(); });
    answeredBeforeTheWriteReturned = !writeReturned.load();
    const std::string text = R"({"agents": []})";
    while (!stop) {
      // Blocks until a reader opens the file; the test's own opening at the end releases it.
      const int fd = ::open(agentsFile.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) continue;
      [[maybe_unused]] const auto written = ::write(fd, text.data(), text.size());
      ::close(fd);
    }
  });

  // A keystroke in a provider field.
  ProviderEndpointSettings::saveConfigurations(
      {ProviderEndpointConfiguration{"openai-compatible.typed", "Typed", "openai-compatible.typed",
                                     "http://127.0.0.1:9/v1", "typed-model"}},
      *dependencies->settings);
  writeReturned = true;
  const auto& catalogue = screen->screenModel().model().providerCatalog();
  EXPECT_TRUE(std::any_of(catalogue.begin(), catalogue.end(),
                          [](const ProviderDescriptor& d) { return d.id.rawValue == "openai-compatible.typed"; }));
  // A named pipe is refused as the agents file, never read, so nothing waits on it either.
  stop = true;
  // A reader of our own, held until the thread ends, lets a last blocked opening return.
  const int release = ::open(agentsFile.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  disk.join();
  if (release >= 0) ::close(release);
  EXPECT_FALSE(answeredBeforeTheWriteReturned) << "the settings write waited on the agents file";
  std::filesystem::remove(agentsFile);
}

}  // namespace
}  // namespace quorvex::testing
