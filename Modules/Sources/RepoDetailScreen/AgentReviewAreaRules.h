// Which layout the repository screen's agent review area takes for the model's agent progress display
// and the status of its agent run.
#pragma once

#include "FeaturesAgentReview/RunAgentReviewController.h"
#include "RepoDetailScreen/RepoDetailModel.h"

#include <optional>

namespace quorvex {

enum class AgentReviewAreaLayout {
  /// The tab content alone.
  content,
  /// The tab content above the agent activity drawer.
  contentWithDrawer,
  /// The live run failed: its failure panel alone.
  failure,
  /// The live run: banner and timeline or transcript.
  live,
};

/// No display: the content; finished: content and drawer; live: the failure panel when the run failed,
/// else the live column. `status` is that of the model's agent run controller, none without one.
[[nodiscard]] AgentReviewAreaLayout agentReviewAreaLayout(
    const std::optional<RepoDetailModel::AgentProgressDisplay>& display,
    const std::optional<RunAgentReviewController::Status>& status);

}  // namespace quorvex
