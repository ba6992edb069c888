// What the repository screen's path bar shows, derived afresh from the screen's route and its diff
// controller's state: the crumbs (repository, then the branch or the working tree, then the commit),
// the trailing accessory (stepping to the previous or next commit of a commit opened from a branch, or
// jumping to the latest commit of a branch shown against its base) and, for each of its buttons,
// whether it has a target, whether it takes clicks and which commit a click opens. Pure rules over
// plain values.
//
//   RepoDetailPathBarState state = repoDetailPathBarState(RepoDetailPathBarInputs::of(controller));
//   control->setItems(state.items);
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "CoreDomain/GitValues.h"
#include "CoreDomain/Repo.h"
#include "RepoDetailScreen/RepoPathItem.h"

namespace quorvex {

class RepoDetailController;

/// The controller's values the bar reads, and the screen's repository and route.
struct RepoDetailPathBarInputs {
  std::string repoName;
  std::string defaultBranch;
  std::optional<RepoRoute> route;
  /// The controller's diff mode is the working tree.
  bool workingTreeMode = false;
  std::optional<std::string> singleCommitSha;
  std::vector<BranchRef> branches;
  std::optional<std::string> headSelection;
  /// The single commit, once loaded.
  std::optional<CommitInfo> commit;
  /// The commit navigation's neighbours: previous is the newer one, next the older one.
  std::optional<CommitInfo> previousCommit;
  std::optional<CommitInfo> nextCommit;
  bool isLoadingCommitNavigation = false;
  std::optional<CommitInfo> latestBranchCommit;
  bool isLoadingLatestBranchCommit = false;

  [[nodiscard]] static RepoDetailPathBarInputs of(const RepoDetailController& controller);
};

/// A click's request to open a commit of a branch.
struct CommitNavigationRequest {
  CommitInfo commit;
  std::string branch;
};

/// One accessory button: drawn in textSecondary with a target and textQuaternary without; clicked,
/// it makes `request` (none: the click does nothing).
struct RepoDetailPathButtonState {
  bool hasTarget = false;
  bool isEnabled = false;
  std::optional<CommitNavigationRequest> request;
};

struct RepoDetailPathBarState {
  enum class Accessory { none, commitSteps, latestCommit };

  std::vector<RepoPathItem> items;
  Accessory accessory = Accessory::none;
  /// commitSteps: the two chevrons, and whether the pair takes clicks at all (not while the
  /// neighbours load).
  RepoDetailPathButtonState previous;
  RepoDetailPathButtonState next;
  bool stepsEnabled = false;
  /// latestCommit.
  RepoDetailPathButtonState latest;
};

namespace pathBarText {
/// The previous and next buttons' tooltips and accessible names.
inline constexpr const char* previousCommit = "Previous commit";
inline constexpr const char* nextCommit = "Next commit";
inline constexpr const char* latestCommitHelp = "View the latest commit on this branch.";
inline constexpr const char* latestCommitLabel = "View Latest Commit";
inline constexpr const char* workingTree = "Working Tree";
}  // namespace pathBarText

/// The branch crumb's title, the first that applies: the branch of a commit route; with a single
/// commit, the first branch pointing at it (none when no branch does); "Working Tree" in working-tree
/// mode; the head selection.
[[nodiscard]] std::optional<std::string> repoDetailBranchTitle(const RepoDetailPathBarInputs& inputs);

/// The crumbs: the repository (selection repo); the branch, when it has a title (not clickable in
/// working-tree mode, else a branch selection against the route's base or the default branch); the
/// single commit (its short id, or the first 7 characters of its id until it is loaded).
[[nodiscard]] std::vector<RepoPathItem> repoDetailPathItems(const RepoDetailPathBarInputs& inputs);

[[nodiscard]] RepoDetailPathBarState::Accessory repoDetailPathAccessory(const std::optional<RepoRoute>& route);

[[nodiscard]] RepoDetailPathBarState repoDetailPathBarState(const RepoDetailPathBarInputs& inputs);

}  // namespace quorvex
