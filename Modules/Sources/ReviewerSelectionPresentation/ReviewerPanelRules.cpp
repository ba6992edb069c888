/*
 * Computes edited reviewer lists and the picker's filtered candidates as new values, leaving the
 * inputs untouched. Removing, reordering and adding compare whole reviewers, whereas the candidate
 * groups exclude what is selected by id string alone. An absent result from a reorder or an
 * addition tells the caller that there is nothing to apply.
 */
#include "ReviewerSelectionPresentation/ReviewerPanelRules.h"

#include "CoreReviewEngine/ReviewerResolver.h"
#include "PlatformFoundation/Text.h"

#include <algorithm>
#include <unordered_set>

namespace quorvex {
namespace {

// `key` must already be lower case, since only the label and the id are lowered here. An empty key
// matches everything, which is how the full list appears before a search.
bool matches(std::string_view key, std::string_view label, std::string_view id) {
  return key.empty() || text::lowercased(label).find(key) != std::string::npos ||
         text::lowercased(id).find(key) != std::string::npos;
}

}  // namespace

std::vector<Reviewer> removingReviewer(std::span<const Reviewer> reviewers, const Reviewer& reviewer) {
  std::vector<Reviewer> result;
  for (const Reviewer& r : reviewers) {
    if (!(r == reviewer)) result.push_back(r);
  }
  return result;
}

std::optional<std::vector<Reviewer>> reorderedReviewers(std::span<const Reviewer> reviewers, const Reviewer& dragging,
                                                        const Reviewer& target) {
  if (dragging == target) return std::nullopt;
  auto from = std::ranges::find(reviewers, dragging);
  auto to = std::ranges::find(reviewers, target);
  if (from == reviewers.end() || to == reviewers.end()) return std::nullopt;
  std::vector<Reviewer> result(reviewers.begin(), reviewers.end());
  // The target's index is taken before the removal and used after it, so the entry lands on the
  // far side of the target when moving down. With {A, B, C}, A onto C goes 0 to 2 and gives {B, C,
  // A}; C onto A gives {C, A, B}. The index stays valid: the largest one, 2, equals the shortened
  // list's end.
  auto fromIndex = from - reviewers.begin();
  auto toIndex = to - reviewers.begin();
  Reviewer moving = result[static_cast<std::size_t>(fromIndex)];
  result.erase(result.begin() + fromIndex);
  result.insert(result.begin() + toIndex, std::move(moving));
  return result;
}

std::vector<ReviewerResultGroup> reviewerResultGroups(std::span<const ProviderDescriptor> catalogue,
                                                      std::span<const ExternalAgentDescriptor> agents,
                                                      const ReviewerSelection& selection, std::string_view query) {
  std::unordered_set<std::string> selected;
  for (const Reviewer& r : selection.reviewers) selected.insert(r.id().rawValue);
  const std::string key = text::lowercased(text::trim(query, text::TrimSet::whitespacesAndNewlines));

  std::vector<ReviewerResultGroup> groups;
  for (const ProviderDescriptor& entry : catalogue) {
    ReviewerResultGroup group{entry.id.rawValue, entry.displayName, {}};
    for (const ModelInfo& model : entry.models) {
      Reviewer candidate(entry.id.rawValue, model.id, VendorID::unknown());
      // The id is copied out because the candidate may be moved into the group below. Its vendor
      // is unknown, so comparing whole reviewers could miss a selected entry that has a known
      // vendor.
      const std::string id = candidate.id().rawValue;
      if (selected.contains(id)) continue;
      if (matches(key, candidateLabel(candidate, catalogue, agents), id)) group.reviewers.push_back(std::move(candidate));
    }
    // Providers with no match are dropped here, so an empty result means that no candidate is left
    // in any of them.
    if (!group.reviewers.empty()) groups.push_back(std::move(group));
  }
  ReviewerResultGroup agentGroup{std::string(externalAgentsGroupId), "External Agents", {}};
  for (const ExternalAgentDescriptor& agent : agents) {
    const std::string& id = agent.reviewerId.rawValue;
    if (selected.contains(id)) continue;
    if (matches(key, agent.displayName, id)) {
      agentGroup.reviewers.emplace_back(agent.reviewerId.providerId(), agent.reviewerId.model(), VendorID::unknown());
    }
  }
  if (!agentGroup.reviewers.empty()) groups.push_back(std::move(agentGroup));
  return groups;
}

std::string candidateLabel(const Reviewer& candidate, std::span<const ProviderDescriptor> catalogue,
                           std::span<const ExternalAgentDescriptor> agents) {
  const ReviewerID id = candidate.id();
  // The id decides which list is searched: agents by their full id, models by provider. If the
  // lookup fails, the bare model text still gives the row a label.
  if (id.isACP()) {
    auto agent = std::ranges::find_if(agents, [&](const ExternalAgentDescriptor& a) { return a.reviewerId == id; });
    return agent == agents.end() ? candidate.model : agent->displayName;
  }
  auto entry = std::ranges::find_if(
      catalogue, [&](const ProviderDescriptor& d) { return d.id.rawValue == candidate.providerId; });
  return entry == catalogue.end() ? candidate.model : displayLabel(*entry, candidate.model);
}

std::string emptyResultsMessage(std::string_view query) {
  if (query.empty()) return "Every reviewer is selected.";
  return "No models or agents match \u201C" + std::string(query) + "\u201D.";
}

std::optional<ReviewerSelection> addingReviewer(const ReviewerSelection& selection, const Reviewer& candidate) {
  // Equality includes the vendor, so this check is narrower than the id comparison that filters
  // the candidate groups.
  if (std::ranges::find(selection.reviewers, candidate) != selection.reviewers.end()) return std::nullopt;
  ReviewerSelection result = selection;
  result.reviewers.push_back(candidate);
  return result;
}

}  // namespace quorvex
