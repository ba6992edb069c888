// The repository list of the sidebar: the stored repositories with their folders for display, the
// checked-out branch of each, the recent reviews per repository and when each of the newest reviews
// last saw its findings change.
//
// observe() starts following the stores (the repositories stream, the newest reviews and a refresh of
// the checked-out branches every few seconds after the previous refresh ended); stopObserving() ends
// that. Streams are read on the blocking pool and every value is applied whole on the main thread; an
// emission or a refresh that changes nothing emits nothing. The newest reviews each have a watch of
// their findings: a review counts as active for a few seconds after it was created or after its own
// findings changed (another review's findings leave it alone).
//
// Removing a repository deletes everything stored about it, so the sidebar asks first
// (removalSummary) and remove() stops the repository's running reviews before deleting. A failed edit
// is reported through errorMessage; store failures elsewhere only leave data missing.
//
// Main thread only; the model cancels its work when destroyed, and no reply reaches it afterwards.
#pragma once

#include "FeaturesRepos/RepoLibraryValues.h"
#include "GitKit/CurrentBranchCache.h"
#include "PlatformFoundation/Cancellation.h"
#include "PlatformFoundation/Executors.h"
#include "PlatformFoundation/Time.h"

#include <QObject>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace quorvex {

class BookmarkStore;
class CommentsRepository;
class GitService;
class ReposRepository;
class ReviewsRepository;

/// Stops the running reviews of a repository; the application's review runner implements it. Called
/// on the main thread; must not block.
class ReviewRunCanceller {
 public:
  virtual ~ReviewRunCanceller() = default;
  virtual void cancelRunningReviews(const RepoID& repoId) = 0;
};

/// What removing a repository takes with it, for the question asked first.
struct RepoRemovalSummary {
  std::string repoName;
  /// Stored reviews of the repository; absent when they could not be counted.
  std::optional<std::int64_t> reviewCount;
};

class ReposListViewModel : public QObject {
  Q_OBJECT

 public:
  /// Pause between the end of one branch refresh and the start of the next.
  static constexpr std::chrono::milliseconds branchRefreshPause{3000};

  ReposListViewModel(ReposRepository& repos, ReviewsRepository& reviews, CommentsRepository& comments,
                     const BookmarkStore& bookmarks, GitService& git, MainQueue& mainQueue,
                     QObject* parent = nullptr);
  ~ReposListViewModel() override;

  [[nodiscard]] const std::vector<ReposListRow>& rows() const noexcept { return rows_; }
  [[nodiscard]] const std::unordered_map<RepoID, std::vector<Review>>& reviewsByRepo() const noexcept {
    return grouped_.byRepo;
  }
  [[nodiscard]] const std::vector<Review>& recentReviews() const noexcept { return grouped_.recent; }
  [[nodiscard]] const std::unordered_map<ReviewID, Review>& reviewsByID() const noexcept { return grouped_.byID; }
  [[nodiscard]] const std::unordered_map<ReviewID, Timestamp>& lastActivity() const noexcept { return lastActivity_; }
  [[nodiscard]] const std::unordered_map<RepoID, std::string>& currentBranchByRepo() const noexcept {
    return currentBranchByRepo_;
  }
  /// The last failed edit's message, for an alert; cleared by the view.
  [[nodiscard]] const std::optional<std::string>& errorMessage() const noexcept { return errorMessage_; }
  /// How many findings lists the watches of the newest reviews have delivered, the first ones included
  /// (tests wait on it).
  [[nodiscard]] std::size_t watchedListsReceived() const noexcept { return watchedListsReceived_; }
  void setErrorMessage(std::optional<std::string> message);

  /// Starts following the stores; does nothing while already observing.
  void observe();
  /// Stops following the repositories, the reviews and the branches; the values keep their last state.
  /// The watches of the newest reviews' findings go on.
  void stopObserving();
  [[nodiscard]] bool isObserving() const noexcept { return observation_ != nullptr; }
  /// Overrides the pause between branch refreshes (tests and benchmarks).
  void setBranchRefreshPause(std::chrono::milliseconds pause) { pause_ = pause; }

  /// Looks up the checked-out branch of every listed repository, one after another off the main
  /// thread, then replaces currentBranchByRepo; `done` runs after that. A repository whose HEAD and
  /// refs did not change since the last refresh keeps its branch without the Git service being asked.
  void refreshCurrentBranches(std::function<void()> done = {});

  /// Stores the edited repository; a failure sets errorMessage. The list follows through the stream.
  void update(const Repo& repo, std::function<void()> done = {});
  /// What removing the repository deletes with it; `reply` runs on the main thread.
  void removalSummary(const RepoID& repoId, std::function<void(RepoRemovalSummary)> reply);
  /// Stops the repository's running reviews (through the canceller), then deletes it with everything
  /// stored about it. A failure changes nothing; the list follows through the stream.
  void remove(const RepoID& repoId, std::function<void()> done = {});
  /// The canceller remove() asks first; none by default. Not owned.
  void setRunCanceller(ReviewRunCanceller* canceller) noexcept { canceller_ = canceller; }

  [[nodiscard]] std::optional<Review> review(const ReviewID& id) const;
  [[nodiscard]] std::vector<Review> reviews(const RepoID& repoId) const;
  /// The known checked-out branch, else the repository's default branch.
  [[nodiscard]] std::string currentBranch(const Repo& repo) const;
  [[nodiscard]] std::optional<std::string> repoName(const RepoID& repoId) const;
  [[nodiscard]] bool isRecentlyActive(const Review& review, Timestamp now) const;
  [[nodiscard]] bool hasRecentActivity(Timestamp now) const;

 signals:
  /// rows, the review lists or the branches changed.
  void changed();
  /// lastActivity changed.
  void activityChanged();
  void errorMessageChanged();

 private:
  struct Observation;

  void applyRows(std::vector<ReposListRow> rows);
  void applyReviews(GroupedReviews grouped);
  void applyBranches(std::unordered_map<RepoID, std::string> branches);
  void syncCommentWatches();
  void recordActivity(const ReviewID& id);
  void scheduleBranchRefresh(const CancelToken& observation);

  ReposRepository& repos_;
  ReviewsRepository& reviews_;
  CommentsRepository& comments_;
  const BookmarkStore& bookmarks_;
  GitService& git_;
  MainQueue& mainQueue_;
  ReviewRunCanceller* canceller_ = nullptr;
  std::chrono::milliseconds pause_ = branchRefreshPause;

  std::vector<ReposListRow> rows_;
  GroupedReviews grouped_;
  std::unordered_map<ReviewID, Timestamp> lastActivity_;
  std::unordered_map<RepoID, std::string> currentBranchByRepo_;
  /// Shared with the refreshes running off the main thread.
  std::shared_ptr<CurrentBranchCache> branchCache_ = std::make_shared<CurrentBranchCache>();
  std::optional<std::string> errorMessage_;
  std::size_t watchedListsReceived_ = 0;

  /// Cancelled when the model goes: every reply checks it.
  CancelSource life_;
  std::unique_ptr<Observation> observation_;
  std::unordered_map<ReviewID, std::unique_ptr<Observation>> commentWatches_;
};

/// The text of an error for a message: what() of a standard exception, else "The operation could not be completed."
[[nodiscard]] std::string failureText(const std::exception_ptr& error);

}  // namespace quorvex
