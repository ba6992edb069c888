// A branch tree node as menu entries: a group becomes a submenu of its children, a branch an entry
// that selects its full name. A branch checked out in a linked worktree carries the worktree's folder
// in its title; the selected branch shows a checkmark, one in another worktree an outward arrow.
//
//   addBranchNodeMenuItem(menu, node, controller.commitsBranch(), worktreePaths,
//                         [&](const std::string& branch) { controller.setCommitsBranch(branch); });
#pragma once

#include "CoreDomain/GitValues.h"
#include "FeaturesRepos/BranchTree.h"

#include <QString>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QMenu;

namespace quorvex {

/// What a branch's entry shows.
struct BranchMenuEntry {
  QString title;
  /// "checkmark", "arrow.up.right.square" or none.
  std::optional<std::string> symbol;

  friend bool operator==(const BranchMenuEntry&, const BranchMenuEntry&) = default;
};

using WorktreePaths = std::map<std::string, std::filesystem::path>;

/// Every branch checked out in a linked worktree, by name (of two with one name, the first).
[[nodiscard]] WorktreePaths worktreePathsOf(const std::vector<BranchRef>& branches);

/// A menu text shown as it is: "&" is doubled so that Qt takes none of it for a mnemonic.
[[nodiscard]] QString literalMenuText(const QString& text);

/// The entry of a leaf: its label, with " — " and the worktree folder (home as "~") when the branch
/// is checked out in one; the checkmark when selected (exactly), else the arrow when in a worktree.
[[nodiscard]] BranchMenuEntry branchMenuEntry(const BranchNode& leaf, const std::optional<std::string>& selection,
                                              const WorktreePaths& worktreePaths, const QString& home);

/// Adds the node to `menu`: a submenu for a group (recursively), an entry for a branch whose choice
/// calls `select` with the full name. Labels are shown literally (see literalMenuText).
void addBranchNodeMenuItem(QMenu& menu, const BranchNode& node, const std::optional<std::string>& selection,
                           const WorktreePaths& worktreePaths, const std::function<void(const std::string&)>& select);

}  // namespace quorvex
