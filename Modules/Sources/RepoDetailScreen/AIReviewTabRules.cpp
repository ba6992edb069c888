/*
 * Works the AI review tab out from plain values, keeping no state and leaving its inputs alone.
 * The results feed one another: selfReviewCommentsInDiff narrows the user's notes to the diff, its
 * result goes into overviewHasContent, and that answer joins hasNoReviewers as a flag for
 * aiReviewTabPanel. The panel rule works none of these flags out itself, so the caller computes
 * them first.
 */
#include "RepoDetailScreen/AIReviewTabRules.h"

#include <algorithm>

namespace quorvex {

AIReviewTabPanel aiReviewTabPanel(bool showingRerunSetup, const RepoDetailModel::AIReviewPhase& phase,
                                  bool overviewHasContent, bool storedFindingsRead, bool noReviewers) {
  using Case = RepoDetailModel::AIReviewPhase::Case;
  if (showingRerunSetup) return AIReviewTabPanel::rerunSetup;
  switch (phase.which) {
    case Case::running: return AIReviewTabPanel::loading;
    case Case::complete:
      // Tested before storedFindingsRead, so a failed run shows its failure even while the stored
      // findings are unread.
      if (phase.failure) return AIReviewTabPanel::failure;
      if (!storedFindingsRead) return AIReviewTabPanel::loading;
      return overviewHasContent ? AIReviewTabPanel::overview : AIReviewTabPanel::noFindings;
    case Case::empty: return noReviewers ? AIReviewTabPanel::noReviewers : AIReviewTabPanel::preRun;
  }
  // Reached only when phase.which is none of the cases above.
  return AIReviewTabPanel::preRun;
}

bool hasNoReviewers(const std::vector<ProviderDescriptor>& catalogue, const std::vector<ExternalAgentDescriptor>& agents) {
  const bool anyModel =
      std::any_of(catalogue.begin(), catalogue.end(), [](const ProviderDescriptor& p) { return !p.models.empty(); });
  return !anyModel && agents.empty();
}

std::vector<UserComment> selfReviewCommentsInDiff(const std::vector<UserComment>& comments, const Diff* diff) {
  // Without a diff there is nothing to filter by, so each note is kept.
  if (!diff) return comments;
  const DiffPathSet paths = diff->filePaths();
  std::vector<UserComment> out;
  std::copy_if(comments.begin(), comments.end(), std::back_inserter(out),
               [&](const UserComment& c) { return paths.contains(c.filePath); });
  return out;
}

bool overviewHasContent(const ReviewOverviewSnapshot& overview, const std::vector<Comment>& reviewComments,
                        const std::vector<UserComment>& selfReviewCommentsInDiff) {
  // has_value() asks only for presence: a summary that is present but blank still counts.
  return overview.summary.has_value() || !overview.annotations.empty() || !reviewComments.empty() ||
         !selfReviewCommentsInDiff.empty();
}

ChangedCounts changedCounts(const Diff* diff) {
  if (!diff) return {};
  ChangedCounts counts{static_cast<std::int64_t>(diff->files.size()), 0};
  for (const DiffFile& file : diff->files) {
    const auto lines = file.lineCounts();
    counts.lines += lines.added + lines.removed;
  }
  return counts;
}

std::string loadingReviewerLabel(bool isExternal, const ReviewerSelection& selection,
                                 const std::vector<ProviderDescriptor>& catalogue,
                                 const std::vector<ExternalAgentDescriptor>& agents) {
  return isExternal ? std::string("External agent") : selection.summary(catalogue, agents);
}

}  // namespace quorvex
