// The precision gate is resolved when a run starts, and resolving it reads the keyring: that happens
// on the run's thread, never on the main thread that started the run.
#include "RunControllerFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvex::testing {
namespace precision_gate_thread_tests {

class PrecisionGateThreadTest : public ::testing::Test, protected RunControllerFixture {};

TEST_F(PrecisionGateThreadTest, TheGateIsResolvedOnTheRunsThreadOncePerRun) {
  script("gate-model", {[] { return textAnswer(reviewEnvelope("Gated finding")); }});
  std::mutex mutex;
  std::vector<std::thread::id> resolvedOn;
  std::atomic<int> asked{0};
  auto deps = dependencies({}, ReviewMode::sequential, {"gate-model"});
  deps.precisionGateResolver = [&]() -> DiffReviewRunner::PrecisionGate {
    std::lock_guard lock(mutex);
    resolvedOn.push_back(std::this_thread::get_id());
    return [&](const RawFinding&, const Diff&, const CancelToken&) {
      ++asked;
      return true;
    };
  };
  RunDiffReviewController run(std::move(deps), mainQueue);
  ASSERT_TRUE(runToEnd(run, diff));

  EXPECT_EQ(run.status(), RunDiffReviewStatus::done());
  std::lock_guard lock(mutex);
  ASSERT_EQ(resolvedOn.size(), 1u);
  EXPECT_NE(resolvedOn[0], std::this_thread::get_id());
  EXPECT_EQ(asked, 1);  // the gate resolved there is the one the run used
  EXPECT_EQ(storedComments().size(), 1u);
}

}  // namespace
}  // namespace quorvex::testing
