/*
 * Checks that one marked thread is told apart from the others, and that launching a process is
 * refused on it. The mark is set inside a death-test child, so the parent test process stays
 * unmarked.
 */
#include "PlatformFoundation/ThreadChecks.h"

#include "PlatformFoundation/Executors.h"
#include "PlatformFoundation/Process.h"
#include "TestSupport/MainThreadChecks.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace quorvex {
namespace thread_checks_tests {

TEST(ThreadChecksTest, OnlyTheMarkedThreadIsTheMainThreadAndNothingIsMarkedAtFirst) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_FALSE(isMarkedMainThread());
  assertNotOnMainThread("test.unmarked");  // nothing marked: never fires
  // The child reports through its exit code: 0 needs the marking thread to see itself as main and
  // a background task to see that it is not.
  EXPECT_EXIT(
      {
        markMainThread();
        const bool here = isMarkedMainThread();
        const bool elsewhere = BackgroundExecutor::shared().submit([] { return isMarkedMainThread(); }).get();
        std::_Exit(here && !elsewhere ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ThreadChecksTest, ProcessRunsAbortOnTheMainThreadOnly) {
  ProcessOptions options;
  options.executable = "/bin/true";
  testing::expectRefusedOnMainThread([&] { (void)runProcess(options); }, "runProcess");
  testing::expectRefusedOnMainThread([&] { (void)Subprocess::spawn(options, {}); }, "Subprocess.spawn");
}

}  // namespace
}  // namespace quorvex
