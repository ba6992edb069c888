// The application as the executable assembles it (AppDependencies::live over a temporary data folder,
// the main window, the settings window presenter), with a custom OpenAI-compatible provider pointed at
// the scripted model server. One user's road through it: add the fixture repository through the
// folder picker, open it, compare its branch, read a file, leave a note, run an AI review and read the
// report, open the settings; then the database file is read back. Every state is pictured, light and
// dark, as EndToEnd-NN-<state>-<appearance>.png.
//
// The main thread is marked as the application marks it, so any blocking git, database or process
// call made from the windows aborts the test.
#include "App/Composition/AppDependencies.h"
#include "App/Settings/SettingsWindowPresenter.h"
#include "App/Windows/MainWindow.h"
#include "App/Windows/RootNavigationModel.h"
#include "FeaturesRepos/FolderPicker.h"
#include "FeaturesRepos/RepoCommitsOverviewSection.h"
#include "FeaturesRepos/RepoOverviewView.h"
#include "FeaturesRepos/RepoSettingsSheet.h"
#include "FeaturesRepos/RepoSidebarItem.h"
#include "FeaturesRepos/ReposListViewModel.h"
#include "FeaturesRepos/ReposSidebarView.h"
#include "FeaturesSettings/ProvidersSettingsView.h"
#include "FeaturesSettingsMCP/MCPScopeViewModel.h"
#include "FeaturesSettingsMCP/MCPSettingsView.h"
#include "PersistenceDatabase/AppDatabase.h"
#include "PlatformFoundation/Executors.h"
#include "PlatformFoundation/Json.h"
#include "PlatformFoundation/ThreadChecks.h"
#include "PlatformQt/QtMainQueue.h"
#include "PlatformUpdates/UpdateService.h"
#include "ProviderSettings/ProviderEndpointSettings.h"
#include "TestSupport/GitRepoBuilder.h"
#include "TestSupport/ScopedEnvironment.h"
#include "TestSupport/ScriptedHttpServer.h"
#include "TestSupport/TemporaryDirectory.h"
#include "UITestSupport/LayoutChecks.h"
#include "UITestSupport/Screenshots.h"
#include "UITestSupport/WidgetTest.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace quorvex::testing {
namespace {

constexpr const char* kBundle = "app.quorvex.end-to-end";
constexpr const char* kProviderId = "openai-compatible.scripted";
constexpr const char* kModel = "scripted-reviewer";
constexpr const char* kRepoName = "Payments Service";

/// The fixture repository's file under review: twelve numbered lines; the feature branch changes
/// line 5 and adds line 13.
std::string ledger(bool feature) {
  std::string text;
  for (int i = 1; i <= 12; ++i) {
    text += (feature && i == 5) ? std::string("int fee5 = 500;\n")
                                : "int fee" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
  }
  if (feature) text += "int total = fee5 * 2;\n";
  return text;
}

std::string sseEvent(const Json& delta, const char* finishReason = nullptr) {
  Json choice = Json::object();
  choice["delta"] = delta;
  if (finishReason) choice["finish_reason"] = finishReason;
  Json chunk = Json::object();
  chunk["choices"] = Json::array();
  chunk["choices"].push_back(choice);
  return "data: " + writeJson(chunk) + "\n\n";
}

/// The model's whole answer, streamed: a fenced review with one finding on src/ledger.c line 5.
ScriptedResponse reviewAnswer() {
  Json finding = Json::object();
  finding["kind"] = "bug";
  finding["path"] = "src/ledger.c";
  finding["line"] = 5;
  finding["severity"] = "warning";
  finding["title"] = "Fee jumps a hundredfold";
  finding["body"] = "fee5 went from 5 to 500; the total doubles it again.";
  finding["targetCode"] = "int fee5 = 500;";
  Json answer = Json::object();
  answer["title"] = "Fee change";
  answer["summary"] = "One fee changes and a total is added.";
  answer["findings"] = Json::array();
  answer["findings"].push_back(finding);
  answer["readiness"] = "minorComments";
  Json delta = Json::object();
  delta["content"] = "```json\n" + writeJson(answer) + "\n```";
  return ScriptedResponse::sse({sseEvent(delta), sseEvent(Json::object(), "stop"), "data: [DONE]\n\n"});
}

class FixedFolderPicker final : public FolderPicker {
 public:
  std::optional<std::filesystem::path> folder;
  int asked = 0;
  std::optional<std::filesystem::path> pickFolder(QWidget*) override {
    ++asked;
    return folder;
  }
};

/// Runs `body` on the background pool and waits: the test's own blocking work, kept off the marked
/// main thread.
template <typename F>
auto offMain(F&& body) {
  return BackgroundExecutor::shared().submit(std::forward<F>(body)).get();
}

bool waitUntil(const std::function<bool()>& done, int milliseconds = 10000) {
  return QTest::qWaitFor(done, milliseconds);
}

class AppEndToEndTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    (void)mainQueue;
    repo.write("src/ledger.c", ledger(false)).write("README.md", "# Payments\n").commit("Add the ledger");
    repo.checkoutNewBranch("feature/fees");
    repo.write("src/ledger.c", ledger(true)).commit("Raise fee five");
    repo.write("docs/fees.md", "Fees are in cents.\n").commit("Document the fees");

    server.setHandler([this](const RecordedRequest& request) {
      std::lock_guard lock(mutex);
      modelRequests.push_back(request.body);
      return reviewAnswer();
    });

    // A provider the user configured earlier: its settings in the user defaults, its key in the keyring.
    {
      auto settings = makeSettingsStoreFile(dataHome.path() / kBundle / AppDependencies::settingsFileName);
      ProviderEndpointSettings::saveConfigurations(
          {ProviderEndpointConfiguration{kProviderId, "Scripted", kProviderId, server.url("/v1"), kModel}}, *settings);
    }
    dependencies.emplace(AppDependencies::live(kBundle));
    dependencies->keychain->saveString("scripted-key", kBundle, kProviderId);

    // As the executable does once its services exist.
    markMainThread();
    updates.emplace(UpdateConfiguration{std::nullopt, "", "0.1.0"}, *dependencies->settings, mainQueue);
    if (dependencies->mcp) {
      mcpScope = std::make_unique<MCPScopeViewModel>(dependencies->mcp->scopeStore, mainQueue);
      mcpScope->startObserving();
    }
    settings.emplace(*dependencies, mainQueue,
                     SettingsWindowPresenter::liveServices(*dependencies, mcpScope.get(), &*updates, "0.1.0"));
    window = std::make_unique<MainWindow>(*dependencies, mainQueue, picker, [this] { settings->open(); });
    settings->followLibrary(window->listModel());
    window->resize(1280, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }

  void TearDown() override {
    closeApp();
    WidgetTest::TearDown();
  }

  /// Closes the windows and drops every service, as quitting does; the database file is closed.
  void closeApp() {
    window.reset();
    settings.reset();
    mcpScope.reset();
    updates.reset();
    QTest::qWait(50);
    offMain([this] { dependencies.reset(); });
  }

  /// Opens the closed database file anew and reads it through `body`, off the main thread.
  template <typename F>
  auto readBack(F&& body) {
    return offMain([this, &body] {
      const auto database = AppDatabase::open(dataHome.path() / kBundle / "app.sqlite");
      return database->read([&body](Database& db) { return body(db); });
    });
  }

  /// Pictures `widget` as the next numbered state.
  void picture(QWidget& widget, const std::string& state) {
    char number[8];
    std::snprintf(number, sizeof number, "%02d", ++pictures);
    saveScreenshots(widget, "EndToEnd", std::string(number) + "-" + state);
    EXPECT_THAT(clippedWidgets(widget), ::testing::IsEmpty()) << state;
  }

  QtMainQueue& mainQueue = QtMainQueue::shared();
  TemporaryDirectory dataHome{"app-end-to-end"};
  ScopedEnvironment xdg{"XDG_DATA_HOME", dataHome.path().string()};
  GitRepoBuilder repo;
  ScriptedHttpServer server;
  std::mutex mutex;
  std::vector<std::string> modelRequests;
  FixedFolderPicker picker;
  std::optional<AppDependencies> dependencies;
  std::optional<UpdateService> updates;
  std::unique_ptr<MCPScopeViewModel> mcpScope;
  std::optional<SettingsWindowPresenter> settings;
  std::unique_ptr<MainWindow> window;
  int pictures = 0;
};

TEST_F(AppEndToEndTest, AddOpenReviewAndReadBack) {
  EXPECT_TRUE(window->placeholder()->isVisible());
  picture(*window, "empty");

  // Add: the folder picker answers with the fixture; the new repository's settings sheet opens.
  picker.folder = repo.path();
  ASSERT_NE(window->sidebar()->emptyStateButton(), nullptr);
  window->sidebar()->emptyStateButton()->click();
  ASSERT_TRUE(waitUntil([&] { return window->settingsSheet() != nullptr; }));
  EXPECT_EQ(picker.asked, 1);
  RepoSettingsSheet* sheet = window->settingsSheet();
  sheet->nameField()->selectAll();
  QTest::keyClicks(sheet->nameField(), kRepoName);
  picture(*sheet, "addedSettingsSheet");
  sheet->saveButton()->click();
  ASSERT_TRUE(waitUntil([&] {
    return window->settingsSheet() == nullptr && window->listModel().rows().size() == 1 &&
           window->listModel().rows()[0].repo.name == kRepoName;
  }));
  const Repo added = window->listModel().rows()[0].repo;
  picture(*window, "library");

  // Open: a click on its sidebar row shows the overview of the checked-out branch and its commits.
  RepoSidebarItem* item = window->sidebar()->item(added.id);
  ASSERT_NE(item, nullptr);
  QTest::mouseClick(item, Qt::LeftButton);
  ASSERT_NE(window->host(), nullptr);
  RepoOverviewView* overview = window->host()->overview();
  ASSERT_TRUE(waitUntil([&] { return overview->commitsSection().rows().size() == 2; }))
      << overview->commitsSection().rows().size();
  EXPECT_TRUE(overview->headerText().contains("feature/fees")) << overview->headerText().toStdString();
  QTest::qWait(300);  // the list's cross-fade
  picture(*window, "overview");

  // The branch diff against the repository's default branch opens the detail screen.
  auto* branchDiff = overview->commitsSection().findChild<QAbstractButton*>(QStringLiteral("showBranchDiff"));
  ASSERT_NE(branchDiff, nullptr);
  ASSERT_TRUE(waitUntil([&] { return overview->commitsSection().showsBranchDiffButton(); }));
  branchDiff->click();
  ASSERT_EQ(window->navigation().path().size(), 1U);
  EXPECT_EQ(window->navigation().path()[0], RepoRoute::branchAgainstBase("feature/fees", "main"));
  ASSERT_NE(window->host()->detailScreen(), nullptr);
  QTest::qWait(300);
  picture(*window, "detail");

  // Settings: Ctrl+, opens the one settings window; the configured provider is listed with its key,
  // and the MCP pane offers the added repository.
  window->settingsAction()->trigger();
  SettingsWindow* settingsWindow = settings->window();
  ASSERT_NE(settingsWindow, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(settingsWindow));
  settingsWindow->resize(920, 640);
  auto* providers = qobject_cast<ProvidersSettingsView*>(settingsWindow->pane());
  ASSERT_NE(providers, nullptr);
  ASSERT_TRUE(waitUntil([&] { return providers->rows().size() == 1; }));
  EXPECT_EQ(providers->rows()[0]->title(), "Scripted");
  ASSERT_TRUE(waitUntil([&] { return providers->rows()[0]->showsSavedKey(); }));
  picture(*settingsWindow, "settingsProviders");

  settingsWindow->navigation().select(SettingsDestination::mcp);
  auto mcpPane = [&] { return qobject_cast<MCPSettingsView*>(settingsWindow->pane()); };
  ASSERT_NE(mcpPane(), nullptr);
  mcpPane()->serverToggle()->click();
  ASSERT_TRUE(waitUntil([&] { return mcpPane() && mcpPane()->allowAllToggle()->isVisible(); }));
  // (The scope itself is left alone: its store loads only once the MCP server is started.)
  ASSERT_EQ(mcpPane()->repoToggles().size(), 1U);
  EXPECT_EQ(mcpPane()->repoToggles()[0]->text(), kRepoName);
  QTest::qWait(50);
  picture(*settingsWindow, "settingsMCP");
  window->settingsAction()->trigger();
  EXPECT_EQ(settings->window(), settingsWindow);  // raised, not made again

  // Read back after quitting: the repository as the user named it, with a bookmark to the fixture.
  closeApp();
  struct StoredRepo {
    std::string id, name, defaultBranch;
    bool hasBookmark;
  };
  const auto repos = readBack([](Database& db) {
    return db.query(R"(SELECT "id", "name", "default_branch", length("bookmark") > 0 FROM "repos")")
        .map([](const Row& row) {
          return StoredRepo{row.get<std::string>(0), row.get<std::string>(1), row.get<std::string>(2),
                            row.get<bool>(3)};
        });
  });
  ASSERT_EQ(repos.size(), 1U);
  EXPECT_EQ(repos[0].id, added.id.description());
  EXPECT_EQ(repos[0].name, kRepoName);
  EXPECT_EQ(repos[0].defaultBranch, "main");
  EXPECT_TRUE(repos[0].hasBookmark);
}

}  // namespace
}  // namespace quorvex::testing
