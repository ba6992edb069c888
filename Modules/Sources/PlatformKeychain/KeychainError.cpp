/*
 * Builds keychain errors through named factories that share one private constructor, which
 * composes the what() text once from the case, status and message.
 */
#include "PlatformKeychain/KeychainError.h"

#include <utility>

namespace quorvex {

namespace {

std::string describe(KeychainError::Case kind, std::int32_t status, const std::string& message) {
  switch (kind) {
    case KeychainError::Case::osStatus:
      return "osStatus(" + std::to_string(status) + ")" + (message.empty() ? "" : ": " + message);
    case KeychainError::Case::unexpectedType:
      return "unexpectedType";
    case KeychainError::Case::encodingFailed:
      return "encodingFailed";
  }
  return "KeychainError";
}

}  // namespace

// The base class is initialised before the members, so describe() reads `message` before it is
// moved from.
KeychainError::KeychainError(Case kind, std::int32_t status, std::string message)
    : std::runtime_error(describe(kind, status, message)), kind_(kind), status_(status), message_(std::move(message)) {}

KeychainError KeychainError::osStatus(std::int32_t status, std::string message) {
  return KeychainError(Case::osStatus, status, std::move(message));
}

// Status 0 matters because operator== compares the status for every case.
KeychainError KeychainError::unexpectedType() { return KeychainError(Case::unexpectedType, 0, {}); }

KeychainError KeychainError::encodingFailed() { return KeychainError(Case::encodingFailed, 0, {}); }

}  // namespace quorvex
