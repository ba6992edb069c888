// The reviewer options: providers of the stored catalogue with their key state read from a real
// keyring (the test Secret Service), and the enabled agents of the built-in and user catalogue.
#include "App/MCP/MCPReviewOptionsProviderLive.h"

#include "PlatformFoundation/Json.h"
#include "PlatformKeychain/KeychainStoreLive.h"
#include "ProviderACP/ExternalAgentStore.h"
#include "ProviderSettings/ProviderEndpointSettings.h"
#include "TestSupport/ScopedEnvironment.h"
#include "TestSupport/SecretServiceSession.h"
#include "TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quorvex {
namespace mcp_review_options_provider_live_tests {

// This one name is both the keyring service and the argument that locates the external agents
// file. The keys and agents a test writes directly are found by the provider only because both
// sides use it.
constexpr const char* kService = "app.quorvex.AppTests.options";

/// A keyring that cannot be read, as a locked one or one whose service went away.
class UnreadableKeychain final : public KeychainStore {
 public:
  std::optional<Bytes> readData(const std::string&, const std::string&) const override {
    // Throwing, instead of returning an empty optional, keeps an unreadable keyring apart from one
    // that merely lacks the entry.
    throw KeychainError::osStatus(KeychainError::kStatusInteractionNotAllowed);
  }
  void saveData(const Bytes&, const std::string&, const std::string&) const override {}
  void deleteData(const std::string&, const std::string&) const override {}
};

class ReviewOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override { QUORVEX_REQUIRE_SECRET_SERVICE(); }
  void TearDown() override {
    // Keys live in the Secret Service and not in dataHome, so removing the temporary directory
    // would leave them behind. One test configures an account without saving a key for it, so this
    // also runs for accounts that have no entry.
    for (const auto& account : accounts) keychain->deleteData(kService, account);
  }

  // Stores the catalogue and notes its accounts for TearDown. A key saved under an account that
  // never passed through here would stay in the keyring after the test.
  void configure(const std::vector<ProviderEndpointConfiguration>& configurations) {
    ProviderEndpointSettings::saveConfigurations(configurations, *settings);
    for (const auto& configuration : configurations) accounts.push_back(configuration.keychainAccount);
  }
  // Builds a new provider on each call over the same settings. A null store selects the real
  // keyring, so only a test of keyring failure has to pass its own.
  MCPReviewOptionsProviderLive options(std::shared_ptr<const KeychainStore> store = nullptr) {
    return MCPReviewOptionsProviderLive(kService, store ? store : keychain, *settings);
  }

  TemporaryDirectory dataHome{"app-options"};
  // Must follow dataHome, whose path it reads. Members are destroyed in reverse order, so the
  // variable is restored before the directory goes.
  ScopedEnvironment xdg{"XDG_DATA_HOME", dataHome.path().string()};
  std::unique_ptr<SettingsStore> settings = makeSettingsStoreMemory();
  std::shared_ptr<KeychainStoreLive> keychain = std::make_shared<KeychainStoreLive>();
  std::vector<std::string> accounts;
};

TEST_F(ReviewOptionsTest, ListsEveryProviderInOrderWithItsModelsBaseURLAndKeyStateButNeverTheKey) {
  // The first entry has spaces around its URL and mixes a comma and a line break in its model
  // list. It is expected back with the URL trimmed and "m1, m2\nm3" split into three names.
  configure({{"openai-compatible.a", "Router", "openai-compatible.a", " https://openrouter.ai/api/v1 ", "m1, m2\nm3"},
             {"openai-compatible.b", "Default", "openai-compatible.b", "", ""},
             {"openai-compatible.c", "Empty key", "openai-compatible.c", "http://localhost:11434/v1", "llama"},
             {"openai-compatible.d", "No key", "openai-compatible.d", "", "x"},
             {"openai-compatible.e", "Not text", "openai-compatible.e", "", "y"}});
  keychain->saveString("sk-router-secret", kService, "openai-compatible.a");
  keychain->saveString("sk-default-secret", kService, "openai-compatible.b");
  // An entry that exists but holds an empty string has to count as no key, just like account d,
  // which has no entry at all.
  keychain->saveString("", kService, "openai-compatible.c");
  // The bytes 0xFF 0xFE are not valid UTF-8, so the entry exists but cannot be read as a text key
  // and hasAPIKey is expected to be false.
  keychain->saveData({0xFF, 0xFE}, kService, "openai-compatible.e");

  const auto offered = options().reviewOptions();
  // The order is that of the saved configurations, and an empty base URL turns into nullopt
  // instead of an empty string.
  const std::vector<MCPAPIProviderReviewOption> expected{
      {"openai-compatible.a", "Router", {"m1", "m2", "m3"}, "https://openrouter.ai/api/v1", true},
      {"openai-compatible.b", "Default", {}, std::nullopt, true},
      {"openai-compatible.c", "Empty key", {"llama"}, "http://localhost:11434/v1", false},
      {"openai-compatible.d", "No key", {"x"}, std::nullopt, false},
      {"openai-compatible.e", "Not text", {"y"}, std::nullopt, false},
  };
  EXPECT_EQ(offered.apiProviders, expected);
  // Searching the whole serialized answer also catches a key that ends up in a field the
  // comparison above does not cover.
  const auto wire = writeJson(encodeJson(offered));
  EXPECT_EQ(wire.find("sk-router-secret"), std::string::npos) << wire;
  EXPECT_EQ(wire.find("sk-default-secret"), std::string::npos) << wire;
}

TEST_F(ReviewOptionsTest, AKeyringThatCannotBeReadCountsAsNoKey) {
  configure({{"openai-compatible.a", "Router", "openai-compatible.a", "", "m"}});
  keychain->saveString("sk-router-secret", kService, "openai-compatible.a");
  // With the real keyring the same configuration reports a key, so the false below can only come
  // from the store that throws.
  EXPECT_TRUE(options().apiProviderOptions().at(0).hasAPIKey);
  const auto offered = options(std::make_shared<UnreadableKeychain>()).reviewOptions();
  ASSERT_EQ(offered.apiProviders.size(), 1U);
  EXPECT_FALSE(offered.apiProviders[0].hasAPIKey);
}

TEST_F(ReviewOptionsTest, NoConfigurationGivesNoProviders) {
  EXPECT_TRUE(options().reviewOptions().apiProviders.empty());
  // Settings text that is not JSON has to give an empty list like a missing value, without an
  // exception reaching the caller.
  settings->setString(ProviderEndpointSettings::configurationsKey, "not json");
  EXPECT_TRUE(options().reviewOptions().apiProviders.empty());
}

TEST_F(ReviewOptionsTest, AgentsAreTheEnabledOnesOfTheCatalogueInCatalogueOrder) {
  ExternalAgentStore store(ExternalAgentStore::defaultFileURL(kService), ExternalAgentCatalog::builtin());
  store.add("Local Agent", "local-agent", {"--acp"});
  // No enabled ids are stored yet, so neither the built-in agents nor the one just added is
  // offered.
  EXPECT_TRUE(options().agentOptions().empty());

  // Enabled in another order, with a removed user agent and a provider id that is not an agent.
  settings->setStringArray(MCPReviewOptionsProviderLive::enabledAgentIDsKey,
                           {"acp/local-agent", "acp/removed", "acp/codex", "openai/gpt-5", "acp/claude-code"});
  // Five ids are stored and three come back: the removed agent and the OpenAI id match no
  // catalogue entry. Local Agent is stored first but listed last, because the catalogue decides
  // the order.
  const std::vector<MCPAgentReviewOption> expected{
      {"acp/claude-code", "Claude Code"}, {"acp/codex", "Codex CLI"}, {"acp/local-agent", "Local Agent"}};
  EXPECT_EQ(options().reviewOptions().agents, expected);

  // Read afresh on every call: a user agent removed meanwhile is gone.
  store.remove(ReviewerID("acp/local-agent"));
  // The removed agent's id is still in the settings; it drops out because the catalogue no longer
  // contains it.
  EXPECT_EQ(options().agentOptions(), (std::vector<MCPAgentReviewOption>{expected[0], expected[1]}));
}

TEST_F(ReviewOptionsTest, AnUndecodableAgentsFileLeavesTheBuiltInAgents) {
  writeFile(ExternalAgentStore::defaultFileURL(kService), "{ not json");
  settings->setStringArray(MCPReviewOptionsProviderLive::enabledAgentIDsKey, {"acp/gemini", "acp/mine"});
  // Only user agents are lost with the broken file, so acp/mine matches nothing while the built-in
  // Gemini entry stays.
  EXPECT_EQ(options().agentOptions(), (std::vector<MCPAgentReviewOption>{{"acp/gemini", "Gemini CLI"}}));
}

TEST_F(ReviewOptionsTest, AnAgentsFileThatCannotBeLocatedGivesNoAgentsAndLeavesTheProviders) {
  configure({{"openai-compatible.a", "Router", "openai-compatible.a", "", "m"}});
  settings->setStringArray(MCPReviewOptionsProviderLive::enabledAgentIDsKey, {"acp/gemini"});
  // The data folder would have to be made inside a regular file.
  ScopedEnvironment blocked("XDG_DATA_HOME", dataHome.writeFile("file", "").string());
  // Gemini is built in and enabled, yet it is expected to be missing too: a file that cannot be
  // located empties the whole agent list, unlike one that cannot be decoded. The providers come
  // from the settings and are unaffected.
  const auto offered = options().reviewOptions();
  EXPECT_TRUE(offered.agents.empty());
  EXPECT_EQ(offered.apiProviders.size(), 1U);
}

}  // namespace
}  // namespace quorvex
