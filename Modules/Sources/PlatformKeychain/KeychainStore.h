// Secrets of the user's keyring (the model providers' API keys), one item per service and account.
//
// Contract: an item is addressed by two texts, service and account (callers pass the bundle
// identifier and the provider's keychain account). Its secret is a byte string; the string helpers
// store text as its UTF-8 bytes. Implementations hold no state and may be called from any thread at
// once, but never from the main thread (the live store asserts this, as git and the database do: a
// locked keyring would freeze the window). Operations block the caller and throw KeychainError; they
// never retry, log or show a secret.
//
//   store.saveString(apiKey, bundleIdentifier(), provider.keychainAccount);
//   std::optional<std::string> key = store.readString(bundleIdentifier(), provider.keychainAccount);
#pragma once

#include "PlatformKeychain/KeychainError.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

class KeychainStore {
 public:
  using Bytes = std::vector<std::uint8_t>;

  virtual ~KeychainStore() = default;

  /// The stored bytes; absent when no item exists.
  [[nodiscard]] virtual std::optional<Bytes> readData(const std::string& service, const std::string& account) const = 0;
  /// Stores the bytes, replacing the secret of an existing item or adding a new one.
  virtual void saveData(const Bytes& data, const std::string& service, const std::string& account) const = 0;
  /// Removes the item; a missing item is no error.
  virtual void deleteData(const std::string& service, const std::string& account) const = 0;

  /// The secret as text: absent when there is no item or its bytes are not valid UTF-8. Errors of the
  /// read pass through.
  [[nodiscard]] std::optional<std::string> readString(const std::string& service, const std::string& account) const;
  /// Saves the text's UTF-8 bytes. Throws KeychainError::encodingFailed, storing nothing, when the
  /// text is not valid UTF-8.
  void saveString(std::string_view value, const std::string& service, const std::string& account) const;
};

}  // namespace quorvex
