// Which branch the repository overview lists, which branch it is compared with, and what an empty
// commit list says: pure functions of a loaded branch list, the repository's default branch and the
// overview's remembered names.
//
// The base candidates are "main", "master" and the repository's default branch, tried in this order
// among the names of the branch list; names compare exactly (case matters). A detached checkout is
// listed under the name "HEAD", which has no base.
//
//   chooseCommitsBranch(branches, "main", "feature")   // "feature" while main stays checked out and
//                                                      // feature still exists
//   baseBranch("feature", branches, "main")            // "main"
#pragma once

#include "CoreDomain/GitValues.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

/// The name under which a detached checkout is listed.
inline constexpr std::string_view detachedHeadName = "HEAD";

/// What the commits section explains about an empty list.
struct CommitsEmptyState {
  enum class Case {
    /// The list is not empty, or nothing has been loaded: nothing to explain.
    none,
    /// The list is empty and no base branch explains it.
    noCommits,
    /// The list is empty because the branch is wholly in `baseBranch`.
    mergedIntoBase,
  };

  Case kind = Case::none;
  /// The base of mergedIntoBase; empty for the other cases.
  std::string baseBranch;

  [[nodiscard]] static CommitsEmptyState none() { return {}; }
  [[nodiscard]] static CommitsEmptyState noCommits() { return {Case::noCommits, {}}; }
  [[nodiscard]] static CommitsEmptyState mergedIntoBase(std::string base) {
    return {Case::mergedIntoBase, std::move(base)};
  }

  friend bool operator==(const CommitsEmptyState&, const CommitsEmptyState&) = default;
};

/// The first branch marked current, in list order; null when none is (detached, or no branch).
[[nodiscard]] const BranchRef* currentBranch(const std::vector<BranchRef>& branches);

/// The first base candidate that names a branch of the list; none when no candidate does. Does not
/// look at the listed branch.
[[nodiscard]] std::optional<std::string> branchDiffBase(const std::vector<BranchRef>& branches,
                                                        std::string_view defaultBranch);

/// The base a branch's commits are listed against: the first existing candidate, unless that is the
/// branch itself (then none: a later candidate is not tried); "HEAD" has none.
[[nodiscard]] std::optional<std::string> baseBranch(std::string_view branch, const std::vector<BranchRef>& branches,
                                                    std::string_view defaultBranch);

/// The branch listed after a load, from the new list, the checked-out branch seen before
/// (`observedCurrent`) and the branch listed before (`previous`): a checkout that changed (or was
/// not seen yet) wins; a checkout that became detached lists "HEAD"; otherwise the previous branch
/// stays while it exists, else the checked-out branch, else "HEAD".
[[nodiscard]] std::string chooseCommitsBranch(const std::vector<BranchRef>& branches,
                                              const std::optional<std::string>& observedCurrent,
                                              const std::optional<std::string>& previous);

/// What an empty list of `commitsBranch` says: mergedIntoBase with its base when it has one,
/// noCommits otherwise; none for a list that is not empty.
[[nodiscard]] CommitsEmptyState emptyState(const std::vector<CommitInfo>& commits,
                                           const std::optional<std::string>& commitsBranch,
                                           const std::vector<BranchRef>& branches, std::string_view defaultBranch);

/// Whether the listed branch can be diffed against branchDiffBase: it is a branch of the list other
/// than "HEAD" and other than that base.
[[nodiscard]] bool canShowBranchDiff(const std::optional<std::string>& commitsBranch,
                                     const std::vector<BranchRef>& branches, std::string_view defaultBranch);

/// The checked-out branch when another branch (or none) is listed; none otherwise.
[[nodiscard]] std::optional<std::string> commitsBranchResetTarget(const std::optional<std::string>& commitsBranch,
                                                                  const std::vector<BranchRef>& branches);

/// True once something was loaded and no branch is checked out.
[[nodiscard]] bool isDetachedHead(bool commitsLoaded, const std::vector<BranchRef>& branches);

/// True when the listed commits end at the checked-out HEAD: the listed branch is the checked-out
/// one, or the detached checkout ("HEAD") is listed. Another branch's tip is not HEAD.
[[nodiscard]] bool listsCheckedOutHead(const std::optional<std::string>& listedBranch,
                                       const std::vector<BranchRef>& branches);

/// True when a branch of the list has this name.
[[nodiscard]] bool hasBranchNamed(const std::vector<BranchRef>& branches, std::string_view name);

}  // namespace quorvex
