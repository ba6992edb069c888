// The overview cache: least-recently-used eviction, replacement in place and forgetting.

#include "FeaturesRepos/RepoOverviewCache.h"

#include <gtest/gtest.h>

#include <unordered_set>
#include <vector>

namespace quorvex {
namespace repo_overview_cache_tests {

// The name goes into both the branch list and the commits branch, and everything else is constant.
// Two calls with one name therefore give equal snapshots, which lets tests compare against a
// freshly built one.
RepoOverviewSnapshot snapshotListing(const std::string& branch) {
  return RepoOverviewSnapshot{{BranchRef(branch, std::string(40, 'c'), true, std::nullopt)},
                              WorkingTreeStatus(1, 0, 3, 0),
                              branch,
                              {}};
}

// Makes n random ids, so a test can refer to its repositories by index.
std::vector<RepoID> ids(std::size_t n) {
  std::vector<RepoID> result;
  for (std::size_t i = 0; i < n; ++i) result.push_back(RepoID::random());
  return result;
}

TEST(RepoOverviewCache, CapacityOneKeepsOnlyTheLastRepository) {
  RepoOverviewCache cache(1);
  auto repo = ids(2);
  cache.insert(snapshotListing("a"), repo[0]);
  cache.insert(snapshotListing("b"), repo[1]);
  EXPECT_EQ(cache.snapshot(repo[0]), std::nullopt);
  EXPECT_EQ(cache.snapshot(repo[1]), snapshotListing("b"));
  EXPECT_EQ(cache.count(), 1U);
}

// The cache is full at 16, so evicting before noticing that the key is already kept would lose
// repo[0]. It must stay at the front while repo[3] moves to the back.
TEST(RepoOverviewCache, ReplacingAKeptRepositoryOfAFullCacheEvictsNothingAndMakesItMostRecent) {
  RepoOverviewCache cache(16);
  auto repo = ids(16);
  for (const auto& id : repo) cache.insert(snapshotListing("x"), id);
  cache.insert(snapshotListing("y"), repo[3]);
  EXPECT_EQ(cache.count(), 16U);
  EXPECT_EQ(cache.order().back(), repo[3]);
  EXPECT_EQ(cache.order().front(), repo[0]);
  EXPECT_EQ(cache.snapshot(repo[3]), snapshotListing("y"));
}

TEST(RepoOverviewCache, ALookupProtectsFromEviction) {
  RepoOverviewCache cache(2);
  auto repo = ids(3);  // A, B, C
  cache.insert(snapshotListing("a"), repo[0]);
  cache.insert(snapshotListing("b"), repo[1]);
  // The lookup itself counts as a use: the order goes from A, B to B, A, so inserting C evicts B
  // and leaves A, C.
  ASSERT_TRUE(cache.snapshot(repo[0]).has_value());
  cache.insert(snapshotListing("c"), repo[2]);
  EXPECT_EQ(cache.snapshot(repo[1]), std::nullopt);
  EXPECT_EQ(cache.order(), (std::vector<RepoID>{repo[0], repo[2]}));
}

// After the lookup the order is repo[1] to repo[15] and then repo[0], so the new entry pushes out
// repo[1] although repo[0] was inserted first.
TEST(RepoOverviewCache, TheSeventeenthRepositoryEvictsTheOneUsedLongestAgo) {
  RepoOverviewCache cache(16);
  auto repo = ids(17);
  for (std::size_t i = 0; i < 16; ++i) cache.insert(snapshotListing("x"), repo[i]);
  ASSERT_TRUE(cache.snapshot(repo[0]).has_value());  // repo[1] is now the least recent
  cache.insert(snapshotListing("x"), repo[16]);
  EXPECT_EQ(cache.count(), 16U);
  EXPECT_TRUE(cache.snapshot(repo[0]).has_value());
  EXPECT_FALSE(cache.snapshot(repo[1]).has_value());
}

TEST(RepoOverviewCache, AMissChangesNothing) {
  RepoOverviewCache cache(4);
  auto repo = ids(3);
  cache.insert(snapshotListing("a"), repo[0]);
  cache.insert(snapshotListing("b"), repo[1]);
  EXPECT_EQ(cache.snapshot(repo[2]), std::nullopt);
  EXPECT_EQ(cache.order(), (std::vector<RepoID>{repo[0], repo[1]}));
  // Touching a repository that is not kept must neither add it nor reorder the others.
  cache.touch(repo[2]);
  EXPECT_EQ(cache.order(), (std::vector<RepoID>{repo[0], repo[1]}));
}

TEST(RepoOverviewCache, StoringNothingForgetsOnlyAKeptRepository) {
  RepoOverviewCache cache(4);
  auto repo = ids(3);
  cache.insert(snapshotListing("a"), repo[0]);
  cache.insert(snapshotListing("b"), repo[1]);
  // Storing no snapshot removes the repository's entry. For one that was never kept there is
  // nothing to remove, so the count stays at 2.
  cache.store(std::nullopt, repo[2]);
  EXPECT_EQ(cache.count(), 2U);
  cache.store(std::nullopt, repo[0]);
  EXPECT_EQ(cache.count(), 1U);
  EXPECT_EQ(cache.order(), (std::vector<RepoID>{repo[1]}));
  // With a snapshot, storing acts as an insert and puts the repository at the most recent end.
  cache.store(snapshotListing("c"), repo[2]);
  EXPECT_EQ(cache.order(), (std::vector<RepoID>{repo[1], repo[2]}));
  cache.removeAll();
  EXPECT_EQ(cache.count(), 0U);
  EXPECT_TRUE(cache.order().empty());
}

// The second insert must replace the entry in the order list as well as in the count, or a stale
// duplicate would remain there.
TEST(RepoOverviewCache, InsertingTheSameSnapshotTwiceKeepsOneEntry) {
  RepoOverviewCache cache(4);
  auto repo = ids(1);
  cache.insert(snapshotListing("a"), repo[0]);
  cache.insert(snapshotListing("a"), repo[0]);
  EXPECT_EQ(cache.count(), 1U);
  EXPECT_EQ(cache.order().size(), 1U);
}

TEST(RepoOverviewSnapshot, EqualSnapshotsHashAlikeAndEveryFieldCounts) {
  const auto base = snapshotListing("a");
  // Each copy changes one field of the base, so a field left out of equality would merge that copy
  // with the base and the set would hold fewer than five.
  auto otherStatus = base;
  otherStatus.workingTreeStatus = std::nullopt;
  auto otherBranch = base;
  otherBranch.commitsBranch = "HEAD";
  auto otherCommits = base;
  otherCommits.commits.emplace_back(std::string(40, 'd'), "ddddddd", "A", "a@x", "s", std::nullopt, Timestamp{},
                                    std::vector<std::string>{}, 1, 2);
  auto otherBranches = base;
  otherBranches.branches.front().isCurrent = false;
  EXPECT_EQ(hashValue(base), hashValue(snapshotListing("a")));
  std::unordered_set<RepoOverviewSnapshot> set{base, otherStatus, otherBranch, otherCommits, otherBranches};
  EXPECT_EQ(set.size(), 5U);
  // Finding a separately built snapshot needs both an equal hash and equality by value.
  EXPECT_TRUE(set.contains(snapshotListing("a")));
}

}  // namespace
}  // namespace quorvex
