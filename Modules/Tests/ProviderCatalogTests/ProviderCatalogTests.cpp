/*
 * Checks how stored endpoint configurations and cached model lists become a provider catalogue,
 * and how ids and base URLs become usable providers. The catalogue tests write to an in-memory
 * settings store through the fixture's configure and cache, then read the result back through the
 * catalogue functions. The factory and fetcher tests leave that store alone: they pass ids, keys
 * and URLs directly, and the listing tests that need an HTTP answer queue it on a scripted local
 * server before calling.
 */
#include "ProviderCatalog/ProviderCatalog.h"
#include "ProviderCatalog/ProviderFactoryLive.h"
#include "ProviderCatalog/ProviderModelFetcherLive.h"

#include "ProviderKit/ConcurrencyLimiter.h"
#include "ProviderKit/ProviderError.h"
#include "ProviderOpenAI/OpenAIProvider.h"
#include "TestSupport/ScriptedHttpServer.h"

#include <gtest/gtest.h>

namespace quorvex {
namespace provider_catalog_tests {

using testing::ScriptedHttpServer;
using testing::ScriptedResponse;

// GoogleTest builds a new fixture object for each test, so every test starts with an empty store
// and nothing saved by one can reach another.
class ProviderCatalogTest : public ::testing::Test {
 protected:
  void configure(std::vector<ProviderEndpointConfiguration> configurations) {
    ProviderEndpointSettings::saveConfigurations(configurations, *settings);
  }
  // Adds one provider's entry by reading the whole cache, changing it and writing it back, so
  // entries of other providers survive. A second call for the same provider replaces its entry.
  void cache(std::string providerID, std::string baseURL, std::vector<AvailableModelEntry> models) {
    auto all = ProviderEndpointSettings::loadModelsCache(*settings);
    // providerID is used twice here, as the map key and inside the entry, so it is copied while
    // the other two arguments are moved.
    all.insert_or_assign(providerID, AvailableModelsCacheEntry{providerID, now(), std::move(baseURL), std::move(models)});
    ProviderEndpointSettings::saveModelsCache(all, *settings);
  }

  std::unique_ptr<SettingsStore> settings = makeSettingsStoreMemory();
};

// The configured models text is split at commas and at line breaks, so it yields three models in
// the order written. The spaces around the router's base URL must be trimmed before the cache is
// matched, because the cache was recorded with the bare URL.
TEST_F(ProviderCatalogTest, BuildsOneDescriptorPerConfigurationWithItsConfiguredModels) {
  configure({{"openai-compatible.r", "Router", "openai-compatible.r", " https://openrouter.ai/api/v1 ",
              "anthropic/claude-sonnet-4, openai/o1-pro\nunlisted"},
             {"openai-compatible.e", "Empty", "acct", "", ""}});
  cache("openai-compatible.r", "https://openrouter.ai/api/v1",
        {{"anthropic/claude-sonnet-4", "Claude Sonnet 4", 200000}, {"not/configured", "Ignored", 1}});

  const auto catalog = loadProviderCatalog(*settings);
  ASSERT_EQ(catalog.size(), 2U);
  const auto& router = catalog[0];
  EXPECT_EQ(router.id.rawValue, "openai-compatible.r");
  EXPECT_EQ(router.displayName, "Router");
  EXPECT_EQ(router.baseURL, "https://openrouter.ai/api/v1");
  ASSERT_EQ(router.models.size(), 3U);
  // Name and context window come from the cached entry. The next model has no cached entry, so its
  // id doubles as its name and its window stays empty. The cached "not/configured" adds no model,
  // which is why the count is 3.
  EXPECT_EQ(router.models[0], (ModelInfo{"anthropic/claude-sonnet-4", "Claude Sonnet 4", 200000, true}));
  EXPECT_EQ(router.models[1], (ModelInfo{"openai/o1-pro", "openai/o1-pro", std::nullopt, false}));  // deny list
  EXPECT_EQ(router.models[2].displayName, "unlisted");

  EXPECT_EQ(catalog[1].keychainAccount, "acct");
  // An empty base URL text becomes an absent value, not an empty string.
  EXPECT_FALSE(catalog[1].baseURL.has_value());
  EXPECT_TRUE(catalog[1].models.empty());
}

// Dropping the malformed text would leave an absent base URL, and for that the factory does build
// a provider. Keeping it, trimmed, lets the factory see the bad port "80a" and return null.
TEST_F(ProviderCatalogTest, ABaseURLThatDoesNotParseIsKeptSoThatItsProviderIsRefused) {
  configure({{"openai-compatible.t", "Typo", "openai-compatible.t", " http://localhost:80a/v1 ", "m"}});
  const auto catalog = loadProviderCatalog(*settings);
  ASSERT_EQ(catalog.size(), 1U);
  EXPECT_EQ(catalog[0].baseURL, "http://localhost:80a/v1");
  EXPECT_EQ(ProviderFactoryLive(8).makeProvider(catalog[0].id.rawValue, "key", catalog[0].baseURL), nullptr);
}

TEST_F(ProviderCatalogTest, ANamelessProviderIsOfferedUnderTheNameProvider) {
  configure({{"openai-compatible.n", "  ", "openai-compatible.n", "", "m"}});
  // The store already reduces the two spaces to an empty name, so the fallback "Provider" comes
  // from building the catalogue and not from loading the configuration.
  ASSERT_EQ(ProviderEndpointSettings::loadConfigurations(*settings).at(0).displayName, "");
  const auto catalog = loadProviderCatalog(*settings);
  ASSERT_EQ(catalog.size(), 1U);
  EXPECT_EQ(catalog[0].displayName, "Provider");
  EXPECT_EQ(catalog[0].models.size(), 1U);
}

TEST_F(ProviderCatalogTest, ACacheFromAnotherBaseURLIsIgnored) {
  configure({{"openai-compatible.x", "X", "openai-compatible.x", "https://new.example/v1", "m"}});
  cache("openai-compatible.x", "https://old.example/v1", {{"m", "Old name", 4096}});
  // The cache was recorded for old.example while the provider now points to new.example, so
  // neither "Old name" nor 4096 may appear: the model falls back to its id and has no window.
  EXPECT_EQ(loadProviderCatalog(*settings)[0].models[0], (ModelInfo{"m", "m", std::nullopt, false}));
  EXPECT_TRUE(cachedModelEntries(ProviderEndpointSettings::loadConfigurations(*settings)[0], *settings).empty());

  // A provider without a base URL matches a cache recorded with the empty base URL text.
  configure({{"openai-compatible.x", "X", "openai-compatible.x", "", "m"}});
  // This replaces the entry cached above. It lists the id "m" twice, and the later entry must
  // supply the name.
  cache("openai-compatible.x", "", {{"m", "First", 1}, {"m", "Later wins", 2}});
  EXPECT_EQ(loadProviderCatalog(*settings)[0].models[0].displayName, "Later wins");
}

TEST_F(ProviderCatalogTest, ContextWindowFallsBackToCachedModelsThatAreNotConfigured) {
  configure({{"openai-compatible.x", "X", "openai-compatible.x", "", "configured"}});
  cache("openai-compatible.x", "", {{"configured", "C", 1000}, {"cached-only", "Only cached", 2000}, {"no-window", "N", std::nullopt}});
  // A configured model gets its window through its cached entry. "cached-only" is in no configured
  // list and is still found, while a cached model without a window and an unknown id both give no
  // value.
  EXPECT_EQ(contextWindow("configured", "openai-compatible.x", *settings), 1000);
  EXPECT_EQ(contextWindow("cached-only", "openai-compatible.x", *settings), 2000);
  EXPECT_FALSE(contextWindow("no-window", "openai-compatible.x", *settings).has_value());
  EXPECT_FALSE(contextWindow("unknown", "openai-compatible.x", *settings).has_value());
  // The lookup is bound to the provider id: "configured" has a window under openai-compatible.x
  // but none under "other".
  EXPECT_FALSE(contextWindow("configured", "other", *settings).has_value());
}

TEST_F(ProviderCatalogTest, NothingStoredIsAnEmptyCatalogue) {
  EXPECT_TRUE(loadProviderCatalog(*settings).empty());
  // Text that cannot be read as configurations counts as nothing stored; loading must not throw.
  settings->setString(ProviderEndpointSettings::configurationsKey, "garbage");
  EXPECT_TRUE(loadProviderCatalog(*settings).empty());
}

// "openai" must match exactly, including case. The other accepted form is the prefix
// "openai-compatible." with its dot: the bare prefix is enough, but without the dot the id is
// refused with null.
TEST(ProviderFactoryLiveTest, ServesOpenAIAndPrefixedIdsEachBehindItsOwnLimit) {
  ProviderFactoryLive factory(8);
  for (const char* id : {"openai", "openai-compatible.", "openai-compatible.1234"}) {
    EXPECT_NE(factory.makeProvider(id, "k", std::nullopt), nullptr) << id;
  }
  for (const char* id : {"OpenAI", "openai-compatible", "anthropic", ""}) {
    EXPECT_EQ(factory.makeProvider(id, "k", std::nullopt), nullptr) << id;
  }

  // The factory returns the provider wrapped in a limiter, so the casts reach the wrapper first
  // and the provider beneath it later. Two calls give two semaphores: the limit of 8 holds for
  // each provider made, not for the factory as a whole.
  auto first = std::dynamic_pointer_cast<ConcurrencyLimiter>(factory.makeProvider("openai", "k", std::nullopt));
  auto second = std::dynamic_pointer_cast<ConcurrencyLimiter>(factory.makeProvider("openai", "k", "https://h/v1"));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->semaphore()->limit(), 8);
  EXPECT_NE(first->semaphore(), second->semaphore());
  EXPECT_EQ(first->displayName(), "OpenAI");

  auto openAI = std::dynamic_pointer_cast<const OpenAIProvider>(first->underlying());
  ASSERT_TRUE(openAI);
  EXPECT_EQ(openAI->baseURL(), "https://api.openai.com");
  EXPECT_EQ(OpenAIProvider::chatCompletionsURL(openAI->baseURL()), "https://api.openai.com/v1/chat/completions");
  EXPECT_EQ(std::dynamic_pointer_cast<const OpenAIProvider>(second->underlying())->baseURL(), "https://h/v1");
}

TEST(ProviderFactoryLiveTest, ABaseURLThatDoesNotParseMakesNoProviderRatherThanTheDefaultOne) {
  ProviderFactoryLive factory(8);
  // These fail for different reasons: a space in the host, a port that is not a number, an
  // unclosed IPv6 bracket and a broken percent escape.
  for (const char* url : {"https://exa mple.com/v1", "http://localhost:80a/v1", "http://[::1", "https://h/%zz"}) {
    EXPECT_EQ(factory.makeProvider("openai-compatible.t", "k", std::string(url)), nullptr) << url;
    EXPECT_EQ(factory.makeProvider("openai", "k", std::string(url)), nullptr) << url;
  }
  // Where the factory returns null, the fetcher must throw, so a caller cannot mistake a refused
  // URL for an empty model list.
  EXPECT_THROW((void)ProviderModelFetcherLive(std::make_shared<ProviderFactoryLive>(8))
                   .fetchModels("openai-compatible.t", "k", std::string("http://localhost:80a/v1"), {}),
               ProviderError);
}

TEST(ProviderModelFetcherLiveTest, ListsTheProvidersModelsInItsOrder) {
  ScriptedHttpServer server;
  // The answer lists b before a, and the result must have a first. The second item has neither
  // name nor context length, so its id serves as the name and its window stays empty.
  server.enqueue(ScriptedResponse::json(200, R"({"data":[{"id":"b","name":"Bee","context_length":10},{"id":"a"}]})"));
  ProviderModelFetcherLive fetcher(std::make_shared<ProviderFactoryLive>(8));
  const auto models = fetcher.fetchModels("openai-compatible.t", "key", server.url("/v1"), {});
  EXPECT_EQ(models, (std::vector<AvailableModelEntry>{{"a", "a", std::nullopt}, {"b", "Bee", 10}}));
  EXPECT_EQ(server.requests().at(0).target, "/v1/models");
  EXPECT_EQ(server.requests().at(0).header("Authorization"), "Bearer key");
}

TEST(ProviderModelFetcherLiveTest, AnUnknownIdFailsBeforeAnyNetworkAccess) {
  ProviderModelFetcherLive fetcher(std::make_shared<ProviderFactoryLive>(8));
  try {
    (void)fetcher.fetchModels("anthropic", "key", "http://127.0.0.1:9/v1", {});
    FAIL() << "expected ProviderError";
  } catch (const ProviderError& error) {
    // Comparing the whole error shows that the id check failed; a connection attempt to that
    // address would have ended in a different error.
    EXPECT_EQ(error, ProviderError::invalidResponse("Unknown provider id: anthropic"));
  }
}

TEST(ProviderModelFetcherLiveTest, TheListingsErrorsPassUnchanged) {
  ScriptedHttpServer server;
  server.enqueue(ScriptedResponse::json(401, "{}"));
  ProviderModelFetcherLive fetcher(std::make_shared<ProviderFactoryLive>(8));
  try {
    (void)fetcher.fetchModels("openai", "key", server.url(), {});
    FAIL() << "expected ProviderError";
  } catch (const ProviderError& error) {
    EXPECT_EQ(error, ProviderError::unauthorized());
  }
  // Cancelled before a permit is taken: the limiter's plain cancellation, not the provider's.
  CancelSource source;
  source.cancel();
  EXPECT_THROW((void)fetcher.fetchModels("openai", "key", server.url(), source.token()), CancellationError);
}

}  // namespace
}  // namespace quorvex
