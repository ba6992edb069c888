// Opening repositories and listing branches, checked against git's own view of the fixture.

#include "GitKitLibgit2/GitServiceLibgit2.h"
#include "GitOutput.h"
#include "TestSupport/GitRepoBuilder.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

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

/// Every file and folder of the repository's .git folder (and the linked worktree's .git) an hour
/// older, so that a branch list read from it can be kept.
void settleGitFolder(const GitRepoBuilder& repo) {
  const auto older = [](const std::filesystem::path& path) {
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) - std::chrono::hours(1));
  };
  for (const auto& entry : std::filesystem::recursive_directory_iterator(repo.path() / ".git")) {
    if (!entry.is_symlink()) older(entry.path());
  }
  older(repo.path() / ".git");
  // A linked worktree's own .git file too.
  if (std::filesystem::exists(repo.root() / "linked" / ".git")) older(repo.root() / "linked" / ".git");
}

/// "name oid current worktree" for each branch, as git lists them.
std::vector<std::string> gitBranchRows(const GitRepoBuilder& repo) {
  std::vector<std::string> rows;
  for (const std::string& line : gitoutput::lines(repo.git(
           {"for-each-ref", "--format=%(refname:short) %(objectname) %(HEAD) %(worktreepath)", "refs/heads"}))) {
    std::string row = line;
    // The main worktree's own folder is not named on its branch.
    const std::string own = " " + repo.path().string();
    if (row.ends_with(own)) row.erase(row.size() - own.size() + 1);
    rows.push_back(row);
  }
  return rows;
}

std::vector<std::string> serviceBranchRows(const std::vector<BranchRef>& branches) {
  std::vector<std::string> rows;
  for (const BranchRef& branch : branches) {
    rows.push_back(branch.name + " " + branch.oid + " " + (branch.isCurrent ? "*" : " ") + " " +
                   (branch.worktreePath ? branch.worktreePath->string() : std::string()));
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// A branch list kept between polls is read again after each change to the branches, and only then.
TEST_F(OpenAndBranchesTest, AKeptBranchListFollowsEveryChangeOfTheBranches) {
  repo.commitFiles({{"a.txt", "a\n"}}, "first");
  repo.branch("feature/one");
  const std::vector<std::pair<std::string, std::function<void()>>> changes = {
      {"a branch created", [&] { repo.branch("second"); }},
      {"a branch in a folder created", [&] { repo.branch("feature/two"); }},
      {"the current branch moved by a commit", [&] { repo.commitFiles({{"b.txt", "b\n"}}, "second"); }},
      {"a branch in a folder moved", [&] { repo.git({"branch", "--force", "feature/one", "HEAD"}); }},
      {"the branches packed", [&] { repo.git({"pack-refs", "--all"}); }},
      {"a packed branch moved", [&] { repo.git({"update-ref", "refs/heads/second", "HEAD~1"}); }},
      {"another branch checked out", [&] { repo.checkout("second"); }},
      {"a branch deleted", [&] { repo.git({"branch", "-D", "feature/two"}); }},
      {"a worktree added", [&] { (void)repo.addWorktree("linked", "main"); }},
      {"the worktree removed", [&] { repo.git({"worktree", "remove", "--force", (repo.root() / "linked").string()}); }},
      {"HEAD detached", [&] { repo.detach(); }},
  };
  for (const auto& [step, change] : changes) {
    SCOPED_TRACE(step);
    settleGitFolder(repo);
    EXPECT_EQ(serviceBranchRows(git.branches(git.open(repo.path()))), gitBranchRows(repo));
    // Kept: the next poll does not read the branch folders.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ::inotify_add_watch(watch, (repo.path() / ".git" / "refs" / "heads").c_str(), IN_OPEN);
    const std::vector<BranchRef> kept = git.branches(git.open(repo.path()));
    alignas(inotify_event) char buffer[4096];
    EXPECT_LE(::read(watch, buffer, sizeof buffer), 0) << "the unchanged branches were read again";
    ::close(watch);
    EXPECT_EQ(serviceBranchRows(kept), gitBranchRows(repo));
    change();
    EXPECT_EQ(serviceBranchRows(git.branches(git.open(repo.path()))), gitBranchRows(repo));
  }
}

}  // namespace
}  // namespace quorvex
