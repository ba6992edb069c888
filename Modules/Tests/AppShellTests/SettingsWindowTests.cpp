// The settings window's history over the real providers pane model (the test keyring), and the window
// with each pane, pictured light and dark.
#include "App/Settings/SettingsWindow.h"

#include "App/Composition/AppDependencies.h"
#include "FeaturesReposTests/LibraryFixture.h"
#include "FeaturesSettings/ProvidersSettingsModel.h"
#include "FeaturesSettings/ProvidersSettingsView.h"
#include "FeaturesSettingsMCP/MCPScopeViewModel.h"
#include "PlatformUpdates/UpdateService.h"
#include "TestSupport/ScopedEnvironment.h"
#include "UITestSupport/Screenshots.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvex::testing {
namespace settings_window_tests {

using D = SettingsDestination;

// Runs the settings window and its navigation model over live dependencies kept in a temporary
// data folder. The navigation model holds a history of destinations and, for the providers pane,
// works together with that pane's own route path, so Back and Forward may step inside the pane
// before they change panes. The window tests click real widgets and compare titles, visibility and
// pictures. The main queue and the dependencies must exist before the providers model, which
// refers to both.
class SettingsTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    (void)mainQueue();
    dependencies.emplace(AppDependencies::live("app.quorvex.settings-test"));
    providers = std::make_unique<ProvidersSettingsModel>(dependencies->bundleID, dependencies->keychain,
                                                         dependencies->modelFetcher, *dependencies->settings,
                                                         mainQueue());
  }
  void TearDown() override {
    // The providers model refers to the settings inside the dependencies, so it goes first. The
    // short wait runs the event loop, letting work already queued finish while the dependencies
    // still exist.
    providers.reset();
    QTest::qWait(20);
    dependencies.reset();
    WidgetTest::TearDown();
  }

  TemporaryDirectory dataHome{"app-settings"};
  // Declared after the folder it names and set before SetUp() builds the dependencies, so the
  // settings file lands in the temporary folder and not in the user's own data.
  ScopedEnvironment xdg{"XDG_DATA_HOME", dataHome.path().string()};
  std::optional<AppDependencies> dependencies;
  std::unique_ptr<ProvidersSettingsModel> providers;
};

// The first flag offers the MCP pane, the second the developer pane. Selecting a destination that
// is not offered is ignored, so the selection stays on providers. When offered, MCP sits at index
// 2, after the external agents.
TEST_F(SettingsTest, StartsOnProvidersWithNoHistoryAndOffersMCPOnlyWithItsModel) {
  SettingsNavigationModel nav(false, true, *providers);
  EXPECT_EQ(nav.selectedDestination(), D::providers);
  EXPECT_FALSE(nav.canNavigateBack());
  EXPECT_FALSE(nav.canNavigateForward());
  EXPECT_EQ(nav.detailTitle(), "API Providers");
  EXPECT_EQ(nav.sidebarDestinations(),
            (std::vector<D>{D::providers, D::externalAgents, D::diagnostics, D::updates, D::developer}));
  nav.select(D::mcp);
  EXPECT_EQ(nav.selectedDestination(), D::providers);
  SettingsNavigationModel withMCP(true, true, *providers);
  EXPECT_EQ(withMCP.sidebarDestinations()[2], D::mcp);
}

TEST_F(SettingsTest, OnlyADebugBuildListsTheDeveloperPane) {
  SettingsNavigationModel release(true, false, *providers);
  EXPECT_EQ(release.sidebarDestinations(),
            (std::vector<D>{D::providers, D::externalAgents, D::mcp, D::diagnostics, D::updates}));
  // The developer pane is refused even when selected directly, not just left out of the sidebar.
  release.select(D::developer);
  EXPECT_EQ(release.selectedDestination(), D::providers);
  SettingsNavigationModel debug(true, true, *providers);
  EXPECT_EQ(debug.sidebarDestinations().back(), D::developer);
}

TEST_F(SettingsTest, SelectingAfterBackDropsTheForwardHistory) {
  SettingsNavigationModel nav(true, *providers);
  nav.select(D::updates);
  nav.select(D::diagnostics);
  // The history is {providers, updates, diagnostics} at index 2, and two steps back bring it to
  // index 0. Selecting MCP then cuts off what follows index 0 and appends, giving {providers, mcp}
  // at index 1.
  nav.navigateBack();
  nav.navigateBack();
  EXPECT_EQ(nav.selectedDestination(), D::providers);
  nav.select(D::mcp);
  EXPECT_EQ(nav.history(), (std::vector<D>{D::providers, D::mcp}));
  EXPECT_EQ(nav.historyIndex(), 1U);
  EXPECT_FALSE(nav.canNavigateForward());
  // Selecting the current destination again adds no entry, so Back never leads to the same pane
  // twice in a row.
  nav.select(D::mcp);
  EXPECT_EQ(nav.history().size(), 2U);
}

TEST_F(SettingsTest, BackAndForwardStepThroughTheProvidersRoutesFirst) {
  SettingsNavigationModel nav(true, *providers);
  // Two routes inside the pane make Back possible although the destination history has one entry.
  // Back moves the last route to the forward path, leaving one on either side, and Forward puts it
  // back.
  providers->push(ProviderSettingsRoute::provider("openai-compatible.x"));
  providers->push(ProviderSettingsRoute::models("openai-compatible.x"));
  EXPECT_TRUE(nav.canNavigateBack());
  nav.navigateBack();
  EXPECT_EQ(providers->navigationPath().size(), 1U);
  EXPECT_EQ(nav.providerForwardPath().size(), 1U);
  EXPECT_EQ(nav.selectedDestination(), D::providers);
  nav.navigateForward();
  EXPECT_EQ(providers->navigationPath().size(), 2U);
  nav.navigateBack();
  // Opening a route inside the pane after a Back empties the forward path.
  providers->push(ProviderSettingsRoute::models("openai-compatible.y"));
  EXPECT_TRUE(nav.providerForwardPath().empty());
  // Selecting providers again returns the pane to its list; leaving it empties both paths.
  nav.select(D::providers);
  EXPECT_TRUE(providers->navigationPath().empty());
  EXPECT_EQ(nav.history().size(), 1U);
  providers->push(ProviderSettingsRoute::provider("openai-compatible.x"));
  nav.select(D::updates);
  EXPECT_TRUE(providers->navigationPath().empty());
  // The routes were emptied on leaving, so Back returns to the plain provider list, and there is
  // neither a route nor an earlier destination left to go back to.
  nav.navigateBack();
  EXPECT_EQ(nav.selectedDestination(), D::providers);
  EXPECT_FALSE(nav.canNavigateBack());
}

TEST_F(SettingsTest, TheWindowShowsEachPaneUnderItsTitle) {
  // The window receives plain pointers to these two objects. They are declared before it and so
  // are destroyed after it.
  MCPScopeViewModel scope(dependencies->mcp->scopeStore, mainQueue());
  UpdateService updates(UpdateConfiguration{std::nullopt, "", "0.1.0"}, *dependencies->settings, mainQueue());
  SettingsWindow::Services services;
  services.mcpScope = &scope;
  services.updates = &updates;
  services.appVersion = "0.1.0";
  // Returns a fixed path, so no report is written by the test.
  services.exportDiagnostics = [] { return std::filesystem::path("/tmp/report.txt"); };
  services.revealExport = [](const std::filesystem::path&) {};
  SettingsWindow window(*dependencies, mainQueue(), std::move(services));
  window.setMCPRepoChoices({{"ABC", "fixture"}});
  window.resize(920, 640);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // Five panes plus MCP, which is offered because a scope model was supplied.
  ASSERT_EQ(window.sidebarButtons().size(), 6U);
  for (auto* button : window.sidebarButtons()) {
    button->click();
    QTest::qWait(30);
    const auto info = destinationInfo(button->destination());
    EXPECT_EQ(window.titleLabel()->text(), QString::fromUtf8(info.title));
    ASSERT_NE(window.pane(), nullptr) << info.title;
    EXPECT_TRUE(window.pane()->isVisible());
    EXPECT_TRUE(button->isSelected());
    std::string state(info.title);
    // The title becomes part of the picture's name, so its spaces are removed: "API Providers"
    // gives "APIProviders".
    state.erase(std::remove(state.begin(), state.end(), ' '), state.end());
    saveScreenshots(window, "SettingsWindow", state);
  }
  EXPECT_TRUE(window.backButton()->isEnabled());
  // The loop ended on the last button, the developer pane, so one step back lands on updates, the
  // pane clicked just before it.
  window.backButton()->click();
  EXPECT_EQ(window.navigation().selectedDestination(), D::updates);
  window.resize(780, 520);
  saveScreenshots(window, "SettingsWindow", "minimum");
}

TEST_F(SettingsTest, TheWindowSaysWhenChangesWereNotSavedUntilAWriteSucceeds) {
  SettingsWindow::Services services;
  services.appVersion = "0.1.0";
  SettingsWindow window(*dependencies, mainQueue(), std::move(services));
  window.resize(920, 640);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_FALSE(window.saveProblemLabel()->isVisible());

  // A folder in the settings file's place: every write fails there, as on a full disk, root or not.
  const auto file = dataHome.path() / "app.quorvex.settings-test" / std::string(AppDependencies::settingsFileName);
  std::filesystem::remove(file);
  // The inner folder keeps the blocking folder from being empty, so it cannot simply be removed or
  // replaced by a file.
  std::filesystem::create_directories(file / "taken");
  dependencies->settings->setString("app.settings-test.typed", "kept");
  // The failed write is reported to the caller at once, while the label is waited for because the
  // window may hear of it later through the main queue.
  EXPECT_FALSE(dependencies->settings->flush());
  ASSERT_TRUE(waitUntil([&] { return window.saveProblemLabel()->isVisible(); }));
  // The text in the brackets is the system's own reason and can vary, so the comparison stops at
  // the opening bracket.
  EXPECT_TRUE(window.saveProblemLabel()->text().startsWith(
      QString::fromStdString("Your last settings changes were not saved to \u201C" + file.string() + "\u201D (")))
      << window.saveProblemLabel()->text().toStdString();
  saveScreenshots(window, "SettingsWindow", "notSaved");

  // With the folder gone, flush() succeeds without a new change being made: the value that failed
  // to save was kept and is written now. That success also hides the label.
  std::filesystem::remove_all(file);
  EXPECT_TRUE(dependencies->settings->flush());
  EXPECT_TRUE(waitUntil([&] { return !window.saveProblemLabel()->isVisible(); }));
  EXPECT_TRUE(std::filesystem::is_regular_file(file));
}

// The provider page's title is the name in its field as it is typed: "Provider" while the field is
// empty, the new name as soon as one is typed.
TEST_F(SettingsTest, TheProviderPagesTitleFollowsItsNameFieldAsItIsTyped) {
  const std::string id = "openai-compatible.settings-title";
  // Saved before the window is built, so its provider list has exactly one row to click.
  ProviderEndpointSettings::saveConfigurations({ProviderEndpointConfiguration{id, "Work", id, "", "m1"}},
                                               *dependencies->settings);
  SettingsWindow::Services services;
  services.appVersion = "0.1.0";
  SettingsWindow window(*dependencies, mainQueue(), std::move(services));
  window.resize(920, 640);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // The window opens on the providers pane, so no sidebar click is needed before this cast.
  auto* pane = qobject_cast<ProvidersSettingsView*>(window.pane());
  ASSERT_NE(pane, nullptr);
  ASSERT_TRUE(waitUntil([&] { return pane->rows().size() == 1; }));
  QTest::mouseClick(pane->rows()[0], Qt::LeftButton);
  ProviderPage* page = pane->providerPage();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(window.titleLabel()->text(), "Work");

  QLineEdit* name = page->nameField();
  name->setFocus();
  // Select all and Backspace empty the field in a single edit. The titles are compared without
  // waiting, so the window must update them while the key event is being handled.
  QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(name, Qt::Key_Backspace);
  EXPECT_EQ(window.titleLabel()->text(), "Provider");
  QTest::keyClicks(name, "Lab");
  EXPECT_EQ(window.titleLabel()->text(), "Lab");
  saveScreenshots(window, "SettingsWindow", "providerRenamed");
}

}  // namespace
}  // namespace quorvex::testing
