/*
 * Builds provider failures and the log text that goes with them. Each factory makes an error of
 * one case, stores that case's payload and then calls describe(), which renders case and payload
 * into description_, the buffer what() points into. The text is rendered once and not refreshed,
 * so the payload has to be complete before describe() runs. Equality looks at the case and
 * payload, not at the text.
 */
#include "ProviderKit/ProviderError.h"

#include "PlatformFoundation/ValueHashing.h"

#include <fmt/format.h>

#include <utility>

namespace quorvex {

bool operator==(const ProviderRateLimitDetails& a, const ProviderRateLimitDetails& b) {
  // The optional numbers and flags compare exactly: two absent values are equal, while an absent
  // one differs from 0 or false.
  return a.limit == b.limit && textEqual(a.limitReset, b.limitReset) && a.limitRemaining == b.limitRemaining &&
         a.includeBYOKInLimit == b.includeBYOKInLimit && a.usage == b.usage && a.usageDaily == b.usageDaily &&
         a.usageWeekly == b.usageWeekly && a.usageMonthly == b.usageMonthly && a.byokUsage == b.byokUsage &&
         a.byokUsageDaily == b.byokUsageDaily && a.byokUsageWeekly == b.byokUsageWeekly &&
         a.byokUsageMonthly == b.byokUsageMonthly && a.isFreeTier == b.isFreeTier;
}

const char* caseName(ProviderError::Case kind) noexcept {
  // Without a default branch, compilers can warn when a new case has no name here. The names are
  // string literals, so the returned pointer stays valid for the whole run.
  switch (kind) {
    case ProviderError::Case::rateLimited: return "rateLimited";
    case ProviderError::Case::serverError: return "serverError";
    case ProviderError::Case::network: return "network";
    case ProviderError::Case::invalidResponse: return "invalidResponse";
    case ProviderError::Case::modelNotFound: return "modelNotFound";
    case ProviderError::Case::unauthorized: return "unauthorized";
    case ProviderError::Case::cancelled: return "cancelled";
    case ProviderError::Case::missingAPIKey: return "missingAPIKey";
    case ProviderError::Case::quotaExceeded: return "quotaExceeded";
    case ProviderError::Case::regionUnsupported: return "regionUnsupported";
    case ProviderError::Case::moderationRefused: return "moderationRefused";
    case ProviderError::Case::answerRefused: return "answerRefused";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return "";
}

// Leaves payload and description_ empty; until describe() runs, what() would return an empty
// string.
ProviderError::ProviderError(Case kind) : case_(kind) {}

ProviderError ProviderError::rateLimited(std::optional<double> retryAfter,
                                         std::optional<ProviderRateLimitDetails> details) {
  ProviderError e(Case::rateLimited);
  e.retryAfter_ = retryAfter;
  e.details_ = std::move(details);
  // Comes after both assignments because the text reads them: a retryAfter of 1.5 without details
  // gives "rateLimited(retryAfter: 1.5, details: nil)".
  e.describe();
  return e;
}

ProviderError ProviderError::serverError(int statusCode, std::optional<std::string> message) {
  ProviderError e(Case::serverError);
  e.statusCode_ = statusCode;
  e.message_ = std::move(message);
  e.describe();
  return e;
}

ProviderError ProviderError::network(std::string message) {
  ProviderError e(Case::network);
  // Taking a plain string means message_ always holds a value here, even an empty one, which
  // prints as "" and not as nil.
  e.message_ = std::move(message);
  e.describe();
  return e;
}

ProviderError ProviderError::invalidResponse(std::string message) {
  ProviderError e(Case::invalidResponse);
  e.message_ = std::move(message);
  e.describe();
  return e;
}

ProviderError ProviderError::modelNotFound(std::string message) {
  ProviderError e(Case::modelNotFound);
  e.message_ = std::move(message);
  e.describe();
  return e;
}

ProviderError ProviderError::unauthorized() {
  ProviderError e(Case::unauthorized);
  e.describe();
  return e;
}

ProviderError ProviderError::cancelled() {
  ProviderError e(Case::cancelled);
  e.describe();
  return e;
}

ProviderError ProviderError::missingAPIKey() {
  ProviderError e(Case::missingAPIKey);
  e.describe();
  return e;
}

ProviderError ProviderError::quotaExceeded(std::optional<std::string> message) {
  ProviderError e(Case::quotaExceeded);
  // An absent message stays absent and prints as nil, which keeps it distinct from an empty one.
  e.message_ = std::move(message);
  e.describe();
  return e;
}

ProviderError ProviderError::regionUnsupported(std::optional<std::string> message) {
  ProviderError e(Case::regionUnsupported);
  e.message_ = std::move(message);
  e.describe();
  return e;
}

ProviderError ProviderError::moderationRefused(std::optional<std::string> message) {
  ProviderError e(Case::moderationRefused);
  e.message_ = std::move(message);
  e.describe();
  return e;
}

ProviderError ProviderError::answerRefused(std::optional<std::string> message) {
  ProviderError e(Case::answerRefused);
  e.message_ = std::move(message);
  e.describe();
  return e;
}

void ProviderError::describe() {
  auto optionalNumber = [](const std::optional<double>& v) { return v ? fmt::format("{}", *v) : std::string("nil"); };
  switch (case_) {
    case Case::rateLimited:
      // Only the presence of details is printed, so two unequal errors can share the same text.
      description_ = fmt::format("rateLimited(retryAfter: {}, details: {})", optionalNumber(retryAfter_),
                                 details_ ? "present" : "nil");
      return;
    case Case::serverError:
      description_ = fmt::format("serverError(statusCode: {}, message: {})", statusCode_,
                                 message_ ? fmt::format("\"{}\"", *message_) : std::string("nil"));
      return;
    case Case::network:
    case Case::invalidResponse:
      // These factories always set the message, so the fallback only keeps the formatting free of
      // a throw.
      description_ = fmt::format("{}(message: \"{}\")", caseName(case_), message_.value_or(""));
      return;
    case Case::modelNotFound:
      description_ = fmt::format("modelNotFound(\"{}\")", message_.value_or(""));
      return;
    case Case::quotaExceeded:
    case Case::regionUnsupported:
    case Case::moderationRefused:
    case Case::answerRefused:
      description_ = fmt::format("{}(message: {})", caseName(case_),
                                 message_ ? fmt::format("\"{}\"", *message_) : std::string("nil"));
      return;
    case Case::unauthorized:
    case Case::cancelled:
    case Case::missingAPIKey:
      description_ = caseName(case_);
      return;
  }
}

bool operator==(const ProviderError& a, const ProviderError& b) {
  // Leaves out description_, which is derived from these fields; comparing its bytes would
  // separate messages that textEqual treats as equal despite different encodings. Fields a case
  // doesn't use keep their defaults on both sides and so compare equal.
  return a.case_ == b.case_ && a.retryAfter_ == b.retryAfter_ && a.details_ == b.details_ &&
         a.statusCode_ == b.statusCode_ && textEqual(a.message_, b.message_);
}

}  // namespace quorvex
