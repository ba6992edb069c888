// Every operation of the repository search refuses the main thread in debug builds.
#include "GitKitLibgit2/RepoSearchLibgit2.h"
#include "TestSupport/MainThreadChecks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace quorvex {
namespace main_thread_check_tests {

// Runs each search operation through one shared check that it is refused on the main thread. A
// case pairs a call with the operation name handed to that check, so a new operation needs its own
// entry in the table below, with the name the search itself reports.
struct Case {
  std::string name;
  std::string operation;
  std::function<void(const RepoSearchLibgit2&, const RepoHandle&)> call;
};

class RepoSearchMainThreadTest : public ::testing::TestWithParam<Case> {};

TEST_P(RepoSearchMainThreadTest, AbortsOnTheMainThreadOnly) {
  const RepoSearchLibgit2 search("/usr/bin/git");
  // The path is a placeholder: the refusal is expected whatever the handle points to, so no
  // repository is built.
  const RepoHandle nowhere{"/nonexistent/quorvex-repository"};
  testing::expectRefusedOnMainThread([&] { GetParam().call(search, nowhere); }, GetParam().operation);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, RepoSearchMainThreadTest,
    ::testing::Values(
        Case{"listDirectory", "RepoSearch.listDirectory",
             [](const RepoSearchLibgit2& s, const RepoHandle& r) { (void)s.listDirectory(r, std::nullopt, ""); }},
        Case{"grep", "RepoSearch.grep",
             [](const RepoSearchLibgit2& s, const RepoHandle& r) {
               (void)s.grep(r, std::nullopt, "x", std::nullopt, false, {});
             }},
        Case{"grepEach", "RepoSearch.grepEach",
             [](const RepoSearchLibgit2& s, const RepoHandle& r) {
               // The match callback does nothing, as the case is about the refusal and not about
               // results.
               s.grepEach(r, std::nullopt, "x", std::nullopt, false, {}, [](GrepMatch&&) {}, {});
             }},
        Case{"ignoredPaths", "RepoSearch.ignoredPaths",
             [](const RepoSearchLibgit2& s, const RepoHandle& r) { (void)s.ignoredPaths(r, {"a.txt"}); }}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace quorvex
