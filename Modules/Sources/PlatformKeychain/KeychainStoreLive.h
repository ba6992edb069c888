// The keychain store over the Secret Service (libsecret): items of one schema whose attributes are
// "service" and "account", stored in the default collection with the secret's exact bytes.
//
// There is no fallback: when no Secret Service is reachable every operation fails with
// KeychainError::osStatus(kStatusNotAvailable), and nothing is ever written to a file in the clear.
#pragma once

#include "PlatformKeychain/KeychainStore.h"

namespace quorvex {

class KeychainStoreLive final : public KeychainStore {
 public:
  /// The schema name of our items, as other keyring tools show it.
  static constexpr const char* kSchemaName = "app.quorvex.GenericPassword";

  [[nodiscard]] std::optional<Bytes> readData(const std::string& service, const std::string& account) const override;
  void saveData(const Bytes& data, const std::string& service, const std::string& account) const override;
  void deleteData(const std::string& service, const std::string& account) const override;
};

}  // namespace quorvex
