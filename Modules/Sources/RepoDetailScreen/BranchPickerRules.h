// What the branch picker bar of a repository screen opened without a route shows: the label of a
// branch menu with its worktree folder and width, the working-tree line totals and head label, and
// whether "Show diff" can be pressed. Pure functions of the diff controller's values; the bar widget
// (LegacyBranchPickerBar) draws them and builds the menus from the branch tree.
//
//   auto label = BranchPicker::menuLabel("Base", controller.baseSelection(), controller.branches(), home);
//   button->setMaximumWidth(label.maximumWidth);
#pragma once

#include "CoreDomain/DiffModel.h"
#include "CoreDomain/GitValues.h"
#include "FeaturesDiff/RepoDetailController.h"

#include <QString>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvex::BranchPicker {

/// The branch names in the controller's order, as the branch tree is built from them.
[[nodiscard]] std::vector<std::string> branchNames(const std::vector<BranchRef>& branches);

/// The worktree folder of the selected branch, when a branch is selected and has one.
[[nodiscard]] std::optional<std::filesystem::path> selectedWorktree(const std::vector<BranchRef>& branches,
                                                                     const std::optional<std::string>& selection);

/// The label of one branch menu.
struct MenuLabel {
  /// "<label>: <branch>", or "<label>: Select" without a selection; verbatim.
  QString text;
  /// The selected branch's worktree folder, home abbreviated to "~".
  std::optional<QString> worktree;
  /// 240, or 420 with a worktree.
  int maximumWidth = 240;

  friend bool operator==(const MenuLabel&, const MenuLabel&) = default;
};

[[nodiscard]] MenuLabel menuLabel(const QString& label, const std::optional<std::string>& selection,
                                  const std::vector<BranchRef>& branches, const QString& home);

/// Added and removed lines over the non-binary files: (0, 0) outside working-tree mode or without a diff.
[[nodiscard]] DiffFile::LineCounts workingTreeLineTotals(RepoDetailController::DiffMode mode, const Diff* diff);

/// The counts beside "Head: working tree": "+a" and U+2212 "r" (both even when 0); none without a diff or
/// outside working-tree mode.
struct HeadCounts {
  QString added;
  QString removed;
  friend bool operator==(const HeadCounts&, const HeadCounts&) = default;
};
[[nodiscard]] std::optional<HeadCounts> workingTreeHeadCounts(RepoDetailController::DiffMode mode, const Diff* diff);

/// "Show diff" is enabled when the selections make a diff and no load is running.
[[nodiscard]] bool showDiffEnabled(bool canShowDiff, bool isLoadingDiff);

}  // namespace quorvex::BranchPicker
