/*
 * Refuses a prompt whose estimated size exceeds the budget derived from the context window, and
 * decides whether a request is sent with prompt caching. The size check logs either outcome; on a
 * refusal it also leaves a diagnostic annotation on the review and then throws to its caller. The
 * caching decision depends on its arguments alone and shares no state with the check.
 */
#include "CoreReviewEngine/DiffReviewRunner.h"

#include "CoreReviewEngine/PromptBudget.h"
#include "PlatformFoundation/Time.h"

#include <fmt/format.h>

namespace quorvex {

const Logger& DiffReviewRunner::promptBudgetLogger() {
  static const Logger log(std::string(kLogSubsystem), "ReviewEngine.PromptBudget");
  return log;
}

void DiffReviewRunner::checkPromptBudget(const DiffReviewPrompt::PromptSizing& sizing,
                                         std::optional<std::int64_t> contextWindowTokens, const ReviewID& reviewId,
                                         const std::optional<ReviewerID>& reviewerId, ReviewOverviewRepository& overview) {
  // An absent, zero or negative window turns the check off: nothing is logged, stored or thrown,
  // and the caller goes on as if the prompt fitted.
  if (!contextWindowTokens || *contextWindowTokens <= 0) return;
  const std::int64_t window = *contextWindowTokens;
  const std::optional<PromptBudgetExcess> excess = promptBudgetExceeded(sizing, window);
  if (!excess) {
    promptBudgetLogger().info("prompt budget ok: estimated={} budget={} context={}", sizing.estimatedTotalTokens,
                              promptBudgetTokens(window), window);
    return;
  }
  const std::string body = fmt::format(
      "reason: estimated_prompt_exceeds_budget\nestimated_prompt_tokens: {}\nprompt_budget_tokens: {}\n"
      "context_window_tokens: {}",
      excess->estimatedTokens, excess->budgetTokens, excess->contextWindowTokens);
  // The annotation has to be stored before the throw at the end, because that throw is the way out
  // of a refusal.
  overview.appendAnnotation(ReviewAnnotation(ReviewAnnotationID::random(), reviewId, AnnotationKind::diagnostic,
                                             "prompt_budget", body, std::nullopt, std::nullopt, reviewerId, now()));
  promptBudgetLogger().error("prompt budget refused: reason=estimated_prompt_exceeds_budget estimated={} budget={} context={}",
                             excess->estimatedTokens, excess->budgetTokens, excess->contextWindowTokens);
  throw ReviewPromptBudgetError::estimatedPromptExceedsBudget(excess->estimatedTokens, excess->budgetTokens,
                                                              excess->contextWindowTokens);
}

PromptCachingPolicy DiffReviewRunner::promptCachingPolicy(bool advertiseTools, bool isJSONRetryTurn,
                                                          const std::vector<ChatMessage>& messages) noexcept {
  // One sign of a continuing exchange is enough for automatic caching: advertised tools, a JSON
  // retry, or an assistant or tool message. A system and a user message alone, without tools, give
  // disabled.
  if (advertiseTools || isJSONRetryTurn) return PromptCachingPolicy::automatic;
  for (const ChatMessage& m : messages) {
    switch (m.role) {
      case ChatRole::assistant:
      case ChatRole::tool: return PromptCachingPolicy::automatic;
      case ChatRole::system:
      case ChatRole::user: break;
    }
  }
  return PromptCachingPolicy::disabled;
}

}  // namespace quorvex
