// The providers pane never waits on the keyring: a keyring that takes its time (locked, asking the
// user) holds only the pane's keyring thread, and the keys typed meanwhile reach it coalesced.
#include "FeaturesSettings/ProvidersSettingsModel.h"

#include "SettingsTestFixtures.h"

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvex {
namespace providers_keyring_thread_tests {

using testing::waitFor;

/// A keyring in memory whose first save waits until the test lets it go; every call records its thread.
class SlowKeychain final : public KeychainStore {
 public:
  std::optional<Bytes> readData(const std::string&, const std::string& account) const override {
    std::lock_guard lock(mutex);
    threads.push_back(std::this_thread::get_id());
    const auto it = items.find(account);
    if (it == items.end()) return std::nullopt;
    return it->second;
  }
  void saveData(const Bytes& data, const std::string&, const std::string& account) const override {
    bool first = false;
    {
      std::lock_guard lock(mutex);
      threads.push_back(std::this_thread::get_id());
      first = ++saves == 1;
    }
    if (first) {
      entered.set_value();
      released.wait();
    }
    std::lock_guard lock(mutex);
    items[account] = data;
  }
  void deleteData(const std::string&, const std::string& account) const override {
    std::lock_guard lock(mutex);
    threads.push_back(std::this_thread::get_id());
    ++deletes;
    items.erase(account);
  }

  mutable std::mutex mutex;
  mutable std::map<std::string, Bytes> items;
  mutable std::vector<std::thread::id> threads;
  mutable int saves = 0;
  mutable int deletes = 0;
  mutable std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
};

class ProvidersKeyringThreadTest : public quorvex::testing::WidgetTest {
 protected:
  void settle() { ASSERT_TRUE(waitFor([&] { return !pane.isKeyringBusy(); })); }
  std::string storedKey(const std::string& account) {
    std::lock_guard lock(keychain->mutex);
    const auto it = keychain->items.find(account);
    return it == keychain->items.end() ? std::string("(none)") : std::string(it->second.begin(), it->second.end());
  }

  std::shared_ptr<SlowKeychain> keychain = std::make_shared<SlowKeychain>();
  std::unique_ptr<SettingsStore> settings = makeSettingsStoreMemory();
  ProvidersSettingsModel pane{testing::kTestBundleID, keychain, testing::liveFetcher(), *settings,
                              QtMainQueue::shared()};
};

TEST_F(ProvidersKeyringThreadTest, TypingWhileTheKeyringWaitsEndsInOneMoreSaveOfTheWholeKey) {
  pane.loadProviders();
  settle();
  const std::string id = *pane.addProvider({"Router", "https://openrouter.ai/api/v1", ""});
  settle();
  const std::string account = pane.providers().at(0).configuration.keychainAccount;

  pane.setAPIKey(id, "s");
  keychain->entered.get_future().wait();  // the first save is held in the keyring
  const std::string key = "sk-or-v1-0123456789";
  for (std::size_t n = 2; n <= key.size(); ++n) pane.setAPIKey(id, key.substr(0, n));  // none of these waits
  EXPECT_TRUE(pane.isKeyringBusy());
  EXPECT_EQ(ProviderEndpointSettings::loadConfigurations(*settings).at(0).displayName, "Router");
  keychain->release.set_value();
  settle();

  EXPECT_EQ(keychain->saves, 2);  // the held one and the latest; the keys typed between were never sent
  EXPECT_EQ(storedKey(account), key);
  EXPECT_TRUE(pane.providers().at(0).hasSavedKey);
  EXPECT_EQ(pane.providers().at(0).apiKey, key);

  // A save that does not change the key does not write it again; clearing deletes it.
  pane.setDisplayName(id, "Router 2");
  settle();
  EXPECT_EQ(keychain->saves, 2);
  EXPECT_EQ(ProviderEndpointSettings::loadConfigurations(*settings).at(0).displayName, "Router 2");
  pane.clearKey(id);
  settle();
  EXPECT_EQ(storedKey(account), "(none)");
  EXPECT_FALSE(pane.providers().at(0).hasSavedKey);

  std::lock_guard lock(keychain->mutex);
  ASSERT_FALSE(keychain->threads.empty());
  for (const auto& thread : keychain->threads) EXPECT_NE(thread, std::this_thread::get_id());
}

TEST_F(ProvidersKeyringThreadTest, FinishingPendingSavesWritesTheEditsThatWaitOnTheKeyringWithoutTheMainQueue) {
  pane.loadProviders();
  settle();
  const std::string id = *pane.addProvider({"Router", "https://openrouter.ai/api/v1", ""});
  settle();

  pane.setAPIKey(id, "sk-late");
  keychain->entered.get_future().wait();  // the save is held in the keyring
  pane.setModels(id, "gpt-5.4");          // typed just before quitting
  // Not a secret: stored at once, without waiting for the keyring.
  EXPECT_EQ(ProviderEndpointSettings::loadConfigurations(*settings).at(0).models, "gpt-5.4");
  std::thread keyring([&] { keychain->release.set_value(); });

  // As at quit: the main queue never runs again after this.
  EXPECT_TRUE(pane.finishPendingSaves(std::chrono::seconds(60)));
  keyring.join();
  EXPECT_FALSE(pane.isKeyringBusy());
  EXPECT_EQ(ProviderEndpointSettings::loadConfigurations(*settings).at(0).models, "gpt-5.4");
  EXPECT_EQ(storedKey(pane.providers().at(0).configuration.keychainAccount), "sk-late");
}

TEST_F(ProvidersKeyringThreadTest, FinishingPendingSavesGivesUpAtTheLimitWhileTheKeyringDoesNotAnswer) {
  pane.loadProviders();
  settle();
  const std::string id = *pane.addProvider({"Router", "https://openrouter.ai/api/v1", ""});
  settle();
  pane.setAPIKey(id, "sk");
  keychain->entered.get_future().wait();
  EXPECT_FALSE(pane.finishPendingSaves(std::chrono::milliseconds(0)));
  EXPECT_TRUE(pane.isKeyringBusy());
  keychain->release.set_value();
  settle();
  EXPECT_EQ(storedKey(pane.providers().at(0).configuration.keychainAccount), "sk");
}


// An unlock prompt left open at the quit: the keyring never answers, yet the name, base URL and models
// typed meanwhile are stored (as the quit leaves them, the main queue never running again).
TEST_F(ProvidersKeyringThreadTest, FieldsThatAreNotSecretsAreStoredWhileTheKeyringDoesNotAnswer) {
  pane.loadProviders();
  settle();
  const std::string id = *pane.addProvider({"Router", "https://openrouter.ai/api/v1", ""});
  settle();
  pane.setAPIKey(id, "sk-held");
  keychain->entered.get_future().wait();
  pane.setDisplayName(id, "Work router");
  pane.setBaseURL(id, "https://router.example.test/v1");
  pane.setModels(id, "gpt-5.4, gpt-5.4-mini");
  EXPECT_FALSE(pane.finishPendingSaves(std::chrono::milliseconds(0)));
  const auto stored = ProviderEndpointSettings::loadConfigurations(*settings);
  ASSERT_EQ(stored.size(), 1U);
  EXPECT_EQ(stored[0].displayName, "Work router");
  EXPECT_EQ(stored[0].baseURLString, "https://router.example.test/v1");
  EXPECT_EQ(stored[0].models, "gpt-5.4, gpt-5.4-mini");
  keychain->release.set_value();
  settle();
  EXPECT_EQ(storedKey(pane.providers().at(0).configuration.keychainAccount), "sk-held");
}

}  // namespace
}  // namespace quorvex
