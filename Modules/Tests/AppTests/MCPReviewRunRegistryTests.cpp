#include "App/MCP/MCPReviewRunRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace quorvex {
namespace {

/// A run that waits until it is cancelled (or a minute has passed), then records how it ended.
std::shared_ptr<MCPReviewRun> waitingRun(std::atomic<int>& cancelledRuns) {
  return MCPReviewRun::start([&cancelledRuns](const CancelToken& token) {
    try {
      sleepFor(std::chrono::minutes(1), token);
    } catch (const CancellationError&) {
      ++cancelledRuns;
      throw;  // dropped by the run
    }
  });
}

TEST(MCPReviewRunRegistryTest, RegisteringASecondRunCancelsTheFirstAndKeepsTheSecond) {
  MCPReviewRunRegistry registry;
  std::atomic<int> cancelled{0};
  const auto id = ReviewID::random();
  const auto first = waitingRun(cancelled);
  const auto second = waitingRun(cancelled);
  registry.registerRun(first, id);
  registry.registerRun(second, id);

  first->wait();
  EXPECT_EQ(cancelled, 1);
  EXPECT_EQ(registry.run(id), second);
  EXPECT_FALSE(second->isCancelled());

  EXPECT_EQ(registry.cancel(id), second);
  second->wait();
  EXPECT_EQ(cancelled, 2);
  EXPECT_EQ(registry.run(id), nullptr);
}

TEST(MCPReviewRunRegistryTest, CancellingAReviewWithoutARunChangesNothing) {
  MCPReviewRunRegistry registry;
  std::atomic<int> cancelled{0};
  const auto held = ReviewID::random();
  const auto run = waitingRun(cancelled);
  registry.registerRun(run, held);

  EXPECT_EQ(registry.cancel(ReviewID::random()), nullptr);
  EXPECT_EQ(registry.run(held), run);
  EXPECT_FALSE(run->isCancelled());
  registry.cancel(held)->wait();
  EXPECT_TRUE(run->isFinished());
}

TEST(MCPReviewRunRegistryTest, AnEntryStaysAfterItsRunEndedAndAThrowingBodyIsContained) {
  MCPReviewRunRegistry registry;
  const auto id = ReviewID::random();
  const auto run = MCPReviewRun::start([](const CancelToken&) { throw std::runtime_error("boom"); });
  registry.registerRun(run, id);
  run->wait();
  EXPECT_TRUE(run->isFinished());
  EXPECT_EQ(registry.run(id), run);
  registry.registerRun(run, id);  // the same run again is not cancelled by its own registration
  EXPECT_FALSE(run->isCancelled());
}

}  // namespace
}  // namespace quorvex
