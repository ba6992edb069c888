// How a review run's end reads on screen: the status of a run and the one sentence that words each
// error of a run (resolution, keyring, provider, prompt budget, agent remediation).
#pragma once

#include "CoreDomain/Reviewer.h"
#include "CoreReviewEngine/AgentContracts.h"
#include "ProviderKit/ProviderError.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvex {

/// The state of an AI review run.
struct RunDiffReviewStatus {
  enum class Case { idle, streaming, done, failed };
  Case which = Case::idle;
  /// `streaming`: the 0-based roster index of the reviewer that started last.
  std::optional<std::int64_t> activeReviewerIndex{};
  /// `failed`: the user-facing message.
  std::string message{};

  [[nodiscard]] static RunDiffReviewStatus idle() { return {}; }
  [[nodiscard]] static RunDiffReviewStatus streaming(std::optional<std::int64_t> index = std::nullopt) {
    return {Case::streaming, index, {}};
  }
  [[nodiscard]] static RunDiffReviewStatus done() { return {Case::done, std::nullopt, {}}; }
  [[nodiscard]] static RunDiffReviewStatus failed(std::string message) {
    return {Case::failed, std::nullopt, std::move(message)};
  }
  friend bool operator==(const RunDiffReviewStatus&, const RunDiffReviewStatus&) = default;
};

/// An integer in the decimal style: grouped by thousands with ",".
[[nodiscard]] std::string decimalText(std::int64_t value);
/// A number in the decimal style: no fraction digits for a whole number, otherwise at most 4.
[[nodiscard]] std::string decimalText(double value);

/// "Rate limited (retry after 12s)." followed by the sentences of the details that are present.
[[nodiscard]] std::string rateLimitText(std::optional<double> retryAfter,
                                        const std::optional<ProviderRateLimitDetails>& details);

/// The first remediation an external agent offers for the error: asked of `reviewer` when it is an
/// agent, else of the roster's only agent; none without a factory.
[[nodiscard]] std::optional<std::string> agentRemediation(const std::optional<ReviewerID>& reviewer,
                                                          const std::exception_ptr& error,
                                                          const std::shared_ptr<AgentReviewConnectionFactory>& factory,
                                                          const std::vector<Reviewer>& roster);

/// What a run that ended with `error` shows: `idle` for a cancellation, otherwise `failed` with its
/// sentence. `lastActiveReviewer` is the roster index that started last, for the agent remediation.
[[nodiscard]] RunDiffReviewStatus runFailureStatus(const std::exception_ptr& error,
                                                   const std::shared_ptr<AgentReviewConnectionFactory>& factory,
                                                   const std::vector<Reviewer>& roster,
                                                   std::optional<std::int64_t> lastActiveReviewer);

/// The sentence stored with a review that ended with `error`, the one `runFailureStatus` shows
/// without a remediation; none for a cancellation.
[[nodiscard]] std::optional<std::string> storedFailureMessage(const std::exception_ptr& error);

/// The sentence stored with a review whose run ended with `error`, the same one its run shows: the
/// remediation of an external agent (`reviewer`, else the roster's only agent) when it offers one,
/// else storedFailureMessage. Every caller that stores a run's failure words it here.
[[nodiscard]] std::optional<std::string> storedFailureMessage(
    const std::exception_ptr& error, const std::optional<ReviewerID>& reviewer,
    const std::shared_ptr<AgentReviewConnectionFactory>& factory, const std::vector<Reviewer>& roster);

}  // namespace quorvex
