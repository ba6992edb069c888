/*
 * Finds the selected reviewers whose estimated prompt is larger than their budget and chooses one
 * to show. warnings() looks up each reviewer's provider and model in the catalogue, builds the
 * prompt for it and compares the estimated total with the budget derived from the context window.
 * contextWarning() reduces that list to the entry with the largest overflow.
 */
#include "RepoDetailScreen/ReviewContextWarningBuilder.h"

#include "CoreReviewEngine/DiffReviewPrompt.h"
#include "CoreReviewEngine/PromptBudget.h"
#include "CoreReviewPromptSupport/PromptTokenEstimator.h"
#include "PlatformFoundation/ValueHashing.h"

#include <algorithm>

namespace quorvex {

bool operator==(const ReviewContextWarningBuilder::Warning& a, const ReviewContextWarningBuilder::Warning& b) {
  return a.reviewer == b.reviewer && a.display == b.display;
}

// Equal warnings must hash equally, so a field may be added here only if the equality above also
// tells it apart.
std::size_t hashValue(const ReviewContextWarningBuilder::Warning& value) {
  Hasher hasher;
  hasher.addText(value.reviewer.providerId)
      .addText(value.reviewer.model)
      .addText(value.reviewer.vendor.rawValue)
      .add(value.display.reviewerLabel)
      .add(value.display.contextWindowTokens)
      .add(value.display.promptBudgetTokens)
      .add(value.display.estimatedPromptTokens);
  return hasher.finish();
}

// A provider displayed as Local with a model whose id is m1 and whose display name is empty gives
// "[Local] m1".
std::string ReviewContextWarningBuilder::reviewerLabel(const ProviderDescriptor& provider, const ModelInfo& model) {
  return "[" + provider.displayName + "] " + (model.displayName.empty() ? model.id : model.displayName);
}

std::vector<ReviewContextWarningBuilder::Warning> ReviewContextWarningBuilder::warnings(
    const Diff& diff, std::string_view baseRef, std::string_view headRef, const std::vector<Reviewer>& reviewers,
    const std::vector<ProviderDescriptor>& catalogue) {
  static const CharacterPromptTokenEstimator estimator(4);
  std::vector<Warning> out;
  for (const Reviewer& reviewer : reviewers) {
    if (reviewer.id().isACP()) continue;
    // Only the first provider of the id is searched, as the runner resolves it.
    const auto provider = std::find_if(catalogue.begin(), catalogue.end(), [&](const ProviderDescriptor& p) {
      return p.id.rawValue == reviewer.providerId;
    });
    // When the first provider with this id lacks the model, the reviewer is skipped below, even if
    // a later entry with the same id lists it.
    if (provider == catalogue.end()) continue;
    const auto model = std::find_if(provider->models.begin(), provider->models.end(),
                                    [&](const ModelInfo& m) { return m.id == reviewer.model; });
    // The order of the tests matters: the model is dereferenced only once found, and the window
    // only once known to be present.
    if (model == provider->models.end() || !model->contextWindow || *model->contextWindow <= 0) continue;
    const std::int64_t window = *model->contextWindow;
    const bool tools = provider->supportsTools(reviewer.model);
    const DiffReviewPrompt::BuiltPrompt built =
        DiffReviewPrompt::build(diff, baseRef, headRef, std::nullopt, {}, "", {}, {}, reviewer, tools, true, estimator);
    const std::int64_t estimate = built.sizing.estimatedTotalTokens;
    const std::int64_t budget = promptBudgetTokens(window);
    // An estimate equal to the budget still fits. With a budget of 1000, an estimate of 1000 is
    // skipped and 1001 is recorded, which is why overflow() is at least 1.
    if (estimate <= budget) continue;
    out.push_back(Warning{reviewer, AIReviewEmptyView::ContextWarning{reviewerLabel(*provider, *model), window,
                                                                      budget, estimate}});
  }
  return out;
}

std::optional<AIReviewEmptyView::ContextWarning> ReviewContextWarningBuilder::contextWarning(
    const Diff* diff, std::string_view baseRef, std::string_view headRef, const std::vector<Reviewer>& reviewers,
    const std::vector<ProviderDescriptor>& catalogue) {
  if (!diff || reviewers.empty()) return std::nullopt;
  const std::vector<Warning> found = warnings(*diff, baseRef, headRef, reviewers, catalogue);
  if (found.empty()) return std::nullopt;
  const Warning* pick = &found.front();
  for (const Warning& warning : found) {
    // The strict comparison keeps the earlier entry on a tie: overflows of 500, 900 and 900 pick
    // the second.
    if (warning.overflow() > pick->overflow()) pick = &warning;
  }
  return pick->display;
}

}  // namespace quorvex
