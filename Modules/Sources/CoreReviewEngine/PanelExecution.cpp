// A panel run: the shared inputs, the reviewers as a chain (each later reviewer sees the earlier ones'
// findings by handle) or side by side in a task group, then the review's title, summary and notes.
#include "CoreReviewEngine/DiffReviewRunner.h"

#include "CoreReviewEngine/ReviewerPassFailure.h"
#include "CoreReviewEngine/UnreadableAnswerError.h"
#include "PlatformFoundation/Executors.h"
#include "ProviderKit/VendorCatalog.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace quorvex {

namespace {

// A reviewer's result with its position in the roster: results are matched to roster entries by that
// position, so two entries with the same reviewer each keep their own result.
struct RosterResult {
  std::size_t index = 0;
  ReviewerPassResult result;
};

bool sameReviewer(const std::optional<Reviewer>& a, const std::optional<Reviewer>& b) { return a == b; }

}  // namespace

ReviewerPassResult DiffReviewRunner::dispatch(const ResolvedReviewer& reviewer, const Review& review,
                                              const Diff& diff, const BookmarkData& bookmark,
                                              const PreparedReviewInputs& inputs,
                                              const std::optional<std::string>& intent,
                                              const std::vector<UserComment>& selfReviewComments,
                                              const std::vector<DiffReviewPrompt::PriorReview>& priorReviews,
                                              const FindingHandles& handles, const CancelToken& token) const {
  ReviewerPassResult result;
  try {
    if (reviewer.agentConnection && reviewer.agentWorkingDirectory) {
      result = runAgentPass(review, diff, inputs,
                            {.connection = reviewer.agentConnection,
                             .workingDirectory = *reviewer.agentWorkingDirectory,
                             .fileBroker = reviewer.agentFileBroker,
                             .hostReadTool = reviewer.agentHostReadTool,
                             .reviewer = reviewer.reviewer,
                             .displayName = reviewer.displayName,
                             .intent = intent,
                             .selfReviewComments = selfReviewComments,
                             .priorReviews = priorReviews,
                             .priorFindingHandles = handles,
                             .reasoningEffort = reviewer.reasoningEffort},
                            token);
    } else if (reviewer.provider) {
      ProviderPassOptions pass{.provider = reviewer.provider,
                               .model = reviewer.reviewer.model,
                               .reviewer = reviewer.reviewer,
                               .displayName = reviewer.displayName,
                               .intent = intent,
                               .selfReviewComments = selfReviewComments,
                               .priorReviews = priorReviews,
                               .priorFindingHandles = handles};
      if (VendorCapabilities::supportsReasoningEffort(reviewer.reviewer.model, reviewer.reviewer.providerId))
        pass.reasoningEffort = reviewer.reasoningEffort;
      if (reviewer.supportsTools) {
        result = bookmarks_->withAccessAsync(bookmark, [&](const std::filesystem::path& folder) {
          return runProviderPassWithTools(folder, review, diff, inputs, std::move(pass), token);
        });
      } else {
        result = runProviderPass(review, diff, inputs, pass, token);
      }
    } else {
      throw AgentReviewConnectionFactoryError::unknownReviewer(reviewer.reviewer.id());
    }
  } catch (...) {
    const auto error = std::current_exception();
    // A provider may report a request stopped by our cancellation as its own error: what counts is
    // that the run was cancelled.
    if (isCancellation(error) || token.isCancelled()) throw CancellationError();
    throw ReviewerPassFailure(reviewer.reviewer.id(), error);
  }
  // A pass that ended normally after its run was cancelled (an agent that answers a cancel by ending
  // its reply) must not let the run go on as if nothing happened.
  token.throwIfCancelled();
  return result;
}

void DiffReviewRunner::runReviewers(const std::vector<ResolvedReviewer>& reviewers, ReviewMode mode,
                                    const Review& review, const Diff& diff, const BookmarkData& bookmark,
                                    const std::optional<std::string>& intent,
                                    const std::vector<UserComment>& selfReviewComments,
                                    const ReviewerStart& onReviewerStart, const CancelToken& token) const {
  if (reviewers.empty()) return;
  const PreparedReviewInputs inputs = prepareInputs(review, diff, bookmark);
  std::vector<RosterResult> results;

  switch (mode) {
    case ReviewMode::sequential: {
      std::vector<DiffReviewPrompt::PriorReview> priorReviews;
      FindingHandles handles;
      std::int64_t handleCounter = 0;
      for (std::size_t index = 0; index < reviewers.size(); ++index) {
        token.throwIfCancelled();
        if (onReviewerStart) onReviewerStart(static_cast<std::int64_t>(index));
        ReviewerPassResult result = dispatch(reviewers[index], review, diff, bookmark, inputs, intent,
                                             selfReviewComments, priorReviews, handles, token);
        DiffReviewPrompt::PriorReview prior;
        prior.reviewer = reviewers[index].reviewer.model;
        prior.summary = result.summary;
        for (std::size_t k = 0; k < result.persistedFindings.size(); ++k) {
          const auto& persisted = result.persistedFindings[k];
          std::string handle = "F";
          handle += std::to_string(handleCounter + static_cast<std::int64_t>(k) + 1);
          handles.insert_or_assign(handle, persisted.id);
          prior.findings.push_back(DiffReviewPrompt::PriorFinding{handle, persisted.raw});
        }
        handleCounter += static_cast<std::int64_t>(result.persistedFindings.size());
        priorReviews.push_back(std::move(prior));
        results.push_back(RosterResult{index, std::move(result)});
      }
      break;
    }
    case ReviewMode::parallel: {
      std::mutex resultsMutex;
      TaskGroup group(token);
      for (std::size_t index = 0; index < reviewers.size(); ++index) {
        group.spawn([&, index](const CancelToken& childToken) {
          ReviewerPassResult result =
              dispatch(reviewers[index], review, diff, bookmark, inputs, intent, selfReviewComments, {}, {}, childToken);
          std::lock_guard lock(resultsMutex);
          results.push_back(RosterResult{index, std::move(result)});
        });
      }
      // The first failure cancels the other reviewers; all of them are joined before it is rethrown.
      group.wait();
      break;
    }
  }

  // Finish: roster order, lead, label, readiness.
  token.throwIfCancelled();
  std::stable_sort(results.begin(), results.end(),
                   [](const RosterResult& a, const RosterResult& b) { return a.index < b.index; });
  std::vector<ReviewerPassResult> ordered;
  ordered.reserve(results.size());
  for (auto& entry : results) ordered.push_back(std::move(entry.result));

  // The lead is the first (parallel) or last (chain) reviewer whose answer could be read, when any.
  std::optional<std::size_t> leadIndex;
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    if (ordered[i].unreadable) continue;
    if (!leadIndex || mode == ReviewMode::sequential) leadIndex = i;
  }
  if (!leadIndex && !ordered.empty()) leadIndex = mode == ReviewMode::parallel ? 0 : ordered.size() - 1;
  std::optional<ReviewerPassResult> lead;
  if (leadIndex) lead = ordered[*leadIndex];

  std::string label;
  for (std::size_t i = 0; i < reviewers.size(); ++i) {
    if (i > 0) label += " + ";
    label += reviewers[i].displayName;
  }
  std::optional<ReviewReadiness> readiness;
  for (const auto& result : ordered) {
    if (result.readiness && (!readiness || *result.readiness > *readiness)) readiness = result.readiness;
  }
  writePanelOverview(lead, leadIndex, ordered, label, review.id, readiness, mode == ReviewMode::parallel);

  // A reviewer whose answer could not be read fails the run once the others' work is stored.
  std::vector<std::string> unreadableNames;
  std::vector<ReviewerID> unreadableIds;
  std::vector<UnreadableAnswerCause> unreadableCauses;
  bool othersAnswered = false;
  bool anyAgent = false;
  bool anyModel = false;
  for (const auto& result : ordered) {
    if (!result.unreadable) {
      othersAnswered = true;
      continue;
    }
    unreadableNames.push_back(result.displayName.value_or(result.reviewer ? result.reviewer->model : "a reviewer"));
    if (result.reviewer) unreadableIds.push_back(result.reviewer->id());
    unreadableCauses.push_back(result.unreadableCause);
    (result.reviewer && result.reviewer->id().isACP() ? anyAgent : anyModel) = true;
  }
  if (!unreadableNames.empty()) {
    const UnreadableAnswerer answerer = !anyAgent  ? UnreadableAnswerer::model
                                        : anyModel ? UnreadableAnswerer::mixed
                                                   : UnreadableAnswerer::agent;
    throw UnreadableAnswerError(std::move(unreadableNames), std::move(unreadableIds), othersAnswered, answerer,
                                std::move(unreadableCauses));
  }
}

void DiffReviewRunner::writePanelOverview(const std::optional<ReviewerPassResult>& lead,
                                          std::optional<std::size_t> leadIndex,
                                          const std::vector<ReviewerPassResult>& results, const std::string& label,
                                          const ReviewID& reviewId, std::optional<ReviewReadiness> readiness,
                                          bool appendReviewerSummaries) const {
  if (lead) {
    if (lead->title) reviewsRepo_->updateTitle(lead->title, reviewId);
    if (lead->summary && !lead->summary->empty()) {
      // The panel's tokens are every reviewer's, not the lead's alone.
      std::optional<std::int64_t> promptTokens;
      std::optional<std::int64_t> completionTokens;
      for (const auto& result : results) {
        if (!result.usage) continue;
        promptTokens = promptTokens.value_or(0) + result.usage->promptTokens;
        completionTokens = completionTokens.value_or(0) + result.usage->completionTokens;
      }
      overviewRepo_->saveSummary(
          ReviewSummary(reviewId, *lead->summary, label, promptTokens, completionTokens, readiness, now()));
    }
  }
  if (!appendReviewerSummaries) return;
  const std::optional<Reviewer> leadReviewer = lead ? lead->reviewer : std::nullopt;
  for (std::size_t i = 0; i < results.size(); ++i) {
    const auto& result = results[i];
    if (!result.displayName || !result.summary || result.summary->empty()) continue;
    // The lead's own summary is the review's; with its position known, a second roster entry of the
    // same reviewer still gets its note. Without a position the reviewer decides, as before.
    if (leadIndex ? i == *leadIndex : sameReviewer(result.reviewer, leadReviewer)) continue;
    std::optional<ReviewerID> reviewerId;
    if (result.reviewer) reviewerId = result.reviewer->id();
    overviewRepo_->appendAnnotation(ReviewAnnotation(ReviewAnnotationID::random(), reviewId, AnnotationKind::note,
                                                     *result.displayName, *result.summary, std::nullopt, std::nullopt,
                                                     std::move(reviewerId), now()));
  }
}

}  // namespace quorvex
