// What the repository screen's review model says of the reviewers: whether the selection is the
// default, the refs a review compares, the reviewers a start would use, each reviewer's outcome, the
// tab's badge and what a failure offers. Part of RepoDetailModel (RepoDetailModel.cpp holds the rest).
#include "RepoDetailScreen/RepoDetailModel.h"

#include "CoreReviewEngine/UnreadableAnswerError.h"
#include "FeaturesAIReview/StartReviewUseCase.h"
#include "FeaturesDiff/RepoDetailController.h"
#include "ProviderKit/VendorCatalog.h"
#include "ProviderMCPSampling/SamplingProvider.h"
#include "ReviewReportPresentation/ReportRules.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace quorvex {

bool RepoDetailModel::isCurrentDefault() const {
  return !reviewerSelection_.reviewers.empty() && reviewerSelection_ == defaultSelection_;
}

std::pair<std::string, std::string> RepoDetailModel::reviewRefs() const {
  if (const auto& sha = controller_.singleCommitSha()) {
    std::string head = sha->substr(0, 7);
    return {head + "^", head};
  }
  if (controller_.diffMode() == RepoDetailController::DiffMode::workingTree) {
    return {controller_.baseSelection().value_or("HEAD"), std::string(StartReviewUseCase::workingTreeHead)};
  }
  return {controller_.baseSelection().value_or("base"), controller_.headSelection().value_or("head")};
}

std::vector<Reviewer> RepoDetailModel::selectedReviewers() const {
  std::vector<Reviewer> reviewers;
  for (const auto& reviewer : reviewerSelection_.reviewers) {
    reviewers.emplace_back(reviewer.providerId, reviewer.model,
                           VendorResolver::resolve(reviewer.providerId, reviewer.model));
  }
  return reviewers;
}

std::vector<ReviewerOutcome> RepoDetailModel::reviewerOutcomes() const {
  if (runController_) {
    if (auto outcomes = runController_->reviewerOutcomes(); !outcomes.empty()) return outcomes;
  }
  if (!activeReview_ || activeReview_->status != ReviewStatus::failed || reviewerRoster_.size() < 2) return {};
  // A panel stored failed: the reviewers whose answers it kept as unreadable failed, the others answered.
  const std::string reason = activeReview_->failureMessage.value_or(reviewFailedText);
  std::vector<ReviewerOutcome> outcomes;
  bool anyFailed = false;
  for (const Reviewer& reviewer : reviewerRoster_) {
    const ReviewerID id = reviewer.id();
    const bool unread = std::any_of(reviewOverview_.annotations.begin(), reviewOverview_.annotations.end(),
                                    [&](const ReviewAnnotation& note) { return isUnreadableAnswer(note) && note.reviewer == id; });
    anyFailed = anyFailed || unread;
    outcomes.push_back(unread ? ReviewerOutcome::failed(reason) : ReviewerOutcome::succeeded());
  }
  return anyFailed ? outcomes : std::vector<ReviewerOutcome>{};
}

std::string RepoDetailModel::reviewersSummary() const {
  if (activeReview_ && !reviewerRoster_.empty()) {
    const ReviewerSelection reviewed{reviewerRoster_, activeReview_->mode, reviewerSelection_.reasoningEffort};
    return reviewed.summary(services_.providerCatalog, services_.agentDescriptors);
  }
  // A review an MCP client wrote has no reviewers of its own: the badge names the client, not the
  // selection this screen would start a review with.
  if (activeReview_) {
    const bool byClient = std::any_of(reviewComments_.begin(), reviewComments_.end(),
                                      [](const Comment& comment) { return comment.clientId.has_value(); }) ||
                          std::any_of(reviewOverview_.annotations.begin(), reviewOverview_.annotations.end(),
                                      [](const ReviewAnnotation& note) { return note.clientId.has_value(); });
    if (byClient) return std::string(mcpClientAuthorName);
  }
  return reviewerSelection_.summary(services_.providerCatalog, services_.agentDescriptors);
}

RepoDetailModel::FailureOffer RepoDetailModel::failureOffer() const {
  const auto every = [this](const auto& holds) {
    return !reviewerRoster_.empty() && std::all_of(reviewerRoster_.begin(), reviewerRoster_.end(), holds);
  };
  if (every([](const Reviewer& reviewer) { return reviewer.providerId == SamplingProvider::typeID; })) {
    return FailureOffer::none;
  }
  if (every([](const Reviewer& reviewer) { return reviewer.id().isACP(); })) return FailureOffer::chooseReviewers;
  return FailureOffer::providerSettings;
}

}  // namespace quorvex
