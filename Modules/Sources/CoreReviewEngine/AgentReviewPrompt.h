// The one prompt text an external coding agent gets for a review: the task, how to announce phases
// of work, that the review is read-only and how to read more files, the review method (the rubric
// and importance sections of the provider prompt), the user's intent and notes, earlier reviewers'
// findings, the rendered diff and the fenced json block its reply must end with.
//
// Pure: the same inputs give the same text; safe from any thread.
#pragma once

#include "CoreDomain/DiffModel.h"
#include "CoreDomain/Review.h"
#include "CoreDomain/UserComment.h"
#include "CoreReviewEngine/DiffReviewPrompt.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvex {

class AgentReviewPrompt {
 public:
  AgentReviewPrompt() = delete;

  /// The whole prompt; `hostReadTool` names the file-read tool the agent's host exposes, if any.
  [[nodiscard]] static std::string build(const Review& review, const Diff& diff,
                                         const std::optional<std::string>& reviewerIntent,
                                         const std::vector<UserComment>& selfReviewComments,
                                         const std::vector<DiffReviewPrompt::PriorReview>& priorReviews,
                                         const std::optional<std::string>& hostReadTool);

  /// "How to review", the rubric and the importance section; assembled once.
  [[nodiscard]] static const std::string& methodSection();
  [[nodiscard]] static std::string fileAccessSection(const std::optional<std::string>& hostReadTool);
  [[nodiscard]] static std::string priorReviewersSection(const std::vector<DiffReviewPrompt::PriorReview>& priorReviews);
  [[nodiscard]] static std::string diffSection(const Diff& diff);
};

}  // namespace quorvex
