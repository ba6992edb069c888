// The context warning of the pre-run panel: who is sized, against which budget, which reviewer is named,
// and its computation off the main thread as the selection and the diff change.
#include "RepoDetailScreen/ReviewContextModel.h"
#include "RepoDetailScreen/ReviewContextWarningBuilder.h"

#include "CoreReviewEngine/DiffReviewPrompt.h"
#include "PlatformQt/QtMainQueue.h"
#include "UITestSupport/WidgetTest.h"

#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace quorvex::testing {
namespace review_context_warning_tests {

using ContextWarning = AIReviewEmptyView::ContextWarning;

/// One file of `lines` added lines of about 60 characters.
Diff diffOf(int lines, const std::string& path = "src/app.c") {
  std::vector<DiffLine> out;
  for (int i = 0; i < lines; ++i) {
    out.emplace_back(DiffLine::Kind::added, "int value" + std::to_string(i) + " = compute(input, offset) + 1; // line",
                     std::nullopt, i + 1);
  }
  return Diff({DiffFile(path, std::nullopt, {Hunk(0, 1, std::move(out))}, DiffFile::Status::added, false)});
}

const Diff smallDiff = diffOf(20);

ModelInfo model(std::string id, std::optional<std::int64_t> window, std::string name = "", bool tools = false) {
  return ModelInfo{std::move(id), std::move(name), window, tools};
}

ProviderDescriptor provider(std::string id, std::string name, std::vector<ModelInfo> models) {
  return ProviderDescriptor{ProviderID(std::move(id)), std::move(name), "", std::move(models), std::nullopt};
}

Reviewer reviewer(std::string provider, std::string model) {
  return Reviewer(std::move(provider), std::move(model), VendorID::unknown());
}

/// The estimate a run makes of the prompt for `r` over the small diff (tools in their seven-tool form).
std::int64_t estimateFor(const Reviewer& r, bool tools, const Diff& diff = smallDiff) {
  return DiffReviewPrompt::build(diff, "main", "feature", std::nullopt, {}, "", {}, {}, r, tools, true, 4)
      .sizing.estimatedTotalTokens;
}

// MARK: - Who is sized

struct SkipCase {
  const char* name;
  std::vector<Reviewer> reviewers;
  std::vector<ProviderDescriptor> catalogue;
};

class SkippedReviewers : public ::testing::TestWithParam<SkipCase> {};

// Every catalogue would warn if the reviewer were sized: its windows are far too small.
TEST_P(SkippedReviewers, GiveNoWarning) {
  const auto& c = GetParam();
  EXPECT_EQ(ReviewContextWarningBuilder::contextWarning(&smallDiff, "main", "feature", c.reviewers, c.catalogue),
            std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SkippedReviewers,
    ::testing::Values(
        SkipCase{"NoReviewer", {}, {provider("p", "P", {model("m", 5000)})}},
        SkipCase{"ExternalAgentsOnly",
                 {reviewer("acp", "claude"), reviewer("acp", "codex")},
                 {provider("acp", "Agents", {model("claude", 5000), model("codex", 5000)})}},
        SkipCase{"ProviderNotInTheCatalogue", {reviewer("gone", "m")}, {provider("p", "P", {model("m", 5000)})}},
        SkipCase{"ProviderIdDiffersInCase", {reviewer("P", "m")}, {provider("p", "P", {model("m", 5000)})}},
        SkipCase{"ModelNotListed", {reviewer("p", "other")}, {provider("p", "P", {model("m", 5000)})}},
        SkipCase{"NoContextWindow", {reviewer("p", "m")}, {provider("p", "P", {model("m", std::nullopt)})}},
        SkipCase{"ZeroContextWindow", {reviewer("p", "m")}, {provider("p", "P", {model("m", 0)})}},
        SkipCase{"NegativeContextWindow", {reviewer("p", "m")}, {provider("p", "P", {model("m", -10)})}},
        SkipCase{"ModelOnlyUnderALaterProviderOfTheSameId",
                 {reviewer("p", "m")},
                 {provider("p", "P", {model("other", 5000)}), provider("p", "P again", {model("m", 5000)})}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReviewContextWarning, NoDiffGivesNoWarningWhateverIsSelected) {
  EXPECT_EQ(ReviewContextWarningBuilder::contextWarning(nullptr, "main", "feature", {reviewer("p", "m")},
                                                        {provider("p", "P", {model("m", 5000)})}),
            std::nullopt);
}

// MARK: - The budget and the estimate

TEST(ReviewContextWarning, AnEstimateEqualToTheBudgetFitsAndOneMoreWarns) {
  const Reviewer r = reviewer("p", "m");
  const std::int64_t estimate = estimateFor(r, false);
  ASSERT_LT(estimate, 14000) << "the window below stays in the lowest tier";
  // Below 20000 the budget is the window less 6000.
  const auto at = [&](std::int64_t window) {
    return ReviewContextWarningBuilder::contextWarning(&smallDiff, "main", "feature", {r},
                                                       {provider("p", "Prov", {model("m", window, "Model M")})});
  };
  EXPECT_EQ(at(estimate + 6000), std::nullopt);
  EXPECT_EQ(at(estimate + 5999), (ContextWarning{"[Prov] Model M", estimate + 5999, estimate - 1, estimate}));
}

TEST(ReviewContextWarning, AModelOfferedToolsIsSizedWithTheSevenToolSection) {
  const Reviewer r = reviewer("p", "m");
  const auto warning = ReviewContextWarningBuilder::contextWarning(
      &smallDiff, "main", "feature", {r}, {provider("p", "P", {model("m", 5000, "M", true)})});
  ASSERT_TRUE(warning);
  EXPECT_EQ(warning->estimatedPromptTokens, estimateFor(r, true));
  EXPECT_GT(estimateFor(r, true), estimateFor(r, false));
  const auto without = ReviewContextWarningBuilder::contextWarning(
      &smallDiff, "main", "feature", {r}, {provider("p", "P", {model("m", 5000, "M", false)})});
  ASSERT_TRUE(without);
  EXPECT_EQ(without->estimatedPromptTokens, estimateFor(r, false));
}

TEST(ReviewContextWarning, TheRefsArePartOfThePrompt) {
  const Reviewer r = reviewer("p", "m");
  const std::vector<ProviderDescriptor> catalogue{provider("p", "P", {model("m", 5000)})};
  const auto shortRefs = ReviewContextWarningBuilder::contextWarning(&smallDiff, "a", "b", {r}, catalogue);
  const auto longRefs = ReviewContextWarningBuilder::contextWarning(
      &smallDiff, std::string(400, 'a'), std::string(400, 'b'), {r}, catalogue);
  ASSERT_TRUE(shortRefs && longRefs);
  EXPECT_GT(longRefs->estimatedPromptTokens, shortRefs->estimatedPromptTokens);
}

struct BudgetCase {
  std::int64_t window;
  std::int64_t budget;
};

class BudgetTiers : public ::testing::TestWithParam<BudgetCase> {};

// A diff of between 24,800 and 62,000 tokens: the windows up to 31999 warn with their budget, the larger fit.
TEST_P(BudgetTiers, WarnWithTheRunnersBudget) {
  // Small files: the renderer leaves a large one out of the prompt.
  static const Diff diff = [] {
    std::vector<DiffFile> files;
    for (int i = 0; i < 250; ++i) files.push_back(diffOf(10, "src/file" + std::to_string(i) + ".c").files[0]);
    return Diff(std::move(files));
  }();
  const Reviewer r = reviewer("p", "m");
  static const std::int64_t estimate = estimateFor(r, false, diff);
  ASSERT_GT(estimate, 24800);
  ASSERT_LT(estimate, 62000);
  const auto& c = GetParam();
  const auto warning = ReviewContextWarningBuilder::contextWarning(&diff, "main", "feature", {r},
                                                                   {provider("p", "P", {model("m", c.window)})});
  if (estimate > c.budget) {
    EXPECT_EQ(warning, (ContextWarning{"[P] m", c.window, c.budget, estimate}));
  } else {
    EXPECT_EQ(warning, std::nullopt);
  }
}

INSTANTIATE_TEST_SUITE_P(Edges, BudgetTiers,
                         ::testing::Values(BudgetCase{5000, 0}, BudgetCase{6001, 1}, BudgetCase{19999, 13999},
                                           BudgetCase{20000, 14000}, BudgetCase{31999, 24800},
                                           BudgetCase{32000, 24800}, BudgetCase{79999, 62001},
                                           BudgetCase{80000, 62000}, BudgetCase{127999, 104000},
                                           BudgetCase{128000, 104000}, BudgetCase{200000, 176000}),
                         [](const auto& info) { return "W" + std::to_string(info.param.window); });

// MARK: - Which reviewer is named

struct PickCase {
  const char* name;
  /// Windows of the models a, b and c of provider "p", selected in this order.
  std::vector<std::int64_t> windows;
  /// The index of the reviewer named; none for no warning.
  std::optional<int> named;
};

class PickedReviewer : public ::testing::TestWithParam<PickCase> {};

TEST_P(PickedReviewer, IsTheOneOverByMostTheEarliestOnATie) {
  const auto& c = GetParam();
  const std::vector<std::string> ids{"a", "b", "c"};
  std::vector<ModelInfo> models;
  std::vector<Reviewer> selected;
  for (std::size_t i = 0; i < c.windows.size(); ++i) {
    models.push_back(model(ids[i], c.windows[i], "Model " + ids[i]));
    selected.push_back(reviewer("p", ids[i]));
  }
  const auto warning =
      ReviewContextWarningBuilder::contextWarning(&smallDiff, "main", "feature", selected, {provider("p", "P", models)});
  if (!c.named) {
    EXPECT_EQ(warning, std::nullopt);
    return;
  }
  ASSERT_TRUE(warning);
  EXPECT_EQ(warning->reviewerLabel, "[P] Model " + ids[static_cast<std::size_t>(*c.named)]);
}

// Windows of the lowest tier. The model ids are of one length, so every prompt has the same estimate:
// the same window gives the same overflow, a smaller window a larger one.
INSTANTIATE_TEST_SUITE_P(Cases, PickedReviewer,
                         ::testing::Values(PickCase{"TieGoesToTheFirst", {7000, 7000}, 0},
                                           PickCase{"ALaterOneOverByMoreReplaces", {7000, 6500}, 1},
                                           PickCase{"AnEarlierOneOverByMoreStays", {6500, 7000, 6800}, 0},
                                           PickCase{"OnlyTheOneOverBudgetCounts", {1000000, 6500}, 1},
                                           PickCase{"NoneOverBudget", {1000000, 900000}, std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReviewContextWarning, TheLabelFallsBackToTheModelId) {
  const auto warning = ReviewContextWarningBuilder::contextWarning(
      &smallDiff, "main", "feature", {reviewer("p", "gpt-x")}, {provider("p", "OpenAI", {model("gpt-x", 5000, "")})});
  ASSERT_TRUE(warning);
  EXPECT_EQ(warning->reviewerLabel, "[OpenAI] gpt-x");
}

TEST(ReviewContextWarning, WarningsAreEqualByAllSevenValues) {
  using Warning = ReviewContextWarningBuilder::Warning;
  const Warning a{reviewer("p", "m"), {"[P] m", 10, 4, 5}};
  Warning vendor = a;
  vendor.reviewer.vendor = VendorID("openai");
  Warning estimate = a;
  estimate.display.estimatedPromptTokens = 6;
  EXPECT_EQ(a, (Warning{reviewer("p", "m"), {"[P] m", 10, 4, 5}}));
  EXPECT_EQ(std::hash<Warning>{}(a), std::hash<Warning>{}(Warning{reviewer("p", "m"), {"[P] m", 10, 4, 5}}));
  EXPECT_NE(a, vendor);
  EXPECT_NE(a, estimate);
  EXPECT_EQ(a.overflow(), 1);
}

// MARK: - Off the main thread

class ReviewContextModelTest : public WidgetTest {
 protected:
  static ReviewContextModel::Request request(std::shared_ptr<const Diff> diff, std::vector<Reviewer> reviewers) {
    return {std::move(diff), "main", "feature", std::move(reviewers), {provider("p", "P", {model("m", 5000), model("n", 1000000)})}};
  }
  QtMainQueue& q = QtMainQueue::shared();
};

TEST_F(ReviewContextModelTest, ComputesOffTheMainThreadAndKeepsOnlyTheLatestRequest) {
  ReviewContextModel context(q);
  const auto diff = std::make_shared<const Diff>(smallDiff);
  context.update(request(diff, {reviewer("p", "m")}));
  EXPECT_TRUE(context.isComputing());
  EXPECT_EQ(context.contextWarning(), std::nullopt) << "nothing is computed on the caller's thread";
  // A newer request while the first runs wins, whatever order the replies take.
  context.update(request(diff, {reviewer("p", "n")}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !context.isComputing(); }, 30000));
  EXPECT_EQ(context.contextWarning(), std::nullopt);
  ASSERT_NE(context.scopePreview(), nullptr);
  EXPECT_EQ(context.scopePreview()->fileCount(), 1);

  // A selection change keeps the scope preview of the same diff and sizes the new selection.
  const auto preview = context.scopePreview();
  context.update(request(diff, {reviewer("p", "n"), reviewer("p", "m")}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !context.isComputing(); }, 30000));
  ASSERT_TRUE(context.contextWarning());
  EXPECT_EQ(context.contextWarning()->reviewerLabel, "[P] m");
  EXPECT_EQ(context.scopePreview(), preview);

  // A new diff drops both until they are computed for it.
  const auto twoFiles = std::make_shared<const Diff>(
      Diff({smallDiff.files[0], diffOf(3, "src/other.c").files[0]}));
  context.update(request(twoFiles, {reviewer("p", "m")}));
  EXPECT_EQ(context.contextWarning(), std::nullopt);
  EXPECT_EQ(context.scopePreview(), nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !context.isComputing(); }, 30000));
  ASSERT_NE(context.scopePreview(), nullptr);
  EXPECT_EQ(context.scopePreview()->fileCount(), 2);
  EXPECT_TRUE(context.contextWarning());

  // Without a diff there is nothing to compute.
  context.update(request(nullptr, {reviewer("p", "m")}));
  EXPECT_FALSE(context.isComputing());
  EXPECT_EQ(context.contextWarning(), std::nullopt);
  EXPECT_EQ(context.scopePreview(), nullptr);
}

/// The shared main queue, counting the jobs it has run: a reply is counted once it ran, or was dropped.
class CountingQueue final : public MainQueue {
 public:
  void post(Job job) override {
    QtMainQueue::shared().post([this, job = std::move(job)] {
      job();
      ++ran_;
    });
  }
  void postAfter(std::chrono::milliseconds delay, Job job) override {
    QtMainQueue::shared().postAfter(delay, [this, job = std::move(job)] {
      job();
      ++ran_;
    });
  }
  [[nodiscard]] bool isMainThread() const override { return QtMainQueue::shared().isMainThread(); }
  [[nodiscard]] int ran() const { return ran_.load(); }

 private:
  std::atomic<int> ran_{0};
};

TEST_F(ReviewContextModelTest, AModelGoneBeforeTheReplyIsLeftAlone) {
  // Outlives the test, as the application's queue outlives the models posting to it.
  static CountingQueue counting;
  const int before = counting.ran();
  auto context = std::make_unique<ReviewContextModel>(counting);
  context->update(request(std::make_shared<const Diff>(diffOf(3000)), {reviewer("p", "m")}));
  context.reset();
  // The reply to the model that is gone has reached the main thread, however long the job took.
  ASSERT_TRUE(QTest::qWaitFor([&] { return counting.ran() > before; }, 30000));
}

}  // namespace
}  // namespace quorvex::testing
