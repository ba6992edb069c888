// Branch, commit and working-tree values: equality and hashing over every field, and hasChanges.
#include "CoreDomain/GitValues.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace quorvex {
namespace git_values_tests {

// Both are 40 hex digits and differ from each other, so swapping them in a parent list is a
// visible change.
const std::string shaA = "0123456789abcdef0123456789abcdef01234567";
const std::string shaB = "89abcdef0123456789abcdef0123456789abcdef";

// Everything but the parents is fixed, so two calls with the same parents give equal commits.
CommitInfo commit(std::vector<std::string> parents) {
  return CommitInfo(shaA, shaA.substr(0, 7), "Ann", "ann@example.com", "Subject", std::nullopt,
                    fromMillisecondsSinceEpoch(1'700'000'000'000), std::move(parents), 3, 1);
}

TEST(GitValuesTest, BranchesDifferingOnlyInWorktreeAreUnequal) {
  const BranchRef plain("main", shaA, true, std::nullopt);
  // Only the worktree path differs from the plain branch, so the inequality can come from nothing
  // else.
  const BranchRef inWorktree("main", shaA, true, std::filesystem::path("/tmp/wt"));
  EXPECT_NE(plain, inWorktree);
  EXPECT_EQ(plain, BranchRef("main", shaA, true, std::nullopt));
  EXPECT_EQ(std::hash<BranchRef>{}(plain), std::hash<BranchRef>{}(BranchRef("main", shaA, true, std::nullopt)));
  EXPECT_EQ(inWorktree, BranchRef("main", shaA, true, std::filesystem::path("/tmp/wt")));
  EXPECT_NE(plain, BranchRef("main", shaA, false, std::nullopt));
}

TEST(GitValuesTest, BranchNamesCompareByCanonicalEquivalence) {
  // "é" precomposed and decomposed.
  const BranchRef composed("caf\xC3\xA9", shaA, false, std::nullopt);
  // This name is six bytes long and the other five, so a comparison of bytes would find them
  // unequal.
  const BranchRef decomposed("cafe\xCC\x81", shaA, false, std::nullopt);
  EXPECT_EQ(composed, decomposed);
  EXPECT_EQ(std::hash<BranchRef>{}(composed), std::hash<BranchRef>{}(decomposed));
}

TEST(GitValuesTest, ParentOrderMatters) {
  EXPECT_NE(commit({shaA, shaB}), commit({shaB, shaA}));
  EXPECT_EQ(commit({shaA, shaB}), commit({shaA, shaB}));
  EXPECT_EQ(std::hash<CommitInfo>{}(commit({shaA, shaB})), std::hash<CommitInfo>{}(commit({shaA, shaB})));
  // The commit is identified by its full hash, not by the seven-digit short form.
  EXPECT_EQ(commit({}).id(), shaA);
}

TEST(GitValuesTest, CommitBodyAbsentDiffersFromEmpty) {
  CommitInfo withBody = commit({});
  // An empty body is still a value, so it must not equal a missing one.
  withBody.body = std::string();
  EXPECT_NE(commit({}), withBody);
}

TEST(GitValuesTest, HasChangesLooksAtFileCountsOnly) {
  // The last two numbers, 10 and 4, do not count as changes; one of the first two must be above
  // zero.
  EXPECT_FALSE(WorkingTreeStatus(0, 0, 10, 4).hasChanges());
  EXPECT_TRUE(WorkingTreeStatus(1, 0, 0, 0).hasChanges());
  EXPECT_TRUE(WorkingTreeStatus(0, 2, 0, 0).hasChanges());
  // The last two numbers still take part in equality, each in its own place.
  EXPECT_NE(WorkingTreeStatus(0, 0, 1, 0), WorkingTreeStatus(0, 0, 0, 1));
  std::unordered_set<WorkingTreeStatus> set{WorkingTreeStatus(1, 2, 3, 4), WorkingTreeStatus(1, 2, 3, 4)};
  EXPECT_EQ(set.size(), 1u);
}

}  // namespace
}  // namespace quorvex
