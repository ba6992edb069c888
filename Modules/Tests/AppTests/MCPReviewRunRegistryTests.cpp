/*
 * Checks how a registry that finds runs by review id and groups them by repository holds,
 * replaces, cancels and forgets them. The long-lived runs sleep on their cancel token and raise a
 * shared counter when cancelled. A test registers them, triggers a cancellation and waits on the
 * run before it reads that counter, because the count changes inside the run's own body.
 */
#include "App/MCP/MCPReviewRunRegistry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace quorvex {
namespace mcp_review_run_registry_tests {

/// A run that waits until it is cancelled (or a minute has passed), then records how it ended.
std::shared_ptr<MCPReviewRun> waitingRun(std::atomic<int>& cancelledRuns) {
  // The body holds the counter by reference, so the counter has to outlive the run; the tests
  // declare it first and wait for the runs they cancel.
  return MCPReviewRun::start([&cancelledRuns](const CancelToken& token) {
    try {
      sleepFor(std::chrono::minutes(1), token);
    } catch (const CancellationError&) {
      // A run that sleeps its full minute returns without counting, so the total shows
      // cancellations and not mere endings.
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
  const auto repo = RepoID::random();
  registry.registerRun(first, id, repo);
  registry.registerRun(second, id, repo);

  // Returns promptly only because the second registration cancelled this run; otherwise it would
  // sleep out its minute and the count would stay 0.
  first->wait();
  EXPECT_EQ(cancelled, 1);
  EXPECT_EQ(registry.run(id), second);
  EXPECT_FALSE(second->isCancelled());

  // Cancelling hands back the run it removed, so the caller can still wait for it after the
  // registry has forgotten it.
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
  registry.registerRun(run, held, RepoID::random());

  EXPECT_EQ(registry.cancel(ReviewID::random()), nullptr);
  EXPECT_EQ(registry.run(held), run);
  EXPECT_FALSE(run->isCancelled());
  // The result can be dereferenced at once because the failed cancel above left this entry in
  // place.
  registry.cancel(held)->wait();
  EXPECT_TRUE(run->isFinished());
}

TEST(MCPReviewRunRegistryTest, AnEntryStaysAfterItsRunEndedAndAThrowingBodyIsContained) {
  MCPReviewRunRegistry registry;
  const auto id = ReviewID::random();
  const auto run = MCPReviewRun::start([](const CancelToken&) { throw std::runtime_error("boom"); });
  const auto repo = RepoID::random();
  registry.registerRun(run, id, repo);
  run->wait();
  EXPECT_TRUE(run->isFinished());
  // Ending does not remove a run from the registry, so a finished one can still be looked up.
  EXPECT_EQ(registry.run(id), run);
  registry.registerRun(run, id, repo);  // the same run again is not cancelled by its own registration
  EXPECT_FALSE(run->isCancelled());
}

TEST(MCPReviewRunRegistryTest, CancellingARepositoryStopsAndForgetsTheRunsOfItsReviewsOnly) {
  MCPReviewRunRegistry registry;
  std::atomic<int> cancelled{0};
  const auto removed = RepoID::random();
  const auto kept = RepoID::random();
  const auto first = ReviewID::random();
  const auto second = ReviewID::random();
  const auto other = ReviewID::random();
  const auto firstRun = waitingRun(cancelled);
  const auto secondRun = waitingRun(cancelled);
  const auto otherRun = waitingRun(cancelled);
  registry.registerRun(firstRun, first, removed);
  registry.registerRun(secondRun, second, removed);
  registry.registerRun(otherRun, other, kept);

  const auto held = registry.cancelRepo(removed);
  // Both runs are handed back for waiting, in no particular order.
  EXPECT_THAT(held, ::testing::UnorderedElementsAre(firstRun, secondRun));
  for (const auto& run : held) run->wait();
  EXPECT_EQ(cancelled, 2);
  EXPECT_EQ(registry.run(first), nullptr);
  EXPECT_EQ(registry.run(second), nullptr);
  EXPECT_TRUE(registry.cancelRepo(removed).empty());
  EXPECT_EQ(registry.run(other), otherRun);
  EXPECT_FALSE(otherRun->isCancelled());

  // Registered again under another repository, a review's run moves with it.
  registry.registerRun(otherRun, other, removed);
  // Registering under another repository replaces the old grouping, so the former repository has
  // nothing left to cancel and the move itself does not stop the run.
  EXPECT_TRUE(registry.cancelRepo(kept).empty());
  EXPECT_FALSE(otherRun->isCancelled());
  EXPECT_THAT(registry.cancelRepo(removed), ::testing::ElementsAre(otherRun));
  otherRun->wait();
  EXPECT_EQ(cancelled, 3);
}

}  // namespace
}  // namespace quorvex
