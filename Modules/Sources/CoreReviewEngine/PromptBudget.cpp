/*
 * Turns a context window size into a token budget and checks a prompt's estimate against it. Both
 * budget functions share one calculation that can go negative, call it only for positive windows,
 * and handle a negative result themselves. An excess comes back as a value and nothing is thrown
 * here; the error type carries the same three numbers.
 */
#include "CoreReviewEngine/PromptBudget.h"

#include "CoreReviewTools/ToolSupport.h"

#include <algorithm>

namespace quorvex {

namespace {

/// W − reserve − margin by the tiers, not raised to 0. W must be positive.
std::int64_t rawBudget(std::int64_t w) noexcept {
  std::int64_t reserve = 0;
  std::int64_t margin = 0;
  if (w < 20000) {
    reserve = 2000;
    margin = 4000;
  } else if (w < 32000) {
    reserve = w / 10;
    margin = 4000;
  } else if (w < 128000) {
    // The cap takes effect from 80000, where w / 10 reaches 8000. The tiers meet without a jump:
    // 127999 leaves 127999 - 8000 - 15999 = 104000, the same as 128000.
    reserve = std::min<std::int64_t>(w / 10, 8000);
    margin = w / 8;
  } else {
    reserve = 8000;
    margin = 16000;
  }
  return w - reserve - margin;
}

}  // namespace

std::int64_t promptBudgetTokens(std::int64_t contextWindowTokens) noexcept {
  if (contextWindowTokens <= 0) return 0;
  return std::max<std::int64_t>(rawBudget(contextWindowTokens), 0);
}

std::optional<PromptBudgetExcess> promptBudgetExceeded(const DiffReviewPrompt::PromptSizing& sizing,
                                                       std::optional<std::int64_t> contextWindowTokens) noexcept {
  if (!contextWindowTokens || *contextWindowTokens <= 0) return std::nullopt;
  const std::int64_t w = *contextWindowTokens;
  const std::int64_t estimate = sizing.estimatedTotalTokens;
  const std::int64_t budget = rawBudget(w);
  // A window of 5000 gives -1000. An estimate of 0 would exceed that in the comparison below, so
  // negative budgets are handled apart.
  if (budget < 0) {
    if (estimate > 0) return PromptBudgetExcess{estimate, 0, w};
    return std::nullopt;
  }
  if (estimate > budget) return PromptBudgetExcess{estimate, budget, w};
  return std::nullopt;
}

// The text is built once here, so what() can return a pointer into it without allocating; that
// pointer is valid only while this object lives.
ReviewPromptBudgetError::ReviewPromptBudgetError(std::int64_t estimatedTokens, std::int64_t budgetTokens,
                                                 std::int64_t contextWindowTokens)
    : estimatedTokens_(estimatedTokens),
      budgetTokens_(budgetTokens),
      contextWindowTokens_(contextWindowTokens),
      description_(caseDescription("estimatedPromptExceedsBudget", {{"estimatedTokens", estimatedTokens},
                                                                    {"budgetTokens", budgetTokens},
                                                                    {"contextWindowTokens", contextWindowTokens}})) {}

ReviewPromptBudgetError ReviewPromptBudgetError::estimatedPromptExceedsBudget(std::int64_t estimatedTokens,
                                                                              std::int64_t budgetTokens,
                                                                              std::int64_t contextWindowTokens) {
  return {estimatedTokens, budgetTokens, contextWindowTokens};
}

}  // namespace quorvex
