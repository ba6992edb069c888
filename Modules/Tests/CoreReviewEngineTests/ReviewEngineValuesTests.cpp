/*
 * Checks the engine's value types and the ReviewOutputReset that clears earlier output. The value
 * tests compare outcomes, events, reviewers and tool activities built by hand, and look at merging
 * and at decoding from text. The reset tests count how often the clearing function runs while
 * callers arrive together, arrive later, or meet a failure. Together they fix the rule that one
 * reset runs its function once and gives the callers the same result.
 */
#include "CoreReviewEngine/ReviewEngineValues.h"
#include "CoreReviewEngine/ReviewOutputReset.h"

#include "PlatformFoundation/Executors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <unordered_set>

namespace quorvex {
namespace review_engine_values_tests {

TEST(ReviewEngineValuesTest, OutcomesAndEvents) {
  EXPECT_EQ(ReviewerOutcome::failed("a"), ReviewerOutcome::failed("a"));
  EXPECT_NE(ReviewerOutcome::failed("a"), ReviewerOutcome::failed("b"));
  EXPECT_NE(ReviewerOutcome::succeeded(), ReviewerOutcome::cancelled());
  EXPECT_NE(ReviewerOutcome::succeeded(), ReviewerOutcome::failed(""));
  // The two equal failures collapse into one entry, so four values leave three; this needs the
  // hash to agree with equality.
  std::unordered_set<ReviewerOutcome> outcomes{ReviewerOutcome::succeeded(), ReviewerOutcome::cancelled(),
                                               ReviewerOutcome::failed("x"), ReviewerOutcome::failed("x")};
  EXPECT_EQ(outcomes.size(), 3U);

  const auto event = AgentSessionEvent::message("hi");
  EXPECT_NE((ReviewActivityEvent{std::nullopt, event}), (ReviewActivityEvent{ReviewerID("a", "b"), event}));
  EXPECT_EQ((ReviewActivityEvent{ReviewerID("a", "b"), event}), (ReviewActivityEvent{ReviewerID("a", "b"), event}));
  EXPECT_NE(AgentSessionEvent::message("x"), AgentSessionEvent::thought("x"));
  // Both plans hold the same two steps in opposite order, so the order of steps counts for
  // equality.
  EXPECT_NE(AgentSessionEvent::plan({{"a", AgentPlanPriority::high, AgentPlanStatus::pending},
                                     {"b", AgentPlanPriority::low, AgentPlanStatus::completed}}),
            AgentSessionEvent::plan({{"b", AgentPlanPriority::low, AgentPlanStatus::completed},
                                     {"a", AgentPlanPriority::high, AgentPlanStatus::pending}}));
}

TEST(ReviewEngineValuesTest, ResolvedReviewerForms) {
  // The connection is null because the test looks at the fields of the built value and calls
  // nothing on it.
  auto agent = ResolvedReviewer::makeAgent(Reviewer("acp", "claude", VendorID::unknown()), "claude", nullptr, "/tmp",
                                           nullptr, std::nullopt, ReasoningEffort::low);
  EXPECT_FALSE(agent.supportsTools);
  EXPECT_FALSE(agent.provider);
  auto model = ResolvedReviewer::makeProvider(Reviewer("p", "m", VendorID::unknown()), "[P] m", nullptr, true,
                                              ReasoningEffort::high);
  EXPECT_TRUE(model.supportsTools);
  EXPECT_FALSE(model.agentWorkingDirectory);
  EXPECT_FALSE(model.isAgent());
}

TEST(AgentToolActivityTest, MergingKeepsWhatTheUpdateDoesNotReport) {
  AgentToolActivity known{"t1", "Read", "read", AgentToolStatus::failed,
                          {AgentToolLocation("a", 1), AgentToolLocation("b", std::nullopt)}, std::nullopt};
  // Reports a status and nothing else: a nullopt field and an empty location list both mean "not
  // reported". Merging keeps "Read" and both locations, takes completed, and keeps the id t1
  // although the update says "other".
  AgentToolActivity statusOnly{"other", std::nullopt, std::nullopt, AgentToolStatus::completed, {}, std::nullopt};
  auto merged = known.merging(statusOnly);
  EXPECT_EQ(merged.id, "t1");
  EXPECT_EQ(merged.title, std::optional<std::string>("Read"));
  EXPECT_EQ(merged.status, AgentToolStatus::completed);
  EXPECT_EQ(merged.locations.size(), 2U);
  // An empty title is a reported value and replaces "Read", while the missing status leaves failed
  // in place. The reported location list replaces the old one as a whole, so a and b are gone and
  // c remains.
  AgentToolActivity oneLocation{"t1", "", std::nullopt, std::nullopt, {AgentToolLocation("c", 3)}, "boom"};
  merged = known.merging(oneLocation);
  EXPECT_EQ(merged.title, std::optional<std::string>(""));
  EXPECT_EQ(merged.status, AgentToolStatus::failed);
  EXPECT_EQ(merged.locations, std::vector{AgentToolLocation("c", 3)});
  EXPECT_EQ(merged.failureDetail, std::optional<std::string>("boom"));
  // An unknown stop reason gives nullopt, whereas the unknown priority "urgent" below makes
  // decoding throw.
  EXPECT_EQ(agentStopReasonFromRawValue("end_turn"), std::nullopt);
  EXPECT_EQ(agentStopReasonFromRawValue("endTurn"), AgentStopReason::endTurn);
  EXPECT_THROW((void)decodeJsonText<AgentPlanStep>(R"({"summary":"s","priority":"urgent","status":"pending"})"),
               JsonError);
}

TEST(ReviewOutputResetTest, ConcurrentCallersShareOneClearing) {
  std::atomic<int> runs{0};
  ReviewOutputReset reset([&] {
    ++runs;
    // Holds the clearing open long enough for the other tasks to call clearOnce while it is still
    // in progress.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  });
  std::atomic<int> finished{0};
  {
    TaskGroup group;
    for (int i = 0; i < 4; ++i) group.spawn([&](const CancelToken&) {
      reset.clearOnce();
      // Every caller returns only after the clearing has run.
      if (runs == 1) ++finished;
    });
    // The tasks use the locals by reference, and the counters are final only after this wait.
    group.wait();
  }
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(finished, 4);
  // A call after the finished clearing returns without running the function again.
  reset.clearOnce();
  EXPECT_EQ(runs, 1);
}

TEST(ReviewOutputResetTest, FailureIsReportedToEveryLaterCallerWithoutARetry) {
  // A plain int is enough, as both calls come from this thread.
  int runs = 0;
  ReviewOutputReset reset([&] {
    ++runs;
    throw std::runtime_error("delete failed");
  });
  EXPECT_THROW(reset.clearOnce(), std::runtime_error);
  EXPECT_THROW(reset.clearOnce(), std::runtime_error);
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace quorvex
