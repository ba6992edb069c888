/*
 * Drives the providers settings model against an in-memory or file-backed settings store, a
 * keychain whose failures a test can switch on, and a scripted HTTP server. Most tests edit the
 * model, wait for the keyring work to be answered, then compare three places that can disagree:
 * the list held by the model, the configurations read back from the store, and the key held in the
 * keyring. Waiting matters because keyring work is answered later, so a key checked straight after
 * an edit could still be the old one. Restart tests build a second model over the same settings.
 * The last tests check captions and counts without a keyring or a running model.
 */
#include "FeaturesSettings/ProvidersSettingsModel.h"

#include "FeaturesSettings/ModelEntryRules.h"
#include "ProviderCatalog/ProviderCatalog.h"
#include "SettingsTestFixtures.h"
#include "TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace quorvex {
namespace providers_settings_model_tests {

using namespace std::chrono_literals;
using testing::InjectedKeychain;
using testing::kTestBundleID;
using testing::ScriptedHttpServer;
using testing::storedKey;
using testing::waitFor;

// Member order matters here. The pane is declared last because its initialiser uses the keychain,
// the settings and the main queue, and its clock reads clockNow. Members are destroyed in reverse
// order, so the pane also goes before the objects it was given.
class ProvidersSettingsModelTest : public quorvex::testing::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    // storeProviders() writes through KeychainStoreLive, so the need for a secret service is dealt
    // with before a test body runs.
    QUORVEX_REQUIRE_SECRET_SERVICE();
  }
  void TearDown() override {
    // Keyring work still running could write a key after the cleanup had deleted it. If the wait
    // times out, the test fails but the assertion returns only from settle(), so the cleanup below
    // still runs.
    settle();
    // This list covers seeded accounts and those added through a model other than the pane; the
    // loop after it covers what the pane itself still lists. An account found in both is simply
    // cleared twice.
    for (const auto& account : accounts) testing::clearKey(account);
    for (const auto& p : pane.providers()) testing::clearKey(p.configuration.keychainAccount);
    WidgetTest::TearDown();
  }
  /// Stores configurations (and keys) as an earlier session left them.
  void storeProviders(const std::vector<std::pair<std::string, std::optional<std::string>>>& providers) {
    std::vector<ProviderEndpointConfiguration> configurations;
    for (const auto& [name, key] : providers) {
      // One string serves as both provider id and keychain account, so tests can use accounts[i]
      // for either. The name "A" gives the prefix followed by "t-A".
      const std::string id = std::string(ProviderEndpointSettings::keychainAccountPrefix) + "t-" + name;
      configurations.push_back({id, name, id, "", ""});
      accounts.push_back(id);
      // A key left by an interrupted run would make a provider seeded without one look as if it
      // had a saved key.
      testing::clearKey(id);
      // The test is for presence, not for content: an optional that holds an empty string still
      // creates an item, while nullopt leaves the account without one.
      if (key) KeychainStoreLive().saveString(*key, kTestBundleID, id);
    }
    // This writes to the settings only, so the pane does not show these providers until
    // loadProviders() runs. The order is kept, which is why accounts[i] matches at(i).
    ProviderEndpointSettings::saveConfigurations(configurations, *settings);
  }
  /// The keyring work started so far has been answered.
  void settle() { ASSERT_TRUE(waitFor([&] { return !pane.isKeyringBusy(); })); }
  // Reads the settings afresh on every call, so a test can tell an edit that was saved from one
  // that only the pane holds.
  std::vector<ProviderEndpointConfiguration> stored() const { return ProviderEndpointSettings::loadConfigurations(*settings); }
  const EditableProvider& at(std::size_t i) const { return pane.providers().at(i); }
  std::string idAt(std::size_t i) const { return at(i).configuration.id; }

  std::vector<std::string> accounts;
  std::shared_ptr<InjectedKeychain> keychain = std::make_shared<InjectedKeychain>();
  std::unique_ptr<SettingsStore> settings = makeSettingsStoreMemory();
  QtMainQueue& mainQueue = QtMainQueue::shared();
  // The pane reads this member through its clock callback at each call, so time stands still at
  // 10,000 seconds and ages in captions are predictable.
  Timestamp clockNow = fromSecondsSinceReferenceDate(10'000);
  ScriptedHttpServer server;
  ProvidersSettingsModel pane{kTestBundleID, keychain, testing::liveFetcher(), *settings, mainQueue,
                              [this] { return clockNow; }};
};

TEST_F(ProvidersSettingsModelTest, LoadingListsStoredProvidersWithTheirKeysTitlesAndCachedModels) {
  storeProviders({{"A", "sk-a"}, {"B", ""}, {"C", std::nullopt}});
  // Stored before the load so that the load has something to restore. Its time, 9000, differs from
  // the clock's 10,000, so the state checked below must come from the cache and not from a new
  // fetch.
  ProviderEndpointSettings::storeCachedModels({accounts[0], fromSecondsSinceReferenceDate(9000), "", {{"m", "m", {}}}},
                                              *settings);
  pane.loadProviders();
  settle();
  ASSERT_EQ(pane.providers().size(), 3U);
  EXPECT_EQ(at(0).apiKey, "sk-a");
  EXPECT_TRUE(at(0).hasSavedKey);
  // An item holding an empty key counts as a saved key.
  EXPECT_TRUE(at(1).hasSavedKey);
  EXPECT_EQ(at(1).apiKey, "");
  EXPECT_FALSE(at(2).hasSavedKey);
  // A provider without a key still records its account.
  EXPECT_EQ(at(2).persistedKeychainAccount, accounts[2]);
  EXPECT_EQ(pane.providerTitles().at(accounts[1]), "B");
  EXPECT_EQ(pane.modelDirectory().snapshot(accounts[0]).state,
            AvailableModelsLoadState::loaded(fromSecondsSinceReferenceDate(9000)));
  EXPECT_FALSE(pane.keyringProblem());
  EXPECT_FALSE(pane.errorMessage());
}

// One keyring status and the beginning of the explanation expected for it. Only the beginning is
// compared, so the rest of the sentence may change freely.
struct KeyringFailureCase {
  const char* name;
  std::int32_t status;
  const char* problemStart;
};

class KeyringFailureTest : public ProvidersSettingsModelTest, public ::testing::WithParamInterface<KeyringFailureCase> {};

TEST_P(KeyringFailureTest, AnUnreadableKeyringStillListsEveryProviderAndAnAddKeepsThemAll) {
  storeProviders({{"A", "sk-a"}, {"B", "sk-b"}, {"C", "sk-c"}});
  keychain->failReads = KeychainError::osStatus(GetParam().status);
  // Only B's read is set to fail, yet C's key state is expected to be unknown too: A is read, B
  // fails, and the load does not go on to ask for C.
  keychain->failReadAccounts = {accounts[1]};
  pane.loadProviders();
  settle();
  ASSERT_EQ(pane.providers().size(), 3U);
  EXPECT_TRUE(at(0).keyStateKnown);
  EXPECT_FALSE(at(1).keyStateKnown);
  EXPECT_FALSE(at(2).keyStateKnown);
  ASSERT_TRUE(pane.errorMessage());
  // Two texts are kept for one failure: the error message repeats the keychain's own words, while
  // keyringProblem() explains the state of the keyring.
  EXPECT_EQ(*pane.errorMessage(), keychain->failReads->what());
  ASSERT_TRUE(pane.keyringProblem());
  EXPECT_TRUE(pane.keyringProblem()->starts_with(GetParam().problemStart)) << *pane.keyringProblem();

  // Saving a provider whose key could not be read keeps its key.
  pane.setDisplayName(idAt(2), "C2");
  settle();
  EXPECT_EQ(storedKey(accounts[2]), "sk-c");
  // An unread key leaves an empty field, which must not be taken for a key the user emptied;
  // otherwise this rename would delete C's key.
  EXPECT_EQ(keychain->deletes, 0);

  // The next add writes the new provider beside every stored one.
  ASSERT_TRUE(pane.addProvider({"New", "https://h/v1", ""}));
  settle();
  const auto after = stored();
  // Three seeded providers and the new one make four. Had the failed reads dropped B and C from
  // the list, this save would have erased them from the settings.
  ASSERT_EQ(after.size(), 4U);
  EXPECT_EQ(after[2].displayName, "C2");
  EXPECT_EQ(after[3].displayName, "New");
}

// The lambda turns the case name into the test's suffix. GoogleTest accepts only letters, digits
// and underscores there, so the names must stay free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Statuses, KeyringFailureTest,
    ::testing::Values(KeyringFailureCase{"Missing", KeychainError::kStatusNotAvailable, "No keyring service"},
                      KeyringFailureCase{"Locked", KeychainError::kStatusInteractionNotAllowed, "The keyring is locked"},
                      KeyringFailureCase{"Other", KeychainError::kStatusInternalComponent, "The keyring could not be read"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProvidersSettingsModelTest, ChoosingAPresetAddsItSavesItAndOpensOnlyItsPage) {
  pane.loadProviders();
  settle();
  EXPECT_TRUE(pane.providers().empty());
  // A route to an unrelated provider is put on the path first, so the check below proves that
  // adding a preset replaces the path instead of adding to it.
  pane.push(ProviderSettingsRoute::provider("elsewhere"));
  // The name and base URL expected below belong to the second preset, so reordering the presets
  // breaks this test.
  pane.addPreset(PreconfiguredAPIProvider::allCases()[1]);
  settle();
  ASSERT_EQ(pane.providers().size(), 1U);
  const std::string id = idAt(0);
  EXPECT_TRUE(id.starts_with(ProviderEndpointSettings::keychainAccountPrefix));
  EXPECT_EQ(pane.navigationPath(), (std::vector{ProviderSettingsRoute::provider(id)}));
  EXPECT_EQ(pane.statusMessage(), "Saved OpenRouter");
  EXPECT_EQ(pane.pageHeading(), "OpenRouter");
  ASSERT_EQ(stored().size(), 1U);
  EXPECT_EQ(stored()[0].baseURLString, "https://openrouter.ai/api/v1");
  // Later quiet saves leave the note; the next load clears it.
  pane.setDisplayName(id, "Router");
  settle();
  EXPECT_EQ(pane.statusMessage(), "Saved OpenRouter");
  pane.loadProviders();
  settle();
  EXPECT_FALSE(pane.statusMessage());
}

TEST_F(ProvidersSettingsModelTest, AFailedAddStaysUnsavedInTheListUntilAnotherSaveWritesIt) {
  pane.loadProviders();
  settle();
  pane.setAddingProvider(true);
  // The spaces around the key are deliberate: the keyring is expected to hold "sk-good" without
  // them.
  ASSERT_TRUE(pane.addProvider({"Good", "", " sk-good "}));
  settle();
  EXPECT_FALSE(pane.isAddingProvider());
  pane.setAddingProvider(true);
  // The space in the host makes the URL invalid. The add then returns no id and leaves the add
  // form open, but the entry stays in the list: two providers listed, one stored.
  EXPECT_FALSE(pane.addProvider({"Bad", "http://a b", ""}));
  settle();
  EXPECT_EQ(pane.errorMessage(), "Base URL is not valid: http://a b");
  EXPECT_TRUE(pane.isAddingProvider());
  ASSERT_EQ(pane.providers().size(), 2U);
  EXPECT_EQ(stored().size(), 1U);
  EXPECT_EQ(storedKey(idAt(0)), "sk-good");
  pane.clearErrorMessage();
  EXPECT_FALSE(pane.addProvider({"  ", "", ""}));
  settle();
  EXPECT_EQ(pane.errorMessage(), "Provider name is required.");

  // Saving one provider writes the whole list, so renaming the first also stores the two failed
  // adds: one stored before, three after.
  pane.setDisplayName(idAt(0), "Good!");
  settle();
  const auto after = stored();
  ASSERT_EQ(after.size(), 3U);
  EXPECT_EQ(after[1].baseURLString, "http://a b");
  // The nameless one is stored nameless; reviews and reports call it "Provider".
  EXPECT_EQ(after[2].displayName, "");
  EXPECT_EQ(ProviderEndpointSettings::displayName(after[2]), "Provider");
}

TEST_F(ProvidersSettingsModelTest, FieldsAreStoredTrimmedAndABlankNameIsStoredEmpty) {
  pane.loadProviders();
  settle();
  const std::string id = *pane.addProvider({"First", "", ""});
  settle();
  pane.setDisplayName(id, "  My Account  ");
  settle();
  EXPECT_EQ(stored()[0].displayName, "My Account");
  // The pane's own copy is trimmed as well, so the list shows the same text that the next load
  // would.
  EXPECT_EQ(at(0).configuration.displayName, "My Account");
  EXPECT_EQ(pane.providerTitles().at(id), "My Account");
  pane.setDisplayName(id, "   ");
  settle();
  EXPECT_EQ(stored()[0].displayName, "");  // kept as left; shown as "Provider"
  EXPECT_FALSE(pane.errorMessage());
  EXPECT_EQ(pane.providerTitles().at(id), "Provider");
  pane.setDisplayName(id, "Named");
  settle();

  pane.setBaseURL(id, "   ");
  settle();
  EXPECT_EQ(stored()[0].baseURLString, "");
  // An edit is more lenient than an add: addProvider() refuses an invalid URL with an error
  // message, while setBaseURL() stores it and raises none.
  pane.setBaseURL(id, "http://bad host");
  settle();
  EXPECT_EQ(stored()[0].baseURLString, "http://bad host");  // kept as typed; reviews refuse it
  EXPECT_FALSE(pane.errorMessage());
  pane.setBaseURL(id, " https://h/v1 ");
  settle();
  EXPECT_EQ(stored()[0].baseURLString, "https://h/v1");

  pane.setAPIKey(id, "  sk-1 \n");
  settle();
  EXPECT_EQ(storedKey(id), "sk-1");
  EXPECT_TRUE(at(0).hasSavedKey);
  // Emptying the field deletes the keyring item rather than storing an empty key, so afterwards
  // there is no item at all.
  pane.setAPIKey(id, "");
  settle();
  EXPECT_EQ(storedKey(id), std::nullopt);
  EXPECT_FALSE(at(0).hasSavedKey);
}

TEST_F(ProvidersSettingsModelTest, AnUnusableBaseURLIsKeptAsTypedWithEveryOtherEditAndItsProblemIsNamed) {
  pane.loadProviders();
  settle();
  const std::string id = *pane.addProvider({"Local", "http://127.0.0.1:11434/v1", ""});
  settle();
  EXPECT_EQ(baseURLProblem(at(0)), std::nullopt);

  // Three edits follow one another with no wait between them, so the models and the key have to be
  // saved while the URL is already invalid.
  pane.setBaseURL(id, "http://127.0.0.1:11434/v1 x");
  pane.setModels(id, "llama-3, qwen-3");
  pane.setAPIKey(id, "sk-local");
  settle();
  const auto problem = baseURLProblem(at(0));
  ASSERT_TRUE(problem);
  EXPECT_EQ(*problem,
            "\u201Chttp://127.0.0.1:11434/v1 x\u201D is not a valid URL, so reviews cannot use this provider yet. "
            "Enter a full address such as https://api.openai.com/v1; the provider's other settings are saved "
            "meanwhile.");
  EXPECT_FALSE(pane.errorMessage());
  ASSERT_EQ(stored().size(), 1U);
  EXPECT_EQ(stored()[0].models, "llama-3, qwen-3");
  EXPECT_EQ(stored()[0].baseURLString, "http://127.0.0.1:11434/v1 x");
  EXPECT_EQ(storedKey(id), "sk-local");

  // What the next start shows: everything typed, and the same problem.
  ProvidersSettingsModel reopened{kTestBundleID, keychain, testing::liveFetcher(), *settings, mainQueue};
  reopened.loadProviders();
  ASSERT_TRUE(waitFor([&] { return !reopened.isKeyringBusy(); }));
  ASSERT_EQ(reopened.providers().size(), 1U);
  EXPECT_EQ(reopened.providers()[0].configuration.models, "llama-3, qwen-3");
  EXPECT_EQ(reopened.providers()[0].apiKey, "sk-local");
  EXPECT_EQ(baseURLProblem(reopened.providers()[0]), problem);

  pane.setBaseURL(id, "http://127.0.0.1:11434/v1");
  settle();
  EXPECT_EQ(baseURLProblem(at(0)), std::nullopt);
  EXPECT_EQ(stored()[0].baseURLString, "http://127.0.0.1:11434/v1");
}

TEST_F(ProvidersSettingsModelTest, AnEmptiedNameIsKeptWithTheModelListAcrossARestartAndItsProblemIsNamed) {
  TemporaryDirectory folder;
  const auto file = folder / "settings.json";
  std::string id;
  {
    // The scope ends the first session: the model is destroyed before the store it refers to, and
    // both are gone before the file is opened again.
    auto store = makeSettingsStoreFile(file);
    ProvidersSettingsModel own{kTestBundleID, keychain, testing::liveFetcher(), *store, mainQueue};
    own.loadProviders();
    ASSERT_TRUE(waitFor([&] { return !own.isKeyringBusy(); }));
    id = *own.addProvider({"Local", "http://127.0.0.1:11434/v1", ""});
    // The provider belongs to a model other than the pane, so TearDown() would not find its key
    // without this entry.
    accounts.push_back(id);
    ASSERT_TRUE(waitFor([&] { return !own.isKeyringBusy(); }));
    EXPECT_EQ(displayNameProblem(*own.provider(id)), std::nullopt);

    own.setDisplayName(id, "");
    own.setModels(id, "llama-3, qwen-3");
    ASSERT_TRUE(waitFor([&] { return !own.isKeyringBusy(); }));
    EXPECT_FALSE(own.errorMessage());
    EXPECT_EQ(displayNameProblem(*own.provider(id)),
              "This provider has no name, so reviews and reports call it \u201CProvider\u201D. Enter a name to tell "
              "it apart; its other settings are saved meanwhile.");
    EXPECT_EQ(own.providerTitles().at(id), "Provider");
    // The file must hold the edits before the second store reads it, so a failed flush stops the
    // test here.
    ASSERT_TRUE(store->flush());
  }

  // As after a restart: a fresh store over the same file.
  auto reopenedStore = makeSettingsStoreFile(file);
  ProvidersSettingsModel reopened{kTestBundleID, keychain, testing::liveFetcher(), *reopenedStore, mainQueue};
  reopened.loadProviders();
  ASSERT_TRUE(waitFor([&] { return !reopened.isKeyringBusy(); }));
  ASSERT_EQ(reopened.providers().size(), 1U);
  EXPECT_EQ(reopened.providers()[0].configuration.displayName, "");
  EXPECT_EQ(reopened.providers()[0].configuration.models, "llama-3, qwen-3");
  EXPECT_TRUE(displayNameProblem(reopened.providers()[0]));
  const auto catalog = loadProviderCatalog(*reopenedStore);
  ASSERT_EQ(catalog.size(), 1U);
  // The fallback name is applied on reading: the settings keep the empty name, and the catalogue
  // turns it into "Provider".
  EXPECT_EQ(catalog[0].displayName, "Provider");
  EXPECT_EQ(catalog[0].models.size(), 2U);

  reopened.setDisplayName(id, " Llama ");
  ASSERT_TRUE(waitFor([&] { return !reopened.isKeyringBusy(); }));
  EXPECT_EQ(displayNameProblem(reopened.providers()[0]), std::nullopt);
  EXPECT_EQ(ProviderEndpointSettings::loadConfigurations(*reopenedStore)[0].displayName, "Llama");
}

// One unusable name or URL with what should become of it: the text as typed, the text as stored,
// the name shown elsewhere, and which of the two problems should be reported.
struct UnusableFieldCase {
  const char* name;
  const char* displayName;
  const char* baseURL;
  /// As stored and shown after a restart (trimmed).
  const char* storedName;
  const char* storedBaseURL;
  /// What the reviewer picker and reports call the provider.
  const char* catalogueName;
  bool nameProblem;
  bool baseURLProblem;

  // GoogleTest calls this to print the parameter. Without it the struct would be shown as raw
  // bytes, pointers included.
  friend void PrintTo(const UnusableFieldCase& c, std::ostream* os) { *os << c.name; }
};

class UnusableFieldTest : public ProvidersSettingsModelTest, public ::testing::WithParamInterface<UnusableFieldCase> {};

TEST_P(UnusableFieldTest, EveryOtherEditIsStoredAndTheFieldAsTypedSurvivesARestart) {
  const auto& c = GetParam();
  TemporaryDirectory folder;
  const auto file = folder / "settings.json";
  std::string id;
  {
    auto store = makeSettingsStoreFile(file);
    ProvidersSettingsModel own{kTestBundleID, keychain, testing::liveFetcher(), *store, mainQueue};
    own.loadProviders();
    ASSERT_TRUE(waitFor([&] { return !own.isKeyringBusy(); }));
    id = *own.addProvider({"Local", "http://127.0.0.1:11434/v1", ""});
    accounts.push_back(id);
    ASSERT_TRUE(waitFor([&] { return !own.isKeyringBusy(); }));

    own.setDisplayName(id, c.displayName);
    own.setBaseURL(id, c.baseURL);
    own.setModels(id, "llama-3");
    own.setAPIKey(id, "sk-local");
    // The switch adds to the text set two lines above, giving "llama-3, qwen-3" after the restart.
    // This shows that a model switch also saves while the name or URL is unusable.
    own.setModel(id, "qwen-3", true);
    ASSERT_TRUE(waitFor([&] { return !own.isKeyringBusy(); }));
    EXPECT_FALSE(own.errorMessage());
    EXPECT_EQ(displayNameProblem(*own.provider(id)).has_value(), c.nameProblem);
    EXPECT_EQ(baseURLProblem(*own.provider(id)).has_value(), c.baseURLProblem);
    ASSERT_TRUE(store->flush());
  }

  auto reopenedStore = makeSettingsStoreFile(file);
  ProvidersSettingsModel reopened{kTestBundleID, keychain, testing::liveFetcher(), *reopenedStore, mainQueue};
  reopened.loadProviders();
  ASSERT_TRUE(waitFor([&] { return !reopened.isKeyringBusy(); }));
  ASSERT_EQ(reopened.providers().size(), 1U);
  const auto& p = reopened.providers()[0];
  EXPECT_EQ(p.configuration.displayName, c.storedName);
  EXPECT_EQ(p.configuration.baseURLString, c.storedBaseURL);
  EXPECT_EQ(p.configuration.models, "llama-3, qwen-3");
  EXPECT_EQ(p.apiKey, "sk-local");
  EXPECT_EQ(displayNameProblem(p).has_value(), c.nameProblem);
  EXPECT_EQ(baseURLProblem(p).has_value(), c.baseURLProblem);
  EXPECT_EQ(reopened.providerTitles().at(id), c.catalogueName);
  const auto catalog = loadProviderCatalog(*reopenedStore);
  ASSERT_EQ(catalog.size(), 1U);
  EXPECT_EQ(catalog[0].displayName, c.catalogueName);
  // The catalogue passes an invalid URL on as stored; it neither drops nor corrects it.
  EXPECT_EQ(catalog[0].baseURL, std::optional<std::string>(c.storedBaseURL));
}

// Trimming touches only the ends of a text. A blank name is therefore stored empty, while a space
// inside a URL survives and keeps it invalid.
INSTANTIATE_TEST_SUITE_P(
    Fields, UnusableFieldTest,
    ::testing::Values(
        UnusableFieldCase{"EmptyName", "", "http://127.0.0.1:8080/v1", "", "http://127.0.0.1:8080/v1", "Provider", true, false},
        UnusableFieldCase{"BlankName", " \t ", "http://127.0.0.1:8080/v1", "", "http://127.0.0.1:8080/v1", "Provider", true,
                          false},
        UnusableFieldCase{"UnparsableBaseURL", "Llama", "http://127.0.0.1:8080/v1 x", "Llama", "http://127.0.0.1:8080/v1 x",
                          "Llama", false, true},
        UnusableFieldCase{"Both", "  ", "127.0.0.1 :8080", "", "127.0.0.1 :8080", "Provider", true, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct KeySaveFailureCase {
  const char* name;
  std::int32_t status;
  const char* problemStart;

  friend void PrintTo(const KeySaveFailureCase& c, std::ostream* os) { *os << c.name; }
};

class KeySaveFailureTest : public ProvidersSettingsModelTest, public ::testing::WithParamInterface<KeySaveFailureCase> {};

TEST_P(KeySaveFailureTest, AFailingKeyringDuringAnAutosaveStillStoresTheOtherFieldsAndSaysWhyTheKeyIsNotSaved) {
  pane.loadProviders();
  settle();
  const std::string id = *pane.addProvider({"P", "", ""});
  settle();
  // Set only after the provider has been added, so the add succeeds and the failure falls on the
  // key typed next.
  keychain->failSaves = KeychainError::osStatus(GetParam().status);
  pane.setAPIKey(id, "sk");
  // The failed key save is finished before the other fields change, so the edits below are saved
  // with a key that is known to be unsaved.
  settle();
  pane.setDisplayName(id, "Renamed");
  pane.setModels(id, "m1, m2");
  settle();
  EXPECT_EQ(stored()[0].displayName, "Renamed");
  EXPECT_EQ(stored()[0].models, "m1, m2");
  EXPECT_FALSE(pane.errorMessage());  // quiet: said beside the key field, not in an alert
  EXPECT_EQ(at(0).configuration.displayName, "Renamed");
  // The typed key stays in the field although the keyring refused it, so the user need not enter
  // it again.
  EXPECT_EQ(at(0).apiKey, "sk");
  EXPECT_FALSE(at(0).hasSavedKey);
  EXPECT_EQ(storedKey(id), std::nullopt);
  const auto problem = pane.keySaveProblem(id);
  ASSERT_TRUE(problem);
  EXPECT_TRUE(problem->starts_with(GetParam().problemStart)) << *problem;

  // Once the keyring takes it, the next edit stores the key and the problem is gone.
  keychain->failSaves.reset();
  pane.setAPIKey(id, "sk2");
  settle();
  EXPECT_EQ(storedKey(id), "sk2");
  EXPECT_EQ(pane.keySaveProblem(id), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, KeySaveFailureTest,
    ::testing::Values(KeySaveFailureCase{"Missing", KeychainError::kStatusNotAvailable, "No keyring service is running"},
                      KeySaveFailureCase{"Locked", KeychainError::kStatusInteractionNotAllowed, "The keyring is locked"},
                      KeySaveFailureCase{"Other", KeychainError::kStatusInternalComponent, "The keyring could not save"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProvidersSettingsModelTest, ClearingAKeyDeletesOnceForgetsModelsAndNotes) {
  pane.loadProviders();
  settle();
  // The invalid URL makes the add fail, which leaves a listed provider with a typed key that the
  // keyring never received.
  ASSERT_FALSE(pane.addProvider({"P", "http://bad host", "sk"}));
  settle();
  const std::string id = idAt(0);
  pane.clearErrorMessage();
  ASSERT_FALSE(at(0).hasSavedKey);  // its saves fail: the key was never stored
  // The failed add stored nothing, so the configuration is written directly. The next two lines
  // put models in both the settings and the directory, so that clearing the key has two copies to
  // forget.
  ProviderEndpointSettings::saveConfigurations({at(0).configuration}, *settings);
  ProviderEndpointSettings::storeCachedModels({id, clockNow, "", {{"m", "m", {}}}}, *settings);
  pane.modelDirectory().restoreCachedModels(id);
  pane.clearKey(id);
  settle();
  // One delete is expected even though no key was saved.
  EXPECT_EQ(keychain->deletes, 1);
  EXPECT_EQ(at(0).apiKey, "");
  EXPECT_EQ(pane.statusMessage(), "Cleared key");
  EXPECT_FALSE(pane.modelDirectory().hasSnapshot(id));
  EXPECT_FALSE(ProviderEndpointSettings::cachedModels(id, *settings));

  // From here a delete is refused. Clearing then has to leave the key and its saved state as they
  // were, and report the keychain's error in errorMessage().
  keychain->failDeletes = KeychainError::osStatus(KeychainError::kStatusInteractionNotAllowed);
  pane.setBaseURL(id, "");
  settle();
  pane.setAPIKey(id, "sk2");
  settle();
  ASSERT_TRUE(at(0).hasSavedKey);
  pane.clearKey(id);
  settle();
  EXPECT_TRUE(at(0).hasSavedKey);
  EXPECT_EQ(at(0).apiKey, "sk2");
  EXPECT_EQ(pane.errorMessage(), keychain->failDeletes->what());
}

TEST_F(ProvidersSettingsModelTest, RemovingAProviderDropsItEverywhereButNeverTheLastOne) {
  pane.loadProviders();
  settle();
  const std::string first = *pane.addProvider({"One", "", "sk-1"});
  settle();
  // This is the only provider, so the request is ignored and the list still has one entry.
  pane.removeProvider(first);
  settle();
  EXPECT_EQ(pane.providers().size(), 1U);
  const std::string second = *pane.addProvider({"Two", "", "sk-2"});
  settle();
  ProviderEndpointSettings::storeCachedModels({second, clockNow, "", {}}, *settings);
  // The path mixes routes to both providers. Removing the second must drop its provider page and
  // its models page, leaving one route of three.
  pane.setNavigationPath({ProviderSettingsRoute::provider(first), ProviderSettingsRoute::provider(second),
                          ProviderSettingsRoute::models(second)});

  // The provider stays listed when its key cannot be deleted; removing it anyway would leave a key
  // in the keyring that no provider refers to.
  keychain->failDeletes = KeychainError::osStatus(KeychainError::kStatusNotAvailable);
  pane.removeProvider(second);
  settle();
  EXPECT_EQ(pane.providers().size(), 2U);
  EXPECT_TRUE(pane.errorMessage());
  keychain->failDeletes.reset();

  pane.removeProvider(second);
  settle();
  ASSERT_EQ(pane.providers().size(), 1U);
  EXPECT_EQ(pane.navigationPath(), (std::vector{ProviderSettingsRoute::provider(first)}));
  EXPECT_EQ(stored().size(), 1U);
  EXPECT_EQ(storedKey(second), std::nullopt);
  EXPECT_FALSE(ProviderEndpointSettings::cachedModels(second, *settings));
  EXPECT_EQ(pane.providerTitles().count(second), 0U);
  EXPECT_FALSE(pane.statusMessage());
}

TEST_F(ProvidersSettingsModelTest, RefreshingFetchesWithTheTrimmedKeyOnlyForAUsableURL) {
  pane.loadProviders();
  settle();
  const std::string id = *pane.addProvider({"P", server.url("/v1"), ""});
  settle();
  // With no key typed or saved, the button is disabled, and calling refreshModels() directly is
  // refused as well.
  EXPECT_TRUE(pane.isRefreshDisabled(at(0)));
  EXPECT_FALSE(pane.refreshModels(id));

  server.enqueue(testing::modelsAnswer(R"([{"id":"b"},{"id":"a"}])"));
  pane.setAPIKey(id, " sk ");
  settle();
  EXPECT_FALSE(pane.isRefreshDisabled(at(0)));
  bool done = false;
  ASSERT_TRUE(pane.refreshModels(id, [&] { done = true; }));
  EXPECT_TRUE(pane.isRefreshDisabled(at(0)));  // while loading
  ASSERT_TRUE(waitFor([&] { return done; }));
  EXPECT_EQ(server.requests().at(0).header("Authorization"), "Bearer sk");
  EXPECT_EQ(pane.modelDirectory().snapshot(id).models.size(), 2U);
  // The models were loaded at clockNow, so asking 120 seconds later gives "2 min. ago".
  EXPECT_EQ(modelsCaption(pane.modelDirectory().snapshot(id), clockNow + 120s)->text,
            "Loaded 2 models \u00B7 2 min. ago");

  // A key saved but emptied in the field: the button is enabled, yet nothing is sent.
  keychain->failDeletes = KeychainError::osStatus(KeychainError::kStatusInteractionNotAllowed);
  pane.setAPIKey(id, "");
  settle();
  EXPECT_TRUE(at(0).hasSavedKey);
  EXPECT_FALSE(pane.isRefreshDisabled(at(0)));
  EXPECT_FALSE(pane.refreshModels(id));
  keychain->failDeletes.reset();

  pane.setAPIKey(id, "sk");
  settle();
  pane.setBaseURL(id, "http://bad host");
  settle();
  EXPECT_FALSE(pane.refreshModels(id));
  // The server counted one request in total, so none of the three refused refreshes reached it.
  EXPECT_EQ(server.requestCount(), 1U);
}

TEST_F(ProvidersSettingsModelTest, TheFilterFollowsTheSearchText300msAfterTheLastChange) {
  // Time on this queue moves only when the test advances it, so the delay is checked to the
  // millisecond without real waiting.
  ManualMainQueue manual;
  ProvidersSettingsModel own(kTestBundleID, keychain, testing::liveFetcher(), *settings, manual);
  own.setFetchedModelSearchText("g");
  manual.advance(200ms);
  own.setFetchedModelSearchText(" GPT ");
  // At this point 499 ms have passed since "g" but 299 ms since the last change. A filter that is
  // still empty shows that the second change restarted the wait.
  manual.advance(299ms);
  EXPECT_EQ(own.fetchedModelFilter(), "");
  manual.advance(1ms);
  EXPECT_EQ(own.fetchedModelFilter(), " GPT ");
  const std::vector<AvailableModelEntry> models{{"gpt-4o", "GPT-4o", {}}, {"o3", "Reasoning GPT", {}}, {"llama", "Llama", {}}};
  // The filter keeps its spaces, yet matching ignores them and letter case, and looks at names as
  // well as ids: "o3" is found through "Reasoning GPT".
  const auto shown = own.filteredModels(models);
  ASSERT_EQ(shown.size(), 2U);
  EXPECT_EQ(shown[1].id, "o3");
  own.setFetchedModelSearchText("zzz");
  manual.advance(300ms);
  EXPECT_TRUE(own.filteredModels(models).empty());
}

TEST_F(ProvidersSettingsModelTest, ModelSwitchesRewriteTheCanonicalTextAndSaveANamelessProviderToo) {
  pane.loadProviders();
  settle();
  const std::string id = *pane.addProvider({"P", "", ""});
  settle();
  pane.setModels(id, "a\nb");
  settle();
  EXPECT_TRUE(pane.isModelEnabled(id, "a"));
  EXPECT_FALSE(pane.isModelEnabled(id, "A"));
  // Switching off a model that is not in the list removes nothing, but it still rewrites the text,
  // so "a" and "b" on separate lines become "a, b".
  pane.setModel(id, "zzz", false);
  settle();
  EXPECT_EQ(stored()[0].models, "a, b");
  // Typed text may repeat an id. Switching "a" off has to remove both copies, or the model would
  // still count as enabled.
  pane.setModels(id, "a, b, a");
  settle();
  pane.setModel(id, "a", false);
  settle();
  EXPECT_EQ(at(0).configuration.models, "b");
  pane.setModel(id, "c", true);
  settle();
  // Switching on a model that is already on must not add it twice.
  pane.setModel(id, "c", true);
  settle();
  EXPECT_EQ(stored()[0].models, "b, c");

  pane.setDisplayName(id, "");
  settle();
  pane.setModel(id, "d", true);
  settle();
  EXPECT_EQ(at(0).configuration.models, "b, c, d");
  EXPECT_EQ(stored()[0].models, "b, c, d");
}

struct CountCase {
  const char* models;
  const char* text;
};

class ModelCountTextTest : public ::testing::TestWithParam<CountCase> {};

TEST_P(ModelCountTextTest, CountsTheModelIDs) {
  EditableProvider p;
  p.configuration.models = GetParam().models;
  EXPECT_EQ(p.modelCountText(), GetParam().text);
}

// Commas and line breaks both separate ids, and empty pieces are not counted, so a text of commas
// alone reads as no models.
INSTANTIATE_TEST_SUITE_P(Texts, ModelCountTextTest,
                         ::testing::Values(CountCase{"a, b\nc", "3 models"}, CountCase{"a", "1 model"},
                                           CountCase{"", "No models"}, CountCase{",,,", "No models"}));

TEST(ProvidersSettingsTextsTest, TitlesSummariesCaptionsAndRelativeTimes) {
  EditableProvider p;
  p.configuration.displayName = "   ";
  p.configuration.baseURLString = "  ";
  EXPECT_EQ(providerTitle(p), "Provider");
  EXPECT_EQ(providerSummary(p), "Default endpoint");
  p.configuration.displayName = " Work ";
  p.configuration.baseURLString = " https://h/v1 ";
  EXPECT_EQ(providerTitle(p), "Work");
  EXPECT_EQ(providerSummary(p), "https://h/v1");

  const Timestamp t = fromSecondsSinceReferenceDate(0);
  using Snapshot = ProviderModelDirectory::Snapshot;
  // A directory entry that was never loaded has no caption at all, which differs from a load that
  // found no models.
  EXPECT_FALSE(modelsCaption(Snapshot{}, t));
  EXPECT_EQ(modelsCaption(Snapshot{AvailableModelsLoadState::loading(), {}}, t),
            (ModelsCaption{"Fetching available models\u2026", false}));
  // The second value marks a failure: it is true here and false while loading.
  EXPECT_EQ(modelsCaption(Snapshot{AvailableModelsLoadState::failed("unauthorized"), {}}, t),
            (ModelsCaption{"Couldn't load models: unauthorized", true}));
  EXPECT_EQ(modelsCaption(Snapshot{AvailableModelsLoadState::loaded(t), {}}, t)->text, "Loaded 0 models \u00B7 0 sec. ago");
  EXPECT_EQ(modelsCaption(Snapshot{AvailableModelsLoadState::loaded(t), {{"m", "m", {}}}}, t)->text,
            "Loaded 1 model \u00B7 0 sec. ago");

  using namespace std::chrono;
  // Units change at their full size and the remainder is dropped: 59 seconds stay seconds, 3 hours
  // 5 minutes read as 3 hours, and 24 hours become 1 day.
  EXPECT_EQ(shortRelativeTime(t, t + 59s), "59 sec. ago");
  EXPECT_EQ(shortRelativeTime(t, t + 3h + 5min), "3 hr. ago");
  EXPECT_EQ(shortRelativeTime(t, t + hours(24)), "1 day ago");
  EXPECT_EQ(shortRelativeTime(t, t + hours(24 * 3)), "3 days ago");
  // The first argument lies after the second here, so the text looks forward instead of back.
  EXPECT_EQ(shortRelativeTime(t + 2min, t), "in 2 min.");
}

}  // namespace
}  // namespace quorvex
