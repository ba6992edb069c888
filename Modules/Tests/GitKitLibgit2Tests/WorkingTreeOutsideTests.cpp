// A repository whose configuration (core.worktree) puts its working tree outside the folder it was
// opened from: the working tree is not read, and the refusal says why in a sentence. A working tree
// inside the folder, and the branches and commits of such a repository, are read as usual.
#include "GitKit/GitError.h"
#include "GitKitLibgit2/GitServiceLibgit2.h"
#include "TestSupport/GitRepoBuilder.h"
#include "TestSupport/TemporaryDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace quorvex {
namespace working_tree_outside_tests {

using ::testing::HasSubstr;
using ::testing::Not;

class WorkingTreeOutsideTest : public ::testing::Test {
 protected:
  WorkingTreeOutsideTest() {
    repo.write("README.md", "readme\n").commit("first");
    repo.checkoutNewBranch("feature");
    repo.write("README.md", "changed\n").commit("second");
    repo.checkout("main");
    // A stand-in for a folder of keys, with a file the repository does not track.
    std::ofstream(outside.path() / "id_ed25519") << "-----BEGIN OPENSSH PRIVATE KEY-----\n";
    std::ofstream(outside.path() / "README.md") << "readme\n";
  }

  /// Runs `read` and expects the refusal naming both folders.
  void expectRefused(const std::function<void()>& read) {
    try {
      read();
      ADD_FAILURE() << "the working tree outside the folder was read";
    } catch (const GitError& error) {
      EXPECT_EQ(error.kind(), GitError::Case::workingTreeOutside) << error.what();
      EXPECT_THAT(error.userMessage(), HasSubstr(repo.path().string()));
      EXPECT_THAT(error.userMessage(), HasSubstr(std::filesystem::canonical(outside.path()).string()));
      EXPECT_THAT(error.userMessage(), HasSubstr("core.worktree"));
      EXPECT_THAT(error.userMessage(), Not(HasSubstr("id_ed25519")));
    }
  }

  GitServiceLibgit2 git;
  GitRepoBuilder repo;
  TemporaryDirectory outside{"quorvex-outside"};
};

TEST_F(WorkingTreeOutsideTest, IsNotReadAndTheRefusalSaysWhy) {
  repo.git({"config", "core.worktree", outside.path().string()});
  const RepoHandle handle = git.open(repo.path());

  expectRefused([&] { (void)git.workingTreeDiff(handle, "main", 3); });
  expectRefused([&] { (void)git.workingTreeStatus(handle); });
  // What the repository itself holds is still read.
  EXPECT_EQ(git.diff(handle, "main", "feature", 3).files.size(), 1U);
}

TEST_F(WorkingTreeOutsideTest, ALinkToTheOutsideFolderIsOutsideToo) {
  std::filesystem::create_directory_symlink(outside.path(), repo.path() / "keys");
  repo.git({"config", "core.worktree", (repo.path() / "keys").string()});
  const RepoHandle handle = git.open(repo.path());

  expectRefused([&] { (void)git.workingTreeDiff(handle, "main", 3); });
}

TEST_F(WorkingTreeOutsideTest, AWorkingTreeSetToTheFolderItselfIsRead) {
  repo.git({"config", "core.worktree", repo.path().string() + "/"});
  repo.write("notes.md", "new\n");
  const RepoHandle handle = git.open(repo.path());

  EXPECT_EQ(git.workingTreeDiff(handle, "main", 3).files.size(), 1U);
}

}  // namespace working_tree_outside_tests
}  // namespace quorvex
