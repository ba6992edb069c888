// Shared fixtures of the settings tests: the real keyring with failures injected per operation, the
// scripted model server behind the application's model fetcher, and a main queue on the Qt loop.
#pragma once

#include "PlatformKeychain/KeychainError.h"
#include "PlatformKeychain/KeychainStoreLive.h"
#include "PlatformQt/QtMainQueue.h"
#include "ProviderCatalog/ProviderFactoryLive.h"
#include "ProviderCatalog/ProviderModelFetcherLive.h"
#include "TestSupport/ScriptedHttpServer.h"
#include "TestSupport/SecretServiceSession.h"
#include "UITestSupport/WidgetTest.h"

#include <QTest>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace quorvex::testing {

inline constexpr const char* kTestBundleID = "app.quorvex.SettingsTests";

/// The live keyring, with chosen operations failing: a locked keyring, or one that is not there.
class InjectedKeychain final : public KeychainStore {
 public:
  std::optional<KeychainError> failReads;
  std::optional<KeychainError> failSaves;
  std::optional<KeychainError> failDeletes;
  /// Accounts whose reads fail (all when empty and failReads is set).
  std::set<std::string> failReadAccounts;
  mutable int deletes = 0;

  [[nodiscard]] std::optional<Bytes> readData(const std::string& service, const std::string& account) const override {
    if (failReads && (failReadAccounts.empty() || failReadAccounts.count(account) != 0)) throw *failReads;
    return live_.readData(service, account);
  }
  void saveData(const Bytes& data, const std::string& service, const std::string& account) const override {
    if (failSaves) throw *failSaves;
    live_.saveData(data, service, account);
  }
  void deleteData(const std::string& service, const std::string& account) const override {
    if (failDeletes) throw *failDeletes;
    ++deletes;
    live_.deleteData(service, account);
  }

 private:
  KeychainStoreLive live_;
};

inline std::optional<std::string> storedKey(const std::string& account) {
  return secretToolLookup({{"service", kTestBundleID}, {"account", account}});
}
inline void clearKey(const std::string& account) { secretToolClear({{"service", kTestBundleID}, {"account", account}}); }

inline std::shared_ptr<const ProviderModelFetcher> liveFetcher() {
  return std::make_shared<ProviderModelFetcherLive>(std::make_shared<ProviderFactoryLive>(8));
}

/// A model listing answer of the scripted server.
inline ScriptedResponse modelsAnswer(const std::string& dataJSON) {
  return ScriptedResponse::json(200, R"({"data":)" + dataJSON + "}");
}

inline bool waitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 30000); }

}  // namespace quorvex::testing
