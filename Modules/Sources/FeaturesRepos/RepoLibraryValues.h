// The values and pure rules of the repository library: a listed repository with its folder for
// display, the sidebar's selection, which stored reviews the sidebar shows and how they are grouped,
// the default branch of a newly added repository and the home folder written as "~".
#pragma once

#include "CoreDomain/GitValues.h"
#include "CoreDomain/Identifiers.h"
#include "CoreDomain/Repo.h"
#include "CoreDomain/Review.h"
#include "PlatformFoundation/Time.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

namespace quorvex {

/// One stored repository as the sidebar lists it.
struct ReposListRow {
  Repo repo;
  /// The folder's path with the home folder written as "~"; absent when the bookmark does not resolve.
  std::optional<std::string> displayPath;

  [[nodiscard]] const RepoID& id() const noexcept { return repo.id; }
  friend bool operator==(const ReposListRow&, const ReposListRow&) = default;
};

/// What the sidebar has selected: a repository or a review. A repository never equals a review, even
/// with the same UUID.
struct SidebarSelection {
  std::variant<RepoID, ReviewID> value;

  [[nodiscard]] static SidebarSelection repo(RepoID id) { return SidebarSelection{id}; }
  [[nodiscard]] static SidebarSelection review(ReviewID id) { return SidebarSelection{id}; }
  [[nodiscard]] const RepoID* repoId() const noexcept { return std::get_if<RepoID>(&value); }
  [[nodiscard]] const ReviewID* reviewId() const noexcept { return std::get_if<ReviewID>(&value); }

  friend bool operator==(const SidebarSelection&, const SidebarSelection&) = default;
};

[[nodiscard]] std::size_t hashValue(const ReposListRow& row);
[[nodiscard]] std::size_t hashValue(const SidebarSelection& selection);

/// `path` with a leading `home` folder replaced by "~" (the home folder itself is "~"); any other path
/// unchanged. Compared by whole components, so "/home/me2" is not inside "/home/me".
[[nodiscard]] std::string tildeAbbreviated(const std::filesystem::path& path, const std::filesystem::path& home);
/// The same against the user's home folder ($HOME).
[[nodiscard]] std::string tildeAbbreviated(const std::filesystem::path& path);

/// The default branch of a repository being added, from its branches in the Git service's order:
/// "main" when there is none or one is named so, else "master", else the current branch, else the first.
[[nodiscard]] std::string chooseDefaultBranch(const std::vector<BranchRef>& branches);

/// Limits of the sidebar's review lists.
inline constexpr std::int64_t recentReviewFetchLimit = 1000;
inline constexpr std::size_t reviewsKeptPerRepo = 10;
inline constexpr std::size_t recentReviewCount = 5;
inline constexpr std::size_t reviewsShownPerEntry = 3;

/// Running, completed and cancelled reviews are shown (a cancelled one can be opened and run again);
/// failed ones only with findings; drafts and pending never.
[[nodiscard]] bool isReviewVisible(const Review& review, const std::unordered_set<ReviewID>& failedWithFindings);

/// One emission of the newest reviews, grouped for the sidebar.
struct GroupedReviews {
  /// Every review of the emission, whatever its status.
  std::unordered_map<ReviewID, Review> byID;
  /// The visible reviews per repository, newest first, at most reviewsKeptPerRepo each.
  std::unordered_map<RepoID, std::vector<Review>> byRepo;
  /// The first recentReviewCount visible reviews over all repositories, newest first.
  std::vector<Review> recent;

  friend bool operator==(const GroupedReviews&, const GroupedReviews&) = default;
};

/// The ids of the failed reviews of a list: the ones whose findings decide whether they are shown.
[[nodiscard]] std::unordered_set<ReviewID> failedReviewIDs(const std::vector<Review>& reviews);

/// Groups the reviews (newest first by creation time, ties in list order).
[[nodiscard]] GroupedReviews groupReviews(const std::vector<Review>& reviews,
                                          const std::unordered_set<ReviewID>& failedWithFindings);

/// How long a review counts as active after it was created or its findings last changed.
inline constexpr std::chrono::seconds activityWindow{5};

/// True when `now` is less than activityWindow after the later of the review's creation and its last
/// activity (a time after `now` counts as active).
[[nodiscard]] bool isRecentlyActive(const Review& review, std::optional<Timestamp> lastActivity, Timestamp now);

/// True when some review of the repository's list is running.
[[nodiscard]] bool hasRunningReview(const std::vector<Review>& reviews);

}  // namespace quorvex
