// The rules of the repository screen's AI review tab: which panel it shows, the counts it hands the
// panels, the user's notes that belong to the diff on screen, and who the loading panel says reviews.
// Pure functions over plain values.
//
//   aiReviewTabPanel(showingRerunSetup, model.aiReviewPhase(), overviewHasContent(...), model.storedFindingsRead(),
//                    hasNoReviewers(...));
#pragma once

#include "CoreDomain/DiffModel.h"
#include "CoreDomain/Findings.h"
#include "CoreDomain/ReviewOverviewSnapshot.h"
#include "CoreDomain/UserComment.h"
#include "CoreReviewEngine/AgentContracts.h"
#include "ProviderKit/ProviderDescriptor.h"
#include "RepoDetailScreen/RepoDetailModel.h"
#include "ReviewerSelectionPresentation/ReviewerSelection.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quorvex {

/// The panel the tab shows.
enum class AIReviewTabPanel { rerunSetup, loading, failure, noFindings, overview, noReviewers, preRun };

/// The rerun setup while it is open; otherwise by phase: loading while running; failure, overview or no
/// findings when complete, loading while a finished review's stored findings are not read yet (so no
/// report is shown from findings read before the run ended, nor "no findings" before they are read);
/// no reviewers or the pre-run panel when empty.
[[nodiscard]] AIReviewTabPanel aiReviewTabPanel(bool showingRerunSetup, const RepoDetailModel::AIReviewPhase& phase,
                                                bool overviewHasContent, bool storedFindingsRead, bool noReviewers);

/// No provider lists a model and no external agent is offered.
[[nodiscard]] bool hasNoReviewers(const std::vector<ProviderDescriptor>& catalogue,
                                  const std::vector<ExternalAgentDescriptor>& agents);

/// The notes on files of the diff, in their order; all of them without a diff.
[[nodiscard]] std::vector<UserComment> selfReviewCommentsInDiff(const std::vector<UserComment>& comments,
                                                                const Diff* diff);

/// A summary, a note, a finding or a note of the user's on the diff: the report has something to show.
[[nodiscard]] bool overviewHasContent(const ReviewOverviewSnapshot& overview, const std::vector<Comment>& reviewComments,
                                      const std::vector<UserComment>& selfReviewCommentsInDiff);

struct ChangedCounts {
  std::int64_t files = 0;
  /// Added plus removed lines over all files.
  std::int64_t lines = 0;
  friend bool operator==(const ChangedCounts&, const ChangedCounts&) = default;
};

/// The diff's file count and changed lines; zeros without a diff.
[[nodiscard]] ChangedCounts changedCounts(const Diff* diff);

/// Who the loading panel names: "External agent" for a run known only from its record, else the
/// selection's summary against the catalogue and the agents.
[[nodiscard]] std::string loadingReviewerLabel(bool isExternal, const ReviewerSelection& selection,
                                               const std::vector<ProviderDescriptor>& catalogue,
                                               const std::vector<ExternalAgentDescriptor>& agents = {});

}  // namespace quorvex
