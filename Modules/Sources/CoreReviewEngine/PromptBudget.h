// The budget rule for a prompt against a model's context window, and the error that refuses a
// prompt over budget.
//
// A window W leaves, after a reserve for the answer and a safety margin (integer divisions that
// truncate): W below 20000: reserve 2000, margin 4000; 20000 to 31999: W/10 and 4000; 32000 to
// 127999: min(W/10, 8000) and W/8; from 128000: 8000 and 16000. An estimate equal to the budget fits.
#pragma once

#include "CoreReviewEngine/DiffReviewPrompt.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace quorvex {

/// The prompt token budget of a context window; 0 for a window of 0 or less, never negative.
[[nodiscard]] std::int64_t promptBudgetTokens(std::int64_t contextWindowTokens) noexcept;

/// A prompt that does not fit: its estimate, the budget (never negative) and the window.
struct PromptBudgetExcess {
  std::int64_t estimatedTokens = 0;
  std::int64_t budgetTokens = 0;
  std::int64_t contextWindowTokens = 0;
  friend bool operator==(const PromptBudgetExcess&, const PromptBudgetExcess&) = default;
};

/// Nothing when the window is absent or not positive, or the estimate fits the raw budget (which
/// may be negative: then any positive estimate is refused, with budget 0).
[[nodiscard]] std::optional<PromptBudgetExcess> promptBudgetExceeded(const DiffReviewPrompt::PromptSizing& sizing,
                                                                     std::optional<std::int64_t> contextWindowTokens) noexcept;

/// The refusal of a prompt over budget. Callers that show it word the three numbers themselves;
/// what() is the case form for the log.
class ReviewPromptBudgetError : public std::exception {
 public:
  enum class Case { estimatedPromptExceedsBudget };

  [[nodiscard]] static ReviewPromptBudgetError estimatedPromptExceedsBudget(std::int64_t estimatedTokens,
                                                                            std::int64_t budgetTokens,
                                                                            std::int64_t contextWindowTokens);

  [[nodiscard]] Case kind() const noexcept { return Case::estimatedPromptExceedsBudget; }
  [[nodiscard]] std::int64_t estimatedTokens() const noexcept { return estimatedTokens_; }
  [[nodiscard]] std::int64_t budgetTokens() const noexcept { return budgetTokens_; }
  [[nodiscard]] std::int64_t contextWindowTokens() const noexcept { return contextWindowTokens_; }
  /// estimatedPromptExceedsBudget(estimatedTokens: E, budgetTokens: B, contextWindowTokens: W)
  [[nodiscard]] const char* what() const noexcept override { return description_.c_str(); }

  friend bool operator==(const ReviewPromptBudgetError& a, const ReviewPromptBudgetError& b) noexcept {
    return a.estimatedTokens_ == b.estimatedTokens_ && a.budgetTokens_ == b.budgetTokens_ &&
           a.contextWindowTokens_ == b.contextWindowTokens_;
  }

 private:
  ReviewPromptBudgetError(std::int64_t estimatedTokens, std::int64_t budgetTokens, std::int64_t contextWindowTokens);

  std::int64_t estimatedTokens_;
  std::int64_t budgetTokens_;
  std::int64_t contextWindowTokens_;
  std::string description_;
};

}  // namespace quorvex
