// The current-branch cache asks the Git service again only when a file that decides the branch
// changed, and then gives what the service gives.

#include "GitKit/CurrentBranchCache.h"
#include "GitKitLibgit2/GitServiceLibgit2.h"
#include "TestSupport/GitRepoBuilder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvex {
namespace current_branch_cache_tests {

namespace fs = std::filesystem;

/// Everything in the fixture's folder an hour older, as a library left alone for a while is.
void settle(const GitRepoBuilder& repo) {
  // Each path is moved back from its own time, so a write made later by a test gets a clearly
  // different one.
  const auto older = [](const fs::path& path) {
    fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(1));
  };
  for (const auto& entry : fs::recursive_directory_iterator(repo.root())) {
    // last_write_time follows links, so a link would age its target a second time, or throw when
    // the target does not exist.
    if (!entry.is_symlink()) older(entry.path());
  }
}

struct BranchChange {
  std::string name;
  /// Gives the folder whose branch is followed.
  std::function<fs::path(GitRepoBuilder&)> setUp;
  // Runs after the first answer is cached. It gets the folder because a checkout in a linked
  // worktree must run there and not in the main one.
  std::function<void(GitRepoBuilder&, const fs::path& folder)> change;
};

TEST(CurrentBranchCacheTest, TheServiceIsAskedAgainOnlyWhenHeadOrARefChanged) {
  const auto inRepo = [](GitRepoBuilder& repo) { return repo.path(); };
  const std::vector<BranchChange> cases = {
      {"another branch checked out", inRepo, [](GitRepoBuilder& repo, const fs::path&) { repo.checkout("feature"); }},
      {"HEAD detached", inRepo, [](GitRepoBuilder& repo, const fs::path&) { repo.detach("HEAD"); }},
      {"the branch renamed", inRepo,
       [](GitRepoBuilder& repo, const fs::path&) { repo.git({"branch", "-m", "main", "renamed"}); }},
      {"the refs packed", inRepo, [](GitRepoBuilder& repo, const fs::path&) { repo.git({"pack-refs", "--all"}); }},
      {"the branch's ref removed", inRepo,
       [](GitRepoBuilder& repo, const fs::path&) { repo.git({"update-ref", "-d", "refs/heads/main"}); }},
      {"another branch checked out in a linked worktree",
       [](GitRepoBuilder& repo) { return repo.addWorktree("linked", "feature"); },
       [](GitRepoBuilder& repo, const fs::path& folder) { repo.gitIn(folder, {"checkout", "--quiet", "-b", "other"}); }},
  };
  for (const BranchChange& change : cases) {
    SCOPED_TRACE(change.name);
    GitRepoBuilder repo;
    repo.commitEmpty("first");
    // Both the checkout case and the linked worktree need this branch. It is made before settle,
    // so its ref is as old as the rest.
    repo.branch("feature");
    const fs::path folder = change.setUp(repo);
    settle(repo);
    GitServiceLibgit2 git;
    // Opens the repository anew on each call, so the answer reflects the files as they are now. It
    // is empty when no branch is marked as current.
    const auto serviceAnswer = [&]() -> std::optional<std::string> {
      for (const BranchRef& branch : git.branches(git.open(folder))) {
        if (branch.isCurrent) return branch.name;
      }
      return std::nullopt;
    };
    // Counts only the reads the cache asks for; the direct call of serviceAnswer at the end of the
    // loop does not add to it.
    int reads = 0;
    const auto read = [&] {
      ++reads;
      return serviceAnswer();
    };
    CurrentBranchCache cache;
    const std::optional<std::string> first = cache.currentBranch(folder, read);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(cache.currentBranch(folder, read), first);
    EXPECT_EQ(reads, 1) << "an unchanged repository is not read again";
    change.change(repo, folder);
    const std::optional<std::string> after = cache.currentBranch(folder, read);
    // Exactly one more read is expected even where the name stays the same, as when the refs are
    // only packed.
    EXPECT_EQ(reads, 2) << "the change is read";
    EXPECT_EQ(after, serviceAnswer()) << "the cache gives what the service gives";
  }
}

TEST(CurrentBranchCacheTest, AFolderWithoutARepositoryIsReadEachTimeAndForgottenFoldersGo) {
  GitRepoBuilder repo;
  repo.commitEmpty("first");
  settle(repo);
  CurrentBranchCache cache;
  int reads = 0;
  // The answer is fixed, so only the count of reads and the cache's size tell a kept answer from a
  // fresh one.
  const auto read = [&]() -> std::optional<std::string> {
    ++reads;
    return "main";
  };
  const fs::path plain = repo.root() / "plain";
  fs::create_directories(plain);
  EXPECT_EQ(cache.currentBranch(plain, read), "main");
  EXPECT_EQ(cache.currentBranch(plain, read), "main");
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(cache.currentBranch(repo.path(), read), "main");
  // Only the repository's folder has an entry: the plain folder was answered twice without being
  // stored.
  EXPECT_EQ(cache.size(), 1U);
  // The repository is not in the list, so its entry goes. Naming the plain folder does not create
  // one for it.
  cache.keepOnly({plain});
  EXPECT_EQ(cache.size(), 0U);
}

}  // namespace current_branch_cache_tests
}  // namespace quorvex
