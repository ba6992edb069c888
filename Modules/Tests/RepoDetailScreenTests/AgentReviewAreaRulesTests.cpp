// The agent review area's layout for each display and run status.
#include "RepoDetailScreen/AgentReviewAreaRules.h"

#include <gtest/gtest.h>

namespace quorvex::testing {
namespace agent_review_area_rules_tests {

using Display = RepoDetailModel::AgentProgressDisplay;
using Status = RunAgentReviewController::Status;
using Layout = AgentReviewAreaLayout;

// One row of the table: the display case and run status that go in, and the layout that must come
// out. An empty field means there is no progress or no run at all, so "Restored" pairs a finished
// display with no status.
struct LayoutCase {
  const char* name;
  std::optional<Display::Case> display;
  std::optional<Status> status;
  Layout expected;
};

class AreaLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(AreaLayout, FollowsTheDisplayThenTheRun) {
  const auto& c = GetParam();
  // A row holds only the display's case, so the second member is passed as null and the expected
  // layout rests on the case and the status alone.
  const auto display = c.display ? std::optional(Display{*c.display, nullptr}) : std::nullopt;
  EXPECT_EQ(agentReviewAreaLayout(display, c.status), c.expected);
}

// The failed rows show which input goes first: a failed run without a display still gives content,
// and only with a live display does it give failure. The lambda turns each row's name into the
// test's suffix, so names must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, AreaLayout,
    ::testing::Values(LayoutCase{"NoProgress", std::nullopt, std::nullopt, Layout::content},
                      LayoutCase{"NoProgressWhileARunFails", std::nullopt, Status::failed("x"), Layout::content},
                      LayoutCase{"Restored", Display::Case::finished, std::nullopt, Layout::contentWithDrawer},
                      LayoutCase{"FinishedRun", Display::Case::finished, Status::done(), Layout::contentWithDrawer},
                      LayoutCase{"CancelledRun", Display::Case::finished, Status::idle(), Layout::contentWithDrawer},
                      LayoutCase{"LiveRunning", Display::Case::live, Status::running(), Layout::live},
                      LayoutCase{"LiveFailed", Display::Case::live, Status::failed("Agent exited"), Layout::failure}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvex::testing
