/*
 * Pure functions over stored repositories and reviews: hashing, path shortening, choice of a
 * default branch, and the grouping of reviews. Apart from reading HOME, the results depend on the
 * arguments alone. groupReviews relies on isReviewVisible, which needs the set of failed reviews
 * with findings prepared beforehand; failedReviewIDs gives the candidates for that set.
 */
#include "FeaturesRepos/RepoLibraryValues.h"

#include "PlatformFoundation/ValueHashing.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace quorvex {

std::size_t hashValue(const ReposListRow& row) {
  std::size_t seed = hashValue(row.repo);
  // Whether a path is present is hashed on its own, which keeps an absent path distinct from an
  // empty one.
  hashCombine(seed, std::hash<int>{}(row.displayPath ? 1 : 0));
  if (row.displayPath) hashCombine(seed, std::hash<std::string>{}(*row.displayPath));
  return seed;
}

std::size_t hashValue(const SidebarSelection& selection) {
  // The variant's index goes in first, so a repository and a review with the same UUID start from
  // different seeds.
  std::size_t seed = std::hash<std::size_t>{}(selection.value.index());
  if (const auto* repo = selection.repoId()) {
    hashCombine(seed, std::hash<RepoID>{}(*repo));
  } else {
    hashCombine(seed, std::hash<ReviewID>{}(*selection.reviewId()));
  }
  return seed;
}

std::string tildeAbbreviated(const std::filesystem::path& path, const std::filesystem::path& home) {
  // Works on the text of the path alone, without touching the disk or resolving symbolic links.
  std::filesystem::path cleanHome = home.lexically_normal();
  if (!cleanHome.has_filename()) cleanHome = cleanHome.parent_path();  // "/home/me/" is "/home/me"
  // With "/" as home, every absolute path would count as inside it and "/etc" would become
  // "~/etc".
  if (cleanHome.empty() || cleanHome == "/") return path.string();
  const std::filesystem::path cleanPath = path.lexically_normal();
  auto homePart = cleanHome.begin();
  auto pathPart = cleanPath.begin();
  for (; homePart != cleanHome.end(); ++homePart, ++pathPart) {
    // A path outside home is returned as it was given, not in its normalised form.
    if (pathPart == cleanPath.end() || *homePart != *pathPart) return path.string();
  }
  std::string result = "~";
  for (; pathPart != cleanPath.end(); ++pathPart) {
    // A trailing slash yields an empty last component; skipping it turns "/home/me/src/" into
    // "~/src".
    if (pathPart->empty()) continue;
    result += "/";
    result += pathPart->string();
  }
  return result;
}

std::string tildeAbbreviated(const std::filesystem::path& path) {
  const char* home = std::getenv("HOME");
  // An unset HOME becomes an empty path, which leaves the input unchanged.
  return tildeAbbreviated(path, home ? std::filesystem::path(home) : std::filesystem::path());
}

std::string chooseDefaultBranch(const std::vector<BranchRef>& branches) {
  if (branches.empty()) return "main";
  const auto named = [&](const char* name) {
    return std::any_of(branches.begin(), branches.end(), [&](const BranchRef& b) { return b.name == name; });
  };
  if (named("main")) return "main";
  if (named("master")) return "master";
  const auto current = std::find_if(branches.begin(), branches.end(), [](const BranchRef& b) { return b.isCurrent; });
  if (current != branches.end()) return current->name;
  return branches.front().name;
}

bool isReviewVisible(const Review& review, const std::unordered_set<ReviewID>& failedWithFindings) {
  switch (review.status) {
    case ReviewStatus::draft:
    case ReviewStatus::pending:
      return false;
    case ReviewStatus::running:
    case ReviewStatus::completed:
    case ReviewStatus::cancelled:
      return true;
    case ReviewStatus::failed:
      return failedWithFindings.contains(review.id);
  }
  // Reached only by a value that matches no case above; such a review stays hidden.
  return false;
}

std::unordered_set<ReviewID> failedReviewIDs(const std::vector<Review>& reviews) {
  std::unordered_set<ReviewID> ids;
  for (const Review& review : reviews) {
    if (review.status == ReviewStatus::failed) ids.insert(review.id);
  }
  return ids;
}

GroupedReviews groupReviews(const std::vector<Review>& reviews, const std::unordered_set<ReviewID>& failedWithFindings) {
  GroupedReviews grouped;
  grouped.byID.reserve(reviews.size());
  // Pointers into the caller's list, so sorting does not move whole reviews.
  std::vector<const Review*> visible;
  visible.reserve(reviews.size());
  for (const Review& review : reviews) {
    // With a repeated id the later review wins in byID.
    grouped.byID.insert_or_assign(review.id, review);
    if (isReviewVisible(review, failedWithFindings)) visible.push_back(&review);
  }
  std::stable_sort(visible.begin(), visible.end(),
                   [](const Review* a, const Review* b) { return a->createdAt > b->createdAt; });
  // The newest come first, so filling up to each limit keeps the latest. Twelve visible reviews of
  // a single repository leave ten in byRepo and five in recent.
  for (const Review* review : visible) {
    auto& list = grouped.byRepo[review->repoId];
    if (list.size() < reviewsKeptPerRepo) list.push_back(*review);
    if (grouped.recent.size() < recentReviewCount) grouped.recent.push_back(*review);
  }
  return grouped;
}

bool isRecentlyActive(const Review& review, std::optional<Timestamp> lastActivity, Timestamp now) {
  // Created at second 0 with activity at 10, a review is active at 14 but no longer at 15.
  const Timestamp latest = lastActivity ? std::max(*lastActivity, review.createdAt) : review.createdAt;
  return now - latest < activityWindow;
}

bool hasRunningReview(const std::vector<Review>& reviews) {
  return std::any_of(reviews.begin(), reviews.end(), [](const Review& r) { return r.status == ReviewStatus::running; });
}

}  // namespace quorvex
