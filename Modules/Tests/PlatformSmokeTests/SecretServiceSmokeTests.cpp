// The private D-Bus session with gnome-keyring that scripts/with-secret-service starts holds secrets.
#include "PlatformFoundation/Process.h"
#include "TestSupport/SecretServiceSession.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

extern char** environ;

namespace quorvex {
namespace secret_service_smoke_tests {

const SecretAttributes kItem{{"service", "quorvex-smoke"}, {"account", "a"}};

TEST(SecretServiceSmoke, StoresAndReadsBackASecret) {
  QUORVEX_REQUIRE_SECRET_SERVICE();
  // The spaces and the line break show that a value comes back whole and is not cut at the first
  // line.
  const std::string secret = "s3cret with spaces\nand a second line";
  secretToolStore("x", kItem, secret);
  EXPECT_EQ(secretToolLookup(kItem), secret);

  // The same attributes address the same item, so a second store replaces the secret.
  secretToolStore("x", kItem, "replaced");
  EXPECT_EQ(secretToolLookup(kItem), "replaced");

  // A lookup that matches on service but not on account finds nothing, so both attributes count.
  EXPECT_EQ(secretToolLookup({{"service", "quorvex-smoke"}, {"account", "b"}}), std::nullopt);
  secretToolClear(kItem);
  EXPECT_EQ(secretToolLookup(kItem), std::nullopt);
}

TEST(SecretServiceSmoke, ScriptPassesOnTheExitStatus) {
  // A fresh session of its own: the marker of the one we run in must not be inherited.
  std::map<std::string, std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // The split is at the first equals sign, so an entry such as A=b=c gives the name A and the
    // value b=c. Entries without one are skipped.
    std::string text(*entry);
    auto equals = text.find('=');
    if (equals == std::string::npos) continue;
    std::string name = text.substr(0, equals);
    if (name == "QUORVEX_IN_SECRET_SESSION" || name == "DBUS_SESSION_BUS_ADDRESS") continue;
    environment.emplace(name, text.substr(equals + 1));
  }
  ProcessOptions options;
  options.executable = std::string(QUORVEX_TEST_SOURCE_DIR) + "/scripts/with-secret-service";
  // The && chain reaches exit 3 only if the store worked and the lookup gave back v. Status 3
  // therefore proves both the nested session and the passing on of the status, which a plain 0 or
  // 1 could not.
  options.arguments = {"sh", "-c",
                       "printf v | secret-tool store --label=x service quorvex-smoke account nested && "
                       "test \"$(secret-tool lookup service quorvex-smoke account nested)\" = v && exit 3"};
  options.environment = environment;
  options.timeout = std::chrono::seconds(60);
  ProcessResult result = runProcess(options);
  EXPECT_EQ(result.exitCode, 3) << result.standardError;
}

}  // namespace
}  // namespace quorvex
