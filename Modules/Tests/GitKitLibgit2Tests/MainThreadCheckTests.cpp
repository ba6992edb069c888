// Every blocking operation of the Git service refuses the main thread in debug builds.
#include "GitKitLibgit2/GitServiceLibgit2.h"
#include "TestSupport/MainThreadChecks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace quorvex {
namespace main_thread_check_tests {

// Checks that operations of the Git service refuse to run on the main thread. Each case pairs one
// call on the service with the operation name that belongs to it, and a single parameterised test
// hands both to expectRefusedOnMainThread. The cases share the path of a folder that no fixture
// creates, so no repository has to be built. A case's name becomes the last part of its test's
// name.
struct Case {
  std::string name;
  std::string operation;
  std::function<void(GitServiceLibgit2&, const RepoHandle&)> call;
};

class GitServiceMainThreadTest : public ::testing::TestWithParam<Case> {};

TEST_P(GitServiceMainThreadTest, AbortsOnTheMainThreadOnly) {
  GitServiceLibgit2 git;
  const RepoHandle nowhere{"/nonexistent/quorvex-repository"};
  // The call is wrapped and not made here, so the helper controls when and where it runs.
  testing::expectRefusedOnMainThread([&] { GetParam().call(git, nowhere); }, GetParam().operation);
}

// An operation is covered only if it has a row here. The names must be unique and hold only
// letters, digits and underscores, because GoogleTest builds the test names from them.
INSTANTIATE_TEST_SUITE_P(
    Operations, GitServiceMainThreadTest,
    ::testing::Values(
        Case{"open", "GitService.open", [](GitServiceLibgit2& g, const RepoHandle& r) { (void)g.open(r.url); }},
        Case{"branches", "GitService.branches", [](GitServiceLibgit2& g, const RepoHandle& r) { (void)g.branches(r); }},
        Case{"diff", "GitService.diff",
             [](GitServiceLibgit2& g, const RepoHandle& r) { (void)g.diff(r, "main", "HEAD", 3); }},
        Case{"workingTreeDiff", "GitService.workingTreeDiff",
             [](GitServiceLibgit2& g, const RepoHandle& r) { (void)g.workingTreeDiff(r, "main", 3); }},
        Case{"commits", "GitService.commits",
             [](GitServiceLibgit2& g, const RepoHandle& r) { (void)g.commits(r, "HEAD", std::nullopt, 10); }},
        Case{"adjacentCommits", "GitService.adjacentCommits",
             [](GitServiceLibgit2& g, const RepoHandle& r) { (void)g.adjacentCommits(r, "HEAD", "abc"); }},
        Case{"commitDiff", "GitService.commitDiff",
             [](GitServiceLibgit2& g, const RepoHandle& r) { (void)g.commitDiff(r, "HEAD", 3); }},
        Case{"commit", "GitService.commit", [](GitServiceLibgit2& g, const RepoHandle& r) { (void)g.commit(r, "HEAD"); }},
        Case{"workingTreeStatus", "GitService.workingTreeStatus",
             [](GitServiceLibgit2& g, const RepoHandle& r) { (void)g.workingTreeStatus(r); }},
        Case{"fileLines", "GitService.fileLines",
             [](GitServiceLibgit2& g, const RepoHandle& r) { (void)g.fileLines(r, "HEAD", "a.txt"); }}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace quorvex
