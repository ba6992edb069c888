/*
 * Checks how edits to the set of repositories allowed over MCP travel from the view model through
 * the store to persistence, and how the settings pane shows the result. An edit changes the model
 * at once, while its completion and the store's scopes arrive later through the Qt main queue, so
 * the tests wait with the event loop running. Persistence is replaced by in-memory doubles that
 * can fail or record. The number of received scopes tells a test when the store's echo has
 * arrived, which must happen before it can claim that the echo changed nothing. The pane tests
 * build a real view on the same model and also check its layout and save pictures.
 */
#include "FeaturesSettingsMCP/MCPScopeViewModel.h"

#include "DesignSystemComponents/FillButtons.h"
#include "DesignSystemComponents/MarkdownText.h"
#include "DesignSystemComponents/MarkdownTextDocument.h"
#include "DesignSystemComponents/Switches.h"
#include "FeaturesSettingsMCP/MCPClientGuide.h"
#include "FeaturesSettingsMCP/MCPSettingsView.h"
#include "PlatformQt/QtMainQueue.h"
#include "UITestSupport/LayoutChecks.h"
#include "UITestSupport/Screenshots.h"
#include "UITestSupport/WidgetTest.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>
#include <stdexcept>

namespace quorvex {
namespace mcp_scope_view_model_tests {

using Scope = MCPServerScope;
using testing::saveScreenshots;

/// Kept in memory; saves fail while `failing` is set.
class FlakyPersistence final : public MCPScopePersistence {
 public:
  // Atomic, like the counter below, so that a save may run on another thread while the test sets
  // or reads them.
  std::atomic<bool> failing{false};
  std::atomic<int> saves{0};
  // Nothing is ever loaded, so no test starts from a scope that another one saved.
  std::optional<MCPServerScope> load() override { return std::nullopt; }
  void save(const MCPServerScope&) override {
    // Counted before the throw, so a failed attempt counts as a save too.
    ++saves;
    // This text must reach the user unchanged: the tests expect it in the model's error and in the
    // alert.
    if (failing) throw std::runtime_error("The settings file is read-only");
  }
};

// Runs the event loop while it polls, without which the queued callbacks would not be delivered.
// It returns as soon as the condition holds, so the 30 seconds are spent only when a test fails,
// and then the result is false.
bool waitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 30000); }

class MCPScopeViewModelTest : public quorvex::testing::WidgetTest {
 protected:
  // Turns an edit with a completion callback into a blocking step: the action receives the
  // callback, and the event loop runs until it is called. A timeout ends only this helper, and the
  // test goes on to its own checks.
  void edit(const std::function<void(std::function<void()>)>& action) {
    bool done = false;
    action([&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
  }

  // The order of these members matters, as each one is built from those above it. The fixture
  // keeps its own pointer to the persistence so that a test can make saves fail and count them.
  std::shared_ptr<FlakyPersistence> persistence = std::make_shared<FlakyPersistence>();
  std::shared_ptr<MCPServerScopeStore> store = std::make_shared<MCPServerScopeStore>(persistence, Scope::allowList({}));
  QtMainQueue& mainQueue = QtMainQueue::shared();
  MCPScopeViewModel model{store, mainQueue};
};

TEST_F(MCPScopeViewModelTest, ANewModelAllowsNothingUntilTheStoreSpeaks) {
  EXPECT_FALSE(model.isAllowAll());
  EXPECT_FALSE(model.isRepoAllowed("R1"));
  store->update(Scope::all());
  // Gives a scope delivered by mistake time to arrive; without the wait the next check would pass
  // too easily.
  QTest::qWait(50);
  EXPECT_FALSE(model.isAllowAll());  // not observing yet
  // No further update follows, so the scope set before observing has to be delivered on start.
  model.startObserving();
  ASSERT_TRUE(waitFor([&] { return model.isAllowAll(); }));
  EXPECT_TRUE(model.isRepoAllowed("anything"));
}

// Starting twice and stopping twice must do no harm. What changed during the pause is not replayed
// step by step; the restart brings the scope as it then is.
TEST_F(MCPScopeViewModelTest, ObservingStartsOnceAndResumesWithTheCurrentScope) {
  model.startObserving();
  model.startObserving();
  EXPECT_TRUE(model.isObserving());
  store->update(Scope::allowList({"A"}));
  ASSERT_TRUE(waitFor([&] { return model.isRepoAllowed("A"); }));
  model.stopObserving();
  model.stopObserving();
  EXPECT_FALSE(model.isObserving());
  store->update(Scope::allowList({"B"}));
  QTest::qWait(50);
  // The model still holds the scope from before the pause, not an empty one.
  EXPECT_TRUE(model.isRepoAllowed("A"));
  model.startObserving();
  ASSERT_TRUE(waitFor([&] { return model.isRepoAllowed("B"); }));
  // The received scope replaces the old one as a whole and is not merged with it.
  EXPECT_FALSE(model.isRepoAllowed("A"));
}

// One edit: the scope it starts from, the id with its new permission, and the scope that both
// model and store must end with.
struct EditCase {
  const char* name;
  Scope before;
  std::string id;
  bool allowed;
  Scope after;
};

class MCPScopeEditTest : public MCPScopeViewModelTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(MCPScopeEditTest, AnEditTouchesOnlyItsIdAndIsSaved) {
  // Set before observing starts, so that the first scope the model receives is already the one the
  // case begins with.
  store->update(GetParam().before);
  model.startObserving();
  // Without this wait the edit would apply to the model's initial empty list instead of the case's
  // scope.
  ASSERT_TRUE(waitFor([&] { return model.scope() == GetParam().before; }));
  // Taken after the setup, so that only the save made by the edit is counted.
  const int savesBefore = persistence->saves;
  edit([&](auto done) { model.setRepoAllowed(GetParam().id, GetParam().allowed, done); });
  EXPECT_EQ(model.scope(), GetParam().after);
  EXPECT_EQ(store->currentScope(), GetParam().after);
  EXPECT_EQ(persistence->saves, savesBefore + 1);
}

// From "all", editing one id starts over from an empty list: allowing A gives just A, and revoking
// A gives nothing rather than everything but A. The model is built with no list of repositories
// that "all" could be expanded into. Ids such as "gone" stay, and an edit that changes nothing is
// still saved.
INSTANTIATE_TEST_SUITE_P(
    Edits, MCPScopeEditTest,
    ::testing::Values(EditCase{"AllowAddsKeepingOthers", Scope::allowList({"gone", "A"}), "B", true, Scope::allowList({"gone", "A", "B"})},
                      EditCase{"RevokeRemoves", Scope::allowList({"A", "B"}), "A", false, Scope::allowList({"B"})},
                      EditCase{"AllowFromAllIsOnlyThatId", Scope::all(), "A", true, Scope::allowList({"A"})},
                      EditCase{"RevokeFromAllAllowsNone", Scope::all(), "A", false, Scope::allowList({})},
                      EditCase{"AllowingTwiceStillSaves", Scope::allowList({"A"}), "A", true, Scope::allowList({"A"})}),
    [](const auto& info) { return std::string(info.param.name); });

// The list {A} is replaced by "all", and switching that off gives the empty list and not {A}. The
// model does not observe here, so its state comes from the edits alone.
TEST_F(MCPScopeViewModelTest, AllowAllOffForgetsTheEarlierAllowList) {
  edit([&](auto done) { model.setRepoAllowed("A", true, done); });
  edit([&](auto done) { model.setAllowAll(true, done); });
  EXPECT_TRUE(model.isAllowAll());
  edit([&](auto done) { model.setAllowAll(false, done); });
  EXPECT_EQ(model.scope(), Scope::allowList({}));
  EXPECT_EQ(store->currentScope(), Scope::allowList({}));
}

TEST_F(MCPScopeViewModelTest, AFailedSaveKeepsTheEditAndTheErrorUntilCleared) {
  model.startObserving();
  // Waits for the first delivery, since a scope arriving late could overwrite the edit below.
  ASSERT_TRUE(waitFor([&] { return model.receivedScopes() == 1; })) << "the store's current scope has arrived";
  persistence->failing = true;
  // The completion has to run after a failed save as well, or this step would time out.
  edit([&](auto done) { model.setRepoAllowed("A", true, done); });
  EXPECT_TRUE(model.isRepoAllowed("A"));
  EXPECT_EQ(model.errorMessage(), "The settings file is read-only");
  persistence->failing = false;
  edit([&](auto done) { model.setRepoAllowed("B", true, done); });
  // The save of B succeeded, yet the earlier error stays until it is cleared explicitly, so a
  // later success cannot hide it.
  EXPECT_EQ(model.errorMessage(), "The settings file is read-only");
  model.clearError();
  EXPECT_FALSE(model.errorMessage());
}

/// Records every saved scope in the order the saves happened.
class RecordingPersistence final : public MCPScopePersistence {
 public:
  std::optional<MCPServerScope> load() override { return std::nullopt; }
  void save(const MCPServerScope& scope) override {
    std::lock_guard lock(mutex);
    saved.push_back(scope);
  }
  // Guards `saved`, which may be filled on another thread than the one that reads it.
  std::mutex mutex;
  std::vector<MCPServerScope> saved;
};

// Has no fixture, so it must set up the application itself before the main queue can deliver
// anything.
TEST(MCPScopeSaveOrderTest, ABurstOfEditsIsSavedInTheOrderMade) {
  quorvex::testing::widgetTestApplication();
  auto persistence = std::make_shared<RecordingPersistence>();
  auto scopeStore = std::make_shared<MCPServerScopeStore>(persistence, Scope::allowList({}));
  MCPScopeViewModel scopeModel(scopeStore, QtMainQueue::shared());
  std::vector<MCPServerScope> made;
  int done = 0;
  // The edits are made without waiting for one another, so many saves are pending together. The
  // first five give {R0}, {R0} again because R1 was not in it, all, the empty list, and {R0}.
  for (int i = 0; i < 60; ++i) {
    if (i % 3 == 2) scopeModel.setAllowAll(i % 2 == 0, [&] { ++done; });
    else scopeModel.setRepoAllowed("R" + std::to_string(i % 4), i % 2 == 0, [&] { ++done; });
    // Read straight after the call, before any callback has run, which works because an edit
    // changes the model at once. Repeated scopes are kept, as each edit must produce its own save.
    made.push_back(scopeModel.scope());
  }
  ASSERT_TRUE(waitFor([&] { return done == 60; }));
  std::lock_guard lock(persistence->mutex);
  // Compares content and order, so a save that is skipped, merged with another or overtaken fails
  // the test.
  EXPECT_EQ(persistence->saved, made);
  EXPECT_EQ(scopeStore->currentScope(), made.back());
}

TEST_F(MCPScopeViewModelTest, TheStoresEchoOfASavedScopeNotifiesNobody) {
  model.startObserving();
  ASSERT_TRUE(waitFor([&] { return model.receivedScopes() == 1; }));
  // Attached after the first scope has arrived, so only signals from the edit and its echo are
  // counted.
  QSignalSpy changes(&model, &MCPScopeViewModel::changed);
  edit([&](auto done) { model.setRepoAllowed("A", true, done); });
  ASSERT_TRUE(waitFor([&] { return model.receivedScopes() == 2; })) << "the store's echo of the save has arrived";
  // The echo is already counted as received; this leaves time for a late signal, so that one
  // change means the edit notified and the echo did not.
  QTest::qWait(100);
  EXPECT_EQ(changes.count(), 1);
}

// Adds the pane with three repositories and in-memory settings. The members are declared in the
// order they depend on each other, with the view last, so it is destroyed first. The view is not
// shown yet, which lets a test prepare settings and scope beforehand.
class MCPSettingsViewTest : public MCPScopeViewModelTest {
 protected:
  void SetUp() override {
    MCPScopeViewModelTest::SetUp();
    view.resize(560, 520);
  }
  std::unique_ptr<SettingsStore> settings = makeSettingsStoreMemory();
  MCPServerSwitch serverSwitch{*settings};
  std::vector<MCPRepoChoice> choices{{"R1", "quorvex"}, {"R2", "website"}, {"R3", "dotfiles"}};
  MCPSettingsView view{model, serverSwitch, choices};
};

TEST_F(MCPSettingsViewTest, TheServerSwitchShowsTheAllowedReposSection) {
  view.show();
  EXPECT_FALSE(view.serverToggle()->isChecked());
  EXPECT_FALSE(view.allowedSection()->isVisible());
  saveScreenshots(view, "MCPPane", "server-off");
  view.serverToggle()->click();
  // The click writes the setting directly, so this and the section's visibility are checked
  // without waiting.
  EXPECT_EQ(settings->boolValue(MCPServerSwitch::key), true);
  EXPECT_TRUE(view.allowedSection()->isVisible());
  // The client guide is the README's section, shown in the application: no link leaves it.
  view.docsButton()->click();
  auto* guide = view.findChild<QDialog*>("mcpClientGuide");
  ASSERT_NE(guide, nullptr);
  EXPECT_TRUE(guide->isVisible());
  auto* text = guide->findChild<MarkdownText*>();
  ASSERT_NE(text, nullptr);
  const QString shown = text->toPlainText();
  EXPECT_TRUE(shown.startsWith("Connecting an MCP client")) << shown.toStdString();
  EXPECT_TRUE(shown.contains("quorvex-mcp"));
  // A heading from elsewhere in the README: only the one section may be shown.
  EXPECT_FALSE(shown.contains("What it does not do"));
  EXPECT_FALSE(QString(mcpClientGuideMarkdown()).contains("http"));
  // Lets pending layout work finish, because the line counts below are read from the laid-out
  // text.
  QCoreApplication::processEvents();
  // No command is broken: every line of a code block is laid out as one line.
  int codeLines = 0;
  for (QTextBlock block = text->document()->begin(); block.isValid(); block = block.next()) {
    const QTextFrame* frame = text->document()->frameAt(block.position());
    // Code blocks are recognised by a property on their frame, not by their font. Their empty
    // lines are skipped.
    if (frame->frameFormat().intProperty(markdownFrameKindProperty) != static_cast<int>(MarkdownFrameKind::codeBlock) ||
        block.text().isEmpty()) {
      continue;
    }
    ++codeLines;
    ASSERT_NE(block.layout(), nullptr);
    EXPECT_EQ(block.layout()->lineCount(), 1) << "broken: " << block.text().toStdString();
  }
  // Keeps the loop from passing without having found any code block.
  EXPECT_GE(codeLines, 2);
  // The read-only text shows no caret: the Close button holds the focus.
  auto* buttons = guide->findChild<QDialogButtonBox*>();
  ASSERT_NE(buttons, nullptr);
  EXPECT_EQ(guide->focusWidget(), buttons->button(QDialogButtonBox::Close));
  saveScreenshots(*guide, "MCPPane", "client-guide");
  EXPECT_EQ(testing::clippedWidgets(*guide), std::vector<std::string>{});
  guide->close();
}

// The guide at its narrowest: its paragraphs wrap between words, never inside an inline code span
// (a path such as ~/.local/share/…/bin/quorvex-mcp read across two lines is not one path), and nothing
// is cut.
TEST_F(MCPSettingsViewTest, TheGuideAtItsNarrowestBreaksNoInlineCodeAndCutsNothing) {
  view.show();
  view.docsButton()->click();
  auto* guide = view.findChild<QDialog*>("mcpClientGuide");
  ASSERT_NE(guide, nullptr);
  const int narrowest = guide->minimumWidth();
  // The height is taken for this same width, since the text grows taller as it wraps more.
  guide->resize(narrowest, guide->heightForWidth(narrowest));
  ASSERT_TRUE(testing::layoutsSettleUnclipped(*guide));
  // If the layout had widened the dialog, the checks below would no longer test the narrowest
  // case.
  ASSERT_EQ(guide->width(), narrowest);
  auto* text = guide->findChild<MarkdownText*>();
  ASSERT_NE(text, nullptr);
  QTextDocument& document = *text->document();
  (void)document.size();  // laid out whole
  int spans = 0;
  int wrapped = 0;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    const QTextLayout* layout = block.layout();
    ASSERT_NE(layout, nullptr);
    wrapped += layout->lineCount() > 1 ? 1 : 0;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      // Inline code is told apart by two features together: a fixed-pitch font and a background of
      // its own.
      if (!fragment.charFormat().fontFixedPitch() || fragment.charFormat().background().style() == Qt::NoBrush) {
        continue;  // not an inline code span (code blocks have no background of their own)
      }
      ++spans;
      // A fragment's position counts from the start of the document but a line's start from its
      // block, so the block's position is subtracted before they are compared.
      const int start = fragment.position() - block.position();
      const int end = start + fragment.length();
      // Starts at the second line, as the first one begins the block and cannot break a span.
      for (int i = 1; i < layout->lineCount(); ++i) {
        const int at = layout->lineAt(i).textStart();
        // Breaks at the edges are allowed. For a span from 10 to 18, a line may start at 10 or 18,
        // but one starting at 14 cuts it in two.
        EXPECT_FALSE(at > start && at < end) << narrowest << " wide: \"" << fragment.text().toStdString()
                                             << "\" is broken before \"" << block.text().mid(at, end - at).toStdString()
                                             << "\"";
      }
    }
  }
  // Both minimums prove that the guide held spans to check and that wrapping really took place.
  EXPECT_GE(spans, 8);
  EXPECT_GE(wrapped, 2) << "the paragraphs wrap between words";
  saveScreenshots(*guide, "MCPPane", "client-guide-narrowest");
  guide->close();
}

TEST_F(MCPSettingsViewTest, TheTogglesAreSwitchesAtTheRowsEndAndTheClientLinkIsABorderedButton) {
  // Switched on before the view is shown, because the allowed section is hidden while the server
  // is off.
  settings->setBool(MCPServerSwitch::key, true);
  view.resize(560, 640);
  view.show();
  QCoreApplication::processEvents();
  std::vector<QAbstractButton*> toggles{view.serverToggle(), view.allowAllToggle()};
  for (auto* repo : view.repoToggles()) toggles.push_back(repo);
  // The card's content ends 20 (pane) + 12 (card) inside the pane's right edge.
  const int contentEnd = view.width() - 20 - 12;
  for (QAbstractButton* toggle : toggles) {
    // The accessors return plain buttons, so the cast checks that each one really is a switch.
    // This includes hidden rows, which are skipped only afterwards because their position is not
    // compared.
    auto* row = dynamic_cast<LabeledSwitch*>(toggle);
    ASSERT_NE(row, nullptr) << toggle->text().toStdString() << " is a " << toggle->metaObject()->className();
    if (!row->isVisible()) continue;
    // The switch's rectangle is in the row's own coordinates and is mapped to the view to be
    // comparable. At a width of 560 the right edge must lie at 528, give or take one pixel.
    const int switchEnd = row->mapTo(&view, row->switchRect().topRight().toPoint()).x();
    EXPECT_NEAR(switchEnd, contentEnd, 1) << row->text().toStdString();
  }
  // The whole row takes the click, the title as well as the switch.
  QTest::mouseClick(view.allowAllToggle(), Qt::LeftButton, {}, QPoint(8, view.allowAllToggle()->height() / 2));
  ASSERT_TRUE(waitFor([&] { return store->currentScope() == Scope::all(); }));
  // The pane shows what it is pictured for: every repository allowed, the rows of single ones gone.
  ASSERT_TRUE(waitFor([&] {
    // The store having the scope does not prove that the widgets have followed, so the picture
    // waits for the model, the toggle and the hidden rows as well.
    const auto repos = view.repoToggles();
    return model.isAllowAll() && view.allowAllToggle()->isChecked() &&
           std::none_of(repos.begin(), repos.end(), [](const QAbstractButton* toggle) { return toggle->isVisible(); });
  }));
  ASSERT_TRUE(testing::layoutsSettleUnclipped(view));
  auto* docs = dynamic_cast<FillButton*>(view.docsButton());
  ASSERT_NE(docs, nullptr);
  ASSERT_TRUE(docs->symbol().has_value());
  EXPECT_EQ(docs->symbol()->name, "arrow.up.right.square");
  EXPECT_EQ(docs->text(), "Connect your MCP client");
  saveScreenshots(view, "MCPPane", "switches");
  EXPECT_EQ(testing::clippedWidgets(view), std::vector<std::string>{});
}

TEST_F(MCPSettingsViewTest, RowsFollowTheScopeAndAFailedSaveShowsTheAlert) {
  settings->setBool(MCPServerSwitch::key, true);
  // "removed-repo" is not among the view's choices: it stays in the scope but gets no row, so
  // there are still three toggles.
  store->update(Scope::allowList({"R2", "removed-repo"}));
  view.show();
  // Showing the view is what starts the observing; the test never calls startObserving() itself.
  ASSERT_TRUE(waitFor([&] { return model.isRepoAllowed("R2"); }));
  auto toggles = view.repoToggles();
  ASSERT_EQ(toggles.size(), 3U);
  EXPECT_TRUE(toggles[0]->isVisible());
  EXPECT_FALSE(toggles[0]->isChecked());
  EXPECT_TRUE(toggles[1]->isChecked());
  EXPECT_FALSE(view.scopeNote()->isVisible());
  saveScreenshots(view, "MCPPane", "allow-list");

  view.allowAllToggle()->click();
  ASSERT_TRUE(waitFor([&] { return store->currentScope() == Scope::all(); }));
  EXPECT_FALSE(toggles[0]->isVisible());
  EXPECT_TRUE(view.scopeNote()->text().startsWith("Any process connected to the MCP socket"));
  saveScreenshots(view, "MCPPane", "all");
  // Switching "all" off leaves nothing allowed, so R2, which was allowed at the start, is
  // unchecked below.
  view.allowAllToggle()->click();
  ASSERT_TRUE(waitFor([&] { return store->currentScope() == Scope::allowList({}); }));
  EXPECT_FALSE(toggles[1]->isChecked());
  // The store's scope when shown, then the echoes of both saves.
  ASSERT_TRUE(waitFor([&] { return model.receivedScopes() == 3; })) << "the store's echo of that save has arrived";

  // Set only after the three scopes have arrived, so that a late echo cannot undo the click that
  // follows.
  persistence->failing = true;
  toggles[2]->click();
  ASSERT_TRUE(waitFor([&] { return view.alert() != nullptr; }));
  EXPECT_EQ(view.alert()->windowTitle(), "MCP");
  EXPECT_EQ(view.alert()->text(), "The settings file is read-only");
  // The row keeps the user's choice although it was not saved; the alert is what tells the
  // difference.
  EXPECT_TRUE(toggles[2]->isChecked());
  saveScreenshots(*view.alert(), "MCPPane", "save-failed-alert");
  // Closing the alert with Ok also clears the model's error.
  view.alert()->button(QMessageBox::Ok)->click();
  EXPECT_FALSE(model.errorMessage());

  // Hiding is the counterpart of showing and ends the observing.
  view.hide();
  EXPECT_FALSE(model.isObserving());
}

// Uses the plain model fixture because it needs a view without repositories. The settings and the
// switch are declared before the view that relies on them, so they outlive it. The note appears
// even though the scope is an empty allow list, for which a pane with repositories would show its
// rows.
TEST_F(MCPScopeViewModelTest, AnEmptyLibraryShowsTheNoReposNote) {
  auto settings = makeSettingsStoreMemory();
  settings->setBool(MCPServerSwitch::key, true);
  MCPServerSwitch serverSwitch(*settings);
  MCPSettingsView view(model, serverSwitch, {});
  view.resize(560, 420);
  view.show();
  EXPECT_TRUE(view.scopeNote()->isVisible());
  EXPECT_EQ(view.scopeNote()->text(), "No repos available. Open a repo in Quorvex to make it grantable.");
  saveScreenshots(view, "MCPPane", "no-repos");
}

}  // namespace
}  // namespace quorvex
