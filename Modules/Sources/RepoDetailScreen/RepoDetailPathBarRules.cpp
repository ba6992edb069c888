/*
 * Works in two stages: the controller's values are first copied into a plain struct, then crumbs
 * and accessory are computed from that struct alone. The route by itself picks the accessory,
 * while the crumbs also depend on the diff mode, the single commit and the head selection. Small
 * helpers read the route's payload and return null when it is of another kind, which the later
 * steps use as their test.
 */
#include "RepoDetailScreen/RepoDetailPathBarRules.h"

#include "FeaturesDiff/RepoDetailController.h"
#include "PlatformFoundation/Text.h"

namespace quorvex {
namespace {

// Points into the caller's route, so the result is valid only while that route lives unchanged.
// Null without a route, for another kind of route and for a commit route that names no branch.
const std::string* commitRouteBranch(const std::optional<RepoRoute>& route) {
  const auto* commit = route ? route->commitPayload() : nullptr;
  return commit && commit->branch ? &*commit->branch : nullptr;
}

const RepoRoute::BranchAgainstBase* branchRoute(const std::optional<RepoRoute>& route) {
  return route ? route->branchAgainstBasePayload() : nullptr;
}

// The enabled flag ignores loading, which stepsEnabled covers for the pair. A request needs both
// the commit and the branch.
RepoDetailPathButtonState stepButton(const std::optional<CommitInfo>& target, const std::string* branch) {
  RepoDetailPathButtonState state;
  state.hasTarget = target.has_value();
  state.isEnabled = state.hasTarget;
  if (target && branch) state.request = CommitNavigationRequest{*target, *branch};
  return state;
}

}  // namespace

RepoDetailPathBarInputs RepoDetailPathBarInputs::of(const RepoDetailController& controller) {
  RepoDetailPathBarInputs inputs;
  inputs.repoName = controller.repo().name;
  inputs.defaultBranch = controller.repo().defaultBranch;
  inputs.route = controller.initialRoute();
  inputs.workingTreeMode = controller.diffMode() == RepoDetailController::DiffMode::workingTree;
  inputs.singleCommitSha = controller.singleCommitSha();
  inputs.branches = controller.branches();
  inputs.headSelection = controller.headSelection();
  inputs.commit = controller.commit();
  inputs.previousCommit = controller.commitNavigation().previous;
  inputs.nextCommit = controller.commitNavigation().next;
  inputs.isLoadingCommitNavigation = controller.commitNavigation().isLoading;
  inputs.latestBranchCommit = controller.latestBranchCommit();
  inputs.isLoadingLatestBranchCommit = controller.isLoadingLatestBranchCommit();
  return inputs;
}

std::optional<std::string> repoDetailBranchTitle(const RepoDetailPathBarInputs& inputs) {
  // Comes before the search by commit id: a commit opened from "feature" keeps that title even if
  // "main" points at it too.
  if (const std::string* branch = commitRouteBranch(inputs.route)) return *branch;
  if (inputs.singleCommitSha) {
    for (const BranchRef& ref : inputs.branches) {
      if (ref.oid == *inputs.singleCommitSha) return ref.name;
    }
    // Stops here instead of falling through, so a commit that no branch points at gets no branch
    // crumb, not the head selection's name.
    return std::nullopt;
  }
  if (inputs.workingTreeMode) return std::string(pathBarText::workingTree);
  return inputs.headSelection;
}

std::vector<RepoPathItem> repoDetailPathItems(const RepoDetailPathBarInputs& inputs) {
  std::vector<RepoPathItem> items;
  items.push_back(RepoPathItem{inputs.repoName, "shippingbox", RepoPathSelection::repo()});
  if (std::optional<std::string> title = repoDetailBranchTitle(inputs)) {
    std::optional<RepoPathSelection> selection;
    if (!inputs.workingTreeMode) {
      const auto* route = branchRoute(inputs.route);
      // A branch route with base "develop" yields a selection against "develop"; a commit route
      // has no base here and takes the default branch.
      selection = RepoPathSelection::branch(*title, route ? route->base : inputs.defaultBranch);
    }
    items.push_back(
        RepoPathItem{*title, inputs.workingTreeMode ? "folder" : "arrow.triangle.branch", std::move(selection)});
  }
  if (inputs.singleCommitSha) {
    // Characters, not bytes: a cut never splits one.
    std::string title =
        inputs.commit ? inputs.commit->shortSha : std::string(text::prefixGraphemes(*inputs.singleCommitSha, 7));
    // Carries no selection. Until the commit is loaded, an id starting "a1b2c3d4e5" shows as
    // "a1b2c3d".
    items.push_back(RepoPathItem{std::move(title), "number", std::nullopt});
  }
  return items;
}

RepoDetailPathBarState::Accessory repoDetailPathAccessory(const std::optional<RepoRoute>& route) {
  if (commitRouteBranch(route)) return RepoDetailPathBarState::Accessory::commitSteps;
  if (branchRoute(route)) return RepoDetailPathBarState::Accessory::latestCommit;
  return RepoDetailPathBarState::Accessory::none;
}

// Fills only the chosen accessory's buttons; the others keep their defaults, with no target and
// disabled.
RepoDetailPathBarState repoDetailPathBarState(const RepoDetailPathBarInputs& inputs) {
  RepoDetailPathBarState state;
  state.items = repoDetailPathItems(inputs);
  state.accessory = repoDetailPathAccessory(inputs.route);
  switch (state.accessory) {
    case RepoDetailPathBarState::Accessory::none: break;
    case RepoDetailPathBarState::Accessory::commitSteps: {
      const std::string* branch = commitRouteBranch(inputs.route);
      state.previous = stepButton(inputs.previousCommit, branch);
      state.next = stepButton(inputs.nextCommit, branch);
      state.stepsEnabled = !inputs.isLoadingCommitNavigation;
      break;
    }
    case RepoDetailPathBarState::Accessory::latestCommit: {
      const auto* route = branchRoute(inputs.route);
      RepoDetailPathButtonState& latest = state.latest;
      latest.hasTarget = inputs.latestBranchCommit.has_value();
      // While a reload runs with a commit already known, hasTarget stays true and isEnabled turns
      // false, so the button keeps its look but takes no clicks. The request below is still set
      // then; only the flag holds the click back.
      latest.isEnabled = latest.hasTarget && route && !inputs.isLoadingLatestBranchCommit;
      if (inputs.latestBranchCommit && route) {
        latest.request = CommitNavigationRequest{*inputs.latestBranchCommit, route->branch};
      }
      break;
    }
  }
  return state;
}

}  // namespace quorvex
