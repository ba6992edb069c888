// Which reviewers the next AI review runs, in which order, mode and reasoning effort: a plain value,
// edited wholesale by its owner and kept as the user's default in the settings store.
//
// JSON: {"reviewers": [{"providerId","model","vendor"}…], "mode": "sequential"|"parallel",
// "reasoningEffort": "low"|"medium"|"high"}; every key is written. "reviewers" and "mode" are required;
// an absent or null effort reads as medium; other keys are ignored; anything else malformed is a JsonError.
//
// Reconciling keeps, in order, the stored reviewers that still exist (an agent by its exact id among the
// offered agents; a model when the first catalogue provider with its provider id lists it) and falls back
// to the default selection (the first provider's first model, sequential) when none is left.
//
//   auto current = ReviewerSelection::reconciled(readDefaultReviewerSelection(settings), catalogue, agents);
//   current.summary(catalogue, agents);   // "[OpenAI] GPT-5", "Codex", "2 models, 1 agent" or "Select a reviewer"
#pragma once

#include "CoreDomain/Review.h"
#include "CoreDomain/Reviewer.h"
#include "CoreReviewEngine/AgentContracts.h"
#include "PlatformFoundation/Json.h"
#include "PlatformFoundation/SettingsStore.h"
#include "ProviderKit/ProviderDescriptor.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

struct ReviewerSelection {
  std::vector<Reviewer> reviewers;
  ReviewMode mode = ReviewMode::sequential;
  ReasoningEffort reasoningEffort = ReasoningEffort::medium;

  /// The first provider's first model (vendor "unknown"), or no reviewer when the first provider has
  /// no models or there is none; sequential.
  [[nodiscard]] static ReviewerSelection defaultSelection(std::span<const ProviderDescriptor> catalogue,
                                                          ReasoningEffort effort);
  [[nodiscard]] static ReviewerSelection reconciled(const std::optional<ReviewerSelection>& stored,
                                                    std::span<const ProviderDescriptor> catalogue,
                                                    std::span<const ExternalAgentDescriptor> agents);

  /// The selection that re-runs a review: the reviewers of its `roster` that still exist (as
  /// `reconciled` keeps them), in order, with the review's `mode` and `effort`; none when none exists.
  [[nodiscard]] static std::optional<ReviewerSelection> ofReview(std::span<const Reviewer> roster, ReviewMode mode,
                                                                 ReasoningEffort effort,
                                                                 std::span<const ProviderDescriptor> catalogue,
                                                                 std::span<const ExternalAgentDescriptor> agents);

  /// "Select a reviewer"; the one reviewer's provider label or bare model, an agent's name from
  /// `agents` (else its id); for several the models and the agents counted apart: "2 models",
  /// "2 agents", "2 models, 1 agent".
  [[nodiscard]] std::string summary(std::span<const ProviderDescriptor> catalogue,
                                    std::span<const ExternalAgentDescriptor> agents = {}) const;

  friend bool operator==(const ReviewerSelection&, const ReviewerSelection&) = default;
};

/// "Low", "Medium", "High".
[[nodiscard]] std::string label(ReasoningEffort effort);

/// The settings key of the user's default selection.
inline constexpr std::string_view defaultReviewerSelectionKey = "reviewers.defaultSelection";

/// The stored default; absent when nothing is stored or the data does not decode.
[[nodiscard]] std::optional<ReviewerSelection> readDefaultReviewerSelection(const SettingsStore& settings);
void writeDefaultReviewerSelection(SettingsStore& settings, const ReviewerSelection& selection);
void removeDefaultReviewerSelection(SettingsStore& settings);

template <>
struct JsonCoding<ReviewerSelection> {
  static ReviewerSelection decode(const Json& value, std::string_view path);
  static Json encode(const ReviewerSelection& selection);
};

}  // namespace quorvex
