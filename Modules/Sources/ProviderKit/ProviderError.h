// ProviderError: the failure of a provider call, one case per kind of failure with its payload, and
// ProviderRateLimitDetails, what a provider reported about the limits and usage of the API key.
//
// ProviderError carries no text for people: the screens that show a provider failure word each case
// themselves; what() is for the log. A cancelled call ends with the case `cancelled`, except while
// it waits for a permit of the ConcurrencyLimiter, which ends with a plain CancellationError.
#pragma once

#include <exception>
#include <optional>
#include <ostream>
#include <string>

namespace quorvex {

/// Thirteen optional fields, filled from an OpenRouter key-information answer.
struct ProviderRateLimitDetails {
  std::optional<double> limit{};
  std::optional<std::string> limitReset{};
  std::optional<double> limitRemaining{};
  std::optional<bool> includeBYOKInLimit{};
  std::optional<double> usage{};
  std::optional<double> usageDaily{};
  std::optional<double> usageWeekly{};
  std::optional<double> usageMonthly{};
  std::optional<double> byokUsage{};
  std::optional<double> byokUsageDaily{};
  std::optional<double> byokUsageWeekly{};
  std::optional<double> byokUsageMonthly{};
  std::optional<bool> isFreeTier{};

  /// Field by field (the reset text by canonical equivalence).
  friend bool operator==(const ProviderRateLimitDetails& a, const ProviderRateLimitDetails& b);
};

class ProviderError : public std::exception {
 public:
  enum class Case {
    /// The endpoint refused the request for rate or credit reasons (payload: retryAfter, details).
    rateLimited,
    /// The endpoint answered with an error status (payload: statusCode, message optional).
    serverError,
    /// The request could not be carried out (payload: message).
    network,
    /// The answer could not be understood (payload: message).
    invalidResponse,
    /// The endpoint does not know the model (payload: message, what the endpoint said about it).
    modelNotFound,
    /// The credentials were refused.
    unauthorized,
    /// The request was cancelled.
    cancelled,
    /// No API key is available for the provider.
    missingAPIKey,
    /// The account is out of credit or over its quota: waiting does not help (payload: message
    /// optional, the endpoint's own sentence).
    quotaExceeded,
    /// The endpoint does not serve the country or region the request came from (payload: message
    /// optional).
    regionUnsupported,
    /// The endpoint's moderation refused the request or the answer (payload: message optional).
    moderationRefused,
    /// The model, or the endpoint's content filter, refused to answer: a refusal or a content-filter
    /// finish before any answer (payload: message optional, the model's refusal).
    answerRefused,
  };

  [[nodiscard]] static ProviderError rateLimited(std::optional<double> retryAfter = std::nullopt,
                                                 std::optional<ProviderRateLimitDetails> details = std::nullopt);
  [[nodiscard]] static ProviderError serverError(int statusCode, std::optional<std::string> message = std::nullopt);
  [[nodiscard]] static ProviderError network(std::string message);
  [[nodiscard]] static ProviderError invalidResponse(std::string message);
  [[nodiscard]] static ProviderError modelNotFound(std::string message);
  [[nodiscard]] static ProviderError unauthorized();
  [[nodiscard]] static ProviderError cancelled();
  [[nodiscard]] static ProviderError missingAPIKey();
  [[nodiscard]] static ProviderError quotaExceeded(std::optional<std::string> message = std::nullopt);
  [[nodiscard]] static ProviderError regionUnsupported(std::optional<std::string> message = std::nullopt);
  [[nodiscard]] static ProviderError moderationRefused(std::optional<std::string> message = std::nullopt);
  [[nodiscard]] static ProviderError answerRefused(std::optional<std::string> message = std::nullopt);

  [[nodiscard]] Case kind() const noexcept { return case_; }
  /// Seconds to wait, of rateLimited; absent otherwise.
  [[nodiscard]] const std::optional<double>& retryAfter() const noexcept { return retryAfter_; }
  /// The key's limits, of rateLimited; absent otherwise.
  [[nodiscard]] const std::optional<ProviderRateLimitDetails>& details() const noexcept { return details_; }
  /// The HTTP status of serverError; 0 otherwise.
  [[nodiscard]] int statusCode() const noexcept { return statusCode_; }
  /// The text of network, invalidResponse and modelNotFound (always present) and of serverError,
  /// quotaExceeded, regionUnsupported, moderationRefused and answerRefused (present or not); absent for the others.
  [[nodiscard]] const std::optional<std::string>& message() const noexcept { return message_; }

  /// E.g. `serverError(statusCode: 502, message: "bad gateway")`, `cancelled`.
  [[nodiscard]] const char* what() const noexcept override { return description_.c_str(); }

  /// Same case and equal payloads (an absent message differs from an empty one).
  friend bool operator==(const ProviderError& a, const ProviderError& b);
  friend std::ostream& operator<<(std::ostream& out, const ProviderError& error) { return out << error.what(); }

 private:
  explicit ProviderError(Case kind);
  void describe();

  Case case_;
  std::optional<double> retryAfter_;
  std::optional<ProviderRateLimitDetails> details_;
  int statusCode_ = 0;
  std::optional<std::string> message_;
  std::string description_;
};

[[nodiscard]] const char* caseName(ProviderError::Case kind) noexcept;

}  // namespace quorvex
