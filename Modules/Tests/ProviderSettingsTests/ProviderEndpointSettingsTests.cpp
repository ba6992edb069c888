#include "ProviderSettings/ProviderEndpointSettings.h"

#include "PlatformFoundation/Json.h"
#include "TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace quorvex {
namespace provider_endpoint_settings_tests {

using Settings = ProviderEndpointSettings;

class ProviderEndpointSettingsTest : public ::testing::Test {
 protected:
  void store(std::string_view configurationsJSON) { settings->setString(Settings::configurationsKey, configurationsJSON); }

  std::unique_ptr<SettingsStore> settings = makeSettingsStoreMemory();
};

ProviderEndpointConfiguration configuration(std::string id, std::string baseURL = "", std::string models = "") {
  return {id, "Name", id, std::move(baseURL), std::move(models)};
}

TEST_F(ProviderEndpointSettingsTest, LoadingTrimsFillsInAndDropsConfigurationsWithoutAnId) {
  store(R"([
    {"id":" \n openai-compatible.a \t","displayName":"  ","keychainAccount":"\n","baseURLString":" https://h/v1/ ","models":" a, b \n","extra":1},
    {"id":"   ","displayName":"No id","keychainAccount":"acct","baseURLString":"","models":""},
    {"id":"openai-compatible.a","displayName":"Twin","keychainAccount":"k","baseURLString":"","models":""}])");
  const auto loaded = Settings::loadConfigurations(*settings);
  ASSERT_EQ(loaded.size(), 2U);
  EXPECT_EQ(loaded[0], (ProviderEndpointConfiguration{"openai-compatible.a", "", "openai-compatible.a",
                                                      "https://h/v1/", "a, b"}));
  // Equal ids both stay.
  EXPECT_EQ(loaded[1].displayName, "Twin");
}

TEST_F(ProviderEndpointSettingsTest, AnyMalformedStoredListReadsAsEmptyAndIsLeftAlone) {
  for (const char* stored : {"not json", "{}", R"([{"id":"x","displayName":"","keychainAccount":"","baseURLString":""}])",
                             R"([{"id":5,"displayName":"","keychainAccount":"","baseURLString":"","models":""}])", R"([1])"}) {
    store(stored);
    EXPECT_TRUE(Settings::loadConfigurations(*settings).empty()) << stored;
    EXPECT_EQ(settings->stringValue(Settings::configurationsKey), stored);
  }
  settings->setInteger(Settings::configurationsKey, 3);
  EXPECT_TRUE(Settings::loadConfigurations(*settings).empty());
}

TEST_F(ProviderEndpointSettingsTest, SavingOverAnUnreadableListKeepsItUnderTheBackupKey) {
  const std::string unreadable =
      R"([{"id":"openai-compatible.a","displayName":"A","keychainAccount":"openai-compatible.a","baseURLString":"","models":""},)"
      R"({"id":"openai-compatible.b","displayName":"B"}])";
  store(unreadable);
  ASSERT_TRUE(Settings::loadConfigurations(*settings).empty());
  Settings::saveConfigurations({configuration("openai-compatible.c")}, *settings);
  EXPECT_EQ(settings->stringValue(Settings::unreadableConfigurationsKey), unreadable);
  EXPECT_EQ(Settings::loadConfigurations(*settings).size(), 1U);

  // A readable stored list is replaced without a backup: the earlier backup stays as it was.
  Settings::saveConfigurations({configuration("openai-compatible.d")}, *settings);
  EXPECT_EQ(settings->stringValue(Settings::unreadableConfigurationsKey), unreadable);
  auto fresh = makeSettingsStoreMemory();
  Settings::saveConfigurations({configuration("openai-compatible.e")}, *fresh);
  EXPECT_FALSE(fresh->contains(Settings::unreadableConfigurationsKey));
}

TEST_F(ProviderEndpointSettingsTest, SavingNormalisesFiltersAndRoundTrips) {
  Settings::saveConfigurations({configuration(" openai-compatible.x ", " https://h "), configuration("  ")}, *settings);
  const auto stored = settings->stringValue(Settings::configurationsKey);
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored,
            R"([{"id":"openai-compatible.x","displayName":"Name","keychainAccount":"openai-compatible.x",)"
            R"("baseURLString":"https://h","models":""}])");
  EXPECT_EQ(Settings::loadConfigurations(*settings).size(), 1U);

  Settings::saveConfigurations({}, *settings);
  EXPECT_EQ(settings->stringValue(Settings::configurationsKey), "[]");
  EXPECT_TRUE(Settings::loadConfigurations(*settings).empty());
}

TEST(ProviderEndpointSettingsFileTest, AnEmptyNameIsStoredAndReadBackEmptyAndShownAsProvider) {
  TemporaryDirectory folder;
  const auto file = folder / "settings.json";
  {
    auto store = makeSettingsStoreFile(file);
    Settings::saveConfigurations({{"openai-compatible.n", " \t ", "openai-compatible.n", "http://h/v1", "m"},
                                  {"openai-compatible.w", " Work ", "openai-compatible.w", "", ""}},
                                 *store);
    ASSERT_TRUE(store->flush());
  }
  auto reopened = makeSettingsStoreFile(file);
  const auto loaded = Settings::loadConfigurations(*reopened);
  ASSERT_EQ(loaded.size(), 2U);
  EXPECT_EQ(loaded[0], (ProviderEndpointConfiguration{"openai-compatible.n", "", "openai-compatible.n", "http://h/v1", "m"}));
  EXPECT_EQ(Settings::displayName(loaded[0]), "Provider");
  EXPECT_EQ(loaded[1].displayName, "Work");
  EXPECT_EQ(Settings::displayName(loaded[1]), "Work");
}

TEST(ProviderEndpointSettingsStatelessTest, NewConfigurationHasAFreshPrefixedIdAndANumberedName) {
  const std::vector<ProviderEndpointConfiguration> three(3, configuration("openai-compatible.x"));
  const auto made = Settings::newConfiguration(three);
  EXPECT_EQ(made.displayName, "Provider 4");
  EXPECT_EQ(made.id.size(), 54U);
  EXPECT_TRUE(made.id.starts_with("openai-compatible."));
  EXPECT_EQ(made.id, made.keychainAccount);
  EXPECT_EQ(made.id.find_first_of("ABCDEF"), std::string::npos);
  EXPECT_NE(Settings::newConfiguration(three).id, made.id);
  EXPECT_TRUE(made.baseURLString.empty());
  EXPECT_TRUE(made.models.empty());
}

struct ModelIDsCase {
  std::string name;
  std::string text;
  std::vector<std::string> ids;

  friend void PrintTo(const ModelIDsCase& c, std::ostream* os) { *os << c.name; }
};

class ModelIDsTest : public ::testing::TestWithParam<ModelIDsCase> {};

TEST_P(ModelIDsTest, SplitsAtCommasAndLineBreaks) { EXPECT_EQ(Settings::modelIDs(GetParam().text), GetParam().ids); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ModelIDsTest,
    ::testing::Values(ModelIDsCase{"Mixed", "a, b,,\n  c  ", {"a", "b", "c"}},
                      ModelIDsCase{"Repeats", "x,x", {"x", "x"}},
                      ModelIDsCase{"OnlySeparators", " , \n ,", {}},
                      ModelIDsCase{"Empty", "", {}},
                      ModelIDsCase{"CRLF", "a\r\nb", {"a", "b"}},
                      ModelIDsCase{"TabsTrimmed", "\ta/b\t", {"a/b"}}),
    [](const auto& info) { return info.param.name; });

TEST(ProviderEndpointSettingsStatelessTest, BaseURLIsTheTrimmedTextWhenNotEmpty) {
  EXPECT_EQ(Settings::baseURL(configuration("p", "  https://openrouter.ai/api/v1/ \n")), "https://openrouter.ai/api/v1/");
  EXPECT_FALSE(Settings::baseURL(configuration("p", "   ")).has_value());
  // One that does not parse is kept, so that its provider is refused instead of taking the default endpoint.
  EXPECT_EQ(Settings::baseURL(configuration("p", " https://exa mple.com ")), "https://exa mple.com");
  EXPECT_EQ(Settings::baseURL(configuration("p", "http://[::1")), "http://[::1");
  EXPECT_EQ(Settings::baseURL(configuration("p", "http://localhost:80a/v1")), "http://localhost:80a/v1");
}

TEST(ProviderEndpointSettingsStatelessTest, PresetsInMenuOrder) {
  const auto& presets = PreconfiguredAPIProvider::allCases();
  std::vector<std::string_view> ids;
  for (const auto& preset : presets) ids.push_back(preset.id);
  EXPECT_EQ(ids, (std::vector<std::string_view>{"openai", "openrouter", "google-gemini", "groqcloud", "mistral-ai", "ollama"}));
  EXPECT_EQ(presets[0].baseURLString, "https://api.openai.com/v1");
  EXPECT_EQ(presets[2].baseURLString, "https://generativelanguage.googleapis.com/v1beta/openai/");
  EXPECT_EQ(presets[5].baseURLString, "http://127.0.0.1:11434/v1/");
  EXPECT_EQ(presets[4].displayName, "Mistral AI");
}

AvailableModelsCacheEntry entry(std::string providerID, std::string baseURL = "") {
  return AvailableModelsCacheEntry{std::move(providerID), fromSecondsSinceReferenceDate(789012345.25),
                                   std::move(baseURL),
                                   {{"m1", "Model One", 128000}, {"m2", "Model Two", std::nullopt}}};
}

TEST_F(ProviderEndpointSettingsTest, TheCacheRoundTripsInItsStoredForm) {
  Settings::saveModelsCache({{"p", entry("p", "https://h/v1")}}, *settings);
  const auto stored = settings->stringValue(Settings::availableModelsCacheKey);
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored,
            R"({"p":{"providerID":"p","fetchedAt":789012345.25,"baseURLString":"https://h/v1",)"
            R"("models":[{"id":"m1","displayName":"Model One","contextWindow":128000},{"id":"m2","displayName":"Model Two"}]}})");
  EXPECT_EQ(Settings::cachedModels("p", *settings), entry("p", "https://h/v1"));
  EXPECT_FALSE(Settings::cachedModels("P", *settings).has_value());

  Settings::saveModelsCache({}, *settings);
  EXPECT_FALSE(settings->contains(Settings::availableModelsCacheKey));
}

TEST_F(ProviderEndpointSettingsTest, AMalformedCacheReadsAsEmpty) {
  for (const char* stored : {"[]", "nope", R"({"p":{"providerID":"p","fetchedAt":"yesterday","baseURLString":"","models":[]}})",
                             R"({"p":{"providerID":"p","fetchedAt":1,"baseURLString":"","models":[{"id":"m"}]}})"}) {
    settings->setString(Settings::availableModelsCacheKey, stored);
    EXPECT_TRUE(Settings::loadModelsCache(*settings).empty()) << stored;
  }
}

TEST_F(ProviderEndpointSettingsTest, StoringAnEntryKeepsOnlyEntriesOfStoredConfigurations) {
  Settings::saveConfigurations({configuration("openai-compatible.a"), configuration("openai-compatible.b")}, *settings);
  Settings::saveModelsCache({{"openai-compatible.a", entry("openai-compatible.a")}, {"gone", entry("gone")}}, *settings);
  Settings::storeCachedModels(entry("openai-compatible.b"), *settings);
  auto cache = Settings::loadModelsCache(*settings);
  EXPECT_EQ(cache.size(), 2U);
  EXPECT_TRUE(cache.contains("openai-compatible.a"));
  EXPECT_TRUE(cache.contains("openai-compatible.b"));

  Settings::storeCachedModels(entry("not-configured"), *settings);
  EXPECT_FALSE(Settings::loadModelsCache(*settings).contains("not-configured"));

  Settings::saveConfigurations({}, *settings);
  Settings::storeCachedModels(entry("openai-compatible.a"), *settings);
  EXPECT_FALSE(settings->contains(Settings::availableModelsCacheKey));
}

TEST_F(ProviderEndpointSettingsTest, RemovingAnEntryWritesOnlyWhenThereWasOne) {
  Settings::saveModelsCache({{"a", entry("a")}, {"b", entry("b")}}, *settings);
  int writes = 0;
  auto observation = settings->observe(Settings::availableModelsCacheKey, [&] { ++writes; });
  Settings::removeCachedModels("missing", *settings);
  EXPECT_EQ(writes, 0);
  Settings::removeCachedModels("a", *settings);
  EXPECT_EQ(writes, 1);
  EXPECT_FALSE(Settings::cachedModels("a", *settings).has_value());
  Settings::removeCachedModels("b", *settings);
  EXPECT_FALSE(settings->contains(Settings::availableModelsCacheKey));
}

TEST_F(ProviderEndpointSettingsTest, PrecisionGateReadsItsFlagAndTrimmedModel) {
  EXPECT_FALSE(ReviewPrecisionGateSettings::isEnabled(*settings));
  EXPECT_EQ(ReviewPrecisionGateSettings::model(*settings), "deepseek/deepseek-v4-flash");
  settings->setBool(ReviewPrecisionGateSettings::enabledKey, true);
  EXPECT_TRUE(ReviewPrecisionGateSettings::isEnabled(*settings));
  for (const char* blank : {"", " \n\t"}) {
    settings->setString(ReviewPrecisionGateSettings::modelKey, blank);
    EXPECT_EQ(ReviewPrecisionGateSettings::model(*settings), "deepseek/deepseek-v4-flash");
  }
  settings->setString(ReviewPrecisionGateSettings::modelKey, "  qwen/qwen3.7-plus \n");
  EXPECT_EQ(ReviewPrecisionGateSettings::model(*settings), "qwen/qwen3.7-plus");
  settings->setInteger(ReviewPrecisionGateSettings::modelKey, 5);
  EXPECT_EQ(ReviewPrecisionGateSettings::model(*settings), "deepseek/deepseek-v4-flash");
}

}  // namespace
}  // namespace quorvex
