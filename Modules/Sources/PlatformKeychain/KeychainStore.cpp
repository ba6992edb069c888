#include "PlatformKeychain/KeychainStore.h"

#include "PlatformFoundation/Text.h"

namespace quorvex {

std::optional<std::string> KeychainStore::readString(const std::string& service, const std::string& account) const {
  const std::optional<Bytes> data = readData(service, account);
  if (!data) return std::nullopt;
  std::string value(data->begin(), data->end());
  if (!text::isValidUTF8(value)) return std::nullopt;
  return value;
}

void KeychainStore::saveString(std::string_view value, const std::string& service, const std::string& account) const {
  // Text here is already UTF-8 bytes; encoding "fails" when they are not well-formed, and nothing
  // lossy is stored in their place.
  if (!text::isValidUTF8(value)) throw KeychainError::encodingFailed();
  saveData(Bytes(value.begin(), value.end()), service, account);
}

}  // namespace quorvex
