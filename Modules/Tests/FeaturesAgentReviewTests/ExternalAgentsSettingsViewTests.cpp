// The external agents pane over the settings model: availability shown, enabling, adding (also a
// refused add), removing after confirmation (also a failed removal), and the empty state.
#include "ExternalAgentsTestSupport.h"
#include "WidgetProbes.h"

#include "DesignSystemComponents/FillButtons.h"
#include "FeaturesAgentReview/ExternalAgentsSettingsView.h"
#include "PlatformQt/QtMainQueue.h"
#include "UITestSupport/Screenshots.h"
#include "UITestSupport/WidgetTest.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace quorvex::testing {
namespace external_agents_settings_view_tests {

using A = ExternalAgentAvailability;

/// The settings window's content width at its minimum size.
constexpr QSize paneSize(520, 420);

// Shows the real pane over a real settings model, with the fixture's probe and flows underneath,
// and works it through clicks and keys as a user would. Input goes from a widget to the model and
// on to a recording flow; the results come back as rows, switches, sheets and message boxes, which
// the tests find by object name. Row updates and the outcome of adds and removals are awaited with
// qWaitFor(). Scripted answers have to be set before show(), because the agents are probed there,
// while the failure flags can be set later. Members are destroyed in reverse order: pane, model,
// then the fixture that the flows point to.
class ExternalAgentsSettingsViewTest : public WidgetTest {
 protected:
  // A new model starts at checking and nothing here calls refresh(), so reaching "Available" shows
  // that the pane started one. Claude's scripted answer must stay available, or this wait runs
  // into its timeout. The short extra wait lets events that are still queued run.
  void show(std::unordered_set<ReviewerID> enabledIDs = {}, bool withStoreFlows = true) {
    model = agents.model(mainQueue, std::move(enabledIDs), withStoreFlows);
    pane = std::make_unique<ExternalAgentsSettingsView>(*model);
    pane->resize(paneSize);
    pane->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowStatus("acp/claude") == "Available"; }, 30000));
    QTest::qWait(10);
  }
  // Null when the agent has no row, which the tests use to wait for a row to appear or go away.
  QWidget* row(const std::string& id) const { return pane->findChild<QWidget*>(QString::fromStdString("agentRow-" + id)); }
  // Gives an empty string while the row does not exist, so a wait can poll it before the pane has
  // built its rows.
  QString rowStatus(const std::string& id) const {
    QWidget* found = row(id);
    return found ? found->findChild<QLabel*>("agentStatus")->text() : QString();
  }
  // The row must exist; look it up with row() first where that is in doubt.
  QAbstractButton* rowSwitch(const std::string& id) const { return row(id)->findChild<QAbstractButton*>("agentSwitch"); }
  // Collects names in the order of the pane's child widgets, not by position on screen.
  // isVisibleTo() leaves out labels that are hidden within the pane.
  QStringList rowOrder() const {
    QStringList names;
    for (QLabel* label : pane->findChildren<QLabel*>("agentName")) {
      if (label->isVisibleTo(pane.get())) names << label->text();
    }
    return names;
  }

  QtMainQueue& mainQueue = QtMainQueue::shared();
  AgentsFixture agents;
  std::unique_ptr<ExternalAgentsSettingsModel> model;
  std::unique_ptr<ExternalAgentsSettingsView> pane;
};

// The error text and the login hint must appear word for word as the status. Sign in belongs to
// the agent that is not logged in, and the remove button to the agent listed in removableIDs.
TEST_F(ExternalAgentsSettingsViewTest, AvailabilityIsShownAndAvailableAgentsComeFirst) {
  // Replaces the fixture's notInstalled answer before the pane probes.
  agents.probe->answers["acp/codex"] = A::error("No launch configuration for acp/codex.");
  show();
  EXPECT_EQ(rowOrder(), (QStringList{"Claude Code", "Codex", "My Local Agent"}));
  EXPECT_EQ(rowStatus("acp/codex"), "No launch configuration for acp/codex.");
  EXPECT_EQ(rowStatus("acp/mine"), "Run mine login");
  EXPECT_TRUE(row("acp/mine")->findChild<QPushButton*>("agentSignIn"));
  EXPECT_FALSE(row("acp/claude")->findChild<QPushButton*>("agentSignIn"));
  EXPECT_TRUE(row("acp/mine")->findChild<QToolButton*>("agentRemove")) << "the user's own agent";
  EXPECT_FALSE(row("acp/claude")->findChild<QToolButton*>("agentRemove")) << "a built-in agent";
  EXPECT_TRUE(rowSwitch("acp/claude")->isEnabled());
  EXPECT_FALSE(rowSwitch("acp/codex")->isEnabled());
  EXPECT_EQ(rowSwitch("acp/codex")->toolTip(), "Available to enable once this agent is installed and its check passes");
  EXPECT_TRUE(pane->findChild<QAbstractButton*>("agentsAdd"));
  saveScreenshots(*pane, "ExternalAgentsSettings", "agents");
}

TEST_F(ExternalAgentsSettingsViewTest, TheFooterButtonsHaveTheBorderedLookWithTheirSymbols) {
  show();
  struct Case {
    const char* name;
    const char* title;
    const char* symbol;
  };
  for (const Case& c : {Case{"agentsRefresh", "Refresh", "arrow.clockwise"}, Case{"agentsAdd", "Add Agent\u2026", "plus"}}) {
    // Looked up as the general button type and then cast, so a button of another class fails here
    // by name.
    auto* button = dynamic_cast<BorderedFillButton*>(pane->findChild<QAbstractButton*>(c.name));
    ASSERT_NE(button, nullptr) << c.name;
    EXPECT_EQ(button->text(), QString::fromUtf8(c.title));
    ASSERT_TRUE(button->symbol().has_value()) << c.name;
    EXPECT_EQ(button->symbol()->name, c.symbol);
    // At the narrow pane width the layout must not squeeze a button below the width its title and
    // symbol ask for.
    EXPECT_GE(button->width(), button->sizeHint().width()) << c.name;
  }
}

// The click must reach the model and the flow at once, so those are checked directly; the switch
// itself is given time to follow.
TEST_F(ExternalAgentsSettingsViewTest, TheSwitchOffersAnAvailableAgent) {
  show();
  QTest::mouseClick(rowSwitch("acp/claude"), Qt::LeftButton);
  EXPECT_TRUE(model->isEnabled(AgentsFixture::claude));
  ASSERT_EQ(agents.enabledCalls.size(), 1u);
  EXPECT_EQ(agents.enabledCalls[0], std::make_pair(AgentsFixture::claude, true));
  EXPECT_TRUE(QTest::qWaitFor([&] { return rowSwitch("acp/claude")->isChecked(); }, 30000));
  EXPECT_EQ(rowSwitch("acp/claude")->toolTip(), "Offer this agent as a reviewer");
  saveScreenshots(*pane, "ExternalAgentsSettings", "enabled");
}

// Codex is scripted as not installed but starts switched on, so its switch has to stay usable.
// Once it is off, the rule for turning on applies and the switch becomes disabled.
TEST_F(ExternalAgentsSettingsViewTest, AnAgentThatIsOnCanBeTurnedOffWhateverItsAvailability) {
  show({AgentsFixture::codex});
  ASSERT_TRUE(rowSwitch("acp/codex")->isEnabled());
  EXPECT_TRUE(rowSwitch("acp/codex")->isChecked());
  QTest::mouseClick(rowSwitch("acp/codex"), Qt::LeftButton);
  EXPECT_FALSE(model->isEnabled(AgentsFixture::codex));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !rowSwitch("acp/codex")->isEnabled(); }, 30000))
      << "and cannot be turned on again while not installed";
}

// Walks the sheet from empty to accepted: the add button stays disabled until both name and
// command are filled in, and arguments are optional.
TEST_F(ExternalAgentsSettingsViewTest, AddingAnAgentThroughTheSheet) {
  show();
  QTest::mouseClick(pane->findChild<QAbstractButton*>("agentsAdd"), Qt::LeftButton);
  AddExternalAgentSheet* sheet = pane->addSheet();
  ASSERT_TRUE(sheet);
  ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->isVisible(); }, 30000));
  EXPECT_FALSE(sheet->addButton()->isEnabled());
  QTest::keyClicks(sheet->nameField(), "New");
  EXPECT_FALSE(sheet->addButton()->isEnabled()) << "the command is missing";
  QTest::keyClicks(sheet->commandField(), "new-agent");
  // The extra spaces test the splitting: this text must give exactly the two arguments "--acp" and
  // "--quiet", with no empty ones between or around them.
  QTest::keyClicks(sheet->argumentsField(), " --acp  --quiet ");
  EXPECT_TRUE(sheet->addButton()->isEnabled());
  saveScreenshots(*sheet, "ExternalAgentsSettings", "add-sheet");
  // Return in the last field submits the form just as the add button would.
  QTest::keyClick(sheet->argumentsField(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return pane->addSheet() == nullptr; }, 30000));
  EXPECT_EQ(agents.added, (std::vector<std::string>{"New|new-agent|--acp|--quiet"}));
  // The row can exist before its probe has answered, so the wait covers both the row and its
  // status.
  ASSERT_TRUE(QTest::qWaitFor([&] { return row("acp/new") != nullptr && rowStatus("acp/new") == "Available"; }, 30000));
  EXPECT_TRUE(row("acp/new")->findChild<QToolButton*>("agentRemove"));
  saveScreenshots(*pane, "ExternalAgentsSettings", "added");
}

// The sheet must survive a refusal with its input intact, so that the user can correct it and try
// again.
TEST_F(ExternalAgentsSettingsViewTest, ARefusedAddKeepsTheSheetOpenWithTheErrorAndTheFields) {
  show();
  agents.failAdd = true;
  pane->openAddSheet();
  AddExternalAgentSheet* sheet = pane->addSheet();
  ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->isVisible(); }, 30000));
  QTest::keyClicks(sheet->nameField(), "\t");
  // Sets the name to a single newline, whatever the typed tab left behind: the text is not empty,
  // yet it is blank.
  sheet->nameField()->setText("\n");
  QTest::keyClicks(sheet->commandField(), "new-agent");
  QTest::mouseClick(sheet->addButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->shownError().isEmpty(); }, 30000));
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(sheet->shownError(), "Name must not be empty.");
  EXPECT_EQ(sheet->commandField()->text(), "new-agent");
  EXPECT_TRUE(sheet->addButton()->isEnabled()) << "another try";
  EXPECT_EQ(model->descriptors().size(), 3u);
  saveScreenshots(*sheet, "ExternalAgentsSettings", "add-refused");
  // Escape must still dismiss a sheet that shows an error.
  QTest::keyClick(sheet, Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([&] { return pane->addSheet() == nullptr; }, 30000));
}

// The click on the row's button may only open the question; the flow must not be called until the
// confirm button is pressed.
TEST_F(ExternalAgentsSettingsViewTest, RemovingIsConfirmedFirst) {
  show();
  QTest::mouseClick(row("acp/mine")->findChild<QToolButton*>("agentRemove"), Qt::LeftButton);
  auto* confirm = openTopLevel<QMessageBox>("removeAgentConfirmation");
  // The box may be found either as a top-level window or as a child of the pane, so both places
  // are tried.
  if (!confirm) confirm = pane->findChild<QMessageBox*>("removeAgentConfirmation");
  ASSERT_TRUE(confirm);
  EXPECT_EQ(confirm->text(), "Remove \u201CMy Local Agent\u201D?");
  EXPECT_TRUE(agents.removed.empty()) << "nothing before the confirmation";
  saveScreenshots(*confirm, "ExternalAgentsSettings", "remove-confirmation");
  QTest::mouseClick(confirm->findChild<QPushButton*>("removeAgentConfirm"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return row("acp/mine") == nullptr; }, 30000));
  EXPECT_EQ(agents.removed, std::vector<std::string>{"acp/mine"});
  EXPECT_EQ(rowOrder(), (QStringList{"Claude Code", "Codex"}));
}

TEST_F(ExternalAgentsSettingsViewTest, AFailedRemovalIsShown) {
  show();
  agents.failRemove = true;
  // Returns with the box already open and does not wait for an answer, which is why the test can
  // go on to click it.
  pane->confirmRemoval("acp/mine");
  auto* confirm = pane->findChild<QMessageBox*>("removeAgentConfirmation");
  ASSERT_TRUE(confirm);
  QTest::mouseClick(confirm->findChild<QPushButton*>("removeAgentConfirm"), Qt::LeftButton);
  QMessageBox* failure = nullptr;
  // The assignment inside the condition keeps the box that ended the wait for the checks below.
  ASSERT_TRUE(QTest::qWaitFor([&] { return (failure = pane->findChild<QMessageBox*>("removeAgentFailure")) != nullptr; }, 30000));
  EXPECT_EQ(failure->informativeText(), "The agents file cannot be written.");
  EXPECT_TRUE(row("acp/mine")) << "the agent stays";
  saveScreenshots(*failure, "ExternalAgentsSettings", "remove-failed");
  failure->close();
}

// show() cannot be used here because it waits for claude's row. Descriptors and removable ids are
// cleared together, so no id is left without an agent.
TEST_F(ExternalAgentsSettingsViewTest, WithoutAgentsOrStoreTheEmptyStateAndRefreshRemain) {
  agents.catalog.descriptors.clear();
  agents.catalog.removableIDs.clear();
  model = agents.model(mainQueue, {}, false);
  pane = std::make_unique<ExternalAgentsSettingsView>(*model);
  pane->resize(paneSize);
  pane->show();
  EXPECT_TRUE(QTest::qWaitFor([&] { return visibleTexts(*pane).contains("No external agents are configured."); }, 30000));
  EXPECT_TRUE(pane->findChild<QAbstractButton*>("agentsRefresh"));
  // Without an add flow the pane must not offer the button at all.
  EXPECT_FALSE(pane->findChild<QAbstractButton*>("agentsAdd"));
  saveScreenshots(*pane, "ExternalAgentsSettings", "empty");
}

}  // namespace
}  // namespace quorvex::testing
