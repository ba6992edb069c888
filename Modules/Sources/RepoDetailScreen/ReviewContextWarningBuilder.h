// The caution the pre-run panel shows when the review prompt would not fit a selected model's context
// window: for every selected model reviewer whose provider lists it with a known window, the review
// prompt is rendered for the diff and refs as a run renders it, estimated at four characters per token
// and held against the runner's own prompt budget; of the reviewers over budget, the one over by most
// (the earliest on a tie) is named.
//
// Pure and stateless; safe from any thread. Rendering the prompt costs time in the size of the diff,
// once per sized reviewer, so screens call it off the main thread.
//
//   auto warning = ReviewContextWarningBuilder::contextWarning(diff.get(), "main", "feature", reviewers, catalogue);
#pragma once

#include "CoreDomain/DiffModel.h"
#include "CoreDomain/Reviewer.h"
#include "FeaturesAIReview/AIReviewEmptyView.h"
#include "ProviderKit/ProviderDescriptor.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

class ReviewContextWarningBuilder {
 public:
  ReviewContextWarningBuilder() = delete;

  /// One reviewer whose estimated prompt exceeds its budget.
  struct Warning {
    Reviewer reviewer;
    AIReviewEmptyView::ContextWarning display;

    /// Estimate minus budget; at least 1.
    [[nodiscard]] std::int64_t overflow() const noexcept {
      return display.estimatedPromptTokens - display.promptBudgetTokens;
    }
    friend bool operator==(const Warning& a, const Warning& b);
  };

  /// The warning to show, or none: no diff, no reviewer, or none over budget. External agents,
  /// reviewers whose provider or model the catalogue lacks and models without a positive context
  /// window are skipped.
  [[nodiscard]] static std::optional<AIReviewEmptyView::ContextWarning> contextWarning(
      const Diff* diff, std::string_view baseRef, std::string_view headRef, const std::vector<Reviewer>& reviewers,
      const std::vector<ProviderDescriptor>& catalogue);

  /// Every reviewer over budget, in selection order.
  [[nodiscard]] static std::vector<Warning> warnings(const Diff& diff, std::string_view baseRef,
                                                     std::string_view headRef, const std::vector<Reviewer>& reviewers,
                                                     const std::vector<ProviderDescriptor>& catalogue);

  /// "[" provider display name "] " and the model's display name, or its id when that is empty.
  [[nodiscard]] static std::string reviewerLabel(const ProviderDescriptor& provider, const ModelInfo& model);
};

[[nodiscard]] std::size_t hashValue(const ReviewContextWarningBuilder::Warning& value);

}  // namespace quorvex

template <>
struct std::hash<quorvex::ReviewContextWarningBuilder::Warning> {
  std::size_t operator()(const quorvex::ReviewContextWarningBuilder::Warning& v) const {
    return quorvex::hashValue(v);
  }
};
