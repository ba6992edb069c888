// Opening repositories and listing branches, checked against git's own view of the fixture.

#include "GitKitLibgit2/GitServiceLibgit2.h"
#include "GitOutput.h"
#include "TestSupport/GitRepoBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quorvex {
namespace open_and_branches_tests {

GitError gitErrorOf(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const GitError& error) {
    return error;
  }
  ADD_FAILURE() << "no GitError thrown";
  return GitError::underlying("none");
}

class OpenAndBranchesTest : public ::testing::Test {
 protected:
  GitServiceLibgit2 git;
  GitRepoBuilder repo;
};

TEST_F(OpenAndBranchesTest, OpenKeepsTheGivenURLAndRefusesWhatIsNotARepositoryFolder) {
  repo.commitFiles({{"src/a.txt", "a\n"}}, "first");
  EXPECT_EQ(git.open(repo.path()).url, repo.path());

  // Parent folders are never searched: a folder inside the working tree is not a repository.
  const auto subfolder = repo.path() / "src";
  EXPECT_EQ(gitErrorOf([&] { (void)git.open(subfolder); }), GitError::notARepository(subfolder));
  const auto missing = repo.root() / "missing";
  EXPECT_EQ(gitErrorOf([&] { (void)git.branches(RepoHandle{missing}); }), GitError::notARepository(missing));
  EXPECT_EQ(gitErrorOf([&] { (void)git.open(repo.root()); }), GitError::notARepository(repo.root()));
}

TEST_F(OpenAndBranchesTest, RepositoryWithoutCommitsHasNoBranches) {
  EXPECT_TRUE(git.branches(git.open(repo.path())).empty());
}

TEST_F(OpenAndBranchesTest, BranchesMatchGitWithCurrentBranchAndLinkedWorktrees) {
  repo.commitFiles({{"a.txt", "one\n"}}, "first");
  repo.branch("topic");
  repo.branch("zeta/nested");
  repo.checkoutNewBranch("feature");
  repo.commitFiles({{"a.txt", "two\n"}}, "second");
  const auto worktree = repo.addWorktree("wt-topic", "topic");
  // A worktree that was deleted on disk no longer validates and marks nothing.
  const auto gone = repo.addWorktreeWithNewBranch("wt-gone", "gone", "main");
  std::filesystem::remove_all(gone);

  const auto branches = git.branches(git.open(repo.path()));

  const auto refs = gitoutput::lines(repo.git({"for-each-ref", "--format=%(refname:short) %(objectname)", "refs/heads"}));
  ASSERT_EQ(branches.size(), refs.size());
  std::vector<std::string> listed;
  for (const auto& b : branches) listed.push_back(b.name + " " + b.oid);
  std::vector<std::string> expected = refs;
  std::sort(listed.begin(), listed.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);

  auto worktrees = gitoutput::parseWorktreeList(repo.git({"worktree", "list", "--porcelain"}));
  worktrees.erase("feature");  // the main folder's own branch is not a linked worktree
  ASSERT_EQ(worktrees.count("topic"), 1u);
  EXPECT_EQ(worktrees["topic"], worktree);
  for (const auto& b : branches) {
    EXPECT_EQ(b.isCurrent, b.name == "feature") << b.name;
    if (b.name == "topic") {
      EXPECT_EQ(b.worktreePath, std::optional<std::filesystem::path>(worktree));
    } else {
      EXPECT_EQ(b.worktreePath, std::nullopt) << b.name;
    }
  }
}

TEST_F(OpenAndBranchesTest, DetachedHeadMakesNoBranchCurrent) {
  const auto first = repo.commitFiles({{"a.txt", "one\n"}}, "first");
  repo.commitFiles({{"a.txt", "two\n"}}, "second");
  repo.detach(first);
  const auto branches = git.branches(git.open(repo.path()));
  ASSERT_EQ(branches.size(), 1u);
  EXPECT_EQ(branches[0].name, "main");
  EXPECT_FALSE(branches[0].isCurrent);
}

TEST_F(OpenAndBranchesTest, WorktreeConfigExtensionDoesNotBlockOpening) {
  repo.commitFiles({{"a.txt", "one\n"}}, "first");
  repo.git({"config", "extensions.worktreeConfig", "true"});
  repo.git({"config", "core.repositoryformatversion", "1"});
  EXPECT_EQ(git.branches(git.open(repo.path())).size(), 1u);
}

}  // namespace
}  // namespace quorvex
