/*
 * Turns the diff controller's values into the texts, widths and flags that the picker bar draws.
 * menuLabel asks selectedWorktree for the folder and picks the width by the answer;
 * workingTreeHeadCounts takes its sums from workingTreeLineTotals.
 */
#include "RepoDetailScreen/BranchPickerRules.h"

#include "FeaturesRepos/RepoOverviewDisplayRules.h"

#include <QCoreApplication>

namespace quorvex::BranchPicker {
namespace {

constexpr int narrowMenuWidth = 240;
constexpr int worktreeMenuWidth = 420;

}  // namespace

std::vector<std::string> branchNames(const std::vector<BranchRef>& branches) {
  std::vector<std::string> names;
  names.reserve(branches.size());
  for (const auto& branch : branches) names.push_back(branch.name);
  return names;
}

std::optional<std::filesystem::path> selectedWorktree(const std::vector<BranchRef>& branches,
                                                      const std::optional<std::string>& selection) {
  if (!selection) return std::nullopt;
  for (const auto& branch : branches) {
    // An entry of the right name but without a worktree is passed over, so a later entry of the
    // same name can still match.
    if (branch.worktreePath && branch.name == *selection) return branch.worktreePath;
  }
  return std::nullopt;
}

MenuLabel menuLabel(const QString& label, const std::optional<std::string>& selection,
                    const std::vector<BranchRef>& branches, const QString& home) {
  MenuLabel result;
  // The selection is shown even when no branch in the list bears its name; it then has no worktree
  // and gets the narrow width.
  result.text = label + QStringLiteral(": ") + (selection ? QString::fromStdString(*selection) : QStringLiteral("Select"));
  if (auto folder = selectedWorktree(branches, selection)) {
    result.worktree = abbreviatedPath(*folder, home);
    result.maximumWidth = worktreeMenuWidth;
  } else {
    result.maximumWidth = narrowMenuWidth;
  }
  return result;
}

DiffFile::LineCounts workingTreeLineTotals(RepoDetailController::DiffMode mode, const Diff* diff) {
  DiffFile::LineCounts totals;
  if (mode != RepoDetailController::DiffMode::workingTree || diff == nullptr) return totals;
  for (const auto& file : diff->files) {
    // A text file with +5 −2 beside a binary file gives (5, 2).
    if (file.isBinary) continue;
    const auto counts = file.lineCounts();
    totals.added += counts.added;
    totals.removed += counts.removed;
  }
  return totals;
}

std::optional<HeadCounts> workingTreeHeadCounts(RepoDetailController::DiffMode mode, const Diff* diff) {
  // Repeats the guard of workingTreeLineTotals because (0, 0) there means either no diff or no
  // changed lines; only here can the two be told apart.
  if (mode != RepoDetailController::DiffMode::workingTree || diff == nullptr) return std::nullopt;
  const auto totals = workingTreeLineTotals(mode, diff);
  // translate() names its context by hand, since these free functions have no tr() of their own.
  return HeadCounts{QCoreApplication::translate("LegacyBranchPickerBar", "+%1").arg(totals.added),
                    QCoreApplication::translate("LegacyBranchPickerBar", "\u2212%1").arg(totals.removed)};
}

bool showDiffEnabled(bool canShowDiff, bool isLoadingDiff) { return canShowDiff && !isLoadingDiff; }

}  // namespace quorvex::BranchPicker
