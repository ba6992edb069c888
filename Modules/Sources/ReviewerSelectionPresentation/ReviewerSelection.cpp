/*
 * Builds reviewer selections, checks them against the models and agents on offer, describes them
 * in words and keeps a default one as JSON in the settings. `reconciled` accepts an optional
 * selection, the form `readDefaultReviewerSelection` returns, and filters it through `ofReview`.
 * When nothing survives, it falls back to `defaultSelection`. Reading and writing rely on the
 * `JsonCoding` pair at the end, whose key names must stay the same on both sides.
 */
#include "ReviewerSelectionPresentation/ReviewerSelection.h"

#include "CoreReviewEngine/ReviewerResolver.h"

#include <algorithm>
#include <string>
#include <unordered_set>

namespace quorvex {
namespace {

// The pointer refers into the catalogue's own storage, so it must not outlive that storage; null
// means the provider is not listed.
const ProviderDescriptor* provider(std::span<const ProviderDescriptor> catalogue, std::string_view id) {
  auto it = std::ranges::find_if(catalogue, [&](const ProviderDescriptor& d) { return d.id.rawValue == id; });
  return it == catalogue.end() ? nullptr : &*it;
}

// A model counts only if its provider is listed and still offers that exact model id, so a known
// provider without the model is not enough. Agents are checked by id alone.
bool stillExists(const Reviewer& reviewer, std::span<const ProviderDescriptor> catalogue,
                 const std::unordered_set<std::string>& agentIds) {
  ReviewerID id = reviewer.id();
  if (id.isACP()) return agentIds.contains(id.rawValue);
  const ProviderDescriptor* entry = provider(catalogue, reviewer.providerId);
  return entry != nullptr &&
         std::ranges::any_of(entry->models, [&](const ModelInfo& m) { return m.id == reviewer.model; });
}

}  // namespace

ReviewerSelection ReviewerSelection::defaultSelection(std::span<const ProviderDescriptor> catalogue,
                                                      ReasoningEffort effort) {
  ReviewerSelection selection{{}, ReviewMode::sequential, effort};
  // Only the first provider is considered. If the catalogue is empty or that provider has no
  // models, the selection comes back without reviewers, a case `summary` has its own text for.
  if (!catalogue.empty() && !catalogue.front().models.empty()) {
    selection.reviewers.emplace_back(catalogue.front().id.rawValue, catalogue.front().models.front().id,
                                     VendorID::unknown());
  }
  return selection;
}

ReviewerSelection ReviewerSelection::reconciled(const std::optional<ReviewerSelection>& stored,
                                                std::span<const ProviderDescriptor> catalogue,
                                                std::span<const ExternalAgentDescriptor> agents) {
  if (!stored) return defaultSelection(catalogue, ReasoningEffort::medium);
  if (auto kept = ofReview(stored->reviewers, stored->mode, stored->reasoningEffort, catalogue, agents)) return *kept;
  // The stored effort is kept even when none of the stored reviewers is, but the mode goes back to
  // sequential.
  return defaultSelection(catalogue, stored->reasoningEffort);
}

std::optional<ReviewerSelection> ReviewerSelection::ofReview(std::span<const Reviewer> roster, ReviewMode mode,
                                                             ReasoningEffort effort,
                                                             std::span<const ProviderDescriptor> catalogue,
                                                             std::span<const ExternalAgentDescriptor> agents) {
  // The agent ids are gathered once, so checking each reviewer in the roster does not scan the
  // agents again.
  std::unordered_set<std::string> agentIds;
  for (const ExternalAgentDescriptor& agent : agents) agentIds.insert(agent.reviewerId.rawValue);
  ReviewerSelection result{{}, mode, effort};
  for (const Reviewer& reviewer : roster) {
    if (stillExists(reviewer, catalogue, agentIds)) result.reviewers.push_back(reviewer);
  }
  // Survivors keep their order. An empty outcome is reported as absent rather than as an empty
  // selection, which is what lets `reconciled` choose its fallback.
  if (result.reviewers.empty()) return std::nullopt;
  return result;
}

std::string ReviewerSelection::summary(std::span<const ProviderDescriptor> catalogue,
                                       std::span<const ExternalAgentDescriptor> agents) const {
  if (reviewers.empty()) return "Select a reviewer";
  if (reviewers.size() > 1) {
    // Every reviewer that is not an agent counts as a model. Three reviewers with one agent among
    // them give "2 models, 1 agent", and a side with a count of zero is left out.
    const auto agentCount = static_cast<std::size_t>(
        std::count_if(reviewers.begin(), reviewers.end(), [](const Reviewer& r) { return r.id().isACP(); }));
    const std::size_t modelCount = reviewers.size() - agentCount;
    const auto counted = [](std::size_t n, const char* word) {
      return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
    };
    if (agentCount == 0) return counted(modelCount, "model");
    if (modelCount == 0) return counted(agentCount, "agent");
    return counted(modelCount, "model") + ", " + counted(agentCount, "agent");
  }
  // Exactly one reviewer is left at this point, so it is named instead of counted.
  const Reviewer& only = reviewers.front();
  if (only.id().isACP()) {
    for (const ExternalAgentDescriptor& agent : agents) {
      // An agent with an empty display name is passed over, so the row falls back to the model
      // text instead of showing nothing.
      if (agent.reviewerId == only.id() && !agent.displayName.empty()) return agent.displayName;
    }
    return only.model;
  }
  if (const ProviderDescriptor* entry = provider(catalogue, only.providerId)) return displayLabel(*entry, only.model);
  return only.model;
}

std::string label(ReasoningEffort effort) {
  switch (effort) {
    case ReasoningEffort::low: return "Low";
    case ReasoningEffort::medium: return "Medium";
    case ReasoningEffort::high: return "High";
  }
  // Reached only by a value outside the three enumerators; it gives the same effort that decoding
  // assumes when none is stored.
  return "Medium";
}

std::optional<ReviewerSelection> readDefaultReviewerSelection(const SettingsStore& settings) {
  auto data = settings.dataValue(defaultReviewerSelectionKey);
  if (!data) return std::nullopt;
  // Text that does not decode is treated like a missing value, so callers have one case to handle.
  // Only `JsonError` is caught; other exceptions pass through.
  try {
    // The view reads the bytes in place without a copy, which works because `data` lives until the
    // decoding is done.
    return decodeJsonText<ReviewerSelection>(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
  } catch (const JsonError&) {
    return std::nullopt;
  }
}

void writeDefaultReviewerSelection(SettingsStore& settings, const ReviewerSelection& selection) {
  std::string text = encodeJsonText(selection);
  // Stores the bytes of the text without a terminating zero; the reader takes the length from the
  // data's size.
  settings.setData(defaultReviewerSelectionKey, std::vector<std::uint8_t>(text.begin(), text.end()));
}

void removeDefaultReviewerSelection(SettingsStore& settings) { settings.remove(defaultReviewerSelectionKey); }

ReviewerSelection JsonCoding<ReviewerSelection>::decode(const Json& value, std::string_view path) {
  JsonObjectReader reader(value, std::string(path));
  // The values fill the struct by position, so their order must follow its members. Reviewers and
  // mode are required, while a missing effort becomes medium, so JSON without that key still
  // decodes.
  return ReviewerSelection{reader.required<std::vector<Reviewer>>("reviewers"), reader.required<ReviewMode>("mode"),
                           reader.optional<ReasoningEffort>("reasoningEffort").value_or(ReasoningEffort::medium)};
}

// All three keys are written each time, including an effort of medium that decoding would also
// assume.
Json JsonCoding<ReviewerSelection>::encode(const ReviewerSelection& selection) {
  JsonObjectWriter writer;
  writer.set("reviewers", selection.reviewers);
  writer.set("mode", selection.mode);
  writer.set("reasoningEffort", selection.reasoningEffort);
  return writer.take();
}

}  // namespace quorvex
