// The one error type of the keychain store.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace quorvex {

class KeychainError : public std::runtime_error {
 public:
  enum class Case {
    /// The keyring refused the operation; `status` says why (see the constants below).
    osStatus,
    /// A lookup succeeded but gave no secret bytes.
    unexpectedType,
    /// A text (a secret, a service or an account) is not valid UTF-8, or holds a NUL character.
    encodingFailed,
  };

  // The statuses of osStatus, numbered as the Security framework numbers the same conditions so that
  // callers word them alike everywhere.
  /// No Secret Service is reachable (no session bus, or no keyring daemon on it).
  static constexpr std::int32_t kStatusNotAvailable = -25291;
  /// The keyring is locked and could not be unlocked without the user.
  static constexpr std::int32_t kStatusInteractionNotAllowed = -25308;
  /// The user dismissed the keyring's prompt, or the call was cancelled.
  static constexpr std::int32_t kStatusUserCanceled = -128;
  /// The keyring has no default collection to store into.
  static constexpr std::int32_t kStatusNoSuchKeychain = -25294;
  /// Any other failure of the keyring; `message` has its text.
  static constexpr std::int32_t kStatusInternalComponent = -2070;

  /// `message` is the keyring's own text for the log; it never holds a secret.
  [[nodiscard]] static KeychainError osStatus(std::int32_t status, std::string message = {});
  [[nodiscard]] static KeychainError unexpectedType();
  [[nodiscard]] static KeychainError encodingFailed();

  [[nodiscard]] Case kind() const noexcept { return kind_; }
  /// The status of osStatus; 0 for the other cases.
  [[nodiscard]] std::int32_t status() const noexcept { return status_; }
  [[nodiscard]] const std::string& message() const noexcept { return message_; }

  /// Same case and, for osStatus, the same status (the message is not compared).
  friend bool operator==(const KeychainError& a, const KeychainError& b) noexcept {
    return a.kind_ == b.kind_ && a.status_ == b.status_;
  }

 private:
  KeychainError(Case kind, std::int32_t status, std::string message);

  Case kind_;
  std::int32_t status_;
  std::string message_;
};

}  // namespace quorvex
