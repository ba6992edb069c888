// The application as the executable assembles it, with one external agent the user added: an agent
// on the protocol's SDK that asks for a permission in the middle of its review and, as the protocol
// has it, ends its turn when the answer is cancelled. Nobody is asked, so the request is refused with
// its own reject option, and the agent goes on to answer: the review is completed with its summary,
// not cancelled.
#include "App/Composition/AppDependencies.h"
#include "App/Composition/ExternalAgentsComposition.h"
#include "App/Windows/MainWindow.h"
#include "App/Windows/RepoDetailScreenFactory.h"
#include "FeaturesAIReview/AIReviewEmptyView.h"
#include "FeaturesRepos/FolderPicker.h"
#include "FeaturesRepos/RepoCommitsOverviewSection.h"
#include "FeaturesRepos/RepoOverviewView.h"
#include "FeaturesRepos/RepoSettingsSheet.h"
#include "FeaturesRepos/RepoSidebarItem.h"
#include "FeaturesRepos/ReposListViewModel.h"
#include "FeaturesRepos/ReposSidebarView.h"
#include "FeaturesDiff/RepoDetailController.h"
#include "PlatformFoundation/Executors.h"
#include "PlatformFoundation/Json.h"
#include "PlatformFoundation/Process.h"
#include "PlatformFoundation/ThreadChecks.h"
#include "PlatformQt/QtMainQueue.h"
#include "RepoDetailScreen/DiffViewTabBar.h"
#include "RepoDetailScreen/RepoDetailAIReviewTab.h"
#include "RepoDetailScreen/RepoDetailView.h"
#include "ReviewerSelectionPresentation/ReviewerSelection.h"
#include "TestSupport/GitRepoBuilder.h"
#include "TestSupport/ScopedEnvironment.h"
#include "TestSupport/TemporaryDirectory.h"
#include "UITestSupport/WidgetTest.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace quorvex::testing {
namespace agent_permission_end_to_end_tests {

constexpr const char* kBundle = "app.quorvex.agent-permission-end-to-end";
constexpr const char* kAgentId = "acp/sdk-agent";

/// The agent's turn: a permission it cannot review without (ending the turn on cancelled), then its
/// review.
constexpr const char* kScript = R"({"prompt": [
  {"permission": {"silent": true, "endTurnIfCancelled": true,
    "toolCall": {"toolCallId": "t1", "title": "Run the test suite", "status": "pending"},
    "options": [{"optionId": "yes", "name": "Allow", "kind": "allow_once"},
                {"optionId": "no", "name": "Reject", "kind": "reject_once"}]}},
  {"update": {"sessionUpdate": "agent_message_chunk", "content": {"type": "text",
    "text": "{\"summary\": \"Reviewed without running the tests.\"}"}}}]})";

class FixedFolderPicker final : public FolderPicker {
 public:
  std::optional<std::filesystem::path> folder;
  std::optional<std::filesystem::path> pickFolder(QWidget*) override { return folder; }
};

bool waitUntil(const std::function<bool()>& done, int milliseconds = 60000) {
  return QTest::qWaitFor(done, milliseconds);
}

class AgentPermissionEndToEndTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    node = findExecutable("node");
    if (!node) GTEST_SKIP() << "node is not installed";
    std::thread([] { markMainThread(); }).join();
    repo.write("src/app.c", "int v = 1;\n").commit("base");
    repo.checkoutNewBranch("feature");
    repo.write("src/app.c", "int v = 2;\n").commit("change");
    const std::filesystem::path folder = dataHome.path() / kBundle;
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    // The agent the user added, switched on and chosen as the reviewer.
    Json agent = Json::object();
    agent["id"] = kAgentId;
    agent["name"] = "SDK Agent";
    agent["command"] = *node;
    agent["arguments"] = Json::array();
    agent["arguments"].push_back(
        (std::filesystem::path(QUORVEX_TEST_SOURCE_DIR) / "Modules/Tests/ProviderACPTests/scripted-agent.mjs").string());
    Json agents = Json::object();
    agents["agents"] = Json::array();
    agents["agents"].push_back(agent);
    std::ofstream(folder / "external-agents.json") << writeJson(agents);
    {
      auto settings = makeSettingsStoreFile(folder / AppDependencies::settingsFileName);
      settings->setStringArray(ExternalAgentsComposition::enabledAgentsKey, {kAgentId});
      writeDefaultReviewerSelection(*settings,
                                    ReviewerSelection{{Reviewer("acp", "sdk-agent", VendorID::unknown())}});
      ASSERT_TRUE(settings->flush());
    }
    std::thread([] { markMainThread(); }).join();
    dependencies.emplace(AppDependencies::live(kBundle));
    markMainThread();
    window = std::make_unique<MainWindow>(*dependencies, mainQueue, picker, [] {}, repoDetailScreenFactory([] {}));
    window->resize(1280, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }

  void TearDown() override {
    window.reset();
    QTest::qWait(50);
    if (dependencies) BackgroundExecutor::shared().submit([this] { dependencies.reset(); }).get();
    clearMainThreadMark();
    WidgetTest::TearDown();
  }

  /// Adds the repository through the folder picker and opens its branch against the default branch.
  RepoDetailView* openBranchDiff() {
    picker.folder = repo.path();
    if (window->sidebar()->emptyStateButton() == nullptr) return nullptr;
    window->sidebar()->emptyStateButton()->click();
    if (!waitUntil([&] { return window->settingsSheet() != nullptr; })) return nullptr;
    window->settingsSheet()->saveButton()->click();
    if (!waitUntil([&] { return window->settingsSheet() == nullptr && window->listModel().rows().size() == 1; }))
      return nullptr;
    const RepoID repoId = window->listModel().rows()[0].repo.id;
    if (!waitUntil([&] { return window->sidebar()->item(repoId) != nullptr; })) return nullptr;
    QTest::mouseClick(window->sidebar()->item(repoId), Qt::LeftButton);
    if (window->host() == nullptr) return nullptr;
    RepoOverviewView* overview = window->host()->overview();
    if (!waitUntil([&] { return overview->commitsSection().showsBranchDiffButton(); })) return nullptr;
    overview->commitsSection().findChild<QAbstractButton*>(QStringLiteral("showBranchDiff"))->click();
    auto* detail = qobject_cast<RepoDetailView*>(window->host()->detailScreen());
    if (detail == nullptr) return nullptr;
    RepoDetailController& controller = detail->screenModel().controller();
    if (!waitUntil([&] { return controller.diff() != nullptr && !controller.isLoadingDiff(); })) return nullptr;
    return detail;
  }

  QtMainQueue& mainQueue = QtMainQueue::shared();
  TemporaryDirectory dataHome{"app-agent-permission-e2e"};
  ScopedEnvironment xdg{"XDG_DATA_HOME", dataHome.path().string()};
  ScopedEnvironment script{"QUORVEX_ACP_SCRIPT", kScript};
  std::optional<std::string> node;
  GitRepoBuilder repo;
  FixedFolderPicker picker;
  std::optional<AppDependencies> dependencies;
  std::unique_ptr<MainWindow> window;
};

// Reproduction: the request was answered cancelled, the agent ended its turn, and the review read
// "Review cancelled" though nobody cancelled it.
TEST_F(AgentPermissionEndToEndTest, AnAgentRefusedAPermissionGoesOnToCompleteItsReview) {
  RepoDetailView* detail = openBranchDiff();
  ASSERT_NE(detail, nullptr);
  auto* tabs = qobject_cast<DiffViewTabBar*>(detail->tabBar());
  ASSERT_NE(tabs, nullptr);
  tabs->button(DiffViewTab::aiReview)->click();
  auto* aiTab = detail->findChild<RepoDetailAIReviewTab*>();
  ASSERT_NE(aiTab, nullptr);
  ASSERT_TRUE(waitUntil([&] { return aiTab->emptyView() != nullptr; }));
  aiTab->emptyView()->startButton()->click();
  RepoDetailModel& model = detail->screenModel().model();
  ASSERT_TRUE(waitUntil(
      [&] {
        const auto status = model.activeReview() ? std::optional(model.activeReview()->status) : std::nullopt;
        return status == ReviewStatus::completed || status == ReviewStatus::failed ||
               status == ReviewStatus::cancelled;
      },
      120000));
  EXPECT_EQ(static_cast<int>(model.activeReview()->status), static_cast<int>(ReviewStatus::completed))
      << "completed is " << static_cast<int>(ReviewStatus::completed) << "; "
      << model.activeReview()->failureMessage.value_or("");
}

}  // namespace agent_permission_end_to_end_tests
}  // namespace quorvex::testing
