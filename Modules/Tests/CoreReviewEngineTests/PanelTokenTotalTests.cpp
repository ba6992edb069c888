// The token counts a panel stores with its summary: every reviewer's usage added up, in a chain and in
// parallel, whichever reviewer leads.
#include "ReviewRunnerFixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvex {
namespace panel_token_total_tests {

using namespace enginetest;

// One panel and the totals expected in its stored summary. usage has an entry for each reviewer
// and so also sets the size of the roster.
struct Case {
  const char* name;
  ReviewMode mode;
  /// Each reviewer's reported prompt and completion tokens; none: it reported no usage.
  std::vector<std::optional<std::pair<std::int64_t, std::int64_t>>> usage;
  // Empty means that no count is stored, which is different from a stored zero.
  std::optional<std::int64_t> prompt;
  std::optional<std::int64_t> completion;
};

class PanelTokenTotalTest : public ::testing::TestWithParam<Case> {};

TEST_P(PanelTokenTotalTest, TheSummaryCountsEveryReviewersTokens) {
  const Case& c = GetParam();
  RunFixture f;
  std::vector<ResolvedReviewer> roster;
  for (std::size_t i = 0; i < c.usage.size(); ++i) {
    std::optional<TokenUsage> usage;
    if (c.usage[i]) usage = TokenUsage{c.usage[i]->first, c.usage[i]->second, c.usage[i]->first + c.usage[i]->second};
    // The index gives each reviewer its own model name, title and summary.
    const std::string name = "model-" + std::to_string(i);
    auto provider = std::make_shared<ScriptedProvider>(std::vector{
        ScriptedTurn{answerChunks(envelopeJSON({}, name + " title", name + " summary"), 7, usage)}});
    roster.push_back(providerReviewer(name, provider));
  }
  // Nothing catches an exception here, so a run that fails also fails the test.
  f.runner().runPanel(
      roster, c.mode, f.review, f.diff, f.bookmark, std::nullopt, {},
      [](const std::optional<ReviewerID>&, const std::exception_ptr&) { return std::optional<std::string>("failed"); },
      [](std::int64_t) {}, {});
  const auto overview = f.storedOverview();
  ASSERT_TRUE(overview.summary);
  EXPECT_EQ(overview.summary->promptTokens, c.prompt);
  EXPECT_EQ(overview.summary->completionTokens, c.completion);
}

// TwoInParallel gives both reviewers the same usage, 1200 and 355, and expects 2400 and 710, so
// equal counts must not be merged. In ThreeOneWithoutUsage the silent reviewer adds nothing: 10 +
// 20 = 30 and 1 + 2 = 3. NoneReported must stay empty and not become 0.
INSTANTIATE_TEST_SUITE_P(
    Panels, PanelTokenTotalTest,
    ::testing::Values(
        Case{"TwoInParallel", ReviewMode::parallel, {{{1200, 355}}, {{1200, 355}}}, 2400, 710},
        Case{"TwoInAChain", ReviewMode::sequential, {{{1000, 100}}, {{1500, 200}}}, 2500, 300},
        Case{"ThreeOneWithoutUsage", ReviewMode::parallel, {{{10, 1}}, std::nullopt, {{20, 2}}}, 30, 3},
        Case{"NoneReported", ReviewMode::sequential, {std::nullopt, std::nullopt}, std::nullopt, std::nullopt}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace panel_token_total_tests
}  // namespace quorvex
