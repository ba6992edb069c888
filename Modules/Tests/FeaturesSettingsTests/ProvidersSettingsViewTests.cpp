/*
 * Drives the providers settings pane and the add-provider sheet as live widgets and compares what
 * they show with what ends up in the settings and the keyring. One model sits under the pane, fed
 * by an in-memory settings store, a keychain that can be told to fail, and a scripted HTTP server
 * for model listings. Tests change things through the widgets or directly on the model, and the
 * view has to follow in both cases. Key work is answered later than it is asked for, so a test
 * lets it settle before reading its result. Providers are stored before the pane is shown, and
 * model answers are queued before the refresh that consumes them.
 */
#include "FeaturesSettings/ProvidersSettingsView.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/FillButtons.h"
#include "DesignSystemComponents/Switches.h"
#include "DesignSystemTokens/Palette.h"
#include "FeaturesSettings/AddProviderSheet.h"
#include "FeaturesSettings/ModelEntryFields.h"
#include "FeaturesSettings/ReviewPrecisionGateCard.h"
#include "SettingsTestFixtures.h"
#include "UITestSupport/LayoutChecks.h"
#include "UITestSupport/Screenshots.h"

#include <QCheckBox>
#include <QCompleter>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace quorvex {
namespace providers_settings_view_tests {

using testing::InjectedKeychain;
using testing::kTestBundleID;
using testing::saveScreenshots;
using testing::ScriptedHttpServer;
using testing::ScriptedResponse;
using testing::waitFor;

// Builds the whole pane for each test: stored providers go into the settings, the model reads
// them, and the view is checked against the model, the settings and the keyring.
class ProvidersSettingsViewTest : public quorvex::testing::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    QUORVEX_REQUIRE_SECRET_SERVICE();
    view.resize(640, 620);
  }
  // Waits for outstanding key work first, because a save still under way could put a key back
  // after it was cleared. The keys go to a real keyring and would otherwise outlast the test.
  void TearDown() override {
    settle();
    for (const auto& p : pane.providers()) testing::clearKey(p.configuration.keychainAccount);
    WidgetTest::TearDown();
  }
  void showPane() {
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    settle();  // showing the pane loads the keys from the keyring
  }
  /// The keyring work started so far has been answered.
  void settle() { ASSERT_TRUE(waitFor([&] { return !pane.isKeyringBusy(); })); }
  // Writes the first `count` sample providers, so `count` may be at most 3, the length of the two
  // arrays. The id, such as "openai-compatible.view-0", also serves as the keychain account, which
  // is why tests look up keys by it. Call it before showPane(), which loads the keys.
  void storeProviders(int count, bool withKeys) {
    std::vector<ProviderEndpointConfiguration> configurations;
    const char* names[] = {"OpenRouter", "Local Llama", "Work"};
    const char* urls[] = {"https://openrouter.ai/api/v1", "http://127.0.0.1:11434/v1", ""};
    for (int i = 0; i < count; ++i) {
      const std::string id = "openai-compatible.view-" + std::to_string(i);
      // The first provider's model text mixes a comma and a line break as separators, so "a, b\nc"
      // has to be read as three models. The others start without models.
      configurations.push_back({id, names[i], id, urls[i], i == 0 ? "a, b\nc" : ""});
      // A key left in the keyring by an earlier run would make a provider look as if it had one,
      // so the account is emptied even when no keys are wanted.
      testing::clearKey(id);
      // The three providers cover three key states: 0 has "sk-or", 1 has no key at all, and 2 has
      // a stored key that is empty.
      if (withKeys && i != 1) KeychainStoreLive().saveString(i == 0 ? "sk-or" : "", kTestBundleID, id);
    }
    ProviderEndpointSettings::saveConfigurations(configurations, *settings);
  }
  // Types at the cursor without clearing the field, so the text is added to what is there: " 2"
  // typed after "OpenRouter" gives "OpenRouter 2". Tests that want to replace a text clear the
  // field first.
  void typeInto(QLineEdit* field, const QString& text) {
    field->setFocus();
    QTest::keyClicks(field, text);
  }

  // The order of these members matters. The model is built from the keychain, the settings and the
  // queue, and the view from the two models, so each must be declared after what it uses;
  // destruction runs in reverse and takes the view down first. Tests keep this pointer to switch
  // failures on and off in the same keychain the model holds.
  std::shared_ptr<InjectedKeychain> keychain = std::make_shared<InjectedKeychain>();
  std::unique_ptr<SettingsStore> settings = makeSettingsStoreMemory();
  QtMainQueue& mainQueue = QtMainQueue::shared();
  ScriptedHttpServer server;
  ProvidersSettingsModel pane{kTestBundleID, keychain, testing::liveFetcher(), *settings, mainQueue};
  PrecisionGateCardModel gate{*settings};
  ProvidersSettingsView view{pane, gate};
};

// With nothing stored the pane must still lead somewhere: a message instead of rows, a menu to add
// a provider, and the gate card with its default model shown although the switch is off and the
// field disabled.
TEST_F(ProvidersSettingsViewTest, AnEmptyListStillOffersTheAddMenuAndTheGateCard) {
  showPane();
  EXPECT_TRUE(view.emptyListLabel()->isVisible());
  EXPECT_EQ(view.emptyListLabel()->text(), "No API Providers are configured.");
  EXPECT_TRUE(view.addMenuButton()->isVisible());
  QStringList items;
  for (auto* action : view.addMenu()->actions()) items << action->text();
  // The empty string stands for an action without text, between the named services and the last
  // entry. The comparison fixes the order of the entries as well as their names.
  EXPECT_EQ(items, (QStringList{"OpenAI", "OpenRouter", "Google Gemini", "GroqCloud", "Mistral AI", "Ollama", "", "Other\u2026"}));
  EXPECT_GE(view.addMenuButton()->width(), view.addMenuButton()->sizeHint().width());
  // The click has to return while the menu is still open, since the visibility check and the close
  // come after it.
  QTest::mouseClick(view.addMenuButton(), Qt::LeftButton);
  EXPECT_TRUE(view.addMenu()->isVisible());
  view.addMenu()->close();
  EXPECT_TRUE(view.gateCard()->isVisible());
  EXPECT_FALSE(view.gateCard()->toggle()->isChecked());
  EXPECT_EQ(view.gateCard()->modelField()->text(), "deepseek/deepseek-v4-flash");
  EXPECT_FALSE(view.gateCard()->modelField()->isEnabled());
  saveScreenshots(view, "ProvidersPane", "empty");
}

// Shows one row for each kind of stored provider. The count "3 models" comes from the text "a,
// b\nc", and the third provider's empty URL is summarised as "Default endpoint".
TEST_F(ProvidersSettingsViewTest, TheListShowsEachProvidersTitleSummaryKeyAndModelCount) {
  storeProviders(3, true);
  showPane();
  const auto rows = view.rows();
  ASSERT_EQ(rows.size(), 3U);
  EXPECT_EQ(rows[0]->title(), "OpenRouter");
  EXPECT_EQ(rows[0]->countText(), "3 models");
  EXPECT_TRUE(rows[0]->showsSavedKey());
  EXPECT_FALSE(rows[1]->showsSavedKey());
  EXPECT_TRUE(rows[2]->showsSavedKey());  // an empty stored key is a saved key
  EXPECT_EQ(rows[2]->summary(), "Default endpoint");
  EXPECT_FALSE(view.keyringBanner()->isVisible());
  saveScreenshots(view, "ProvidersPane", "list");
}

// One way for the keyring to be unreadable. `state` becomes part of the test name and of the
// screenshot name, so it must hold only characters that GoogleTest accepts in a name; `status` is
// the error code the keychain reports.
struct KeyringStateCase {
  const char* state;
  std::int32_t status;
};

class ProvidersKeyringStateTest : public ProvidersSettingsViewTest,
                                  public ::testing::WithParamInterface<KeyringStateCase> {};

// The provider list comes from the settings and only the keys come from the keyring, so a failed
// read must not cost any rows. The problem is told twice: in an alert that can be dismissed and in
// a banner that stays.
TEST_P(ProvidersKeyringStateTest, AnUnreadableKeyringIsShownAndTheProvidersStayListed) {
  storeProviders(2, true);
  // Has to be set before showPane(), because showing the pane is what reads the keys.
  // storeProviders() writes through the live store, not through this keychain.
  keychain->failReads = KeychainError::osStatus(GetParam().status);
  showPane();
  ASSERT_EQ(view.rows().size(), 2U);
  EXPECT_TRUE(view.keyringBanner()->isVisible());
  EXPECT_EQ(view.keyringBanner()->text(), QString::fromStdString(*pane.keyringProblem()));
  // The alert may open a little after the keyring work has ended, so it is waited for and not
  // expected at once.
  ASSERT_TRUE(waitFor([&] { return view.alert() != nullptr; }));
  EXPECT_EQ(view.alert()->windowTitle(), "Settings");
  saveScreenshots(view, "ProvidersPane", std::string("keyring-") + GetParam().state);
  view.alert()->button(QMessageBox::Ok)->click();
  // Accepting the alert clears the model's error message, while the banner below stays up because
  // the keyring can still not be read.
  EXPECT_FALSE(pane.errorMessage());
  EXPECT_TRUE(view.keyringBanner()->isVisible());
}

// Names the two instances after their state, "locked" and "missing", in place of the running
// numbers GoogleTest would give them.
INSTANTIATE_TEST_SUITE_P(States, ProvidersKeyringStateTest,
                         ::testing::Values(KeyringStateCase{"locked", KeychainError::kStatusInteractionNotAllowed},
                                           KeyringStateCase{"missing", KeychainError::kStatusNotAvailable}),
                         [](const auto& info) { return std::string(info.param.state); });

// Follows one provider page through editing, clearing the key and removal. Saved values are
// trimmed while the field keeps its spaces, since trimming during typing would swallow the space
// between "My" and "Account" before the next letter arrives.
TEST_F(ProvidersSettingsViewTest, TypingInTheProviderPageSavesEachChangeWithoutTrimmingTheField) {
  storeProviders(2, true);
  showPane();
  QTest::mouseClick(view.rows()[0], Qt::LeftButton);
  ASSERT_NE(view.providerPage(), nullptr);
  auto* page = view.providerPage();
  EXPECT_EQ(page->nameField()->text(), "OpenRouter");
  EXPECT_EQ(page->keyField()->text(), "sk-or");
  EXPECT_TRUE(page->removeButton()->isEnabled());

  page->nameField()->clear();
  typeInto(page->nameField(), " My Account ");
  settle();
  // Each keystroke saved, the field keeps what was typed while editing.
  EXPECT_EQ(page->nameField()->text(), " My Account ");
  // The store and the page heading already hold the trimmed name "My Account" while the field
  // still shows " My Account ".
  EXPECT_EQ(ProviderEndpointSettings::loadConfigurations(*settings)[0].displayName, "My Account");
  EXPECT_EQ(pane.pageHeading(), "My Account");
  saveScreenshots(view, "ProvidersPane", "provider-page");
  view.resize(460, 620);
  saveScreenshots(view, "ProvidersPane", "provider-page-narrow");
  // Return ends the edit, and the field then takes over the trimmed text.
  QTest::keyClick(page->nameField(), Qt::Key_Return);
  EXPECT_EQ(page->nameField()->text(), "My Account");

  page->keyField()->clear();
  // Keys are trimmed too: "sk-new " is stored as "sk-new".
  typeInto(page->keyField(), "sk-new ");
  settle();
  EXPECT_EQ(testing::storedKey("openai-compatible.view-0"), "sk-new");
  page->keyField()->selectAll();
  // Emptying the field deletes the entry from the keyring, hence nullopt and not an empty string.
  // The difference matters because an empty stored key counts as a saved one in the list.
  QTest::keyClick(page->keyField(), Qt::Key_Backspace);
  settle();
  EXPECT_EQ(testing::storedKey("openai-compatible.view-0"), std::nullopt);
  EXPECT_FALSE(page->clearKeyButton()->isEnabled());

  // Removal is possible here because two providers are stored. The page of the removed provider
  // closes, the view returns to the root page and one row is left.
  page->removeButton()->click();
  settle();
  EXPECT_EQ(view.providerPage(), nullptr);
  EXPECT_EQ(view.currentPage(), view.rootPage());
  EXPECT_EQ(view.rows().size(), 1U);
}

TEST_F(ProvidersSettingsViewTest, ABaseURLThatDoesNotParseIsSaidBesideTheFieldWhileTheOtherFieldsSave) {
  storeProviders(2, true);
  showPane();
  QTest::mouseClick(view.rows()[1], Qt::LeftButton);
  auto* page = view.providerPage();
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(page->baseURLProblemLabel()->isVisible());

  page->baseURLField()->clear();
  typeInto(page->baseURLField(), "127.0.0.1:11434 /v1");
  settle();
  EXPECT_TRUE(page->baseURLProblemLabel()->isVisible());
  EXPECT_TRUE(page->baseURLProblemLabel()->text().startsWith(
      "\u201C127.0.0.1:11434 /v1\u201D is not a valid URL, so reviews cannot use this provider yet."))
      << page->baseURLProblemLabel()->text().toStdString();
  page->nameField()->clear();
  typeInto(page->nameField(), "Llama");
  settle();
  const auto stored = ProviderEndpointSettings::loadConfigurations(*settings);
  EXPECT_EQ(stored[1].displayName, "Llama");
  EXPECT_EQ(stored[1].baseURLString, "127.0.0.1:11434 /v1");
  // The problem label takes up room on the page, so the layout is checked while it is visible.
  ASSERT_TRUE(testing::layoutsSettleUnclipped(view));
  saveScreenshots(view, "ProvidersPane", "unusable-base-url");

  page->baseURLField()->clear();
  // A URL that parses takes the message away without leaving the page or pressing Return.
  typeInto(page->baseURLField(), "http://127.0.0.1:11434/v1");
  settle();
  EXPECT_FALSE(page->baseURLProblemLabel()->isVisible());
}

// An empty name is allowed in the store and explained beside the field. It is saved as "", and the
// page heading falls back to "Provider" so that the page still has a title.
TEST_F(ProvidersSettingsViewTest, AnEmptiedNameIsSaidBesideTheFieldWhileItAndTheOtherFieldsSave) {
  storeProviders(2, true);
  showPane();
  QTest::mouseClick(view.rows()[1], Qt::LeftButton);
  auto* page = view.providerPage();
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(page->nameProblemLabel()->isVisible());

  // Empties the field with the keyboard, so the change goes through the same path as a user's
  // edit.
  page->nameField()->selectAll();
  QTest::keyClick(page->nameField(), Qt::Key_Backspace);
  settle();
  EXPECT_EQ(page->nameField()->text(), "");
  EXPECT_TRUE(page->nameProblemLabel()->isVisible());
  EXPECT_TRUE(page->nameProblemLabel()->text().startsWith("This provider has no name, so reviews and reports call it"))
      << page->nameProblemLabel()->text().toStdString();
  page->baseURLField()->clear();
  typeInto(page->baseURLField(), "http://127.0.0.1:8080/v1");
  settle();
  auto stored = ProviderEndpointSettings::loadConfigurations(*settings);
  EXPECT_EQ(stored[1].displayName, "");
  EXPECT_EQ(stored[1].baseURLString, "http://127.0.0.1:8080/v1");
  EXPECT_EQ(pane.pageHeading(), "Provider");
  ASSERT_TRUE(testing::layoutsSettleUnclipped(view));
  saveScreenshots(view, "ProvidersPane", "nameless-provider");

  typeInto(page->nameField(), "Llama");
  settle();
  EXPECT_FALSE(page->nameProblemLabel()->isVisible());
  stored = ProviderEndpointSettings::loadConfigurations(*settings);
  EXPECT_EQ(stored[1].displayName, "Llama");
}

// A refused key save is reported at the key field and leaves the rest of the page working.
// Starting without stored keys means the text typed here is the whole key.
TEST_F(ProvidersSettingsViewTest, AKeyTheKeyringRefusesIsSaidBesideTheFieldWhileTheOtherFieldsSave) {
  storeProviders(2, false);
  showPane();
  QTest::mouseClick(view.rows()[0], Qt::LeftButton);
  auto* page = view.providerPage();
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(page->keyProblemLabel()->isVisible());

  keychain->failSaves = KeychainError::osStatus(KeychainError::kStatusInteractionNotAllowed);
  typeInto(page->keyField(), "sk-or");
  settle();
  EXPECT_TRUE(page->keyProblemLabel()->isVisible());
  EXPECT_TRUE(page->keyProblemLabel()->text().startsWith("The keyring is locked, so this change of the key was not saved."))
      << page->keyProblemLabel()->text().toStdString();
  // The name goes to the settings and not to the keyring, so it is saved although the keyring
  // refuses, and the account still holds no key.
  typeInto(page->nameField(), " 2");
  settle();
  EXPECT_EQ(ProviderEndpointSettings::loadConfigurations(*settings)[0].displayName, "OpenRouter 2");
  EXPECT_EQ(testing::storedKey("openai-compatible.view-0"), std::nullopt);
  ASSERT_TRUE(testing::layoutsSettleUnclipped(view));
  saveScreenshots(view, "ProvidersPane", "key-not-saved");

  keychain->failSaves.reset();
  // The refused text stayed in the field. Typing "-2" after it saves the full content, "sk-or-2",
  // and that success removes the message.
  typeInto(page->keyField(), "-2");
  settle();
  EXPECT_FALSE(page->keyProblemLabel()->isVisible());
  EXPECT_EQ(testing::storedKey("openai-compatible.view-0"), "sk-or-2");
}

// Covers both limits of removal: a keyring error keeps the provider and its page, and the button
// is disabled once a single provider is left.
TEST_F(ProvidersSettingsViewTest, TheLastProviderCannotBeRemovedAndAFailedRemovalShowsTheAlert) {
  storeProviders(2, false);
  showPane();
  // Neither provider has a key here, and removal still asks the keyring to delete one; that is how
  // the injected failure comes to light.
  keychain->failDeletes = KeychainError::osStatus(KeychainError::kStatusInteractionNotAllowed);
  QTest::mouseClick(view.rows()[1], Qt::LeftButton);
  view.providerPage()->removeButton()->click();
  ASSERT_TRUE(waitFor([&] { return view.alert() != nullptr; }));
  // The alert shows the keychain error's own text. The page is still open behind it, so the
  // removal can be tried again once the failure is lifted.
  EXPECT_EQ(view.alert()->text(), QString(keychain->failDeletes->what()));
  EXPECT_NE(view.providerPage(), nullptr);
  view.alert()->button(QMessageBox::Ok)->click();
  keychain->failDeletes.reset();
  view.providerPage()->removeButton()->click();
  settle();
  QTest::mouseClick(view.rows()[0], Qt::LeftButton);
  EXPECT_FALSE(view.providerPage()->removeButton()->isEnabled());
}

// Takes the models page through fetching, switching, filtering, adding by hand and a failed
// refresh. The fetched listing and the provider's own model list are separate: the switches show
// the first, the pills the second, and a switch is on when its id is in both.
TEST_F(ProvidersSettingsViewTest, TheModelsPageFetchesFiltersAndSwitchesModels) {
  storeProviders(1, false);
  showPane();
  const std::string id = "openai-compatible.view-0";
  pane.setBaseURL(id, server.url("/v1"));
  // The path lists each page from the outside in, so the models page lies on top of its provider's
  // page.
  pane.setNavigationPath({ProviderSettingsRoute::provider(id), ProviderSettingsRoute::models(id)});
  auto* page = view.modelsPage();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->caption()->text(), "Fetch available models");
  // No key is stored yet, so there is nothing to fetch with, while the three pills already come
  // from the provider's own list.
  EXPECT_FALSE(page->refreshButton()->isEnabled());
  EXPECT_FALSE(page->fetchedSection()->isVisible());
  EXPECT_EQ(page->tokenField()->pills().size(), 3U);
  saveScreenshots(view, "ProvidersModelsPage", "idle");

  // The refresh is clicked without settling first, and click() on a disabled button does nothing,
  // so setting the key has to enable the button at once.
  pane.setAPIKey(id, "sk");
  server.enqueue(testing::modelsAnswer(R"([{"id":"gpt-4o"},{"id":"b"},{"id":"o3-mini"}])"));
  page->refreshButton()->click();
  ASSERT_TRUE(waitFor([&] { return page->fetchedSection()->isVisible(); }));
  EXPECT_TRUE(page->caption()->text().startsWith("Loaded 3 models \u00B7 "));
  // The listing comes sorted by id.
  auto switches = page->modelSwitches();
  ASSERT_EQ(switches.size(), 3U);
  EXPECT_EQ(switches[1]->text(), "gpt-4o");
  // Sorted, the listing is b, gpt-4o, o3-mini. The provider's list is a, b, c, so b is on and
  // gpt-4o is off.
  EXPECT_TRUE(switches[0]->isChecked());
  EXPECT_FALSE(switches[1]->isChecked());
  saveScreenshots(view, "ProvidersModelsPage", "loaded");

  switches[1]->click();
  settle();
  // Saving rewrites the whole list with ", " between the ids, so the line break of the sample text
  // is gone, and the new id goes to the end.
  EXPECT_EQ(ProviderEndpointSettings::loadConfigurations(*settings)[0].models, "a, b, c, gpt-4o");
  EXPECT_EQ(page->tokenField()->pills().size(), 4U);

  // The filter takes effect with a delay, so both the empty result and the return of all three
  // switches are waited for.
  typeInto(page->filterField()->field(), "zzz");
  ASSERT_TRUE(waitFor([&] { return page->noMatchLabel()->isVisible(); }));
  EXPECT_TRUE(page->modelSwitches().empty());
  page->filterField()->clearButton()->click();
  ASSERT_TRUE(waitFor([&] { return page->modelSwitches().size() == 3U; }));

  // The draft field: suggestions leave out listed ids; a comma adds the typed id.
  typeInto(page->tokenField()->draftField(), "o3");
  EXPECT_EQ(page->tokenField()->offeredSuggestions(), QStringList{"o3-mini"});
  // Completes "o3" to "o3-mini"; the comma then commits the id and empties the field for the next
  // one.
  QTest::keyClicks(page->tokenField()->draftField(), "-mini,");
  EXPECT_EQ(page->tokenField()->draftField()->text(), "");
  EXPECT_EQ(pane.provider(id)->configuration.models, "a, b, c, gpt-4o, o3-mini");
  // Choosing a suggestion puts "<id>, " in the field, which adds the id at once.
  typeInto(page->tokenField()->draftField(), "gp");
  EXPECT_TRUE(page->tokenField()->offeredSuggestions().empty());  // gpt-4o is listed already
  page->tokenField()->draftField()->clear();
  // Takes gpt-4o out of the list again. Of the fetched ids b, gpt-4o and o3-mini it is now the
  // only one not listed, so it is the one suggestion for an empty draft.
  pane.setModels(id, "a, b, c, o3-mini");
  EXPECT_EQ(page->tokenField()->offeredSuggestions(), QStringList{"gpt-4o"});
  // Emits the completer's signal directly, which has the effect of choosing an entry without
  // opening the popup.
  emit page->tokenField()->draftField()->completer()->activated(QString("gpt-4o, "));
  EXPECT_EQ(pane.provider(id)->configuration.models, "a, b, c, o3-mini, gpt-4o");
  EXPECT_EQ(page->tokenField()->draftField()->text(), "");
  // The pills follow the order of the list, so the first one is "a".
  page->tokenField()->pills()[0]->removeButton()->click();
  settle();
  EXPECT_EQ(ProviderEndpointSettings::loadConfigurations(*settings)[0].models, "b, c, o3-mini, gpt-4o");

  server.enqueue(ScriptedResponse::json(401, "{}"));
  page->refreshButton()->click();
  ASSERT_TRUE(waitFor([&] { return page->caption()->text().startsWith("Couldn't load models: "); }));
  // A refresh the server rejects keeps the earlier listing, so the three switches stay usable
  // under the error caption.
  EXPECT_EQ(page->modelSwitches().size(), 3U);
  saveScreenshots(view, "ProvidersModelsPage", "failed");
}

// Ticking the first fetched model shows its pill above the list, unticking the last hides the pills:
// either way the model just clicked stays where it was under the pointer.
TEST_F(ProvidersSettingsViewTest, TickingAFetchedModelLeavesTheListUnderThePointer) {
  storeProviders(1, false);
  showPane();
  const std::string id = "openai-compatible.view-0";
  pane.setBaseURL(id, server.url("/v1"));
  // Starts with an empty list, so the first tick makes the pills appear and the matching untick
  // makes them vanish.
  pane.setModels(id, "");
  pane.setNavigationPath({ProviderSettingsRoute::provider(id), ProviderSettingsRoute::models(id)});
  auto* page = view.modelsPage();
  ASSERT_NE(page, nullptr);
  pane.setAPIKey(id, "sk");
  std::string listing = "[";
  // Gives the ids model-100 to model-139. With three digits throughout, sorting by id keeps them
  // in this order.
  for (int i = 0; i < 40; ++i) listing += std::string(i == 0 ? "" : ",") + R"({"id":"model-)" + std::to_string(100 + i) + R"("})";
  server.enqueue(testing::modelsAnswer(listing + "]"));
  page->refreshButton()->click();
  ASSERT_TRUE(waitFor([&] { return page->modelSwitches().size() == 40U; }));
  EXPECT_TRUE(page->tokenField()->pills().empty());
  QScrollArea* area = nullptr;
  // Climbs from the page to the nearest scroll area around it, whose position has to change when
  // the pills above the list come or go.
  for (QWidget* w = page->parentWidget(); w != nullptr && area == nullptr; w = w->parentWidget())
    area = qobject_cast<QScrollArea*>(w);
  ASSERT_NE(area, nullptr);
  // The switches are shown a turn after they are added; then the list is longer than the page.
  ASSERT_TRUE(waitFor([&] {
    return page->modelSwitches().back()->isVisible() && area->verticalScrollBar()->maximum() > 0;
  }));
  ASSERT_TRUE(testing::layoutsSettleUnclipped(view));
  // Takes a switch about half way down the forty, so there is list both above and below it to
  // scroll.
  QCheckBox* clicked = page->modelSwitches()[20];
  area->ensureWidgetVisible(clicked);
  QCoreApplication::processEvents();
  // The position is measured against the whole view and not the scrolled content, because that is
  // where the pointer stays.
  const QPoint before = clicked->mapTo(&view, QPoint());

  clicked->click();
  EXPECT_EQ(page->tokenField()->pills().size(), 1U);
  ASSERT_TRUE(testing::layoutsSettleUnclipped(view));
  EXPECT_EQ(clicked->mapTo(&view, QPoint()), before) << "ticked";

  // Clicks the same widget again, so a tick must not rebuild the switches; a new set would leave
  // this pointer dangling.
  clicked->click();
  EXPECT_TRUE(page->tokenField()->pills().empty());
  ASSERT_TRUE(testing::layoutsSettleUnclipped(view));
  EXPECT_EQ(clicked->mapTo(&view, QPoint()), before) << "unticked";
  settle();
}

// A base URL changed to one that does not parse: the refresh says why it fetches nothing, and the list
// of the earlier address is no longer shown as loaded.
TEST_F(ProvidersSettingsViewTest, RefreshingWithABaseURLThatDoesNotParseSaysSoAndDropsTheEarlierList) {
  storeProviders(1, false);
  showPane();
  const std::string id = "openai-compatible.view-0";
  pane.setBaseURL(id, server.url("/v1"));
  // The key and the address are in place before the page opens, so the first refresh can load the
  // list that must later disappear.
  pane.setAPIKey(id, "sk");
  settle();
  pane.setNavigationPath({ProviderSettingsRoute::provider(id), ProviderSettingsRoute::models(id)});
  auto* page = view.modelsPage();
  ASSERT_NE(page, nullptr);
  server.enqueue(testing::modelsAnswer(R"([{"id":"a"},{"id":"b"}])"));
  page->refreshButton()->click();
  ASSERT_TRUE(waitFor([&] { return page->caption()->text().startsWith("Loaded 2 models"); }));

  pane.setBaseURL(id, "127.0.0.1:11434 /v1");
  settle();
  // The button stays enabled with an unusable address, so that a click can explain what is wrong.
  ASSERT_TRUE(page->refreshButton()->isEnabled());
  page->refreshButton()->click();
  // Read without waiting, because the address is rejected before any request is sent. Unlike a
  // refusal by the server, this also drops the earlier list.
  EXPECT_EQ(page->caption()->text().toStdString(),
            "Couldn't load models: \u201C127.0.0.1:11434 /v1\u201D is not a valid base URL. Enter a full address "
            "such as https://api.openai.com/v1, then refresh the models.");
  EXPECT_FALSE(page->fetchedSection()->isVisible());
  EXPECT_TRUE(page->modelSwitches().empty());
  // The one request counted is the first, successful refresh.
  EXPECT_EQ(server.requestCount(), 1U);
  saveScreenshots(view, "ProvidersModelsPage", "invalidBaseURL");
}

// The caption works as a button only while it offers a fetch and a key is there to fetch with.
// Once it reports a result, a click on it sends nothing.
TEST_F(ProvidersSettingsViewTest, TheCaptionFetchAvailableModelsFetchesWhenClicked) {
  storeProviders(1, false);
  showPane();
  const std::string id = "openai-compatible.view-0";
  pane.setBaseURL(id, server.url("/v1"));
  pane.setNavigationPath({ProviderSettingsRoute::provider(id), ProviderSettingsRoute::models(id)});
  auto* page = view.modelsPage();
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->caption()->text(), "Fetch available models");
  QTest::mouseClick(page->caption(), Qt::LeftButton);
  settle();
  EXPECT_EQ(page->caption()->text(), "Fetch available models") << "without a key there is nothing to fetch";

  pane.setAPIKey(id, "sk");
  settle();
  server.enqueue(testing::modelsAnswer(R"([{"id":"gpt-4o"}])"));
  QTest::mouseClick(page->caption(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return page->fetchedSection()->isVisible(); }));
  EXPECT_TRUE(page->caption()->text().startsWith("Loaded 1 model")) << page->caption()->text().toStdString();
  QTest::mouseClick(page->caption(), Qt::LeftButton);
  settle();
  EXPECT_EQ(server.requestCount(), 1U) << "a caption that reports the fetch is no button";
}

// The card writes each change straight to the settings. The text is stored as typed, " my/model ",
// and trimmed when the model is read, so the field does not change under the user's hands.
TEST_F(ProvidersSettingsViewTest, TheGateCardWritesTheSwitchAndTheTextAsTyped) {
  showPane();
  auto* card = view.gateCard();
  card->toggle()->click();
  EXPECT_TRUE(ReviewPrecisionGateSettings::isEnabled(*settings));
  EXPECT_TRUE(card->modelField()->isEnabled());
  card->modelField()->clear();
  typeInto(card->modelField(), " my/model ");
  EXPECT_EQ(settings->stringValue(ReviewPrecisionGateSettings::modelKey), " my/model ");
  EXPECT_EQ(ReviewPrecisionGateSettings::model(*settings), "my/model");
  card->toggle()->click();
  // The suggestions follow the switch: disabled while it is off, and once it is on again a click
  // puts the button's model into the field.
  EXPECT_FALSE(card->suggestionButtons()[3]->isEnabled());
  card->toggle()->click();
  card->suggestionButtons()[3]->click();
  EXPECT_EQ(card->modelField()->text(), "qwen/qwen3.7-plus");
  EXPECT_TRUE(card->toggle()->isChecked());
  saveScreenshots(view, "ProvidersPane", "gate-on");
}

// Fixes the look of the card: the switch flush with the right edge of the content, four bordered
// buttons, and no clipped widget.
TEST_F(ProvidersSettingsViewTest, TheGateCardIsASwitchRowOverBorderedSuggestionButtons) {
  showPane();
  auto* card = view.gateCard();
  auto* toggle = dynamic_cast<LabeledSwitch*>(card->toggle());
  ASSERT_NE(toggle, nullptr) << card->toggle()->metaObject()->className();
  EXPECT_EQ(toggle->text(), "Precision gate");
  // The switch ends where the card's content ends: 12 inside the card.
  const int cardEnd = card->width() - 12;
  // Allows a deviation of one pixel, as the switch's rectangle is rounded to whole pixels.
  EXPECT_NEAR(toggle->mapTo(card, toggle->switchRect().topRight().toPoint()).x(), cardEnd, 1);
  ASSERT_EQ(card->suggestionButtons().size(), 4U);
  for (auto* button : card->suggestionButtons()) {
    EXPECT_NE(dynamic_cast<BorderedFillButton*>(button), nullptr) << button->text().toStdString();
  }
  // Clicks 4 pixels from the left edge, on the title and far from the switch itself at the right
  // end.
  QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(4, toggle->height() / 2));
  EXPECT_TRUE(ReviewPrecisionGateSettings::isEnabled(*settings)) << "the title takes the click too";
  EXPECT_EQ(quorvex::testing::clippedWidgets(*card), std::vector<std::string>{});
}

// Checks the gate card while it is off, when its field and buttons use their disabled colours,
// which have to stay legible in light and in dark.
TEST_F(ProvidersSettingsViewTest, TheGateCardsDisabledModelFieldsReadInBothAppearances) {
  showPane();
  auto* card = view.gateCard();
  ASSERT_FALSE(card->modelField()->isEnabled());
  ASSERT_FALSE(card->suggestionButtons().front()->isEnabled());
  // The appearance is shared by the whole process, so the setting found here is put back at the
  // end for the tests that follow.
  const AppearanceSource::Setting chosen = AppearanceSource::shared().setting();
  for (const auto setting : {AppearanceSource::Setting::light, AppearanceSource::Setting::dark}) {
    AppearanceSource::shared().setSetting(setting);
    QCoreApplication::processEvents();  // the palette reaches the widgets by events
    const Appearance appearance = AppearanceSource::shared().appearance();
    const QColor cardSurface = toQColor(Palette::standard().surface, appearance);
    // Compares one disabled text colour with two backgrounds, the widget's own and the card's
    // surface, so that the text is legible whichever of them lies behind it.
    const auto expectReads = [&](const QWidget* widget, QPalette::ColorRole ink, QPalette::ColorRole ground) {
      const QColor text = widget->palette().color(QPalette::Disabled, ink);
      for (const QColor& background : {widget->palette().color(QPalette::Disabled, ground), cardSurface}) {
        EXPECT_GE(contrastRatio(text, background), 4.5)
            << widget->metaObject()->className() << " " << int(ink) << " " << text.name().toStdString() << " on "
            << background.name().toStdString() << (appearance == Appearance::dark ? " (dark)" : " (light)");
      }
    };
    expectReads(card->modelField(), QPalette::Text, QPalette::Base);
    expectReads(card->modelField(), QPalette::PlaceholderText, QPalette::Base);
    for (const auto* button : card->suggestionButtons()) expectReads(button, QPalette::ButtonText, QPalette::Button);
  }
  AppearanceSource::shared().setSetting(chosen);
  saveScreenshots(view, "ProvidersPane", "gate-off");
}

// Tests the sheet on its own, without pane, settings or keyring: the callback collects what the
// sheet hands over, and nothing is saved.
class AddProviderSheetTest : public quorvex::testing::WidgetTest {
 protected:
  std::vector<AddProviderDraft> added;
  AddProviderSheet sheet{[this](const AddProviderDraft& d) { added.push_back(d); }};
};

// The sheet hands over a draft only when name and URL both hold more than spaces, by Return as
// well as by the button.
TEST_F(AddProviderSheetTest, AddStaysDisabledUntilNameAndURLAreCompleteAndHandsOverTrimmedTexts) {
  sheet.show();
  EXPECT_TRUE(sheet.hostingButton(ProviderHosting::internet)->isChecked());
  EXPECT_EQ(sheet.urlField()->placeholderText(), "https://api.example.com/v1");
  EXPECT_FALSE(sheet.addButton()->isEnabled());
  saveScreenshots(sheet, "AddProviderSheet", "new");

  QTest::mouseClick(sheet.hostingButton(ProviderHosting::local), Qt::LeftButton);
  EXPECT_EQ(sheet.urlField()->text(), "http://127.0.0.1:11434/v1");
  // Choosing local hosting filled in the local address; going back to internet leaves it, so a
  // text already in the field is not lost.
  QTest::mouseClick(sheet.hostingButton(ProviderHosting::internet), Qt::LeftButton);
  EXPECT_EQ(sheet.urlField()->text(), "http://127.0.0.1:11434/v1");

  QTest::keyClicks(sheet.nameField(), "   ");
  EXPECT_FALSE(sheet.addButton()->isEnabled());
  QTest::keyClick(sheet.nameField(), Qt::Key_Return);
  EXPECT_TRUE(added.empty());
  // Typed after the three spaces already there, so the field holds "   My Account " and the draft
  // gets "My Account".
  QTest::keyClicks(sheet.nameField(), "My Account ");
  EXPECT_TRUE(sheet.addButton()->isEnabled());
  QTest::keyClick(sheet.nameField(), Qt::Key_Return);
  ASSERT_EQ(added.size(), 1U);
  sheet.addButton()->click();
  ASSERT_EQ(added.size(), 2U);
  EXPECT_EQ(added[0], (AddProviderDraft{"My Account", "http://127.0.0.1:11434/v1", ""}));
  // Handing over a draft does not close the sheet, which is why a second one could be added above.
  // Closing is left to the owner, once the add has succeeded.
  EXPECT_TRUE(sheet.isVisible());
}

// Compares the painted pixels and not the palette, since what counts is that the two segments
// differ on screen. Each hosting is chosen in turn, in both appearances.
TEST_F(AddProviderSheetTest, TheChosenHostingStandsOutFromTheOtherInBothAppearances) {
  sheet.show();
  QWidget* picker = sheet.hostingButton(ProviderHosting::internet)->parentWidget();
  const AppearanceSource::Setting before = AppearanceSource::shared().setting();
  for (const auto setting : {AppearanceSource::Setting::light, AppearanceSource::Setting::dark}) {
    AppearanceSource::shared().setSetting(setting);
    QCoreApplication::processEvents();
    const char* name = setting == AppearanceSource::Setting::dark ? "dark" : "light";
    for (const ProviderHosting chosen : kAllProviderHostings) {
      sheet.setHosting(chosen);
      EXPECT_TRUE(sheet.hostingButton(chosen)->isChecked());
      const QImage image = picker->grab().toImage();
      // A point of each segment's fill, left of its centred title.
      const auto fillOf = [&](ProviderHosting hosting) {
        // geometry() is relative to the parent, so the parent is the widget that was grabbed and
        // the point can be looked up directly in its picture.
        const QRect segment = sheet.hostingButton(hosting)->geometry();
        return image.pixelColor(segment.left() + 6, segment.center().y());
      };
      const ProviderHosting other = chosen == ProviderHosting::internet ? ProviderHosting::local : ProviderHosting::internet;
      EXPECT_FALSE(sheet.hostingButton(other)->isChecked());
      EXPECT_GE(contrastRatio(fillOf(chosen), fillOf(other)), 3.0)
          << name << ": " << fillOf(chosen).name().toStdString() << " beside " << fillOf(other).name().toStdString();
    }
    sheet.setHosting(ProviderHosting::internet);
  }
  AppearanceSource::shared().setSetting(before);
}

// The warning needs three things together: a plain http address, a host other than this machine,
// and a key. It is absent until the key is typed and goes away when the address becomes https.
TEST_F(AddProviderSheetTest, AKeyForPlainHttpToAnotherHostIsWarnedAbout) {
  sheet.show();
  QTest::keyClicks(sheet.urlField(), "http://llm.example.net/v1");
  QTest::keyClicks(sheet.nameField(), "Remote");
  EXPECT_FALSE(sheet.warningLabel()->isVisible());
  QTest::keyClicks(sheet.keyField(), "sk-secret");
  EXPECT_TRUE(sheet.warningLabel()->isVisible());
  EXPECT_TRUE(sheet.warningLabel()->text().contains("unencrypted to llm.example.net"));
  saveScreenshots(sheet, "AddProviderSheet", "plain-http-warning");
  sheet.urlField()->setText("https://llm.example.net/v1");
  EXPECT_FALSE(sheet.warningLabel()->isVisible());
  // Escape closes the sheet without handing over the filled-in draft.
  QTest::keyClick(sheet.urlField(), Qt::Key_Escape);
  EXPECT_FALSE(sheet.isVisible());
  EXPECT_TRUE(added.empty());
}

TEST_F(ProvidersSettingsViewTest, OtherOpensTheSheetAndASuccessfulAddClosesItWithoutOpeningAPage) {
  showPane();
  // Opens the sheet through the model's flag, which the view follows. The same flag is false again
  // after the add, and that is how the sheet is known to have closed.
  pane.setAddingProvider(true);
  ASSERT_NE(view.sheet(), nullptr);
  auto* sheet = view.sheet();
  QTest::keyClicks(sheet->urlField(), "https://h.example/v1");
  QTest::keyClicks(sheet->nameField(), "Hand made");
  sheet->addButton()->click();
  settle();
  EXPECT_FALSE(pane.isAddingProvider());
  ASSERT_EQ(view.rows().size(), 1U);
  // The new provider appears as a row and in the status line, and the view stays on the root page.
  EXPECT_EQ(view.currentPage(), view.rootPage());
  EXPECT_EQ(view.statusLabel()->text(), "Saved Hand made");
  saveScreenshots(view, "ProvidersPane", "added");
}

// An id can hold any text, and a QLabel left at its default format would treat this one as rich
// text. The pill has to fix the format to plain text so the id reads exactly as it is.
TEST_F(ProvidersSettingsViewTest, AModelIdIsShownAsPlainTextInItsPill) {
  const std::string id = "<h1>big</h1><img src=\"http://tracker.example/p.png\">";
  ModelPill pill(id);
  auto* label = pill.findChild<QLabel*>("pillLabel");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  EXPECT_EQ(label->text().toStdString(), id);
}

}  // namespace
}  // namespace quorvex
