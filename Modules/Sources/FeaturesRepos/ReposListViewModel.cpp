/*
 * Follows the stores and turns their emissions into whole values held on the main thread.
 * Background steps work on captured copies and store pointers, and their results come back through
 * the main queue to the apply methods, which compare with the current state before they signal a
 * change. Two lifetimes govern the work: `life_` covers the model and guards the replies, while
 * `observation_` covers one observe() period. Newly applied reviews also decide which findings are
 * watched, and those watches feed the activity times.
 */
#include "FeaturesRepos/ReposListViewModel.h"

#include "CoreReviewContracts/CommentsRepository.h"
#include "CoreReviewContracts/ReviewsRepository.h"
#include "FeaturesRepos/StreamFollowing.h"
#include "GitKit/GitService.h"
#include "PersistenceRepositories/ReposRepository.h"
#include "PlatformBookmarks/BookmarkStore.h"
#include "PlatformFoundation/ErrorDescription.h"

#include <exception>
#include <unordered_set>
#include <utility>

namespace quorvex {

// A cancel source that cancels when it goes (a plain CancelSource only unlinks).
struct ReposListViewModel::Observation {
  // The source is linked to the model's life token, so the token is cancelled either when the
  // model ends or when this object is destroyed. Resetting or erasing the owning pointer is
  // therefore enough to end a stream.
  explicit Observation(const CancelToken& life) : source(life) {}
  ~Observation() { source.cancel(); }
  Observation(const Observation&) = delete;
  Observation& operator=(const Observation&) = delete;
  CancelSource source;
};

std::string failureText(const std::exception_ptr& error) {
  return userErrorMessage(error, "The operation could not be completed.");
}

// The stores are kept by reference and also used from background jobs, so they must outlive those
// jobs as well as the model.
ReposListViewModel::ReposListViewModel(ReposRepository& repos, ReviewsRepository& reviews,
                                       CommentsRepository& comments, const BookmarkStore& bookmarks, GitService& git,
                                       MainQueue& mainQueue, QObject* parent)
    : QObject(parent),
      repos_(repos),
      reviews_(reviews),
      comments_(comments),
      bookmarks_(bookmarks),
      git_(git),
      mainQueue_(mainQueue) {}

// Replies capture `this` and are guarded by tokens linked to `life_`, so it is cancelled before
// any member goes away.
ReposListViewModel::~ReposListViewModel() {
  life_.cancel();
  observation_.reset();
  commentWatches_.clear();
}

// An equal message signals nothing. The view has to clear the message after showing it, or the
// same failure happening again would go unnoticed.
void ReposListViewModel::setErrorMessage(std::optional<std::string> message) {
  if (message == errorMessage_) return;
  errorMessage_ = std::move(message);
  emit errorMessageChanged();
}

void ReposListViewModel::observe() {
  if (observation_) return;
  observation_ = std::make_unique<Observation>(life_.token());
  const CancelToken token = observation_->source.token();

  const BookmarkStore* bookmarks = &bookmarks_;
  // The first function prepares the rows away from the main thread and so captures the store but
  // not `this`; the second applies them on the main thread.
  followNewest(
      repos_.observeRepos(), token, mainQueue_,
      [bookmarks](std::vector<Repo> repos) {
        std::vector<ReposListRow> rows;
        rows.reserve(repos.size());
        for (Repo& repo : repos) {
          std::optional<std::string> path;
          // A bookmark that cannot be resolved leaves the path absent, and the repository is still
          // listed. The path is worked out before `repo` is moved into its row.
          try {
            path = tildeAbbreviated(bookmarks->resolve(repo.bookmark).url);
          } catch (...) {
          }
          rows.push_back(ReposListRow{std::move(repo), std::move(path)});
        }
        return rows;
      },
      [this](std::vector<ReposListRow> rows) { applyRows(std::move(rows)); });

  ReviewsRepository* reviewsStore = &reviews_;
  followNewest(
      reviews_.observeRecentReviews(recentReviewFetchLimit), token, mainQueue_,
      [reviewsStore](std::vector<Review> reviews) {
        std::unordered_set<ReviewID> withFindings;
        // Findings are looked up for failed reviews alone. If the lookup throws, the set stays
        // empty and the reviews are grouped without it.
        try {
          withFindings = reviewsStore->reviewIDsWithFindings(failedReviewIDs(reviews));
        } catch (...) {
        }
        return groupReviews(reviews, withFindings);
      },
      [this](GroupedReviews grouped) { applyReviews(std::move(grouped)); });

  // Starts the refresh chain: each refresh arms the next one when it is done.
  refreshCurrentBranches([this, token] { scheduleBranchRefresh(token); });
}

// The token is checked before the timer is armed and again when it fires, because observing may
// stop during the refresh or during the pause. The second check also protects `this`, since the
// token is cancelled with the model. As the pause starts after a refresh has ended, refreshes of
// one chain do not overlap.
void ReposListViewModel::scheduleBranchRefresh(const CancelToken& observation) {
  if (observation.isCancelled()) return;
  mainQueue_.postAfter(pause_, [this, observation] {
    if (observation.isCancelled()) return;
    refreshCurrentBranches([this, observation] { scheduleBranchRefresh(observation); });
  });
}

// A branch refresh already under way is tied to `life_` and still applies its result; its
// completion then finds the observation cancelled and arms nothing.
void ReposListViewModel::stopObserving() { observation_.reset(); }

// The listed repositories are copied here because rows_ belongs to the main thread. A repository
// that arrives while a refresh runs gets its branch in a later one.
void ReposListViewModel::refreshCurrentBranches(std::function<void()> done) {
  std::vector<Repo> repos;
  repos.reserve(rows_.size());
  for (const ReposListRow& row : rows_) repos.push_back(row.repo);
  const BookmarkStore* bookmarks = &bookmarks_;
  GitService* git = &git_;
  postAndReply(
      BackgroundExecutor::shared(),
      [repos = std::move(repos), bookmarks, git, cache = branchCache_] {
        std::unordered_map<RepoID, std::string> branches;
        std::vector<std::filesystem::path> folders;
        for (const Repo& repo : repos) {
          // The try sits inside the loop so that one unreadable repository does not cost the
          // others their branches. It merely has no entry in the result, and currentBranch() then
          // answers with its default branch.
          try {
            auto current = bookmarks->withAccessAsync(repo.bookmark, [&](const std::filesystem::path& folder) {
              // Recorded before the lookup, so a folder that was reached is still passed to
              // keepOnly() below when the lookup throws.
              folders.push_back(folder);
              // The Git service is asked only when the repository's HEAD or refs changed.
              return cache->currentBranch(folder, [&]() -> std::optional<std::string> {
                for (const BranchRef& branch : git->branches(git->open(folder))) {
                  if (branch.isCurrent) return branch.name;
                }
                // With no branch marked current, the repository gets no entry.
                return std::nullopt;
              });
            });
            if (current) branches.emplace(repo.id, std::move(*current));
          } catch (...) {
          }
        }
        cache->keepOnly(folders);
        return branches;
      },
      mainQueue_, life_.token(),
      [this, done = std::move(done)](JobResult<std::unordered_map<RepoID, std::string>> result) {
        // The map is replaced whole, so a repository whose lookup failed this time loses its
        // earlier branch. `done` runs even when the job failed, which keeps the periodic refresh
        // going after an error.
        if (result) applyBranches(std::move(result.value()));
        if (done) done();
      });
}

void ReposListViewModel::applyRows(std::vector<ReposListRow> rows) {
  if (rows == rows_) return;
  rows_ = std::move(rows);
  emit changed();
}

void ReposListViewModel::applyReviews(GroupedReviews grouped) {
  if (!(grouped == grouped_)) {
    grouped_ = std::move(grouped);
    emit changed();
  }
  // Runs even when the grouping is unchanged, which costs little because existing watches are left
  // alone.
  syncCommentWatches();
}

void ReposListViewModel::applyBranches(std::unordered_map<RepoID, std::string> branches) {
  if (branches == currentBranchByRepo_) return;
  currentBranchByRepo_ = std::move(branches);
  emit changed();
}

// Brings the watches in line with the newest reviews. When the list goes from A, B to B, C, the
// watch of A is erased and thereby cancelled, B keeps its watch with the list it remembers, and C
// gets a new one.
void ReposListViewModel::syncCommentWatches() {
  std::unordered_set<ReviewID> recent;
  for (const Review& review : grouped_.recent) recent.insert(review.id);
  std::erase_if(commentWatches_, [&](const auto& entry) { return !recent.contains(entry.first); });
  for (const Review& review : grouped_.recent) {
    if (commentWatches_.contains(review.id)) continue;
    // Tied to `life_` rather than to the current observation, which is why stopObserving() does
    // not end it.
    auto source = std::make_unique<Observation>(life_.token());
    const ReviewID id = review.id;
    // The first list is the stored state when the watch starts; a later list counts only when it
    // differs from the one before, so writes to other reviews' findings do not wake this one.
    auto previous = std::make_shared<std::optional<std::vector<Comment>>>();
    followNewest(
        comments_.observeComments(id), source->source.token(), mainQueue_,
        [previous](std::vector<Comment> comments) {
          // The comparison has to come before the new list is moved into `previous`. Lists X, X, Y
          // in turn give false, false, true.
          const bool changedSinceLast = previous->has_value() && **previous != comments;
          *previous = std::move(comments);
          return changedSinceLast;
        },
        [this, id](bool changedSinceLast) {
          // Counts unchanged lists too, since it tracks deliveries and not activity.
          ++watchedListsReceived_;
          if (changedSinceLast) recordActivity(id);
        });
    commentWatches_.emplace(id, std::move(source));
  }
}

// The time is taken when the change reaches the main thread, not when the finding was stored.
void ReposListViewModel::recordActivity(const ReviewID& id) {
  lastActivity_.insert_or_assign(id, now());
  emit activityChanged();
}

// The job works on its own copy of the repository, so the caller's may change or go away
// meanwhile. `done` runs after success and failure alike, with the error message already set.
void ReposListViewModel::update(const Repo& repo, std::function<void()> done) {
  ReposRepository* repos = &repos_;
  postAndReply(
      BackgroundExecutor::shared(), [repos, repo] { repos->update(repo); }, mainQueue_, life_.token(),
      [this, done = std::move(done)](JobResult<void> result) {
        if (!result) setErrorMessage("Could not save repository settings: " + failureText(result.error()));
        if (done) done();
      });
}

void ReposListViewModel::removalSummary(const RepoID& repoId, std::function<void(RepoRemovalSummary)> reply) {
  ReviewsRepository* reviews = &reviews_;
  // The name is read now, on the main thread; an identifier that is not listed gives an empty
  // name.
  std::string name = repoName(repoId).value_or(std::string());
  postAndReply(
      BackgroundExecutor::shared(),
      [reviews, repoId](const CancelToken& token) {
        // The stream serves as a one-time query: its first list is counted and the stream is
        // dropped. A stream that ends without a list counts as 0.
        auto stream = reviews->observeReviews(repoId, -1);
        auto first = stream.next(token);
        return static_cast<std::int64_t>(first ? first->size() : 0);
      },
      mainQueue_, life_.token(),
      [name = std::move(name), reply = std::move(reply)](JobResult<std::int64_t> result) {
        // Stays absent if the job failed, so that the question can tell "unknown" from "no
        // reviews".
        std::optional<std::int64_t> count;
        if (result) count = result.value();
        reply(RepoRemovalSummary{name, count});
      });
}

void ReposListViewModel::remove(const RepoID& repoId, std::function<void()> done) {
  // Comes before the deletion is queued, so that running reviews are told to stop before their
  // stored data goes.
  if (canceller_) canceller_->cancelRunningReviews(repoId);
  ReposRepository* repos = &repos_;
  postAndReply(
      BackgroundExecutor::shared(), [repos, repoId] { (void)repos->deleteRepo(repoId); }, mainQueue_, life_.token(),
      [done = std::move(done)](JobResult<void>) {
        // The result is not looked at: `done` means the attempt has ended, not that the repository
        // is gone.
        if (done) done();
      });
}

// Returns a copy, which stays valid when a later emission replaces the grouped reviews.
std::optional<Review> ReposListViewModel::review(const ReviewID& id) const {
  const auto found = grouped_.byID.find(id);
  if (found == grouped_.byID.end()) return std::nullopt;
  return found->second;
}

std::vector<Review> ReposListViewModel::reviews(const RepoID& repoId) const {
  const auto found = grouped_.byRepo.find(repoId);
  return found == grouped_.byRepo.end() ? std::vector<Review>{} : found->second;
}

std::string ReposListViewModel::currentBranch(const Repo& repo) const {
  const auto found = currentBranchByRepo_.find(repo.id);
  return found == currentBranchByRepo_.end() ? repo.defaultBranch : found->second;
}

std::optional<std::string> ReposListViewModel::repoName(const RepoID& repoId) const {
  for (const ReposListRow& row : rows_) {
    if (row.repo.id == repoId) return row.repo.name;
  }
  return std::nullopt;
}

bool ReposListViewModel::isRecentlyActive(const Review& review, Timestamp at) const {
  const auto found = lastActivity_.find(review.id);
  // The qualified name is needed because this member hides the free function of the same name. A
  // review with no recorded change passes no activity time.
  return quorvex::isRecentlyActive(review, found == lastActivity_.end() ? std::nullopt : std::optional(found->second),
                                   at);
}

// Looks at the newest reviews alone, the same set whose findings are watched.
bool ReposListViewModel::hasRecentActivity(Timestamp at) const {
  for (const Review& review : grouped_.recent) {
    if (isRecentlyActive(review, at)) return true;
  }
  return false;
}

}  // namespace quorvex
