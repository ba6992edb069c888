// The keychain store against a real Secret Service (gnome-keyring in a private session), read back
// with secret-tool.
#include "PlatformKeychain/KeychainStoreLive.h"

#include "PlatformFoundation/Executors.h"
#include "PlatformFoundation/Process.h"
#include "PlatformFoundation/Uuid.h"
#include "TestSupport/SecretServiceSession.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace quorvex {
namespace keychain_store_live_tests {

using Bytes = KeychainStore::Bytes;

// Runs the command-line client, which gives the tests a view of the keyring that does not pass
// through the store under test.
ProcessResult secretTool(const std::vector<std::string>& arguments) {
  ProcessOptions options;
  options.executable = "secret-tool";
  options.arguments = arguments;
  return runProcess(options);
}

/// How many keyring items carry exactly these attributes.
int itemCount(const std::string& service, const std::string& account) {
  const ProcessResult result = secretTool({"search", "--all", "service", service, "account", account});
  int count = 0;
  // Each item in the listing starts with a line that opens with a bracket. This loop finds those
  // that follow a line break, and the check after it adds one that opens the output. For
  // "[/1]\n...\n[/2]\n" the loop counts 1 and the check makes it 2.
  for (std::size_t at = result.standardOutput.find("\n["); at != std::string::npos;
       at = result.standardOutput.find("\n[", at + 1)) {
    ++count;
  }
  if (result.standardOutput.starts_with("[")) ++count;
  return count;
}

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Turns a thrown KeychainError into a value that can be compared. Other exception types pass
// through and fail the test.
template <typename F>
KeychainError keychainErrorOf(F&& f) {
  try {
    f();
  } catch (const KeychainError& error) {
    return error;
  }
  // The function still has to return something, so the failure is recorded first. The test then
  // fails even if the returned value happens to match.
  ADD_FAILURE() << "no KeychainError thrown";
  return KeychainError::unexpectedType();
}

class KeychainStoreLiveTest : public ::testing::Test {
 protected:
  void SetUp() override { QUORVEX_REQUIRE_SECRET_SERVICE(); }

  [[nodiscard]] std::optional<std::string> lookup(const std::string& account) const {
    return secretToolLookup({{"service", service_}, {"account", account}});
  }

  // A service of its own per test, so no test sees another's items.
  const std::string service_ = "app.quorvex.tests." + Uuid::random().string();
  const KeychainStoreLive store_;
};

TEST_F(KeychainStoreLiveTest, anItemNeverSavedReadsAsAbsent) {
  // An absent item is an empty result, not an error.
  EXPECT_EQ(store_.readData(service_, "openai"), std::nullopt);
  EXPECT_EQ(store_.readString(service_, "openai"), std::nullopt);
}

TEST_F(KeychainStoreLiveTest, aSavedSecretIsInTheKeyringUnderServiceAndAccount) {
  store_.saveString("sk-test-123", service_, "openai");
  EXPECT_EQ(store_.readString(service_, "openai"), "sk-test-123");
  EXPECT_EQ(lookup("openai"), "sk-test-123");
  const ProcessResult search = secretTool({"search", "--all", "service", service_, "account", "openai"});
  // Items carry the store's schema name, by which it tells its own items from those of other
  // programs.
  EXPECT_THAT(search.standardOutput, ::testing::HasSubstr(std::string("schema = ") + KeychainStoreLive::kSchemaName));
}

TEST_F(KeychainStoreLiveTest, savingTwiceLeavesOneItemWithTheSecondSecret) {
  store_.saveString("first", service_, "acct");
  store_.saveString("second", service_, "acct");
  EXPECT_EQ(store_.readString(service_, "acct"), "second");
  // The second save must replace the item. Reading back the newest secret would not reveal a
  // leftover duplicate, so the items are counted.
  EXPECT_EQ(itemCount(service_, "acct"), 1);
  EXPECT_EQ(lookup("acct"), "second");
}

TEST_F(KeychainStoreLiveTest, deletingTwiceSucceedsAndRemovesTheItem) {
  store_.saveString("gone soon", service_, "acct");
  store_.deleteData(service_, "acct");
  // Nothing is left to delete by now, and that must not throw.
  store_.deleteData(service_, "acct");
  EXPECT_EQ(store_.readData(service_, "acct"), std::nullopt);
  EXPECT_EQ(lookup("acct"), std::nullopt);
  EXPECT_EQ(itemCount(service_, "acct"), 0);
}

TEST_F(KeychainStoreLiveTest, bytesComeBackExactlyAndNonUtf8IsNoString) {
  // NUL bytes at the start and inside show that the secret is not cut like a C string, the final
  // newline that it is not trimmed, and 0xFF, 0xFE and 0x80 make it invalid UTF-8.
  const Bytes binary{0x00, 0xFF, 0xFE, 'k', 0x00, 0x80, '\n'};
  store_.saveData(binary, service_, "binary");
  EXPECT_EQ(store_.readData(service_, "binary"), binary);
  // Bytes that are no valid text read as absent through readString(), without an exception,
  // although readData() returns them.
  EXPECT_EQ(store_.readString(service_, "binary"), std::nullopt);

  store_.saveData({}, service_, "empty");
  // An empty secret is still a stored item and differs from the nullopt of a missing one.
  EXPECT_EQ(store_.readData(service_, "empty"), Bytes{});
  EXPECT_EQ(store_.readString(service_, "empty"), "");

  store_.saveString("ключ ✓", service_, "unicode");
  EXPECT_EQ(store_.readData(service_, "unicode"), bytesOf("ключ ✓"));
}

TEST_F(KeychainStoreLiveTest, accountsUnderOneServiceAreIndependent) {
  store_.saveString("key-a", service_, "a");
  store_.saveString("key-b", service_, "b");
  store_.deleteData(service_, "a");
  EXPECT_EQ(store_.readString(service_, "a"), std::nullopt);
  EXPECT_EQ(store_.readString(service_, "b"), "key-b");
  // The same account name under another service must find nothing.
  EXPECT_EQ(store_.readString("app.quorvex.tests.other." + service_, "b"), std::nullopt);
}

TEST_F(KeychainStoreLiveTest, textThatIsNotUtf8IsNeverStored) {
  EXPECT_EQ(keychainErrorOf([&] { store_.saveString("bad\xFF", service_, "acct"); }), KeychainError::encodingFailed());
  // The text is checked before anything is written, so a refused save leaves no item behind.
  EXPECT_EQ(store_.readData(service_, "acct"), std::nullopt);
  // The address goes to the keyring as text too; a NUL would make two accounts one item.
  EXPECT_EQ(keychainErrorOf([&] { store_.saveString("x", service_, std::string("a\0b", 3)); }),
            KeychainError::encodingFailed());
  // 0xC3 opens a two-byte sequence whose second byte is missing. Reads check the address just as
  // saves do.
  EXPECT_EQ(keychainErrorOf([&] { (void)store_.readData(service_ + "\xC3", "acct"); }), KeychainError::encodingFailed());
}

TEST_F(KeychainStoreLiveTest, itemsStoredByOtherToolsWithoutOurSchemaAreNotOurs) {
  // The attributes match exactly and only the schema is missing, so a lookup by attributes alone
  // would return this secret.
  secretToolStore("foreign", {{"service", service_}, {"account", "acct"}}, "foreign secret");
  EXPECT_EQ(store_.readString(service_, "acct"), std::nullopt);
  store_.saveString("ours", service_, "acct");
  EXPECT_EQ(store_.readString(service_, "acct"), "ours");
}

TEST_F(KeychainStoreLiveTest, callsFromSeveralThreadsAtOnceDoNotInterfere) {
  // Four workers share one store but use an account each, so a wrong value read back can only come
  // from calls getting mixed up.
  TaskGroup group;
  for (int worker = 0; worker < 4; ++worker) {
    group.spawn([&, worker](const CancelToken&) {
      const std::string account = "thread-" + std::to_string(worker);
      for (int round = 0; round < 3; ++round) {
        const std::string secret = account + "-" + std::to_string(round);
        store_.saveString(secret, service_, account);
        // Throwing ends the worker at the first mismatch, and the check on wait() below turns it
        // into a test failure.
        if (store_.readString(service_, account) != secret) throw std::runtime_error("read back another secret");
      }
      store_.deleteData(service_, account);
    });
  }
  EXPECT_NO_THROW(group.wait());
}

TEST(KeychainStoreLiveWithoutSecretService, failsAndStoresNothingInTheClear) {
  // In this style the child runs the test binary afresh instead of going on from a plain fork,
  // which threads started by earlier tests could upset.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child process starts without any bus connection, so it really has no Secret Service.
  const auto expectNotAvailable = [](auto operation) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvex-no-bus", 1);
    // The exit code carries the outcome to the parent: 0 for the expected error, 2 for another
    // KeychainError, 1 when nothing was thrown.
    try {
      operation(KeychainStoreLive());
    } catch (const KeychainError& error) {
      ::_exit(error == KeychainError::osStatus(KeychainError::kStatusNotAvailable) ? 0 : 2);
    }
    ::_exit(1);
  };
  // The statement runs only in the child, so neither the changed bus address nor the exit reaches
  // the other tests in this process.
  EXPECT_EXIT(expectNotAvailable([](const KeychainStoreLive& s) { (void)s.readData("svc", "acct"); }),
              ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(expectNotAvailable([](const KeychainStoreLive& s) { s.saveString("secret", "svc", "acct"); }),
              ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(expectNotAvailable([](const KeychainStoreLive& s) { s.deleteData("svc", "acct"); }),
              ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quorvex
