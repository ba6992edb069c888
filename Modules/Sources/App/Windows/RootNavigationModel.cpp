/*
 * Keeps the main window's sidebar selection, route path and forward stack consistent with one
 * another. Changes go through assignSelection and assignPath, which do nothing for an equal value
 * and otherwise store it and run selectionChanged or pathChanged; those rules may assign again, so
 * calls nest. The order of steps matters, because the rules read suppressForwardCapture_ and
 * pendingInitialReview_ while they run. The private helpers do not emit changed(); their public
 * callers do so once the state has settled.
 */
#include "App/Windows/RootNavigationModel.h"

#include "FeaturesRepos/ReposListViewModel.h"

namespace quorvex {

// The next values form a cycle: light, dark, system, then light again.
AppearanceChoice appearanceChoice(std::string_view stored) {
  if (stored == "light") return {false, "sun.max", "Light", "dark"};
  if (stored == "dark") return {true, "moon.fill", "Dark", "system"};
  return {std::nullopt, "circle.lefthalf.filled", "System", "light"};
}

RootNavigationModel::RootNavigationModel(ReposListViewModel& list, SettingsStore& settings, QObject* parent)
    : QObject(parent), list_(list), settings_(settings) {
  connect(&list_, &ReposListViewModel::changed, this, &RootNavigationModel::changed);
  // toggleSidebar and cycleAppearance only write the setting; these observers turn the write into
  // changed().
  for (const auto key : {sidebarCollapsedKey, appearanceKey}) {
    observations_.push_back(settings_.observe(key, [this] { emit changed(); }));
  }
}

RootNavigationModel::~RootNavigationModel() = default;

const ReposListRow* RootNavigationModel::selectedRow() const {
  const RepoID* id = selection_ ? selection_->repoId() : nullptr;
  if (!id) return nullptr;
  for (const auto& row : list_.rows()) {
    if (row.repo.id == *id) return &row;
  }
  return nullptr;
}

std::string RootNavigationModel::detailTitle() const {
  const ReposListRow* row = selectedRow();
  return row ? row->repo.name : "Quorvex";
}

bool RootNavigationModel::canGoBack() const noexcept {
  // Clearing the selection leaves path_ as it was, so a non-empty path alone is not enough to
  // allow going back.
  return selection_ && selection_->repoId() && !path_.empty();
}

bool RootNavigationModel::canGoForward() const noexcept {
  return selection_ && selection_->repoId() && !forwardStack_.empty();
}

void RootNavigationModel::goBack() {
  if (!canGoBack()) return;
  auto path = path_;
  path.pop_back();
  assignPath(std::move(path));
  emit changed();
}

void RootNavigationModel::goForward() {
  if (!canGoForward()) return;
  RepoRoute route = forwardStack_.back();
  forwardStack_.pop_back();
  auto path = path_;
  path.push_back(std::move(route));
  assignPath(std::move(path));
  emit changed();
}

void RootNavigationModel::openRoute(const RepoRoute& route) {
  // A newly opened route starts a new line of history, so the routes stepped back from are
  // dropped.
  forwardStack_.clear();
  auto path = path_;
  path.push_back(route);
  assignPath(std::move(path));
  emit changed();
}

void RootNavigationModel::selectRepo(const RepoID& id) {
  suppressForwardCapture_ = true;
  assignPath({});
  forwardStack_.clear();
  lastRepoSelection_ = id;
  // Picking the selected repository again skips this, but the path is already empty by now, so it
  // still returns to the overview.
  if (selection_ != SidebarSelection::repo(id)) assignSelection(SidebarSelection::repo(id));
  emit changed();
}

void RootNavigationModel::handOver(const Review& review) {
  suppressForwardCapture_ = true;
  forwardStack_.clear();
  lastRepoSelection_ = review.repoId;
  // Must be set before the selection changes: selectionChanged empties the path and the forward
  // stack only when no review is pending.
  pendingInitialReview_ = review.id;
  if (selection_ != SidebarSelection::repo(review.repoId)) assignSelection(SidebarSelection::repo(review.repoId));
  assignPath({RepoRoute::fromHeadAndBase(review.branchHead, review.branchBase)});
}

void RootNavigationModel::selectReview(const ReviewID& id) {
  const auto review = list_.review(id);
  if (!review) return;
  handOver(*review);
  emit changed();
}

void RootNavigationModel::setSelection(std::optional<SidebarSelection> selection) {
  if (selection == selection_) return;
  assignSelection(std::move(selection));
  emit changed();
}

void RootNavigationModel::setPath(std::vector<RepoRoute> path) {
  assignPath(std::move(path));
  emit changed();
}

std::optional<ReviewID> RootNavigationModel::takePendingInitialReview() {
  auto pending = pendingInitialReview_;
  if (pending) {
    // Cleared before the signal, so a slot that calls this again gets none.
    pendingInitialReview_.reset();
    emit changed();
  }
  return pending;
}

void RootNavigationModel::setActiveReviewId(std::optional<ReviewID> id) {
  if (id == activeReviewId_) return;
  activeReviewId_ = id;
  emit changed();
}

void RootNavigationModel::assignSelection(std::optional<SidebarSelection> selection) {
  if (selection == selection_) return;
  auto old = std::move(selection_);
  selection_ = std::move(selection);
  selectionChanged(old);
}

void RootNavigationModel::assignPath(std::vector<RepoRoute> path) {
  if (path == path_) return;
  auto old = std::move(path_);
  path_ = std::move(path);
  pathChanged(old);
}

void RootNavigationModel::selectionChanged(const std::optional<SidebarSelection>& old) {
  if (!selection_) return;
  if (const ReviewID* reviewId = selection_->reviewId()) {
    if (const auto review = list_.review(*reviewId)) {
      handOver(*review);
    } else if (lastRepoSelection_) {
      // The nested selectionChanged sees a review as the old selection and returns early, so the
      // path survives: repository A at [r], then an unknown review, ends at A with [r].
      assignSelection(SidebarSelection::repo(*lastRepoSelection_));
    } else {
      assignSelection(std::nullopt);
    }
    return;
  }
  lastRepoSelection_ = *selection_->repoId();
  if (old && old->reviewId()) return;
  if (!pendingInitialReview_) {
    suppressForwardCapture_ = true;
    assignPath({});
    forwardStack_.clear();
  }
}

void RootNavigationModel::pathChanged(const std::vector<RepoRoute>& old) {
  // Used up by the first path change that really happens, so a reset of the path does not fill the
  // forward stack.
  if (suppressForwardCapture_) {
    suppressForwardCapture_ = false;
  } else if (path_.size() < old.size()) {
    // Shortening [A, B] to [A] appends B, which goForward then takes from the back. A path that
    // grows or keeps its length adds nothing, even when its routes differ.
    forwardStack_.insert(forwardStack_.end(), old.begin() + static_cast<std::ptrdiff_t>(path_.size()), old.end());
  }
  if (path_.empty()) activeReviewId_.reset();
}

bool RootNavigationModel::sidebarCollapsed() const { return settings_.boolValue(sidebarCollapsedKey).value_or(false); }

void RootNavigationModel::toggleSidebar() { settings_.setBool(sidebarCollapsedKey, !sidebarCollapsed()); }

AppearanceChoice RootNavigationModel::appearance() const {
  return appearanceChoice(settings_.stringValue(appearanceKey).value_or("system"));
}

void RootNavigationModel::cycleAppearance() { settings_.setString(appearanceKey, appearance().next); }

}  // namespace quorvex
