/*
 * Runs the application's real services and main window inside the test process, with a scripted
 * model server and a fixed folder in place of the outside world. startApp builds the services
 * first and the window last, and closeApp takes them down in the opposite order. The opening
 * helpers record repoId and end on a loaded branch diff, from which startReview goes on to the AI
 * review. They return nullptr when a step they check does not come about, so callers must test the
 * result.
 */
#include "EndToEndFixture.h"

#include "App/Windows/RepoDetailScreenFactory.h"
#include "App/Windows/RootNavigationModel.h"
#include "FeaturesAIReview/AIReviewEmptyView.h"
#include "FeaturesDiff/RepoDetailController.h"
#include "FeaturesRepos/RepoCommitsOverviewSection.h"
#include "FeaturesRepos/RepoOverviewView.h"
#include "FeaturesRepos/RepoSettingsSheet.h"
#include "FeaturesRepos/RepoSidebarItem.h"
#include "FeaturesRepos/ReposListViewModel.h"
#include "FeaturesRepos/ReposSidebarView.h"
#include "PlatformFoundation/ThreadChecks.h"
#include "ProviderSettings/ProviderEndpointSettings.h"
#include "RepoDetailScreen/DiffViewTabBar.h"
#include "RepoDetailScreen/RepoDetailAIReviewTab.h"
#include "RepoDetailScreen/RepoDetailView.h"
#include "ReviewReportPresentation/FindingsSection.h"
#include "UITestSupport/IdleChecks.h"
#include "UITestSupport/Screenshots.h"

#include <QAbstractAnimation>
#include <QAbstractButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

namespace quorvex::testing::end_to_end {

// A null finishReason leaves the key out. With an empty delta and "stop", the single choice holds
// an empty delta and finish_reason "stop". The blank line at the end is what closes a server-sent
// event.
std::string sseEvent(const Json& delta, const char* finishReason) {
  Json choice = Json::object();
  choice["delta"] = delta;
  if (finishReason) choice["finish_reason"] = finishReason;
  Json chunk = Json::object();
  chunk["choices"] = Json::array();
  chunk["choices"].push_back(choice);
  return "data: " + writeJson(chunk) + "\n\n";
}

// The two variants differ in one line only: the fifth reads "int fee5 = 5;" without the feature
// and "int fee5 = 500;" with it.
std::string feeLedger(bool feature) {
  std::string text;
  for (int i = 1; i <= 12; ++i) {
    text += "int fee" + std::to_string(i) + " = " + std::to_string(feature && i == 5 ? 500 : i) + ";\n";
  }
  return text;
}

// The line number and targetCode repeat the fifth line of feeLedger(true), so a change to either
// function has to be carried into the other.
Json feeReview() {
  Json finding = Json::object();
  finding["kind"] = "proposal";
  finding["path"] = "src/ledger.c";
  finding["line"] = 5;
  finding["severity"] = "warning";
  finding["title"] = "Fee jumps a hundredfold";
  finding["body"] = "fee5 went from 5 to 500.";
  finding["targetCode"] = "int fee5 = 500;";
  finding["impact"] = "Every payment is charged a hundred times the fee.";
  Json review = Json::object();
  review["title"] = "Fee change";
  review["summary"] = "One fee changes.";
  review["findings"] = Json::array();
  review["findings"].push_back(finding);
  review["readiness"] = "minorComments";
  return review;
}

// The whole review travels in one delta. Writing that delta as JSON escapes the newlines around
// the fence, so they cannot split the event's data line.
ScriptedResponse fencedReviewAnswer(const Json& review) {
  Json delta = Json::object();
  delta["content"] = "```json\n" + writeJson(review) + "\n```";
  return ScriptedResponse::sse({sseEvent(delta), sseEvent(Json::object(), "stop"), "data: [DONE]\n\n"});
}

// Events are processed between checks, so work queued to this thread can go on while the test
// waits. Running out of time gives false, not a test failure.
bool waitUntil(const std::function<bool()>& done, int milliseconds) {
  return QTest::qWaitFor(done, milliseconds);
}

void waitForAnimations(QWidget& widget) {
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        // The list is fetched again on each check, because animations may start or be deleted
        // while events run.
        const auto animations = widget.findChildren<QAbstractAnimation*>();
        return std::none_of(animations.begin(), animations.end(),
                            [](const QAbstractAnimation* a) { return a->state() == QAbstractAnimation::Running; });
      },
      30000));
}

// False also when there is no card yet, so a report that has not begun to appear does not pass for
// a finished one.
bool reportBuilt(const QWidget& root) {
  // FindingsFileCard has no meta-object of its own: findChildren would answer any widget.
  bool any = false;
  for (const QWidget* widget : root.findChildren<QWidget*>()) {
    const auto* card = dynamic_cast<const FindingsFileCard*>(widget);
    if (card == nullptr) continue;
    any = true;
    if (!card->isComplete()) return false;
  }
  return any;
}

std::optional<std::filesystem::path> FixedFolderPicker::pickFolder(QWidget*) {
  ++asked;
  return folder;
}

EndToEndTest::EndToEndTest(std::string bundle, std::string screen)
    : bundle(std::move(bundle)), screen(std::move(screen)) {}

// Also works when startApp never ran, since closeApp skips what was not made.
void EndToEndTest::TearDown() {
  closeApp();
  // The next test sets up its fixtures on this thread before it marks it again.
  clearMainThreadMark();
  WidgetTest::TearDown();
}

// The thread ends at once, leaving the mark on a thread other than the caller's.
void EndToEndTest::moveMainThreadMark() {
  std::thread([] { markMainThread(); }).join();
}

// Call before startApp, so the settings file is there when the services open. The key has to wait
// for the keychain that startApp creates, and scriptedProvider carries that over.
void EndToEndTest::configureScriptedProvider() {
  auto store = makeSettingsStoreFile(dataFolder() / AppDependencies::settingsFileName);
  ProviderEndpointSettings::saveConfigurations(
      {ProviderEndpointConfiguration{kProviderId, "Scripted", kProviderId, server.url("/v1"), kModel}}, *store);
  scriptedProvider = true;
}

// A failed ASSERT returns from this method only, so the caller carries on unless it checks for the
// failure itself.
void EndToEndTest::startApp() {
  // As at launch, the services open the database before the main thread is marked.
  moveMainThreadMark();
  dependencies.emplace(AppDependencies::live(bundle));
  if (scriptedProvider) dependencies->keychain->saveString("scripted-key", bundle, kProviderId);

  // As the executable does once its services exist.
  markMainThread();
  updates.emplace(UpdateConfiguration{std::nullopt, "", "0.1.0"}, *dependencies->settings, mainQueue);
  // Without mcp the scope stays null, and the settings services are handed that null pointer.
  if (dependencies->mcp) {
    mcpScope = std::make_unique<MCPScopeViewModel>(dependencies->mcp->scopeStore, mainQueue);
    mcpScope->startObserving();
  }
  settings.emplace(*dependencies, mainQueue,
                   SettingsWindowPresenter::liveServices(*dependencies, mcpScope.get(), &*updates, "0.1.0"));
  // Looks up settings when called, not when created.
  const std::function<void()> openSettings = [this] { settings->open(); };
  window = std::make_unique<MainWindow>(*dependencies, mainQueue, picker, openSettings,
                                        repoDetailScreenFactory(openSettings));
  // Has to follow the window's creation, because the list model comes from the window.
  settings->followLibrary(window->listModel());
  window->resize(1280, 800);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
}

void EndToEndTest::closeApp() {
  window.reset();
  settings.reset();
  mcpScope.reset();
  updates.reset();
  // Events still posted after the window and models are gone run here, while the services they may
  // need still exist.
  deliverPostedEvents();
  if (dependencies) offMain([this] { dependencies.reset(); });
}

// Needs an empty library: the way in is the empty state's button, and the wait expects exactly one
// row. The picker's folder must be set before the click that asks for it.
RepoDetailView* EndToEndTest::openBranchDiff() {
  picker.folder = repo.path();
  if (window->sidebar()->emptyStateButton() == nullptr) return nullptr;
  window->sidebar()->emptyStateButton()->click();
  if (!waitUntil([&] { return window->settingsSheet() != nullptr; })) return nullptr;
  window->settingsSheet()->saveButton()->click();
  if (!waitUntil([&] { return window->settingsSheet() == nullptr && window->listModel().rows().size() == 1; }))
    return nullptr;
  repoId = window->listModel().rows()[0].repo.id;
  return reopenBranchDiff();
}

// Needs repoId from an earlier opening. closeApp leaves it set, so this also works after a restart
// on the same data.
RepoDetailView* EndToEndTest::reopenBranchDiff() {
  if (!waitUntil([&] { return window->sidebar()->item(*repoId) != nullptr; })) return nullptr;
  QTest::mouseClick(window->sidebar()->item(*repoId), Qt::LeftButton);
  if (window->host() == nullptr) return nullptr;
  RepoOverviewView* overview = window->host()->overview();
  if (!waitUntil([&] { return overview->commitsSection().showsBranchDiffButton(); })) return nullptr;
  overview->commitsSection().findChild<QAbstractButton*>(QStringLiteral("showBranchDiff"))->click();
  auto* detail = shownScreen();
  if (detail == nullptr) return nullptr;
  RepoDetailController& controller = detail->screenModel().controller();
  // Both conditions matter: a diff may be left from before a reload, and "not loading" is also
  // true before loading begins.
  if (!waitUntil([&] { return controller.diff() != nullptr && !controller.isLoadingDiff(); })) return nullptr;
  return detail;
}

// Skips the picker and settings sheet by inserting the repository directly. The library must be
// empty beforehand, and the test repository needs the branches feature/fees and main.
RepoDetailView* EndToEndTest::openLibraryBranchDiff(const std::string& name) {
  const Repo added(RepoID::random(), name, dependencies->bookmarks->makeBookmark(repo.path()), "main", now(),
                   std::nullopt, std::nullopt);
  offMain([&] { dependencies->reposRepo->insert(added); });
  if (!waitUntil([&] { return window->listModel().rows().size() == 1; })) return nullptr;
  repoId = added.id;
  window->navigation().selectRepo(added.id);
  window->navigation().openRoute(RepoRoute::branchAgainstBase("feature/fees", "main"));
  auto* detail = shownScreen();
  if (detail == nullptr) return nullptr;
  RepoDetailController& controller = detail->screenModel().controller();
  if (!waitUntil([&] { return controller.diff() != nullptr && !controller.isLoadingDiff(); })) return nullptr;
  return detail;
}

// Null when there is no host, no detail screen, or a screen of another type.
RepoDetailView* EndToEndTest::shownScreen() const {
  if (window->host() == nullptr) return nullptr;
  return qobject_cast<RepoDetailView*>(window->host()->detailScreen());
}

RepoDetailAIReviewTab* EndToEndTest::showAIReview(RepoDetailView& detail) {
  auto* tabs = qobject_cast<DiffViewTabBar*>(detail.tabBar());
  if (tabs == nullptr) return nullptr;
  tabs->button(DiffViewTab::aiReview)->click();
  return detail.findChild<RepoDetailAIReviewTab*>();
}

// Returns straight after the click, so waiting for the answer is left to the caller.
RepoDetailAIReviewTab* EndToEndTest::startReview(RepoDetailView& detail) {
  RepoDetailAIReviewTab* tab = showAIReview(detail);
  if (tab == nullptr || !waitUntil([&] { return tab->emptyView() != nullptr; })) return nullptr;
  tab->emptyView()->startButton()->click();
  return tab;
}

void EndToEndTest::picture(QWidget& widget, const std::string& state, bool settled) {
  waitForAnimations(widget);
  char number[8];
  // Counts up before use, so a first picture of state "empty" is named "01-empty" and files sort
  // in the order taken.
  std::snprintf(number, sizeof number, "%02d", ++pictures);
  saveScreenshots(widget, screen, std::string(number) + "-" + state);
  // Pass settled as false for a state that is meant to be still working, such as a running review.
  if (settled) EXPECT_EQ(testing::busyWork(widget), std::vector<std::string>{}) << state;
}

}  // namespace quorvex::testing::end_to_end
