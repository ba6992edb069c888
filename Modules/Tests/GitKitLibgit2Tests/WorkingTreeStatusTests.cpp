// Working-tree status: each case is checked against the literal counts the service promises and
// against `git status --porcelain=v2` and `git diff HEAD --numstat` of the same folder.

#include "GitKitLibgit2/GitServiceLibgit2.h"
#include "GitOutput.h"
#include "TestSupport/GitRepoBuilder.h"

#include <gtest/gtest.h>

#include "GitKit/GitError.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace quorvex {
namespace working_tree_status_tests {

// One working-tree state and the counts it must give. The values of `expected` run in the order
// staged files, unstaged files, added lines, removed lines; a fifth is spelled out only where one
// file is staged and then edited again.
struct StatusCase {
  std::string name;
  bool withBaseCommit;
  std::function<void(GitRepoBuilder&)> setUp;
  WorkingTreeStatus expected;
  // Comes last with a default, so a case only names it to opt out. The submodule case does: git's
  // status lists a submodule with untracked files inside as changed, while the expected counts are
  // all zero.
  bool compareWithGit = true;
};

// gtest builds a new fixture object for every parameter, so each case starts with its own service
// and repository.
class WorkingTreeStatusTest : public ::testing::TestWithParam<StatusCase> {
 protected:
  GitServiceLibgit2 git;
  GitRepoBuilder repo;
};

TEST_P(WorkingTreeStatusTest, CountsMatchExpectationAndGit) {
  const auto& c = GetParam();
  if (c.withBaseCommit) repo.commitFiles({{"tracked.txt", "1\n2\n3\n4\n"}, {"other.txt", "o\n"}}, "base");
  c.setUp(repo);

  // The service reads before any of the git commands below. The later `add --intent-to-add` writes
  // index entries for untracked files, and a status taken after it would describe another state.
  const WorkingTreeStatus status = git.workingTreeStatus(git.open(repo.path()));
  EXPECT_EQ(status, c.expected);

  const auto porcelain = gitoutput::parseStatusV2(repo.git({"status", "--porcelain=v2", "--untracked-files=all"}));
  if (c.compareWithGit) {
    EXPECT_EQ(status.stagedFileCount, porcelain.staged);
    EXPECT_EQ(status.unstagedFileCount, porcelain.unstaged);
  }
  // Without a base commit HEAD names nothing to diff against, so that case rests on the literal
  // counts and on git's file counts alone.
  if (c.withBaseCommit && c.compareWithGit) {
    // Untracked files count with their lines: git counts them once they are marked for adding.
    repo.git({"add", "--intent-to-add", "--", "."});
    std::int64_t added = 0;
    std::int64_t removed = 0;
    // Diffing HEAD against the folder takes staged and unstaged edits together as one change.
    // `--no-renames` keeps a moved file as a full removal plus a full addition.
    for (const auto& row : gitoutput::parseNumstat(repo.git({"diff", "--no-renames", "--numstat", "HEAD"}))) {
      added += row.added;
      removed += row.removed;
    }
    EXPECT_EQ(status.addedLines, added);
    EXPECT_EQ(status.removedLines, removed);
  }
}

// The names end up in the gtest test names, which take only letters, digits and underscores, and
// must be unique within the suite.
INSTANTIATE_TEST_SUITE_P(
    Cases, WorkingTreeStatusTest,
    ::testing::Values(
        StatusCase{"clean", true, [](GitRepoBuilder&) {}, {0, 0, 0, 0}},
        StatusCase{"new_file_on_disk_only", true, [](GitRepoBuilder& r) { r.write("new.txt", "a\nb\nc\n"); }, {0, 1, 3, 0}},
        StatusCase{"new_file_staged", true, [](GitRepoBuilder& r) { r.write("new.txt", "a\nb\nc\n").stage(); }, {1, 0, 3, 0}},
        StatusCase{"staged_then_edited_counts_lines_once", true,
                   [](GitRepoBuilder& r) {
                     // HEAD has four lines, the index five and the disk six. The one file counts
                     // as staged and as unstaged, but the added lines are the two between HEAD and
                     // the disk; adding HEAD to index (1) to HEAD to disk (2) would give 3.
                     r.write("tracked.txt", "1\n2\n3\n4\n5\n").stage();
                     r.write("tracked.txt", "1\n2\n3\n4\n5\n6\n");
                   },
                   {1, 1, 2, 0, 1}},
        StatusCase{"deleted_on_disk", true, [](GitRepoBuilder& r) { r.remove("tracked.txt"); }, {0, 1, 0, 4}},
        StatusCase{"deletion_staged", true, [](GitRepoBuilder& r) { r.git({"rm", "--quiet", "tracked.txt"}); }, {1, 0, 0, 4}},
        StatusCase{"untracked_folders_count_each_file", true,
                   [](GitRepoBuilder& r) {
                     // Git's default status folds a new folder into a single entry. The expected
                     // two files, with one line each, match git only because the comparison passes
                     // `--untracked-files=all`.
                     r.write("dir/a.txt", "a\n");
                     r.write("dir/sub/b.txt", "b\n");
                   },
                   {0, 2, 2, 0}},
        StatusCase{"binary_change_counts_no_lines", true,
                   [](GitRepoBuilder& r) { r.write("other.txt", std::string("\0\1\2", 3)); }, {0, 1, 0, 0}},
        StatusCase{"no_commits_staged_lines_count_as_added", false,
                   [](GitRepoBuilder& r) {
                     // Two staged lines and one untracked line make the three added lines, with no
                     // commit to compare them to.
                     r.write("first.txt", "1\n2\n").stage();
                     r.write("loose.txt", "x\n");
                   },
                   {1, 1, 3, 0}},
        StatusCase{"changed_submodule_counts_in_no_file_count",
                   true,
                   [](GitRepoBuilder& r) {
                     // The source repository lies beside the tested one, not inside it, where it
                     // would show up as untracked itself. It needs a commit, even an empty one,
                     // for the submodule to point at.
                     r.gitIn(r.root(), {"init", "--quiet", "-b", "main", "subsource"});
                     r.gitIn(r.root() / "subsource", {"commit", "--quiet", "--allow-empty", "-m", "s"});
                     // Git refuses to clone a submodule from a local path by default, so the file
                     // protocol is allowed for this one command.
                     r.git({"-c", "protocol.file.allow=always", "submodule", "--quiet", "add",
                            (r.root() / "subsource").string(), "sub"});
                     // Committing the submodule first leaves the untracked file inside it as the
                     // only change.
                     r.commit("add submodule");
                     r.write("sub/dirty.txt", "d\n");
                   },
                   // Untracked files inside leave it unchanged, as in git's diff.
                   {0, 0, 0, 0},
                   false}),
    [](const auto& info) { return info.param.name; });

struct UnreadableRepository {
  std::string name;
  std::function<void(GitRepoBuilder&)> setUp;
  /// What the sentence the user reads tells to do.
  std::string advice;
};

// A repository git reads and libgit2 does not fails with a sentence that says what to do, not with
// libgit2's words.
TEST(WorkingTreeUnreadableTest, TheFailureSaysWhatToDo) {
  // These names only go into the failure trace and so may hold spaces, unlike the parameterised
  // cases above.
  const std::vector<UnreadableRepository> cases = {
      {"a split index",
       [](GitRepoBuilder& r) { r.git({"update-index", "--split-index"}); },
       "\u201Cgit update-index --no-split-index\u201D"},
      {"a sparse index",
       [](GitRepoBuilder& r) {
         // Cone mode limited to `dir` leaves `out` outside the checkout, which lets the index hold
         // that folder as one entry instead of its files. The base commit below has
         // `out/other.txt` for this.
         r.git({"sparse-checkout", "init", "--cone", "--sparse-index"});
         r.git({"sparse-checkout", "set", "dir"});
       },
       "\u201Cgit sparse-checkout init --no-sparse-index\u201D"},
      {"folders nested too deep",
       [](GitRepoBuilder& r) {
         std::string path;
         // The file lies below 101 folders. Names of one letter keep the relative path at 210
         // characters, so the depth is what makes the read fail, not the path length.
         for (int depth = 0; depth < 101; ++depth) path += "d/";
         r.write(path + "file.txt", "deep\n");
       },
       ".git/info/exclude"},
  };
  for (const UnreadableRepository& repository : cases) {
    SCOPED_TRACE(repository.name);
    GitServiceLibgit2 git;
    GitRepoBuilder repo;
    repo.commitFiles({{"tracked.txt", "t\n"}, {"dir/inner.txt", "i\n"}, {"out/other.txt", "o\n"}}, "base");
    repository.setUp(repo);
    const RepoHandle handle = git.open(repo.path());
    // Status and diff must both fail with the advice. A read that returns is recorded without
    // ending the test, so the other read and the remaining cases still run.
    for (const auto& read : std::vector<std::function<void()>>{[&] { (void)git.workingTreeStatus(handle); },
                                                                [&] { (void)git.workingTreeDiff(handle, "HEAD", 3); }}) {
      try {
        read();
        ADD_FAILURE() << "the read did not fail";
      } catch (const GitError& error) {
        EXPECT_NE(error.userMessage().find(repository.advice), std::string::npos) << error.userMessage();
        EXPECT_EQ(error.userMessage().find("unsupported"), std::string::npos) << error.userMessage();
        EXPECT_EQ(error.userMessage().find("nesting"), std::string::npos) << error.userMessage();
      }
    }
  }
}

}  // namespace
}  // namespace quorvex
