/*
 * Tests how a context window turns into a prompt budget, when a prompt is refused for exceeding
 * it, and which turns get prompt caching. The tables check the plain calculations, one row per
 * test. The fixture tests hand a made-up estimate to checkPromptBudget and then look at what it
 * leaves behind: the exception, the annotation kept by the recording repository, and the lines
 * read back from LogStore. The log is reached through static functions and not through the
 * fixture, so it is reset before each fixture test.
 */
#include "CoreReviewEngine/DiffReviewRunner.h"
#include "CoreReviewEngine/PromptBudget.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quorvex {
namespace prompt_budget_tests {

struct BudgetCase {
  std::int64_t window;
  std::int64_t budget;
};

class BudgetTiers : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(BudgetTiers, LeaveTheStatedBudget) { EXPECT_EQ(promptBudgetTokens(GetParam().window), GetParam().budget); }

// The rows sit on both sides of the points where the rule changes. In the rows up to 20000 the
// budget is the window less 6000, but not below 0, so 6001 leaves 1. The amount held back is 7200
// at 32000, 18000 at 80000, and 24000 at both 128000 and 200000. The budget does not always grow
// with the window: 79999 leaves 62001 while 80000 leaves 62000.
INSTANTIATE_TEST_SUITE_P(Windows, BudgetTiers,
                         ::testing::Values(BudgetCase{-5, 0}, BudgetCase{0, 0}, BudgetCase{1, 0}, BudgetCase{6000, 0},
                                           BudgetCase{6001, 1}, BudgetCase{19999, 13999}, BudgetCase{20000, 14000},
                                           BudgetCase{31999, 24800}, BudgetCase{32000, 24800}, BudgetCase{79999, 62001},
                                           BudgetCase{80000, 62000}, BudgetCase{127999, 104000},
                                           BudgetCase{128000, 104000}, BudgetCase{200000, 176000}),
                         [](const auto& info) {
                           // GoogleTest allows no minus sign in a test name, and names must be
                           // unique. The window -5 therefore becomes "W0negative", which stays
                           // distinct from the "W0" of the zero window.
                           return "W" + std::to_string(info.param.window < 0 ? 0 : info.param.window) +
                                  (info.param.window < 0 ? "negative" : "");
                         });

// Sets the total alone and leaves the other sizing fields at their defaults, so the tests using it
// depend on no other figure.
DiffReviewPrompt::PromptSizing estimate(std::int64_t tokens) {
  DiffReviewPrompt::PromptSizing s;
  s.estimatedTotalTokens = tokens;
  return s;
}

TEST(PromptBudget, ExceededComparesWithTheRawBudget) {
  EXPECT_EQ(promptBudgetExceeded(estimate(5), std::nullopt), std::nullopt);
  // A window of 0 counts as unknown, like an absent one, and nothing is refused. It is not treated
  // as a window with a budget of 0.
  EXPECT_EQ(promptBudgetExceeded(estimate(5), 0), std::nullopt);
  EXPECT_EQ(promptBudgetExceeded(estimate(0), 100), std::nullopt) << "a negative raw budget refuses only positive estimates";
  // A window of 100 is smaller than the 6000 held back, yet the excess reports a budget of 0 and
  // not -5900. The fields are the estimate, the budget and the window, in that order.
  EXPECT_EQ(promptBudgetExceeded(estimate(1), 100), (PromptBudgetExcess{1, 0, 100}));
  EXPECT_EQ(promptBudgetExceeded(estimate(0), 6000), std::nullopt);
  EXPECT_EQ(promptBudgetExceeded(estimate(1), 6000), (PromptBudgetExcess{1, 0, 6000}));
  // An estimate equal to the budget still fits; the refusal starts one token later, at 24801.
  EXPECT_EQ(promptBudgetExceeded(estimate(24800), 32000), std::nullopt);
  EXPECT_EQ(promptBudgetExceeded(estimate(24801), 32000), (PromptBudgetExcess{24801, 24800, 32000}));
}

/// Records appended annotations; can be told to fail.
class RecordingOverview final : public ReviewOverviewRepository {
 public:
  bool fail = false;
  std::vector<ReviewAnnotation> appended;

  void saveSummary(const ReviewSummary&) override {}
  void replaceAnnotations(const std::vector<ReviewAnnotation>&, const ReviewID&) override {}
  void appendAnnotation(const ReviewAnnotation& annotation) override {
    // Throws before anything is recorded, so a failed append leaves the list as it was.
    if (fail) throw std::runtime_error("disk full");
    appended.push_back(annotation);
  }
  void deleteOverview(const ReviewID&) override {}
  void deleteAnnotations(const std::vector<ReviewAnnotationID>&) override {}
  // Throws so that a budget check that began to observe the overview would fail its test instead
  // of getting an empty stream.
  Stream<ReviewOverviewSnapshot> observeOverview(const ReviewID&) override { throw std::logic_error("unused"); }
};

// Returns the budget entries as "level message" strings, so one comparison covers level, text,
// order and number. Entries of other categories are dropped. The range ends an hour ahead so that
// an entry written just now cannot fall outside it.
std::vector<std::string> budgetLog() {
  std::vector<std::string> out;
  for (const LogEntry& e : LogStore::read(kLogSubsystem, Timestamp{}, now() + std::chrono::hours(1))) {
    if (e.category == "ReviewEngine.PromptBudget") out.push_back(std::string(logLevelName(e.level)) + " " + e.message);
  }
  return out;
}

class PromptBudgetCheck : public ::testing::Test {
 protected:
  void SetUp() override { LogStore::reset(); }
  RecordingOverview overview;
  ReviewID review = ReviewID::random();
  ReviewerID reviewer{"openai", "gpt-5"};
};

TEST_F(PromptBudgetCheck, UnknownWindowIsNotChecked) {
  // Absent, zero and negative windows all mean that there is nothing to compare with. Even an
  // estimate of a million tokens passes, and neither a log line nor an annotation is left.
  for (const std::optional<std::int64_t> window : {std::optional<std::int64_t>{}, std::optional<std::int64_t>{0},
                                                   std::optional<std::int64_t>{-5}}) {
    EXPECT_NO_THROW(DiffReviewRunner::checkPromptBudget(estimate(1'000'000), window, review, reviewer, overview));
  }
  EXPECT_TRUE(overview.appended.empty());
  EXPECT_TRUE(budgetLog().empty());
}

TEST_F(PromptBudgetCheck, FittingPromptIsLogged) {
  // Both estimates equal their budgets, 0 of 0 and 24800 of 24800, so this also pins that the
  // limit itself is allowed.
  DiffReviewRunner::checkPromptBudget(estimate(0), 6000, review, reviewer, overview);
  DiffReviewRunner::checkPromptBudget(estimate(24800), 32000, review, std::nullopt, overview);
  EXPECT_EQ(budgetLog(), (std::vector<std::string>{"info prompt budget ok: estimated=0 budget=0 context=6000",
                                                   "info prompt budget ok: estimated=24800 budget=24800 context=32000"}));
  EXPECT_TRUE(overview.appended.empty());
}

TEST_F(PromptBudgetCheck, RefusalStoresADiagnosticLogsAndFails) {
  try {
    DiffReviewRunner::checkPromptBudget(estimate(30000), 32000, review, reviewer, overview);
    FAIL() << "expected a refusal";
  } catch (const ReviewPromptBudgetError& error) {
    EXPECT_EQ(error, ReviewPromptBudgetError::estimatedPromptExceedsBudget(30000, 24800, 32000));
    EXPECT_STREQ(error.what(),
                 "estimatedPromptExceedsBudget(estimatedTokens: 30000, budgetTokens: 24800, contextWindowTokens: 32000)");
  }
  // Stops the test here if nothing was stored, because the next line reads the first element.
  ASSERT_EQ(overview.appended.size(), 1U);
  const ReviewAnnotation& a = overview.appended[0];
  EXPECT_EQ(a.reviewId, review);
  EXPECT_EQ(a.kind, AnnotationKind::diagnostic);
  EXPECT_EQ(a.title, "prompt_budget");
  EXPECT_EQ(a.body,
            "reason: estimated_prompt_exceeds_budget\nestimated_prompt_tokens: 30000\nprompt_budget_tokens: 24800\n"
            "context_window_tokens: 32000");
  EXPECT_EQ(a.section, std::nullopt);
  EXPECT_EQ(a.respondsTo, std::nullopt);
  EXPECT_EQ(a.reviewer, reviewer);
  EXPECT_EQ(budgetLog(), (std::vector<std::string>{
                             "error prompt budget refused: reason=estimated_prompt_exceeds_budget estimated=30000 "
                             "budget=24800 context=32000"}));
}

TEST_F(PromptBudgetCheck, UnstorableRefusalFailsWithTheStorageError) {
  overview.fail = true;
  EXPECT_THROW(DiffReviewRunner::checkPromptBudget(estimate(2), 6000, review, std::nullopt, overview), std::runtime_error);
  // The empty log shows the order of steps: the annotation is stored first, and the refusal is
  // logged only once that has succeeded. A storage failure therefore reaches the caller in place
  // of the budget error.
  EXPECT_TRUE(budgetLog().empty());
  overview.fail = false;
  EXPECT_THROW(DiffReviewRunner::checkPromptBudget(estimate(2), 6000, review, std::nullopt, overview),
               ReviewPromptBudgetError);
  ASSERT_EQ(overview.appended.size(), 1U);
  // A check made without a reviewer stores an annotation without one.
  EXPECT_EQ(overview.appended[0].reviewer, std::nullopt);
}

struct CachingCase {
  const char* name;
  bool tools;
  bool retry;
  std::vector<ChatRole> roles;
  PromptCachingPolicy expected;
};

class CachingPolicy : public ::testing::TestWithParam<CachingCase> {};

TEST_P(CachingPolicy, IsDisabledOnlyForAPlainFirstTurn) {
  std::vector<ChatMessage> messages;
  // Every message has the same content, so only the roles and their order can affect the policy.
  for (const ChatRole role : GetParam().roles) messages.push_back(ChatMessage{.role = role, .content = "x"});
  EXPECT_EQ(DiffReviewRunner::promptCachingPolicy(GetParam().tools, GetParam().retry, messages), GetParam().expected);
}

using R = ChatRole;
// Each of the three automatic rows changes one thing from "firstTurn": tools offered, a retry, or
// an assistant and tool message in the history. An empty history counts as a first turn.
INSTANTIATE_TEST_SUITE_P(
    Turns, CachingPolicy,
    ::testing::Values(CachingCase{"firstTurn", false, false, {R::system, R::user}, PromptCachingPolicy::disabled},
                      CachingCase{"withTools", true, false, {R::system, R::user}, PromptCachingPolicy::automatic},
                      CachingCase{"retry", false, true, {R::system, R::user}, PromptCachingPolicy::automatic},
                      CachingCase{"afterToolRound", false, false, {R::system, R::user, R::assistant, R::tool},
                                  PromptCachingPolicy::automatic},
                      CachingCase{"empty", false, false, {}, PromptCachingPolicy::disabled}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvex
