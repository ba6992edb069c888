// The editing rules of the reviewers panel and the add-reviewer picker, as pure functions over the
// reviewer list: removing, the one-step reorder of a drag entering a row, and the picker's candidate
// groups, labels and empty message. Reviewers compare by provider, model and vendor.
//
//   reorderedReviewers({A, B, C}, A, B) == {B, A, C}
//   reviewerResultGroups(catalogue, agents, selection, "gpt")   // groups by provider, agents last
#pragma once

#include "CoreDomain/Reviewer.h"
#include "CoreReviewEngine/AgentContracts.h"
#include "ProviderKit/ProviderDescriptor.h"
#include "ReviewerSelectionPresentation/ReviewerSelection.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

/// Every entry equal to `reviewer` removed, the others in order.
[[nodiscard]] std::vector<Reviewer> removingReviewer(std::span<const Reviewer> reviewers, const Reviewer& reviewer);

/// The list after `dragging` entered `target`'s row: the first entry equal to `dragging` moved to the
/// index of the first entry equal to `target`. Absent when nothing moves (same reviewer, either missing).
[[nodiscard]] std::optional<std::vector<Reviewer>> reorderedReviewers(std::span<const Reviewer> reviewers,
                                                                     const Reviewer& dragging, const Reviewer& target);

/// One section of the picker: a provider's unselected matching models, or the agents ("external-agents").
struct ReviewerResultGroup {
  std::string id;
  std::string title;
  std::vector<Reviewer> reviewers;

  friend bool operator==(const ReviewerResultGroup&, const ReviewerResultGroup&) = default;
};

inline constexpr std::string_view externalAgentsGroupId = "external-agents";

/// The candidates not yet selected whose label or id holds the trimmed, lower-cased query; providers in
/// catalogue order (none without a match), the agents last. Every candidate's vendor is "unknown".
[[nodiscard]] std::vector<ReviewerResultGroup> reviewerResultGroups(std::span<const ProviderDescriptor> catalogue,
                                                                    std::span<const ExternalAgentDescriptor> agents,
                                                                    const ReviewerSelection& selection,
                                                                    std::string_view query);

/// An agent's display name, a model's "[Provider] Model" label, or the bare model id when unknown.
[[nodiscard]] std::string candidateLabel(const Reviewer& candidate, std::span<const ProviderDescriptor> catalogue,
                                         std::span<const ExternalAgentDescriptor> agents);

/// "Every reviewer is selected." for an empty query, else "No models or agents match “<query>”.".
[[nodiscard]] std::string emptyResultsMessage(std::string_view query);

/// The selection with `candidate` appended; absent when an equal entry is already there.
[[nodiscard]] std::optional<ReviewerSelection> addingReviewer(const ReviewerSelection& selection,
                                                              const Reviewer& candidate);

}  // namespace quorvex
