// What a failed run says: every error the engine, the resolver, the keyring and the providers throw,
// worded as the one sentence the screen shows; the rate-limit sentences; the agent remediation.
#include "FeaturesAIReview/RunFailureWording.h"

#include "CoreReviewEngine/PromptBudget.h"
#include "CoreReviewEngine/ReviewerPassFailure.h"
#include "CoreReviewEngine/ReviewerResolver.h"
#include "CoreReviewEngine/UnreadableAnswerError.h"
#include "GitKit/GitError.h"
#include "PlatformBookmarks/BookmarkError.h"
#include "PlatformFoundation/Cancellation.h"
#include "PlatformKeychain/KeychainError.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <stdexcept>

namespace quorvex {
namespace run_failure_wording_tests {

/// A connection factory that only offers remediation texts, by reviewer id.
class RemediationFactory final : public AgentReviewConnectionFactory {
 public:
  // Takes the map by value and moves it in, so each test can hand over a temporary and the factory
  // owns its texts.
  explicit RemediationFactory(std::map<std::string, std::string> texts) : texts_(std::move(texts)) {}
  // The null connection shows that no agent is ever started here: the functions under test may ask
  // this factory for advice, but code that used the connection would crash.
  std::shared_ptr<AgentReviewConnection> connection(const ReviewerID&, const CancelToken&) override { return nullptr; }
  void warm(const std::vector<ReviewerID>&, const std::filesystem::path&, const AgentBrokers&) override {}
  void discardWarmConnections() override {}
  void setReasoningEffort(ReasoningEffort) override {}
  std::optional<std::string> hostReadToolName(const ReviewerID&) const override { return std::nullopt; }
  // The exception is ignored and the answer depends on the reviewer id alone, so a test can tell
  // from the returned text which reviewer was asked. An unlisted id gives nullopt, not an empty
  // string, because the caller has to see the difference between no advice and blank advice.
  std::optional<std::string> remediationMessage(const ReviewerID& reviewer, const std::exception_ptr&) const override {
    const auto found = texts_.find(reviewer.rawValue);
    if (found == texts_.end()) return std::nullopt;
    return found->second;
  }

 private:
  // Keyed by the raw id, provider and model joined by a slash, as in "acp/codex".
  std::map<std::string, std::string> texts_;
};

// Packs a typed error into an exception_ptr without a throw and catch in every row. Calls nest:
// error(ReviewerPassFailure(kModel, error(CancellationError()))) is a pass failure that carries
// the cancellation inside it, the shape the wrapped rows need. E is deduced from the argument, so
// pass the concrete error type; a reference to a base class would be sliced to that base.
template <typename E>
std::exception_ptr error(E e) {
  return std::make_exception_ptr(std::move(e));
}

struct WordingCase {
  // Becomes the suffix of the test's name, so GoogleTest needs it unique within the table and made
  // of letters, digits and underscores only.
  std::string name;
  std::exception_ptr error;
  // Compared as a whole, so a row fixes both the kind of status and its exact sentence. The two
  // cancellation rows expect idle, which shows no failure at all.
  RunDiffReviewStatus status;
};

class FailureWordingTest : public ::testing::TestWithParam<WordingCase> {};

TEST_P(FailureWordingTest, WordsTheError) {
  // With no factory, an empty roster and no reviewer index, neither an agent's advice nor a
  // reviewer's name can enter the sentence. What is compared comes from the error alone.
  EXPECT_EQ(runFailureStatus(GetParam().error, nullptr, {}, std::nullopt), GetParam().status);
}

using S = RunDiffReviewStatus;
const ReviewerID kModel("openai/gpt");

// Some rows differ by one detail on purpose. A 503 without a message ends after the number, while
// an empty message still leaves the colon and space. CancellationError is idle, but a provider's
// own cancelled error is a failure reading "Cancelled". A filesystem_error is also a
// std::runtime_error, so it has to be told apart before the general case, which shows what() as
// the "disk full" row does; otherwise its raw text would reach the screen.
INSTANTIATE_TEST_SUITE_P(
    Errors, FailureWordingTest,
    ::testing::Values(
        WordingCase{"Cancellation", error(CancellationError()), S::idle()},
        WordingCase{"WrappedCancellation", error(ReviewerPassFailure(kModel, error(CancellationError()))), S::idle()},
        WordingCase{"MissingKey", error(ReviewerResolutionError::missingKey("OpenRouter")),
                    S::failed("No OpenRouter API key configured. Set one in Settings \u2192 API Providers.")},
        WordingCase{"InvalidBaseURL", error(ReviewerResolutionError::invalidBaseURL("Local", "http://localhost:80a/v1")),
                    S::failed("The base URL \u201Chttp://localhost:80a/v1\u201D of Local is not a valid address, so no "
                              "review was sent. Correct it in Settings \u2192 API Providers.")},
        WordingCase{"UnknownProvider", error(ReviewerResolutionError::unknownProvider("x")),
                    S::failed("Unknown provider \u201Cx\u201D.")},
        WordingCase{"AgentUnavailable", error(ReviewerResolutionError::agentContextUnavailable("acp/codex")),
                    S::failed("Agent \u201C" "acp/codex" "\u201D isn\u2019t available for this review: external agents need the repository\u2019s folder on this "
                       "computer. Reopen the repository and start the review again.")},
        WordingCase{"Keychain", error(KeychainError::unexpectedType()),
                    S::failed("No API key configured. Set one in Settings \u2192 API Providers.")},
        WordingCase{"ServerErrorWithoutMessage", error(ProviderError::serverError(503)),
                    S::failed("Provider server error 503")},
        WordingCase{"ServerErrorWithEmptyMessage", error(ProviderError::serverError(503, "")),
                    S::failed("Provider server error 503: ")},
        WordingCase{"ServerErrorWithMessage", error(ProviderError::serverError(502, "bad gateway")),
                    S::failed("Provider server error 502: bad gateway")},
        WordingCase{"WrappedServerError", error(ReviewerPassFailure(kModel, error(ProviderError::serverError(500)))),
                    S::failed("Provider server error 500")},
        WordingCase{"Network", error(ProviderError::network("offline")), S::failed("Network: offline")},
        WordingCase{"InvalidResponse", error(ProviderError::invalidResponse("junk")), S::failed("Invalid response: junk")},
        WordingCase{"ModelNotFound", error(ProviderError::modelNotFound("gpt-9")), S::failed("Model not found: gpt-9")},
        WordingCase{"Unauthorized", error(ProviderError::unauthorized()),
                    S::failed("Unauthorized \u2014 check your API key.")},
        WordingCase{"ProviderCancelled", error(ProviderError::cancelled()), S::failed("Cancelled")},
        WordingCase{"MissingAPIKey", error(ProviderError::missingAPIKey()), S::failed("No API key configured.")},
        WordingCase{"RateLimited", error(ProviderError::rateLimited(12.9)),
                    S::failed("Rate limited (retry after 12s).")},
        WordingCase{"PromptBudget", error(ReviewPromptBudgetError::estimatedPromptExceedsBudget(150000, 96000, 128000)),
                    S::failed("Review input is too large for the selected model's safe context budget: estimated "
                              "150,000 tokens, budget 96,000, context 128,000. Reduce the diff scope or choose a "
                              "larger-context model.")},
        WordingCase{"UnreadableAnswer", error(UnreadableAnswerError({"[First] m2"}, {ReviewerID("p", "m2")}, true)),
                    S::failed("The answer of [First] m2 could not be read; the other reviewers\u2019 findings are "
                              "kept. Re-run the review, or choose another reviewer.")},
        // Errors of the layers below are worded by their own user message, never their case dump.
        WordingCase{"GitError", error(GitError::referenceNotFound("gone")),
                    S::failed("The revision \u201Cgone\u201D was not found in the repository. Choose another "
                              "branch or commit.")},
        WordingCase{"BookmarkError", error(BookmarkError::resolveFailed("filesystem error: cannot stat")),
                    S::failed("The repository folder could not be found. It may have been moved or deleted; add it "
                              "again.")},
        WordingCase{"FileSystemError",
                    error(std::filesystem::filesystem_error("cannot stat", std::make_error_code(std::errc::io_error))),
                    S::failed("The review stopped because of an unexpected error. Try again.")},
        WordingCase{"AnythingElse", error(std::runtime_error("disk full")), S::failed("disk full")}),
    [](const auto& info) { return info.param.name; });

struct RateCase {
  std::string name;
  // Seconds to wait. Fractions are cut, not rounded, so 12.9 reads "12s"; nullopt drops the whole
  // parenthesis.
  std::optional<double> retryAfter;
  // Optional twice over: the details may be absent, and so may the fields inside them. A field
  // that is not set leaves out its part of the text.
  std::optional<ProviderRateLimitDetails> details;
  std::string text;
};

class RateLimitTextTest : public ::testing::TestWithParam<RateCase> {};

TEST_P(RateLimitTextTest, JoinsTheSentencesOfWhatIsKnown) {
  EXPECT_EQ(rateLimitText(GetParam().retryAfter, GetParam().details), GetParam().text);
}

// In CreditsUsageFreeTier the limit is known, so the credits read "4.5 of 10". AllUsageAndReset
// has no limit, so "of" disappears, and 1234.56789 is grouped and rounded to 1,234.5679. A false
// isFreeTier adds no sentence, and an empty limitReset counts as unknown. Designated initializers
// must follow the order in which the struct declares its fields, so keep that order when adding a
// row.
INSTANTIATE_TEST_SUITE_P(
    Sentences, RateLimitTextTest,
    ::testing::Values(
        RateCase{"Bare", std::nullopt, std::nullopt, "Rate limited."},
        RateCase{"RetryTruncated", 12.9, std::nullopt, "Rate limited (retry after 12s)."},
        RateCase{"CreditsUsageFreeTier", 12.9,
                 ProviderRateLimitDetails{.limit = 10, .limitRemaining = 4.5, .usageDaily = 1, .isFreeTier = true},
                 "Rate limited (retry after 12s). Key credits remaining: 4.5 of 10. Usage: 1 today. Free-tier key."},
        RateCase{"AllUsageAndReset", std::nullopt,
                 ProviderRateLimitDetails{.limitReset = "daily",
                                          .limitRemaining = 1234.56789,
                                          .usageDaily = 0.25,
                                          .usageWeekly = 3,
                                          .usageMonthly = 12000,
                                          .isFreeTier = false},
                 "Rate limited. Key credits remaining: 1,234.5679. Usage: 0.25 today, 3 this week, 12,000 this "
                 "month. Limit reset: daily."},
        RateCase{"EmptyResetAndEmptyDetails", std::nullopt, ProviderRateLimitDetails{.limitReset = ""},
                 "Rate limited."}),
    [](const auto& info) { return info.param.name; });

TEST(AgentRemediation, AsksTheBlamedAgentOrTheRostersOnlyAgent) {
  auto factory = std::make_shared<RemediationFactory>(
      std::map<std::string, std::string>{{"acp/claude", "Sign in to Claude."}, {"acp/codex", "Install Codex."}});
  // One error serves all the calls below, bare and wrapped. Its own text, "agent died", appears
  // only where no advice is found.
  const auto failure = error(std::runtime_error("agent died"));
  const Reviewer claude("acp", "claude", VendorID::unknown());
  const Reviewer codex("acp", "codex", VendorID::unknown());
  const Reviewer model("openai", "gpt", VendorID::unknown());

  // The blamed agent is asked even though the roster holds only the other one, so blame does not
  // depend on the roster.
  EXPECT_EQ(agentRemediation(ReviewerID("acp/codex"), failure, factory, {claude}), "Install Codex.");
  // Nobody is blamed, but the roster has a single agent beside a plain model, so that agent is
  // asked.
  EXPECT_EQ(agentRemediation(std::nullopt, failure, factory, {model, claude}), "Sign in to Claude.");
  // Blaming a plain model does not end the search: it falls back to the roster's only agent.
  EXPECT_EQ(agentRemediation(kModel, failure, factory, {model, claude}), "Sign in to Claude.");
  // Two agents and no blame is ambiguous. Both have a text, yet the result is nullopt, as picking
  // one could send the user to repair the wrong agent.
  EXPECT_EQ(agentRemediation(std::nullopt, failure, factory, {claude, codex}), std::nullopt);
  // A null factory is a valid input and means no advice.
  EXPECT_EQ(agentRemediation(std::nullopt, failure, nullptr, {claude}), std::nullopt);

  // The last row of the wording: a pass failure blames its reviewer; otherwise the one that started last.
  EXPECT_EQ(runFailureStatus(error(ReviewerPassFailure(ReviewerID("acp/codex"), failure)), factory, {claude, codex},
                             std::nullopt),
            S::failed("Install Codex."));
  // The last argument is a zero-based position in the roster, so 0 blames claude and settles the
  // choice that was ambiguous above.
  EXPECT_EQ(runFailureStatus(failure, factory, {claude, codex}, 0), S::failed("Sign in to Claude."));
  // Position 7 lies outside a roster of two. It must be checked before indexing and then counts as
  // no blame; with two agents left to choose from, the error's own text is shown.
  EXPECT_EQ(runFailureStatus(failure, factory, {claude, codex}, 7), S::failed("agent died"));
}

// A parallel panel stops all its reviewers at the first one's HTTP error: the sentence names it. A
// lone reviewer needs no name, nor one of a chain, whose outcomes show where it stopped.
TEST(PanelProviderFailure, NamesTheReviewerThatFailed) {
  const Reviewer gpt("openai", "gpt-5", VendorID("openai"));
  const Reviewer claude("anthropic", "claude-opus", VendorID("anthropic"));
  // The failure blames the second reviewer in the roster, so a sentence that simply named the
  // first one would fail the test.
  const auto failure = error(ReviewerPassFailure(claude.id(), error(ProviderError::serverError(500, "overloaded"))));
  // No index together with several reviewers stands for the parallel panel. The prefix uses the
  // model part, "claude-opus", not the full id.
  EXPECT_EQ(runFailureStatus(failure, nullptr, {gpt, claude}, std::nullopt),
            S::failed("claude-opus failed: Provider server error 500: overloaded"));
  EXPECT_EQ(runFailureStatus(failure, nullptr, {claude}, std::nullopt),
            S::failed("Provider server error 500: overloaded"));
  // Same roster and same error as the first check; the index alone removes the name.
  EXPECT_EQ(runFailureStatus(failure, nullptr, {gpt, claude}, 1), S::failed("Provider server error 500: overloaded"));
}

TEST(DecimalText, GroupsThousandsAndKeepsAtMostFourFractionDigits) {
  // The explicit std::int64_t keeps these calls on whole numbers; the ones further down pass
  // doubles.
  EXPECT_EQ(decimalText(std::int64_t{0}), "0");
  EXPECT_EQ(decimalText(std::int64_t{999}), "999");
  // The first value that needs a separator, next to 999, the last that does not.
  EXPECT_EQ(decimalText(std::int64_t{1000}), "1,000");
  // The minus sign must not count as a digit when the groups of three are formed from the right.
  EXPECT_EQ(decimalText(std::int64_t{-1234567}), "-1,234,567");
  // A whole double prints without a decimal point or trailing zeros.
  EXPECT_EQ(decimalText(10.0), "10");
  EXPECT_EQ(decimalText(4.5), "4.5");
  // Rounds to 0.0000 at four digits, and the zeros are then dropped together with the point.
  EXPECT_EQ(decimalText(0.00004), "0");
  // Rounding to four digits carries into the whole part: 2.99999 becomes 3.0000 and prints as "3".
  EXPECT_EQ(decimalText(2.99999), "3");
  // The whole part is zero and has no sign of its own, so the minus has to come from the value
  // itself.
  EXPECT_EQ(decimalText(-0.5), "-0.5");
}

}  // namespace
}  // namespace quorvex
