/*
 * Maps the progress display and the run's status to one layout; the status matters only while the
 * display is live.
 */
#include "RepoDetailScreen/AgentReviewAreaRules.h"

namespace quorvex {

AgentReviewAreaLayout agentReviewAreaLayout(const std::optional<RepoDetailModel::AgentProgressDisplay>& display,
                                            const std::optional<RunAgentReviewController::Status>& status) {
  using Case = RepoDetailModel::AgentProgressDisplay::Case;
  if (!display) return AgentReviewAreaLayout::content;
  switch (display->which) {
    case Case::finished: return AgentReviewAreaLayout::contentWithDrawer;
    case Case::live:
      // A live display without a status counts as not failed, so it gets the live layout; the null
      // test must precede the dereference.
      return status && status->which == RunAgentReviewController::Status::Case::failed ? AgentReviewAreaLayout::failure
                                                                                       : AgentReviewAreaLayout::live;
  }
  return AgentReviewAreaLayout::content;
}

}  // namespace quorvex
