// An external agent's review inside the application's own main window, sidebar shown, at the window's
// least size, the default and a wide one: its report with the collapsed "Agent activity" drawer beneath,
// then the re-run setup with the agent and two models of a provider (three reviewers) above the drawer.
// At every size nothing is cut or covered, "Add reviewer" and the start can be reached (scrolled to
// where the setup scrolls) and are drawn where a click lands, and the drawer's header row is whole.
// Pictured as AgentSizes-<state>-<size>-<appearance>.png.
#include "EndToEndFixture.h"

#include "App/Composition/ExternalAgentsComposition.h"
#include "FeaturesAIReview/AIReviewEmptyView.h"
#include "FeaturesAgentReview/AgentActivityDrawer.h"
#include "FeaturesAgentReview/AgentTranscriptView.h"
#include "PlatformFoundation/Process.h"
#include "ProviderSettings/ProviderEndpointSettings.h"
#include "RepoDetailScreen/RepoDetailAIReviewTab.h"
#include "RepoDetailScreen/RepoDetailAgentReviewArea.h"
#include "RepoDetailScreen/RepoDetailView.h"
#include "ReviewerSelectionPresentation/AddReviewerView.h"
#include "ReviewerSelectionPresentation/ReviewerSelection.h"
#include "ReviewerSelectionPresentation/ReviewersPanelView.h"
#include "UITestSupport/LayoutChecks.h"
#include "UITestSupport/WindowSizes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace quorvex::testing {
namespace agent_window_sizes_end_to_end_tests {

using namespace end_to_end;

constexpr const char* kAgentId = "acp/sdk-agent";
const std::vector<std::string> kModels{"nc-reviewer-large-2025-06", "nc-reviewer-medium-2025-06"};

/// The agent's turn: a plan step, then its review as its message.
std::string agentScript() {
  Json step = Json::object();
  step["content"] = "Read the ledger change";
  step["priority"] = "medium";
  step["status"] = "completed";
  Json plan = Json::object();
  plan["sessionUpdate"] = "plan";
  plan["entries"] = Json::array();
  plan["entries"].push_back(step);
  Json content = Json::object();
  content["type"] = "text";
  content["text"] = writeJson(feeReview());
  Json message = Json::object();
  message["sessionUpdate"] = "agent_message_chunk";
  message["content"] = content;
  Json script = Json::object();
  script["prompt"] = Json::array();
  for (const Json& update : {plan, message}) {
    Json entry = Json::object();
    entry["update"] = update;
    script["prompt"].push_back(entry);
  }
  return writeJson(script);
}

class AgentWindowSizesEndToEndTest : public EndToEndTest {
 protected:
  AgentWindowSizesEndToEndTest() : EndToEndTest("app.quorvex.agent-window-sizes", "AgentSizes") {}

  void SetUp() override {
    EndToEndTest::SetUp();
    node = findExecutable("node");
    if (!node) GTEST_SKIP() << "node is not installed";
    repo.write("src/ledger.c", feeLedger(false)).commit("Add the ledger");
    repo.checkoutNewBranch("feature/fees");
    repo.write("src/ledger.c", feeLedger(true)).commit("Raise fee five");
    server.setHandler([](const RecordedRequest&) { return fencedReviewAnswer(feeReview()); });
    const std::filesystem::path folder = dataFolder();
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    // The agent the user added, switched on and chosen alone as the reviewer.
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
      // Written and closed before the application reads the settings.
      auto store = makeSettingsStoreFile(folder / AppDependencies::settingsFileName);
      ProviderEndpointSettings::saveConfigurations(
          {ProviderEndpointConfiguration{kProviderId, "NC Local Models", kProviderId, server.url("/v1"),
                                         kModels[0] + "," + kModels[1]}},
          *store);
      store->setStringArray(ExternalAgentsComposition::enabledAgentsKey, {kAgentId});
      writeDefaultReviewerSelection(*store, ReviewerSelection{{Reviewer("acp", "sdk-agent", VendorID::unknown())}});
      ASSERT_TRUE(store->flush());
    }
    scriptedProvider = true;
    startApp();
  }

  /// The agent review area of the screen shown now, or null.
  [[nodiscard]] RepoDetailAgentReviewArea* area() const {
    RepoDetailView* detail = shownScreen();
    return detail != nullptr ? detail->aiReview() : nullptr;
  }

  /// The drawer's header whole: shown, as tall as it asks, inside the drawer, the drawer inside the area
  /// and the window, and drawn where a click lands. Collapsed, the drawer is its divider and that row.
  void expectDrawerWhole(const std::string& where, bool expanded = false) const {
    RepoDetailAgentReviewArea* shown = area();
    ASSERT_NE(shown, nullptr) << where;
    AgentActivityDrawer* drawer = shown->drawer();
    ASSERT_NE(drawer, nullptr) << where;
    ASSERT_TRUE(drawer->isVisible()) << where;
    EXPECT_EQ(drawer->isExpanded(), expanded) << where;
    QAbstractButton* header = drawer->header();
    ASSERT_TRUE(header->isVisible()) << where;
    EXPECT_GE(header->height(), header->sizeHint().height()) << where;
    EXPECT_TRUE(drawer->rect().contains(header->geometry())) << where;
    if (!expanded) {
      EXPECT_EQ(drawer->height(), header->geometry().bottom() + 1) << where << ": the collapsed drawer is its header row";
    } else {
      ASSERT_NE(drawer->transcript(), nullptr) << where;
      EXPECT_TRUE(drawer->transcript()->isVisible()) << where;
      EXPECT_LE(drawer->transcript()->height(), AgentActivityDrawer::maximumTranscriptHeight) << where;
    }
    const QRect onArea(drawer->mapTo(shown, QPoint(0, 0)), drawer->size());
    EXPECT_TRUE(shown->rect().contains(onArea)) << where;
    const QRect onWindow(header->mapTo(window.get(), QPoint(0, 0)), header->size());
    EXPECT_TRUE(window->rect().contains(onWindow)) << where;
    EXPECT_EQ(window->childAt(onWindow.center()), header) << where << ": the header is covered";
  }

  std::optional<std::string> node;
  ScopedEnvironment script{"QUORVEX_ACP_SCRIPT", agentScript()};
};

/// Scrolls `area` (when it holds `widget`) until `rect` of `widget` is in view; true when it is in view
/// and drawn where a click lands: the widget, or a child of it, is what the window finds there.
bool reachable(QWidget& window, QWidget& setup, QWidget& widget, const QRect& rect) {
  auto* area = setup.findChild<QScrollArea*>();
  QRect visible = setup.rect();
  QWidget* frame = &setup;
  if (area != nullptr && area->isAncestorOf(&widget)) {
    const QRect onContent(widget.mapTo(area->widget(), rect.topLeft()), rect.size());
    area->ensureVisible(onContent.center().x(), onContent.center().y(), onContent.width() / 2 + 1,
                        onContent.height() / 2 + 1);
    QApplication::processEvents();
    visible = area->viewport()->rect();
    frame = area->viewport();
  }
  const QRect onFrame(widget.mapTo(frame, rect.topLeft()), rect.size());
  if (!visible.contains(onFrame)) return false;
  const QPoint centre = widget.mapTo(&window, rect.center());
  QWidget* hit = window.childAt(centre);
  return hit == &widget || widget.isAncestorOf(hit);
}

TEST_F(AgentWindowSizesEndToEndTest, TheReRunSetupOfThreeReviewersScrollsAboveTheCollapsedDrawerAtEveryWindowSize) {
  RepoDetailView* detail = openBranchDiff();
  ASSERT_NE(detail, nullptr);
  RepoDetailAIReviewTab* tab = startReview(*detail);
  ASSERT_NE(tab, nullptr);
  RepoDetailModel& model = detail->screenModel().model();
  ASSERT_TRUE(waitUntil(
      [&] {
        const auto status = model.activeReview() ? std::optional(model.activeReview()->status) : std::nullopt;
        return status == ReviewStatus::completed || status == ReviewStatus::failed ||
               status == ReviewStatus::cancelled;
      },
      120000));
  ASSERT_EQ(static_cast<int>(model.activeReview()->status), static_cast<int>(ReviewStatus::completed))
      << model.activeReview()->failureMessage.value_or("");
  // The finished run puts the drawer under the report.
  ASSERT_TRUE(waitUntil([&] {
    RepoDetailAgentReviewArea* shown = area();
    return shown != nullptr && shown->layoutShown() == AgentReviewAreaLayout::contentWithDrawer &&
           shown->drawer() != nullptr && shown->drawer()->isVisible() && tab->panelWidget() != nullptr &&
           tab->emptyView() == nullptr && tab->loadingView() == nullptr;
  })) << "panel " << static_cast<int>(tab->panel());
  waitForAnimations(*window);
  checkAtWindowSizes(*window, [&] { return static_cast<QWidget*>(area()); }, screen, "report",
                     [&](const WindowSize& size) { expectDrawerWhole(std::string(size.name)); });

  // Back at the default size, where the re-run setup is opened.
  window->resize(1280, 800);
  (void)layoutsSettleUnclipped(*window, std::chrono::seconds(10));
  // The transcript opened and closed again: the drawer is back to its header row.
  for (int press = 0; press < 2; ++press) {
    QTest::mouseClick(area()->drawer()->header(), Qt::LeftButton);
    waitForAnimations(*window);
  }
  ASSERT_FALSE(area()->drawer()->isExpanded());

  tab->openRerunSetup();
  ASSERT_TRUE(waitUntil([&] { return tab->emptyView() != nullptr; }));
  // Both models added from the picker "Add reviewer" opens.
  {
    auto* panel = tab->emptyView()->findChild<ReviewersPanelView*>();
    ASSERT_NE(panel, nullptr);
    QTest::mouseClick(panel->box(), Qt::LeftButton, {}, panel->box()->addRowRect().center());
    ASSERT_TRUE(waitUntil([&] { return panel->popover() != nullptr && panel->popover()->isVisible(); }));
    QPointer<AddReviewerPopover> popover = panel->popover();
    for (const std::string& name : kModels) {
      ReviewerResultsList* results = popover->view()->results();
      std::optional<QRect> row;
      for (const ReviewerResultsList::Item& item : results->items()) {
        if (item.kind == ReviewerResultsList::Item::Kind::candidate && item.candidate.model == name) row = item.rect;
      }
      ASSERT_TRUE(row.has_value()) << name;
      QTest::mouseClick(results, Qt::LeftButton, {}, row->center());
    }
    popover->hide();
  }
  ASSERT_TRUE(waitUntil([&] {
    AIReviewEmptyView* setup = tab->emptyView();
    const auto* box = setup != nullptr ? setup->findChild<ReviewersBox*>() : nullptr;
    return box != nullptr && box->rowCount() == 3;
  }));
  ASSERT_EQ(tab->reviewersPanel().selection().reviewers.size(), 3U);
  bool open = false;
  const auto setupWhole = [&](const std::string& where) {
    expectDrawerWhole(where, open);
    AIReviewEmptyView* setup = tab->emptyView();
    ASSERT_NE(setup, nullptr) << where;
    // The setup stands above the drawer, not under it.
    const QRect setupOnWindow(setup->mapTo(window.get(), QPoint(0, 0)), setup->size());
    AgentActivityDrawer* drawer = area()->drawer();
    const QRect drawerOnWindow(drawer->mapTo(window.get(), QPoint(0, 0)), drawer->size());
    EXPECT_FALSE(setupOnWindow.intersects(drawerOnWindow)) << where << ": the drawer lies over the setup";
    EXPECT_TRUE(setup->isVisible()) << where;
    // Open, the transcript's band gives way before the setup has less than half the column.
    if (open) {
      EXPECT_GE(setup->height(), area()->height() / 2 - 1)
          << where << ": the setup is " << setup->height() << " of " << area()->height() << " high";
    } else {
      EXPECT_GE(setup->height(), 120) << where << ": the setup is " << setup->height() << " high";
    }
    auto* box = setup->findChild<ReviewersBox*>();
    ASSERT_NE(box, nullptr) << where;
    EXPECT_TRUE(box->rect().contains(box->addRowRect())) << where;
    EXPECT_TRUE(reachable(*window, *setup, *box, box->addRowRect())) << where << ": \"Add reviewer\" cannot be reached";
    QAbstractButton* start = setup->startButton();
    ASSERT_NE(start, nullptr) << where;
    EXPECT_EQ(start->text(), QStringLiteral("Re-run review")) << where;
    EXPECT_TRUE(reachable(*window, *setup, *start, start->rect())) << where << ": the re-run cannot be reached";
    if (auto* scroll = setup->findChild<QScrollArea*>()) scroll->verticalScrollBar()->setValue(0);
  };
  // As the user sees it, in the window at the size the setup opened in.
  ASSERT_EQ(window->size(), QSize(1280, 800));
  (void)layoutsSettleUnclipped(*window, std::chrono::seconds(10));
  waitForAnimations(*window);
  picture(*window, "rerunSetupAsOpened");
  setupWhole("as opened");
  checkAtWindowSizes(*window, [&] { return static_cast<QWidget*>(area()); }, screen, "rerunSetup",
                     [&](const WindowSize& size) { setupWhole(std::string(size.name)); });

  // The transcript opened under the setup: the band shares the height with the setup, which still
  // scrolls to "Add reviewer" and the re-run above it.
  QTest::mouseClick(area()->drawer()->header(), Qt::LeftButton);
  waitForAnimations(*window);
  open = true;
  checkAtWindowSizes(*window, [&] { return static_cast<QWidget*>(area()); }, screen, "rerunSetupActivityOpen",
                     [&](const WindowSize& size) { setupWhole(std::string(size.name)); });
}

}  // namespace agent_window_sizes_end_to_end_tests
}  // namespace quorvex::testing
