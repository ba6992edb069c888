// Death tests for the main-thread checks of blocking entry points (PlatformFoundation/ThreadChecks.h).
#pragma once

#include "PlatformFoundation/Executors.h"
#include "PlatformFoundation/ThreadChecks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace quorvex::testing {

/// In child processes: `call` aborts on the marked main thread with "<operation> called on the main
/// thread", and runs (whatever it throws) on a background thread once the main thread is marked.
/// Arguments need not be valid: the check comes before any work. Skipped in release builds.
inline void expectRefusedOnMainThread(const std::function<void()>& call, const std::string& operation) {
#ifdef NDEBUG
  (void)call;
  (void)operation;
  GTEST_SKIP() << "the check is compiled out of release builds";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the services have threads of their own
  EXPECT_DEATH(
      {
        markMainThread();
        call();
      },
      operation + " called on the main thread");
  EXPECT_EXIT(
      {
        markMainThread();
        BackgroundExecutor::shared()
            .submit([&] {
              try {
                call();
              } catch (...) {
                // The placeholder arguments are refused by the service itself: that is not the check.
              }
            })
            .get();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
#endif
}

}  // namespace quorvex::testing
