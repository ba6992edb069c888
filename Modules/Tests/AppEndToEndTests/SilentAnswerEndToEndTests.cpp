// The application as the executable assembles it, with a custom OpenAI-compatible provider pointed at
// the scripted model server, whose model answers a review with nothing: a stream without content, or
// reasoning until its output limit. Neither is a pass: the AI review tab shows the review failed with
// the sentence that says what happened, and the database keeps it failed with that sentence and a note
// of the answer. Pictured as SilentAnswer-<case>-<appearance>.png.
#include "App/Composition/AppDependencies.h"
#include "App/Settings/SettingsWindowPresenter.h"
#include "App/Windows/MainWindow.h"
#include "App/Windows/RepoDetailScreenFactory.h"
#include "FeaturesAIReview/AIReviewCompleteView.h"
#include "FeaturesAIReview/AIReviewEmptyView.h"
#include "FeaturesDiff/RepoDetailController.h"
#include "FeaturesRepos/FolderPicker.h"
#include "FeaturesRepos/RepoCommitsOverviewSection.h"
#include "FeaturesRepos/RepoOverviewView.h"
#include "FeaturesRepos/RepoSettingsSheet.h"
#include "FeaturesRepos/ReposListViewModel.h"
#include "FeaturesRepos/ReposSidebarView.h"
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
#include "TestSupport/GitRepoBuilder.h"
#include "TestSupport/ScopedEnvironment.h"
#include "TestSupport/ScriptedHttpServer.h"
#include "TestSupport/TemporaryDirectory.h"
#include "UITestSupport/Screenshots.h"
#include "UITestSupport/WidgetTest.h"

#include <QAbstractButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace quorvex::testing {
namespace silent_answer_end_to_end_tests {

constexpr const char* kBundle = "app.quorvex.silent-answer";
constexpr const char* kProviderId = "openai-compatible.scripted";
constexpr const char* kModel = "scripted-reviewer";

std::string sseEvent(const Json& delta, const char* finishReason = nullptr) {
  Json choice = Json::object();
  choice["delta"] = delta;
  if (finishReason) choice["finish_reason"] = finishReason;
  Json chunk = Json::object();
  chunk["choices"] = Json::array();
  chunk["choices"].push_back(choice);
  return "data: " + writeJson(chunk) + "\n\n";
}

class FolderOfTheFixture final : public FolderPicker {
 public:
  std::optional<std::filesystem::path> folder;
  std::optional<std::filesystem::path> pickFolder(QWidget*) override { return folder; }
};

template <typename F>
auto offMain(F&& body) {
  return BackgroundExecutor::shared().submit(std::forward<F>(body)).get();
}

bool waitUntil(const std::function<bool()>& done, int milliseconds = 30000) {
  return QTest::qWaitFor(done, milliseconds);
}

struct SilentCase {
  const char* name;
  std::vector<std::string> events;
  std::string sentence;
  std::string noteTitle;

  friend void PrintTo(const SilentCase& c, std::ostream* os) { *os << c.name; }
};

class SilentAnswerEndToEndTest : public WidgetTest, public ::testing::WithParamInterface<SilentCase> {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    std::thread([] { markMainThread(); }).join();
    repo.write("src/ledger.c", "int fee = 5;\n").commit("Add the ledger");
    repo.checkoutNewBranch("feature/fees");
    repo.write("src/ledger.c", "int fee = 500;\n").commit("Raise the fee");
    server.setHandler([events = GetParam().events](const RecordedRequest&) { return ScriptedResponse::sse(events); });
    {
      auto settings = makeSettingsStoreFile(dataHome.path() / kBundle / AppDependencies::settingsFileName);
      ProviderEndpointSettings::saveConfigurations(
          {ProviderEndpointConfiguration{kProviderId, "Scripted", kProviderId, server.url("/v1"), kModel}}, *settings);
    }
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
    settings->followLibrary(window->listModel());
    window->resize(1280, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }

  void TearDown() override {
    closeApp();
    clearMainThreadMark();
    WidgetTest::TearDown();
  }

  void closeApp() {
    window.reset();
    settings.reset();
    mcpScope.reset();
    updates.reset();
    QTest::qWait(50);
    offMain([this] { dependencies.reset(); });
  }

  /// Adds the fixture repository and opens its branch against the default branch.
  RepoDetailView* openBranchDiff() {
    picker.folder = repo.path();
    if (window->sidebar()->emptyStateButton() == nullptr) return nullptr;
    window->sidebar()->emptyStateButton()->click();
    if (!waitUntil([&] { return window->settingsSheet() != nullptr; })) return nullptr;
    window->settingsSheet()->saveButton()->click();
    if (!waitUntil([&] { return window->settingsSheet() == nullptr && window->listModel().rows().size() == 1; }))
      return nullptr;
    const RepoID id = window->listModel().rows()[0].repo.id;
    if (!waitUntil([&] { return window->sidebar()->item(id) != nullptr; })) return nullptr;
    QTest::mouseClick(window->sidebar()->item(id), Qt::LeftButton);
    if (window->host() == nullptr) return nullptr;
    RepoOverviewView* overview = window->host()->overview();
    if (!waitUntil([&] { return overview->commitsSection().showsBranchDiffButton(); })) return nullptr;
    overview->commitsSection().findChild<QAbstractButton*>(QStringLiteral("showBranchDiff"))->click();
    auto* detail = qobject_cast<RepoDetailView*>(window->host()->detailScreen());
    if (detail == nullptr) return nullptr;
    RepoDetailController& controller = detail->screenModel().controller();
    if (!waitUntil([&] { return controller.diff() != nullptr && !controller.isLoadingDiff(); }, 60000)) return nullptr;
    return detail;
  }

  template <typename F>
  auto readBack(F&& body) {
    return offMain([this, &body] {
      const auto database = AppDatabase::open(dataHome.path() / kBundle / "app.sqlite");
      return database->read([&body](Database& db) { return body(db); });
    });
  }

  QtMainQueue& mainQueue = QtMainQueue::shared();
  TemporaryDirectory dataHome{"silent-answer-e2e"};
  ScopedEnvironment xdg{"XDG_DATA_HOME", dataHome.path().string()};
  bool markMoved = (std::thread([] { markMainThread(); }).join(), true);
  GitRepoBuilder repo;
  ScriptedHttpServer server;
  FolderOfTheFixture picker;
  std::optional<AppDependencies> dependencies;
  std::optional<UpdateService> updates;
  std::unique_ptr<MCPScopeViewModel> mcpScope;
  std::optional<SettingsWindowPresenter> settings;
  std::unique_ptr<MainWindow> window;
};

TEST_P(SilentAnswerEndToEndTest, IsShownAndStoredFailedWithItsSentence) {
  RepoDetailView* detail = openBranchDiff();
  ASSERT_NE(detail, nullptr);
  auto* tabs = qobject_cast<DiffViewTabBar*>(detail->tabBar());
  ASSERT_NE(tabs, nullptr);
  tabs->button(DiffViewTab::aiReview)->click();
  auto* aiTab = detail->findChild<RepoDetailAIReviewTab*>();
  ASSERT_NE(aiTab, nullptr);
  ASSERT_TRUE(waitUntil([&] { return aiTab->emptyView() != nullptr; }));
  aiTab->emptyView()->startButton()->click();
  ASSERT_TRUE(waitUntil([&] { return aiTab->completeView() != nullptr; }, 30000));
  EXPECT_EQ(aiTab->completeView()->headlineText(), "Review failed");
  EXPECT_EQ(aiTab->completeView()->detailText().toStdString(), GetParam().sentence);
  saveScreenshots(*window, "SilentAnswer", GetParam().name);
  RepoDetailModel& model = detail->screenModel().model();
  ASSERT_TRUE(waitUntil([&] { return model.activeReview() && model.activeReview()->status == ReviewStatus::failed; }));

  closeApp();
  const auto stored = readBack([](Database& db) {
    return db.query(R"(SELECT "status", "failure_message" FROM "reviews")").map([](const Row& row) {
      return row.get<std::string>(0) + "|" + row.get<std::optional<std::string>>(1).value_or("-");
    });
  });
  EXPECT_EQ(stored, std::vector<std::string>{"failed|" + GetParam().sentence});
  const auto notes = readBack([](Database& db) {
    return db.query(R"(SELECT "title" FROM "review_annotations" WHERE "kind" = 'diagnostic')")
        .map([](const Row& row) { return row.get<std::string>(0); });
  });
  EXPECT_EQ(notes, std::vector<std::string>{GetParam().noteTitle});
}

Json content(const char* key, const char* text) {
  Json delta = Json::object();
  delta[key] = text;
  return delta;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, SilentAnswerEndToEndTest,
    ::testing::Values(
        SilentCase{"noContent",
                   {sseEvent(Json::object(), "stop"), "data: [DONE]\n\n"},
                   "[Scripted] scripted-reviewer gave no answer, so this review has no verdict. Re-run the review, "
                   "or choose another model.",
                   "No answer"},
        SilentCase{"cutAtTheOutputLimit",
                   {sseEvent(content("reasoning_content", "Line 5 raises the fee; let me weigh every caller")),
                    sseEvent(content("content", "```json\n{\"title\": \"Fee\", \"findings\": [{\"kind\": \"note\", \"bo")),
                    sseEvent(Json::object(), "length"), "data: [DONE]\n\n"},
                   "The answer of [Scripted] scripted-reviewer was cut off at the model\u2019s output limit, so this "
                   "review has no verdict. Re-run the review with a narrower scope of changes or a lower reasoning "
                   "effort, or choose a model with a larger output limit.",
                   "Answer cut off"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace silent_answer_end_to_end_tests
}  // namespace quorvex::testing
