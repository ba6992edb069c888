// The overview's branch rules as tables: which branch a load lists, the base of a branch, the empty
// list's explanation and the branch commands offered.

#include "FeaturesRepos/RepoOverviewRules.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace quorvex {
namespace repo_overview_rules_tests {

// "main* feature": branch names separated by blanks, the checked-out one marked with "*".
std::vector<BranchRef> branchList(const std::string& text) {
  std::vector<BranchRef> result;
  std::istringstream words(text);
  std::string word;
  while (words >> word) {
    // Extraction with >> skips blanks and yields no empty word, so back() is always defined here.
    // "main*" gives the name "main" with the mark set, and an empty text gives an empty list.
    const bool current = word.back() == '*';
    if (current) word.pop_back();
    // Each branch gets the same forty-character id, so within these tables branches differ by
    // name, mark and position alone.
    result.emplace_back(word, std::string(40, 'a'), current, std::nullopt);
  }
  return result;
}

// Null stands for "no value", which lets the table rows stay plain literals. An empty string would
// still be a present value.
std::optional<std::string> opt(const char* text) { return text ? std::optional<std::string>(text) : std::nullopt; }

// Stands in for any listed commit: the empty-state rule is asked whether the list has something in
// it, so the field values are arbitrary.
CommitInfo someCommit() {
  return CommitInfo(std::string(40, 'b'), "bbbbbbb", "A", "a@x", "s", std::nullopt, Timestamp{}, {}, 0, 0);
}

// One row of the base table. The default branch need not be in the list: "NoCandidate" passes "z"
// beside "x y".
struct BaseCase {
  const char* name;
  const char* branches;
  const char* defaultBranch;
  const char* branch;
  const char* base;  // null: none
};

class BaseBranchRule : public ::testing::TestWithParam<BaseCase> {};

// The rows fix the search order as main, then master, then the default branch. With "master
// develop" and default develop, develop is based on master. Master itself gets no base there,
// because the search stops at the first candidate that exists, even when that is the branch asked
// about, and does not go on to develop.
TEST_P(BaseBranchRule, GivesTheFirstExistingCandidateUnlessItIsTheBranch) {
  const BaseCase& c = GetParam();
  EXPECT_EQ(baseBranch(c.branch, branchList(c.branches), c.defaultBranch), opt(c.base));
}

// The last argument names each generated test after its row, so row names must be unique within a
// table and made of letters and digits, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(
    Cases, BaseBranchRule,
    ::testing::Values(BaseCase{"MainHasNoBase", "main* feature", "main", "main", nullptr},
                      BaseCase{"FeatureOnMain", "main* feature", "main", "feature", "main"},
                      BaseCase{"MainBesideMaster", "main master", "main", "main", nullptr},
                      BaseCase{"MasterBesideMainIsBasedOnMain", "main master", "main", "master", "main"},
                      BaseCase{"DevelopOnMaster", "master develop", "develop", "develop", "master"},
                      BaseCase{"MasterWithDevelopDefault", "master develop", "develop", "master", nullptr},
                      BaseCase{"TopicOnDefault", "develop topic", "develop", "topic", "develop"},
                      BaseCase{"NoCandidate", "x y", "z", "x", nullptr},
                      BaseCase{"HeadHasNoBase", "main", "main", "HEAD", nullptr},
                      BaseCase{"NamesAreCaseSensitive", "Main feature", "Main", "feature", "Main"},
                      BaseCase{"LowerCaseMainIsNotUpper", "Main feature", "develop", "feature", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// One row of the choice table: observed is the branch seen checked out at the previous look and
// previous is the one listed until now. A null observed fits both a first load and a checkout that
// was already detached.
struct ChooseCase {
  const char* name;
  const char* branches;
  const char* observed;
  const char* previous;
  const char* expected;
};

class ChooseCommitsBranchRule : public ::testing::TestWithParam<ChooseCase> {};

// The checkout wins when it differs from the observed one: with hotfix marked and main observed,
// the pick "feature" gives way to "hotfix". When nothing moved, the pick stays if it is still in
// the list, or if it is "HEAD" and no branch is marked. Otherwise the marked branch is taken, or
// "HEAD" when there is none.
TEST_P(ChooseCommitsBranchRule, FollowsTheCheckoutAndKeepsAPickThatExists) {
  const ChooseCase& c = GetParam();
  EXPECT_EQ(chooseCommitsBranch(branchList(c.branches), opt(c.observed), opt(c.previous)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChooseCommitsBranchRule,
    ::testing::Values(ChooseCase{"PickKept", "main* feature", "main", "feature", "feature"},
                      ChooseCase{"PickDeleted", "main*", "main", "feature", "main"},
                      ChooseCase{"CheckoutMoved", "main feature hotfix*", "main", "feature", "hotfix"},
                      ChooseCase{"CheckoutDetached", "main feature", "main", "feature", "HEAD"},
                      ChooseCase{"FirstSightWins", "main* feature", nullptr, "feature", "main"},
                      ChooseCase{"FirstLoad", "main* feature", nullptr, nullptr, "main"},
                      ChooseCase{"FirstLoadDetached", "main feature", nullptr, nullptr, "HEAD"},
                      ChooseCase{"HeadKeptWhileDetached", "main", nullptr, "HEAD", "HEAD"},
                      ChooseCase{"HeadDroppedOnCheckout", "main*", "main", "HEAD", "main"},
                      ChooseCase{"NoBranchesAtAll", "", nullptr, nullptr, "HEAD"},
                      ChooseCase{"DetachedPickKept", "main feature", nullptr, "feature", "feature"}),
    [](const auto& info) { return std::string(info.param.name); });

// One row of the empty-list table. A null commitsBranch means that no branch is listed yet.
struct EmptyCase {
  const char* name;
  const char* branches;
  const char* defaultBranch;
  const char* commitsBranch;
  bool hasCommits;
  CommitsEmptyState expected;
};

class EmptyStateRule : public ::testing::TestWithParam<EmptyCase> {};

// Commits in the list settle the answer before any base is looked up. With an empty list, a branch
// that has a base counts as merged into it, so feature gives mergedIntoBase("main"), while main,
// "HEAD" and a branch without a candidate give noCommits().
TEST_P(EmptyStateRule, ExplainsAnEmptyListByTheBase) {
  const EmptyCase& c = GetParam();
  std::vector<CommitInfo> commits;
  if (c.hasCommits) commits.push_back(someCommit());
  EXPECT_EQ(emptyState(commits, opt(c.commitsBranch), branchList(c.branches), c.defaultBranch), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EmptyStateRule,
    ::testing::Values(
        EmptyCase{"CommitsListed", "main* feature", "main", "feature", true, CommitsEmptyState::none()},
        EmptyCase{"FeatureMerged", "main* feature", "main", "feature", false, CommitsEmptyState::mergedIntoBase("main")},
        EmptyCase{"MainEmpty", "main* feature", "main", "main", false, CommitsEmptyState::noCommits()},
        EmptyCase{"DevelopEmpty", "develop topic", "develop", "develop", false, CommitsEmptyState::noCommits()},
        EmptyCase{"TopicMergedIntoDevelop", "develop topic", "develop", "topic", false,
                  CommitsEmptyState::mergedIntoBase("develop")},
        EmptyCase{"NoCandidate", "x y", "z", "x", false, CommitsEmptyState::noCommits()},
        EmptyCase{"Head", "main", "main", "HEAD", false, CommitsEmptyState::noCommits()},
        EmptyCase{"NoBranchListed", "main", "main", nullptr, false, CommitsEmptyState::noCommits()}),
    [](const auto& info) { return std::string(info.param.name); });

// One row for three rules at once. diffBase and resetTarget are null where the rule gives nothing.
struct CommandsCase {
  const char* name;
  const char* branches;
  const char* defaultBranch;
  const char* commitsBranch;
  const char* diffBase;
  bool canShowDiff;
  const char* resetTarget;
};

class BranchCommandRules : public ::testing::TestWithParam<CommandsCase> {};

TEST_P(BranchCommandRules, OfferDiffAndResetOnlyWhereTheyMeanSomething) {
  const CommandsCase& c = GetParam();
  const auto list = branchList(c.branches);
  // The diff base is asked for without the listed branch, so it is "main" even in the row where
  // nothing is listed.
  EXPECT_EQ(branchDiffBase(list, c.defaultBranch), opt(c.diffBase));
  // A diff needs a listed branch that still exists and has a base other than itself. Main fails on
  // its own base, "old" because it is gone, and "HEAD" because it is no branch.
  EXPECT_EQ(canShowBranchDiff(opt(c.commitsBranch), list, c.defaultBranch), c.canShowDiff);
  // The way back leads to the checked-out branch, not to the base: "x* y" listing y gives "x"
  // although no base exists. It is absent when that branch is already listed or the checkout is
  // detached.
  EXPECT_EQ(commitsBranchResetTarget(opt(c.commitsBranch), list), opt(c.resetTarget));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BranchCommandRules,
    ::testing::Values(CommandsCase{"MainListed", "main* feature", "main", "main", "main", false, nullptr},
                      CommandsCase{"FeatureListed", "main* feature", "main", "feature", "main", true, "main"},
                      CommandsCase{"NothingListed", "main* feature", "main", nullptr, "main", false, "main"},
                      CommandsCase{"HeadListed", "main feature", "main", "HEAD", "main", false, nullptr},
                      CommandsCase{"GoneBranchListed", "main* feature", "main", "old", "main", false, "main"},
                      CommandsCase{"NoCandidate", "x* y", "z", "y", nullptr, false, "x"},
                      CommandsCase{"MasterBeforeDefault", "master* develop topic", "develop", "topic", "master", true,
                                   "master"},
                      CommandsCase{"DetachedFeature", "main feature", "main", "feature", "main", true, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CurrentBranchRule, IsTheFirstMarkedBranchAndDetachedOnlyOnceLoaded) {
  auto list = branchList("a b* c");
  // Two branches are now marked, b and c, so the next check proves that the first one in list
  // order wins.
  list[2].isCurrent = true;
  ASSERT_NE(currentBranch(list), nullptr);
  EXPECT_EQ(currentBranch(list)->name, "b");
  EXPECT_EQ(currentBranch(branchList("a b")), nullptr);
  // Before a load has finished, a list without a mark says nothing about the checkout, so it must
  // not be reported as detached. Once loaded, the same list is, and so is an empty one.
  EXPECT_FALSE(isDetachedHead(false, branchList("a b")));
  EXPECT_TRUE(isDetachedHead(true, branchList("a b")));
  EXPECT_TRUE(isDetachedHead(true, {}));
  EXPECT_FALSE(isDetachedHead(true, branchList("a*")));
}

// "HEAD" matches when no branch is marked, and a branch name matches when it carries the mark.
// Nothing listed, or a name that is gone, is not the checked-out head.
TEST(CheckedOutHeadRule, OnlyTheCheckedOutBranchOrTheDetachedCheckoutEndsAtHead) {
  struct Case {
    const char* branches;
    const char* listed;
    bool isHead;
  };
  for (const Case& c : {Case{"main* feature", "main", true}, Case{"main* feature", "feature", false},
                        Case{"main feature", "feature", false}, Case{"main feature", "HEAD", true},
                        Case{"main* feature", nullptr, false}, Case{"main* feature", "gone", false}}) {
    // The rows have no names of their own, so the message carries the inputs and a failure shows
    // which row broke.
    EXPECT_EQ(listsCheckedOutHead(opt(c.listed), branchList(c.branches)), c.isHead)
        << c.branches << " listing " << (c.listed ? c.listed : "nothing");
  }
}

}  // namespace
}  // namespace quorvex
