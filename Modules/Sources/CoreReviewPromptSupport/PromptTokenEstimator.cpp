/*
 * Turns text, character counts and message lists into token estimates. The text and message forms
 * reduce their input to character counts, and the virtual count form does the arithmetic.
 */
#include "CoreReviewPromptSupport/PromptTokenEstimator.h"

#include "PlatformFoundation/TextUnits.h"

#include <algorithm>

namespace quorvex {

std::int64_t PromptTokenEstimator::estimateTokens(std::string_view text) const {
  return estimateTokens(textunits::characterCount(text));
}

std::int64_t PromptTokenEstimator::estimateTokens(const std::vector<ChatMessage>& messages) const {
  std::int64_t total = 0;
  for (const ChatMessage& message : messages) total += estimateTokens(std::string_view(message.content));
  return total;
}

// The floor of 1 keeps the division below from dividing by zero.
CharacterPromptTokenEstimator::CharacterPromptTokenEstimator(std::int64_t charactersPerToken)
    : charactersPerToken_(std::max<std::int64_t>(charactersPerToken, 1)) {}

std::int64_t CharacterPromptTokenEstimator::estimateTokens(std::int64_t characterCount) const {
  // With 4 characters per token, 9 characters give 9 / 4 = 2 plus 1 for the remainder, so 3.
  if (characterCount <= 0) return 0;
  // (n + c - 1) / c without overflowing for n near the top of the range.
  return characterCount / charactersPerToken_ + (characterCount % charactersPerToken_ != 0 ? 1 : 0);
}

std::int64_t CharacterPromptTokenEstimator::estimateTokens(std::string_view text) const {
  return estimateTokens(textunits::characterCount(text));
}

// Rounding per message adds up: two messages of 5 characters at 4 per token give 2 + 2 = 4, not 3.
std::int64_t CharacterPromptTokenEstimator::estimateTokens(const std::vector<ChatMessage>& messages) const {
  std::int64_t total = 0;
  for (const ChatMessage& message : messages) total += estimateTokens(textunits::characterCount(message.content));
  return total;
}

}  // namespace quorvex
