// The keyring is refused on the main thread: a locked keyring makes each call wait for the user, and
// the window must never be the one waiting.
#include "PlatformKeychain/KeychainStoreLive.h"

#include "TestSupport/MainThreadChecks.h"

#include <gtest/gtest.h>

namespace quorvex::testing {
namespace keychain_main_thread_tests {

TEST(KeychainMainThreadTest, everyCallIsRefusedOnTheMainThreadAndRunsElsewhere) {
  const KeychainStoreLive store;
  // The check comes before the bus is reached, so no Secret Service is needed here.
  expectRefusedOnMainThread([&] { (void)store.readData("app.quorvex.tests", "openai"); }, "KeychainStore.readData");
  expectRefusedOnMainThread([&] { store.saveString("sk-1", "app.quorvex.tests", "openai"); }, "KeychainStore.saveData");
  expectRefusedOnMainThread([&] { store.deleteData("app.quorvex.tests", "openai"); }, "KeychainStore.deleteData");
}

}  // namespace
}  // namespace quorvex::testing
