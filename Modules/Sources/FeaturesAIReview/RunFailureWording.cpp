/*
 * Turns the exception that ended a review run into the sentence a user reads, or into an idle
 * status or no message at all when the run was cancelled. The entry points first peel off a
 * ReviewerPassFailure, so the later type tests see the underlying error while the reviewer it
 * names is kept as the one to blame. In runFailureStatus, cancellation is tested first, then the
 * error types with wording of their own, then an agent's remediation, and last a general sentence.
 * The stored wording reuses that path through the one-argument storedFailureMessage. The functions
 * share no state, so each result depends on the arguments alone.
 */
#include "FeaturesAIReview/RunFailureWording.h"

#include "CoreReviewEngine/PromptBudget.h"
#include "CoreReviewEngine/ReviewerPassFailure.h"
#include "CoreReviewEngine/ReviewerResolver.h"
#include "CoreReviewEngine/UnreadableAnswerError.h"
#include "PlatformFoundation/Cancellation.h"
#include "PlatformFoundation/ErrorDescription.h"
#include "PlatformKeychain/KeychainError.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace quorvex {
namespace {

// Built forwards: inserting into the string makes GCC 12 at -O2 warn of overlapping copies.
std::string grouped(const std::string& digits) {
  // Expects bare digits, since a minus sign would be counted as a digit. A comma goes in wherever
  // the number of digits left is a multiple of 3: "1234567" gets one with 6 left and one with 3
  // left, giving "1,234,567".
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // Without the test for i > 0, a length divisible by 3 would start with a comma, as in
    // ",123,456".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string describeError(const std::exception_ptr& error) {
  return userErrorMessage(error, "The review stopped because of an unexpected error. Try again.");
}

// The provider's own sentence, quoted after a sentence of ours: " (“…”)", or nothing.
std::string quoted(const std::optional<std::string>& message) {
  if (!message || message->empty()) return "";
  // Callers put their own full stop after the closing bracket, so the provider's trailing stops
  // and spaces are cut: "Out of credit. " becomes (“Out of credit”).
  std::string text = *message;
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  // A message made only of stops and spaces is empty by now and adds nothing, rather than a pair
  // of empty quotes.
  return text.empty() ? "" : " (\u201C" + text + "\u201D)";
}

std::string providerText(const ProviderError& error) {
  // There is no default label, so a compiler can warn when a new kind has no wording. A value that
  // matches no label falls through to what() at the end.
  switch (error.kind()) {
    case ProviderError::Case::rateLimited:
      return rateLimitText(error.retryAfter(), error.details());
    case ProviderError::Case::serverError: {
      // 200 is the status of a stream that the server broke off with an error event of its own.
      if (error.statusCode() == 200) {
        return "The provider failed in the middle of its answer" + quoted(error.message()) + ". Try the review again.";
      }
      // Other statuses show their number: 503 with the message "overloaded" reads "Provider server
      // error 503: overloaded".
      std::string text = "Provider server error " + std::to_string(error.statusCode());
      if (error.message()) text += ": " + *error.message();
      return text;
    }
    case ProviderError::Case::network:
      return "Network: " + error.message().value_or("");
    case ProviderError::Case::invalidResponse:
      return "Invalid response: " + error.message().value_or("");
    case ProviderError::Case::modelNotFound:
      return "Model not found: " + error.message().value_or("");
    case ProviderError::Case::unauthorized:
      return "Unauthorized \u2014 check your API key.";
    case ProviderError::Case::cancelled:
      return "Cancelled";
    case ProviderError::Case::missingAPIKey:
      return "No API key configured.";
    case ProviderError::Case::quotaExceeded:
      return "The provider says this account is out of credit or over its quota" + quoted(error.message()) +
             ". Add credit or raise the quota with the provider, then try again.";
    case ProviderError::Case::regionUnsupported:
      return "The provider does not serve requests from this country or region" + quoted(error.message()) +
             ". Choose another provider.";
    case ProviderError::Case::moderationRefused:
      return "The provider\u2019s moderation refused this review" + quoted(error.message()) +
             ". Choose another model or provider.";
    case ProviderError::Case::answerRefused:
      return "The model or its provider refused to answer this review" + quoted(error.message()) +
             ". Choose another model or provider.";
  }
  return error.what();
}

std::string resolutionText(const ReviewerResolutionError& error) {
  // The meaning of text() depends on the kind: it fills the place of a provider in the first three
  // sentences and of an agent in the last.
  switch (error.kind()) {
    case ReviewerResolutionError::Case::missingKey:
      return "No " + error.text() + " API key configured. Set one in Settings \u2192 API Providers.";
    case ReviewerResolutionError::Case::unknownProvider:
      return "Unknown provider \u201C" + error.text() + "\u201D.";
    case ReviewerResolutionError::Case::invalidBaseURL:
      return "The base URL \u201C" + error.baseURL() + "\u201D of " + error.text() +
             " is not a valid address, so no review was sent. Correct it in Settings \u2192 API Providers.";
    case ReviewerResolutionError::Case::agentContextUnavailable:
      return "Agent \u201C" + error.text() +
             "\u201D isn\u2019t available for this review: external agents need the repository\u2019s folder on this "
             "computer. Reopen the repository and start the review again.";
  }
  return error.what();
}

}  // namespace

std::string decimalText(std::int64_t value) {
  if (value < 0) {
    // Negating the smallest int64_t directly would overflow. Adding 1 first keeps the negation in
    // range, and the 1 is given back in unsigned arithmetic: -5 becomes -(-4) = 4, then 5.
    const auto magnitude = static_cast<std::uint64_t>(-(value + 1)) + 1;
    return "-" + grouped(std::to_string(magnitude));
  }
  return grouped(std::to_string(value));
}

std::string decimalText(double value) {
  // Infinity and NaN have no integer form, so they must leave before the cast below.
  if (!std::isfinite(value)) return std::to_string(value);
  // Rounding once, in units of 1/10000, lets a carry reach the whole part: 1.99996 scales to
  // 19999.6, rounds to 20000 and prints "2". Likewise 1234.5 becomes 12345000 units, which split
  // into "1,234" and 5000, and print "1,234.5".
  const double scaled = std::round(std::fabs(value) * 10000.0);
  // Converting a double beyond the integer's range is undefined, so values from about 9.0e14
  // upwards are printed ungrouped by std::to_string instead.
  if (scaled >= 9.0e18) return std::to_string(value);
  const auto units = static_cast<std::uint64_t>(scaled);
  std::string text = grouped(std::to_string(units / 10000));
  std::uint64_t fraction = units % 10000;
  if (fraction != 0) {
    std::string digits = std::to_string(fraction);
    // The leading zeros lost in the number are restored: 0.0025 has the fraction 25, which must
    // read "0025" and not "25". The loop that strips trailing zeros then ends at a non-zero digit,
    // because the fraction is not 0.
    digits.insert(0, 4 - digits.size(), '0');
    while (digits.back() == '0') digits.pop_back();
    text += "." + digits;
  }
  // A negative value that rounds to zero units, such as -0.00001, prints "0" and not "-0".
  return (value < 0 && units != 0 ? "-" : "") + text;
}

std::string rateLimitText(std::optional<double> retryAfter, const std::optional<ProviderRateLimitDetails>& details) {
  std::vector<std::string> sentences;
  if (retryAfter) {
    // Out-of-range values are clamped so the sentence always shows a whole number.
    const double clamped = std::isnan(*retryAfter) ? 0.0
                                                   : std::clamp(std::trunc(*retryAfter), -9.2e18, 9.2e18);
    // The clamp bounds lie inside the range of int64_t, so this cast is defined even for an
    // infinite wait. The fraction was cut, not rounded: 12.9 reads "12s".
    sentences.push_back("Rate limited (retry after " + std::to_string(static_cast<std::int64_t>(clamped)) + "s).");
  } else {
    sentences.emplace_back("Rate limited.");
  }
  if (details) {
    // The limit is worded only beside the remaining credits, so a limit without them adds no
    // sentence.
    if (details->limitRemaining) {
      std::string text = "Key credits remaining: " + decimalText(*details->limitRemaining);
      if (details->limit) text += " of " + decimalText(*details->limit);
      sentences.push_back(text + ".");
    }
    // The parts present are collected first so that commas stand only between them: with no weekly
    // figure the text is "Usage: 1.2 today, 30 this month."
    std::vector<std::string> usage;
    if (details->usageDaily) usage.push_back(decimalText(*details->usageDaily) + " today");
    if (details->usageWeekly) usage.push_back(decimalText(*details->usageWeekly) + " this week");
    if (details->usageMonthly) usage.push_back(decimalText(*details->usageMonthly) + " this month");
    if (!usage.empty()) {
      std::string text = "Usage: ";
      for (std::size_t i = 0; i < usage.size(); ++i) text += (i ? ", " : "") + usage[i];
      sentences.push_back(text + ".");
    }
    if (details->limitReset && !details->limitReset->empty()) {
      sentences.push_back("Limit reset: " + *details->limitReset + ".");
    }
    if (details->isFreeTier.value_or(false)) sentences.emplace_back("Free-tier key.");
  }
  std::string joined;
  for (std::size_t i = 0; i < sentences.size(); ++i) joined += (i ? " " : "") + sentences[i];
  return joined;
}

std::optional<std::string> agentRemediation(const std::optional<ReviewerID>& reviewer, const std::exception_ptr& error,
                                            const std::shared_ptr<AgentReviewConnectionFactory>& factory,
                                            const std::vector<Reviewer>& roster) {
  // The one-argument storedFailureMessage relies on this: it passes a null factory to get wording
  // without a remediation.
  if (!factory) return std::nullopt;
  std::vector<ReviewerID> candidates;
  if (reviewer && reviewer->isACP()) {
    candidates.push_back(*reviewer);
  } else {
    // Also reached when the reviewer is known but is not an agent. With two or more agents in the
    // roster nothing tells which one the error belongs to, so none is asked.
    std::vector<ReviewerID> agents;
    for (const Reviewer& r : roster) {
      if (r.id().isACP()) agents.emplace_back(r.providerId, r.model);
    }
    if (agents.size() == 1) candidates = std::move(agents);
  }
  for (const ReviewerID& candidate : candidates) {
    if (auto text = factory->remediationMessage(candidate, error)) return text;
  }
  return std::nullopt;
}

namespace {

/// The error a reviewer's pass failed with, and that reviewer, when the error is such a failure.
std::pair<std::exception_ptr, std::optional<ReviewerID>> unwrapPassFailure(const std::exception_ptr& error) {
  try {
    // Rethrowing is how the type behind an exception_ptr is tested. The pointer must not be null,
    // as std::rethrow_exception requires.
    std::rethrow_exception(error);
  } catch (const ReviewerPassFailure& failure) {
    return {failure.underlyingError(), failure.reviewer()};
  } catch (...) {
  }
  // Any other error comes back as it was, with nobody to blame. Only one layer of
  // ReviewerPassFailure is removed.
  return {error, std::nullopt};
}

}  // namespace

RunDiffReviewStatus runFailureStatus(const std::exception_ptr& error,
                                     const std::shared_ptr<AgentReviewConnectionFactory>& factory,
                                     const std::vector<Reviewer>& roster,
                                     std::optional<std::int64_t> lastActiveReviewer) {
  auto [underlying, blamed] = unwrapPassFailure(error);
  // Reviewers of a parallel panel run at once, none of them the last to start: their outcomes do not
  // show which one failed, so the sentence names it.
  const bool nameTheFailed = blamed && !lastActiveReviewer && roster.size() > 1;
  // The reviewer named by the failure itself takes precedence, and the last one started is only
  // the fallback. An index outside the roster is ignored, and the test for a negative one must
  // come before the cast to size_t.
  if (!blamed && lastActiveReviewer && *lastActiveReviewer >= 0 &&
      *lastActiveReviewer < static_cast<std::int64_t>(roster.size())) {
    blamed = roster[static_cast<std::size_t>(*lastActiveReviewer)].id();
  }
  // Tested on the unwrapped error, so a cancellation inside a reviewer's pass also reads as idle.
  // It must precede the handlers below, each of which returns a failed status.
  if (isCancellation(underlying)) return RunDiffReviewStatus::idle();
  try {
    std::rethrow_exception(underlying);
  } catch (const ReviewerResolutionError& e) {
    return RunDiffReviewStatus::failed(resolutionText(e));
  } catch (const KeychainError&) {
    return RunDiffReviewStatus::failed("No API key configured. Set one in Settings \u2192 API Providers.");
  } catch (const ProviderError& e) {
    // nameTheFailed implies that blamed is set, so it can be dereferenced. If no roster entry has
    // that id, the sentence goes out without a name.
    if (nameTheFailed) {
      for (const Reviewer& reviewer : roster) {
        if (reviewer.id() == *blamed) return RunDiffReviewStatus::failed(reviewer.model + " failed: " + providerText(e));
      }
    }
    return RunDiffReviewStatus::failed(providerText(e));
  } catch (const UnreadableAnswerError& e) {
    return RunDiffReviewStatus::failed(e.what());
  } catch (const ReviewPromptBudgetError& e) {
    return RunDiffReviewStatus::failed(
        "Review input is too large for the selected model's safe context budget: estimated " +
        decimalText(e.estimatedTokens()) + " tokens, budget " + decimalText(e.budgetTokens()) + ", context " +
        decimalText(e.contextWindowTokens()) + ". Reduce the diff scope or choose a larger-context model.");
  } catch (...) {
  }
  // Reached only by errors that none of the typed handlers above has worded.
  if (auto remediation = agentRemediation(blamed, underlying, factory, roster)) {
    return RunDiffReviewStatus::failed(*remediation);
  }
  return RunDiffReviewStatus::failed(describeError(underlying));
}

std::optional<std::string> storedFailureMessage(const std::exception_ptr& error) {
  const RunDiffReviewStatus status = runFailureStatus(error, nullptr, {}, std::nullopt);
  // runFailureStatus returns either idle or failed, so anything but failed here means a
  // cancellation.
  if (status.which != RunDiffReviewStatus::Case::failed) return std::nullopt;
  return status.message;
}

std::optional<std::string> storedFailureMessage(const std::exception_ptr& error, const std::optional<ReviewerID>& reviewer,
                                                const std::shared_ptr<AgentReviewConnectionFactory>& factory,
                                                const std::vector<Reviewer>& roster) {
  auto [underlying, blamed] = unwrapPassFailure(error);
  // The caller's reviewer counts only when the error does not name one itself.
  if (!blamed) blamed = reviewer;
  if (isCancellation(underlying)) return std::nullopt;
  // Asked here because the one-argument overload has no factory through which to reach an agent.
  if (auto remediation = agentRemediation(blamed, underlying, factory, roster)) return remediation;
  return storedFailureMessage(underlying);
}

}  // namespace quorvex
