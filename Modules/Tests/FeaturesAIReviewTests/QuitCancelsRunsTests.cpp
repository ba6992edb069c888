// Quitting the application reaches a provider run on its own: the run is enlisted with the process's
// shutdown tracker while it runs, so a quit cancels it and waits until it has stored how it ended.
#include "RunControllerFixture.h"

#include "PlatformFoundation/Shutdown.h"

#include <QTest>

#include <gtest/gtest.h>

#include <chrono>

namespace quorvex::testing {
namespace quit_cancels_runs_tests {

class QuitCancelsRunsTest : public ::testing::Test, protected RunControllerFixture {};

TEST_F(QuitCancelsRunsTest, AQuitCancelsARunningReviewAndWaitsUntilItIsStoredAsEnded) {
  script("stalling-model", {[] {
           ScriptedResponse response = ScriptedResponse::sse({});
           response.ending = ScriptedResponse::Ending::stall;
           return response;
         }});
  RunDiffReviewController run(dependencies({scriptedReviewer("stalling-model")}, ReviewMode::sequential, {"stalling-model"}),
                              mainQueue);
  run.start(diff, std::nullopt, {});
  ASSERT_TRUE(QTest::qWaitFor([&] { return !requestsFor("stalling-model").empty(); }, 30000));
  ASSERT_GE(ShutdownTracker::shared().runningCount(), 1u);  // the run is enlisted

  ShutdownTracker::shared().cancelAll();
  // What the quit does next: wait (bounded) for the run, without turning the event loop.
  ASSERT_TRUE(ShutdownTracker::shared().waitUntilIdle(std::chrono::seconds(60)));
  const Review stored = storedReview();
  EXPECT_NE(stored.status, ReviewStatus::running);
  EXPECT_TRUE(stored.finishedAt.has_value());
}

}  // namespace
}  // namespace quorvex::testing
