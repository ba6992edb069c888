// The application as the executable assembles it, with a custom OpenAI-compatible provider pointed at
// the scripted model server: a review with two findings is re-run from the report of the screen that
// generated it, the re-run is cancelled once the model has begun to answer, and after a restart the
// review re-run still has its two findings and its status, while the re-run is kept as a cancelled review
// of its own. Pictured as Rerun-<state>-<appearance>.png.
#include "App/Composition/AppDependencies.h"
#include "App/Settings/SettingsWindowPresenter.h"
#include "App/Windows/MainWindow.h"
#include "App/Windows/RepoDetailScreenFactory.h"
#include "FeaturesAIReview/AIReviewEmptyView.h"
#include "FeaturesAIReview/AIReviewLoadingView.h"
#include "FeaturesAIReview/AIReviewOverviewView.h"
#include "FeaturesDiff/RepoDetailController.h"
#include "FeaturesRepos/FolderPicker.h"
#include "FeaturesRepos/ReposListViewModel.h"
#include "FeaturesSettingsMCP/MCPScopeViewModel.h"
#include "PersistenceDatabase/AppDatabase.h"
#include "PlatformFoundation/Executors.h"
#include "PlatformFoundation/Json.h"
#include "PlatformFoundation/ThreadChecks.h"
#include "PlatformQt/QtMainQueue.h"
#include "PlatformUpdates/UpdateService.h"
#include "ProviderSettings/ProviderEndpointSettings.h"
#include "RepoDetailScreen/DiffViewTabBar.h"
#include "RepoDetailScreen/RepoDetailAIReviewTab.h"
#include "RepoDetailScreen/RepoDetailView.h"
#include "ReviewReportPresentation/FindingsSection.h"
#include "ReviewRunPresentation/ReviewRunBanner.h"
#include "TestSupport/GitRepoBuilder.h"
#include "TestSupport/ScopedEnvironment.h"
#include "TestSupport/ScriptedHttpServer.h"
#include "TestSupport/TemporaryDirectory.h"
#include "UITestSupport/Screenshots.h"
#include "UITestSupport/WidgetTest.h"

#include <QAbstractButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace quorvex::testing {
namespace rerun_end_to_end_tests {

constexpr const char* kBundle = "app.quorvex.rerun-end-to-end";
constexpr const char* kProviderId = "openai-compatible.scripted";
constexpr const char* kModel = "scripted-reviewer";

std::string sseData(const Json& delta, const char* finishReason = nullptr) {
  Json choice = Json::object();
  choice["delta"] = delta;
  if (finishReason) choice["finish_reason"] = finishReason;
  Json chunk = Json::object();
  chunk["choices"] = Json::array();
  chunk["choices"].push_back(choice);
  return "data: " + writeJson(chunk) + "\n\n";
}

Json finding(int line, const char* title) {
  Json f = Json::object();
  f["kind"] = "proposal";
  f["path"] = "src/ledger.c";
  f["line"] = line;
  f["severity"] = "warning";
  f["title"] = title;
  f["body"] = "Check this line.";
  f["impact"] = "A payment is charged a hundred times the fee.";
  f["targetCode"] = "int fee" + std::to_string(line) + " = " + std::to_string(line * 100) + ";";
  return f;
}

/// The first answer: a review with two findings.
ScriptedResponse twoFindings() {
  Json answer = Json::object();
  answer["title"] = "Ledger review";
  answer["summary"] = "Two lines to look at.";
  answer["findings"] = Json::array();
  answer["findings"].push_back(finding(2, "First look"));
  answer["findings"].push_back(finding(3, "Second look"));
  answer["readiness"] = "minorComments";
  Json delta = Json::object();
  delta["content"] = "```json\n" + writeJson(answer) + "\n```";
  return ScriptedResponse::sse({sseData(delta), sseData(Json::object(), "stop"), "data: [DONE]\n\n"});
}

/// The re-run's answer: it begins (its first text streamed, so the run has output to write), then stalls.
ScriptedResponse begunThenStalled() {
  Json delta = Json::object();
  delta["content"] = "```json\n{\"title\": \"Again\", \"findings\": [";
  ScriptedResponse response = ScriptedResponse::sse({sseData(delta)});
  response.ending = ScriptedResponse::Ending::stall;
  return response;
}

/// A ledger of twelve numbered lines; the feature branch changes lines 2 and 3.
std::string ledger(bool feature) {
  std::string text;
  for (int i = 1; i <= 12; ++i) {
    const int value = feature && (i == 2 || i == 3) ? i * 100 : i;
    text += "int fee" + std::to_string(i) + " = " + std::to_string(value) + ";\n";
  }
  return text;
}

template <typename F>
auto offMain(F&& body) {
  return BackgroundExecutor::shared().submit(std::forward<F>(body)).get();
}

bool waitUntil(const std::function<bool()>& done, int milliseconds = 60000) {
  return QTest::qWaitFor(done, milliseconds);
}

/// True once `root` shows a report whose file cards have all been built.
bool reportBuilt(const QWidget& root) {
  bool any = false;
  for (const QWidget* widget : root.findChildren<QWidget*>()) {
    const auto* card = dynamic_cast<const FindingsFileCard*>(widget);
    if (card == nullptr) continue;
    any = true;
    if (!card->isComplete()) return false;
  }
  return any;
}

class NoFolderPicker final : public FolderPicker {
 public:
  std::optional<std::filesystem::path> pickFolder(QWidget*) override { return std::nullopt; }
};

class RerunEndToEndTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    repo.write("src/ledger.c", ledger(false)).commit("Add the ledger");
    repo.checkoutNewBranch("feature/fees");
    repo.write("src/ledger.c", ledger(true)).commit("Raise two fees");
    server.setHandler([this](const RecordedRequest&) {
      return requests.fetch_add(1) == 0 ? twoFindings() : begunThenStalled();
    });
    {
      auto settings = makeSettingsStoreFile(dataHome.path() / kBundle / AppDependencies::settingsFileName);
      ProviderEndpointSettings::saveConfigurations(
          {ProviderEndpointConfiguration{kProviderId, "Scripted", kProviderId, server.url("/v1"), kModel}}, *settings);
    }
    startApp();
  }

  void TearDown() override {
    closeApp();
    clearMainThreadMark();
    WidgetTest::TearDown();
  }

  static void moveMainThreadMark() {
    std::thread([] { markMainThread(); }).join();
  }

  /// The services and windows over the data folder, as launching the executable assembles them.
  void startApp() {
    moveMainThreadMark();
    dependencies.emplace(AppDependencies::live(kBundle));
    dependencies->keychain->saveString("scripted-key", kBundle, kProviderId);
    markMainThread();
    updates.emplace(UpdateConfiguration{std::nullopt, "", "0.1.0"}, *dependencies->settings, mainQueue);
    if (dependencies->mcp) {
      mcpScope = std::make_unique<MCPScopeViewModel>(dependencies->mcp->scopeStore, mainQueue);
      mcpScope->startObserving();
    }
    settings.emplace(*dependencies, mainQueue,
                     SettingsWindowPresenter::liveServices(*dependencies, mcpScope.get(), &*updates, "0.1.0"));
    const std::function<void()> openSettings = [this] { settings->open(); };
    window = std::make_unique<MainWindow>(*dependencies, mainQueue, picker, openSettings,
                                          repoDetailScreenFactory(openSettings));
    window->resize(1280, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }

  /// Closes the windows and drops every service, as quitting does.
  void closeApp() {
    window.reset();
    settings.reset();
    mcpScope.reset();
    updates.reset();
    QTest::qWait(50);
    offMain([this] { dependencies.reset(); });
  }

  [[nodiscard]] RepoDetailView* shownScreen() const {
    if (window->host() == nullptr) return nullptr;
    return qobject_cast<RepoDetailView*>(window->host()->detailScreen());
  }

  template <typename F>
  auto readBack(F&& body) {
    return offMain([this, &body] {
      const auto database = AppDatabase::open(dataHome.path() / kBundle / "app.sqlite");
      return database->read([&body](Database& db) { return body(db); });
    });
  }

  QtMainQueue& mainQueue = QtMainQueue::shared();
  TemporaryDirectory dataHome{"app-rerun-e2e"};
  ScopedEnvironment xdg{"XDG_DATA_HOME", dataHome.path().string()};
  bool markMoved = (moveMainThreadMark(), true);
  GitRepoBuilder repo;
  ScriptedHttpServer server;
  std::atomic<int> requests{0};
  NoFolderPicker picker;
  std::optional<AppDependencies> dependencies;
  std::optional<UpdateService> updates;
  std::unique_ptr<MCPScopeViewModel> mcpScope;
  std::optional<SettingsWindowPresenter> settings;
  std::unique_ptr<MainWindow> window;
};

TEST_F(RerunEndToEndTest, AReRunCancelledOnTheScreenThatGeneratedTheReviewKeepsItsFindingsAfterARestart) {
  // The repository in the library, its branch opened against main, reviewed from the AI Review tab.
  const Repo added(RepoID::random(), "Ledger", dependencies->bookmarks->makeBookmark(repo.path()), "main", now(),
                   std::nullopt, std::nullopt);
  offMain([&] { dependencies->reposRepo->insert(added); });
  ASSERT_TRUE(waitUntil([&] { return window->listModel().rows().size() == 1; }));
  window->navigation().selectRepo(added.id);
  window->navigation().openRoute(RepoRoute::branchAgainstBase("feature/fees", "main"));
  RepoDetailView* detail = shownScreen();
  ASSERT_NE(detail, nullptr);
  ASSERT_TRUE(waitUntil([&] {
    return detail->screenModel().controller().diff() != nullptr && !detail->screenModel().controller().isLoadingDiff();
  }));
  qobject_cast<DiffViewTabBar*>(detail->tabBar())->button(DiffViewTab::aiReview)->click();
  RepoDetailAIReviewTab* tab = detail->aiReviewTab();
  ASSERT_TRUE(waitUntil([&] { return tab->emptyView() != nullptr; }));
  tab->emptyView()->startButton()->click();
  RepoDetailModel& model = detail->screenModel().model();
  ASSERT_TRUE(waitUntil([&] {
    return model.activeReview() && model.activeReview()->status == ReviewStatus::completed &&
           model.reviewComments().size() == 2 && tab->overviewView() != nullptr;
  })) << model.reviewComments().size() << " findings, "
         << (model.activeReview() ? enumName(model.activeReview()->status) : std::string_view("no review"));
  const ReviewID reviewed = model.activeReview()->id;
  ASSERT_TRUE(waitUntil([&] { return reportBuilt(*tab->overviewView()); }));
  saveScreenshots(*window, "Rerun", "reviewed");

  // Re-run from its report, with the reviewer offered; cancelled once the model has begun to answer.
  ASSERT_NE(tab->overviewView()->rerunButton(), nullptr);
  QTest::mouseClick(tab->overviewView()->rerunButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return tab->panel() == AIReviewTabPanel::rerunSetup && tab->emptyView() != nullptr; }));
  saveScreenshots(*window, "Rerun", "setup");
  tab->emptyView()->startButton()->click();
  ASSERT_TRUE(waitUntil([&] { return requests.load() == 2 && tab->loadingView() != nullptr; }));
  ASSERT_TRUE(window->navigation().activeReviewId().has_value());
  const ReviewID rerun = *window->navigation().activeReviewId();
  EXPECT_NE(rerun, reviewed) << "the re-run is a review of its own";
  ASSERT_TRUE(waitUntil([&] { return model.activeReview() && model.activeReview()->id == rerun; }));
  saveScreenshots(*window, "Rerun", "running");
  AIReviewLoadingView* loading = tab->loadingView();
  QAbstractButton* cancel = loading->banner() ? loading->banner()->cancelButton() : loading->cancelButton();
  ASSERT_NE(cancel, nullptr);
  QTest::mouseClick(cancel, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return model.activeReview() && model.activeReview()->status == ReviewStatus::cancelled; }))
      << (model.activeReview() ? enumName(model.activeReview()->status) : "none");

  // After a restart: the review re-run is as it was, the re-run kept as cancelled beside it.
  closeApp();
  const auto stored = readBack([](Database& db) {
    return db.query(R"(SELECT "id", "status", (SELECT count(*) FROM "comments" c WHERE c."review_id" = r."id")
                       FROM "reviews" r ORDER BY "created_at")")
        .map([](const Row& row) {
          return row.get<std::string>(0) + " " + row.get<std::string>(1) + " " +
                 std::to_string(row.get<std::int64_t>(2));
        });
  });
  EXPECT_EQ(stored, (std::vector<std::string>{reviewed.description() + " completed 2",
                                               rerun.description() + " cancelled 0"}));
  startApp();
  ASSERT_TRUE(waitUntil([&] { return window->listModel().review(reviewed).has_value(); }));
  window->navigation().selectReview(reviewed);
  ASSERT_TRUE(waitUntil([&] { return shownScreen() != nullptr; }));
  RepoDetailView* reopened = shownScreen();
  RepoDetailAIReviewTab* reopenedTab = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (reopenedTab = reopened->findChild<RepoDetailAIReviewTab*>()) != nullptr; }));
  ASSERT_TRUE(waitUntil([&] {
    return reopenedTab->overviewView() != nullptr && reopened->screenModel().model().reviewComments().size() == 2;
  })) << "panel " << static_cast<int>(reopenedTab->panel());
  EXPECT_EQ(reopened->screenModel().model().activeReview()->status, ReviewStatus::completed);
  ASSERT_TRUE(waitUntil([&] { return reportBuilt(*reopenedTab->overviewView()); }));
  saveScreenshots(*window, "Rerun", "reviewedAfterRestart");
}

}  // namespace rerun_end_to_end_tests
}  // namespace quorvex::testing
