// Token estimates for prompt sizing: the estimator contract and its one implementation, a fixed
// number of characters per token, rounded up.
//
// Every caller in the application estimates with 4 characters per token. Characters are
// user-perceived characters (grapheme clusters), never bytes.
//
//   CharacterPromptTokenEstimator estimator(4);
//   estimator.estimateTokens(std::string_view("hello"));   // 2
//   estimator.estimateTokens(std::int64_t{0});              // 0
#pragma once

#include "ProviderKit/ChatTypes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace quorvex {

/// How prompt text is turned into a token estimate. Only the character-count form must be given;
/// the text form defaults to it over the text's length in characters, and the messages form to the
/// sum of the text form over each message's content. Implementations are pure and thread-safe.
class PromptTokenEstimator {
 public:
  virtual ~PromptTokenEstimator() = default;

  /// Estimated tokens of a text.
  [[nodiscard]] virtual std::int64_t estimateTokens(std::string_view text) const;
  /// Estimated tokens of that many characters.
  [[nodiscard]] virtual std::int64_t estimateTokens(std::int64_t characterCount) const = 0;
  /// Estimated tokens of the messages; only their contents count.
  [[nodiscard]] virtual std::int64_t estimateTokens(const std::vector<ChatMessage>& messages) const;
};

/// ⌈n / charactersPerToken⌉ for n characters, 0 for n ≤ 0. Messages are estimated one by one, each
/// rounded up on its own, and summed.
class CharacterPromptTokenEstimator final : public PromptTokenEstimator {
 public:
  /// A value below 1 is raised to 1.
  explicit CharacterPromptTokenEstimator(std::int64_t charactersPerToken);

  [[nodiscard]] std::int64_t charactersPerToken() const noexcept { return charactersPerToken_; }

  [[nodiscard]] std::int64_t estimateTokens(std::string_view text) const override;
  [[nodiscard]] std::int64_t estimateTokens(std::int64_t characterCount) const override;
  [[nodiscard]] std::int64_t estimateTokens(const std::vector<ChatMessage>& messages) const override;

  friend bool operator==(const CharacterPromptTokenEstimator& a, const CharacterPromptTokenEstimator& b) noexcept {
    return a.charactersPerToken_ == b.charactersPerToken_;
  }

 private:
  std::int64_t charactersPerToken_;
};

}  // namespace quorvex

template <>
struct std::hash<quorvex::CharacterPromptTokenEstimator> {
  std::size_t operator()(const quorvex::CharacterPromptTokenEstimator& e) const noexcept {
    return std::hash<std::int64_t>{}(e.charactersPerToken());
  }
};
