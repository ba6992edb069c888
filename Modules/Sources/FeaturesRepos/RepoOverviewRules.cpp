/*
 * Answers the overview's branch questions from a loaded branch list and keeps no state between
 * calls. Two lookups carry the rest: currentBranch finds the checkout, and firstExistingCandidate
 * finds the base to compare with. Results are returned by value, except the pointer from
 * currentBranch, which leads into the caller's list.
 */
#include "FeaturesRepos/RepoOverviewRules.h"

#include <algorithm>
#include <array>
#include <unordered_set>

namespace quorvex {
namespace {

// The first of "main", "master" and the default branch that names a branch of the list.
std::optional<std::string> firstExistingCandidate(const std::vector<BranchRef>& branches,
                                                  std::string_view defaultBranch) {
  // With the default branch "develop" and a list of develop and master, the result is "master":
  // the default counts only when neither fixed name exists. A default equal to one of them is
  // merely tried twice.
  const std::array<std::string_view, 3> candidates{"main", "master", defaultBranch};
  std::unordered_set<std::string_view> names;
  names.reserve(branches.size());
  // The set holds views of the names, so the loop must go by reference: views of a copied
  // BranchRef would dangle.
  for (const auto& branch : branches) names.insert(branch.name);
  for (std::string_view candidate : candidates) {
    if (names.contains(candidate)) return std::string(candidate);
  }
  return std::nullopt;
}

}  // namespace

const BranchRef* currentBranch(const std::vector<BranchRef>& branches) {
  auto it = std::find_if(branches.begin(), branches.end(), [](const BranchRef& b) { return b.isCurrent; });
  // The pointer is good only as long as `branches` lives and is not changed.
  return it == branches.end() ? nullptr : &*it;
}

bool hasBranchNamed(const std::vector<BranchRef>& branches, std::string_view name) {
  return std::any_of(branches.begin(), branches.end(), [&](const BranchRef& b) { return b.name == name; });
}

std::optional<std::string> branchDiffBase(const std::vector<BranchRef>& branches, std::string_view defaultBranch) {
  return firstExistingCandidate(branches, defaultBranch);
}

std::optional<std::string> baseBranch(std::string_view branch, const std::vector<BranchRef>& branches,
                                      std::string_view defaultBranch) {
  if (branch == detachedHeadName) return std::nullopt;
  auto candidate = firstExistingCandidate(branches, defaultBranch);
  // For "main" in a list of main and master the result is none, not "master".
  if (!candidate || *candidate == branch) return std::nullopt;
  return candidate;
}

std::string chooseCommitsBranch(const std::vector<BranchRef>& branches,
                                const std::optional<std::string>& observedCurrent,
                                const std::optional<std::string>& previous) {
  const BranchRef* current = currentBranch(branches);
  // With main checked out, "main" observed and "feature" listed before, this test fails and
  // feature can stay. If dev is checked out now, "dev" is returned although feature still exists.
  if (current && (!observedCurrent || current->name != *observedCurrent)) return current->name;
  // This comes before the test of `previous`, so that a remembered branch does not hide a checkout
  // that has just become detached.
  if (!current && observedCurrent) return std::string(detachedHeadName);
  if (previous && hasBranchNamed(branches, *previous)) return *previous;
  if (current) return current->name;
  return std::string(detachedHeadName);
}

CommitsEmptyState emptyState(const std::vector<CommitInfo>& commits, const std::optional<std::string>& commitsBranch,
                             const std::vector<BranchRef>& branches, std::string_view defaultBranch) {
  if (!commits.empty()) return CommitsEmptyState::none();
  if (!commitsBranch || *commitsBranch == detachedHeadName) return CommitsEmptyState::noCommits();
  auto candidate = firstExistingCandidate(branches, defaultBranch);
  if (!candidate || *candidate == *commitsBranch) return CommitsEmptyState::noCommits();
  return CommitsEmptyState::mergedIntoBase(std::move(*candidate));
}

bool canShowBranchDiff(const std::optional<std::string>& commitsBranch, const std::vector<BranchRef>& branches,
                       std::string_view defaultBranch) {
  if (!commitsBranch || *commitsBranch == detachedHeadName) return false;
  auto base = branchDiffBase(branches, defaultBranch);
  // The last test refuses a listed branch that has since left the list.
  return base && *base != *commitsBranch && hasBranchNamed(branches, *commitsBranch);
}

std::optional<std::string> commitsBranchResetTarget(const std::optional<std::string>& commitsBranch,
                                                    const std::vector<BranchRef>& branches) {
  const BranchRef* current = currentBranch(branches);
  if (!current) return std::nullopt;
  if (commitsBranch && *commitsBranch == current->name) return std::nullopt;
  return current->name;
}

bool isDetachedHead(bool commitsLoaded, const std::vector<BranchRef>& branches) {
  // Before the first load a list without a current branch proves nothing, hence the flag.
  return commitsLoaded && currentBranch(branches) == nullptr;
}

bool listsCheckedOutHead(const std::optional<std::string>& listedBranch, const std::vector<BranchRef>& branches) {
  if (!listedBranch) return false;
  if (*listedBranch == detachedHeadName) return true;
  const BranchRef* current = currentBranch(branches);
  return current != nullptr && current->name == *listedBranch;
}

}  // namespace quorvex
