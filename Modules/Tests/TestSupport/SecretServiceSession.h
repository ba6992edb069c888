// Checks and helpers for tests that use a real Secret Service, as scripts/with-secret-service provides
// it (a private D-Bus session with an unlocked gnome-keyring in a throwaway folder).
//
//   TEST(KeychainStoreLive, SavesAndReads) {
//     QUORVEX_REQUIRE_SECRET_SERVICE();
//     ...
//     EXPECT_EQ(secretToolLookup({{"service", "app.quorvex.Quorvex"}, {"account", "p1"}}), "key");
//   }
//
// A test that needs the service fails (it is not skipped) when the service is missing, so a broken
// test machine cannot pass by running nothing.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace quorvex {

/// Item attributes, as `secret-tool` takes them ("service", "account", ...).
using SecretAttributes = std::map<std::string, std::string>;

/// Empty when a Secret Service with an unlocked default collection answers on the session bus;
/// otherwise what is missing, worded for the test log. Probed once per process, without starting a
/// service through D-Bus activation.
[[nodiscard]] std::string secretServiceProblem();
[[nodiscard]] inline bool secretServiceAvailable() { return secretServiceProblem().empty(); }

/// `secret-tool lookup`: the secret of the item with these attributes, nullopt when there is none.
/// Throws std::runtime_error when secret-tool fails otherwise.
[[nodiscard]] std::optional<std::string> secretToolLookup(const SecretAttributes& attributes);
/// `secret-tool store --label=<label>` with the secret on standard input. Throws std::runtime_error.
void secretToolStore(const std::string& label, const SecretAttributes& attributes, const std::string& secret);
/// `secret-tool clear`: removes the items with these attributes (none is fine). Throws std::runtime_error.
void secretToolClear(const SecretAttributes& attributes);

}  // namespace quorvex

/// Fails the current test (and returns from it) unless the Secret Service is available. For use in
/// a TEST body or a void helper.
#define QUORVEX_REQUIRE_SECRET_SERVICE()                                        \
  do {                                                                          \
    const std::string quorvexSecretServiceProblem_ = ::quorvex::secretServiceProblem(); \
    if (!quorvexSecretServiceProblem_.empty()) FAIL() << quorvexSecretServiceProblem_;  \
  } while (false)
