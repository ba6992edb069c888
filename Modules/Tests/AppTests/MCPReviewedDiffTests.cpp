// The diff the MCP side serves for a started review is the change it reviewed: a branch review's
// between the commits it stored, whatever happens to the branch names or the folder's repository
// later; a working-tree review's the snapshot it froze. When those are gone it says so.
#include "App/MCP/MCPCompositionRootError.h"
#include "App/MCP/MCPReadDiffSourceLive.h"

#include "AppTests/AppTestFixtures.h"
#include "AppTests/LiveAppServices.h"
#include "FeaturesAIReview/StartReviewUseCase.h"
#include "PlatformFoundation/Time.h"
#include "TestSupport/GitRepoBuilder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>

namespace quorvex {
namespace mcp_reviewed_diff_tests {

using ::testing::HasSubstr;

// Sets up a repository whose feature branch differs from main in src/app.c alone, so a branch
// review has exactly one file. LiveAppServices is a base class and is therefore constructed before
// the members below, which use its bookmarks, git and review services in their initializers.
class ReviewedDiffTest : public ::testing::Test, protected testing::LiveAppServices {
 protected:
  ReviewedDiffTest() : LiveAppServices("mcp-reviewed-diff") {
    repo.write("src/app.c", testing::appSource(false)).commit("base");
    repo.checkoutNewBranch("feature");
    repo.write("src/app.c", testing::appSource(true)).commit("change");
    // Leaves feature not checked out, since Git refuses to delete or force-move the branch of the
    // current working tree.
    repo.checkout("main");
    repos->insert(stored);
  }

  /// A review started as the application starts one: its commits resolved, a working tree frozen.
  Review start(const std::string& head) {
    const StartReviewUseCase use(bookmarks, git, reader, reviews, reviewers);
    // Reads the review back from the store, so the tests work with what was persisted at the start
    // and not with values still in memory.
    return *reviews->review(use.startLoadingDiff(stored, "main", head, ReviewMode::sequential, {}, std::nullopt));
  }

  GitRepoBuilder repo;
  // Has to come after repo, whose path the bookmark is made from.
  Repo stored{RepoID::random(), "fixture", bookmarks->makeBookmark(repo.path()), "main", now(), std::nullopt,
              std::nullopt};
  MCPReadDiffSourceLive source{git, bookmarks, repos, reviews};
};

TEST_F(ReviewedDiffTest, AWorkingTreeReviewWithoutItsSnapshotSaysSo) {
  Review review(ReviewID::random(), stored.id, "main", std::string(workingTreeHead), std::nullopt, std::nullopt,
                ReviewStatus::running, now(), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                ReviewMode::sequential);
  // Stores the review directly instead of going through start(), so no snapshot of the working
  // tree is ever frozen for it.
  reviews->create(review, {});
  // Gives the live working tree a change, so falling back to it would have something to serve.
  repo.write("notes.md", "new\n");
  try {
    (void)source.diff(review);
    FAIL() << "the working tree as it is now was served";
  } catch (const MCPCompositionRootError& error) {
    EXPECT_EQ(error.kind(), MCPCompositionRootError::Kind::reviewedDiffGone);
    EXPECT_THAT(error.what(), HasSubstr("is no longer stored"));
  }
}

/// How the repository changes after a branch review started.
struct ChangedRepositoryCase {
  const char* name;
  std::function<void(GitRepoBuilder& repo, GitRepoBuilder& other)> change;
  bool servedAsStarted;  ///< else refused with a sentence
};

// GoogleTest finds this overload through the argument's namespace and prints the case name in
// messages instead of the raw bytes of the struct.
void PrintTo(const ChangedRepositoryCase& c, std::ostream* out) { *out << c.name; }

class BranchReviewDiffTest : public ReviewedDiffTest, public ::testing::WithParamInterface<ChangedRepositoryCase> {};

TEST_P(BranchReviewDiffTest, ServesTheCommitsItStoredOrSaysTheyAreGone) {
  const Review review = start("feature");
  // The branch name must already be resolved to a commit here, as the cases below move or delete
  // the name. A match also shows that headSha holds a value, which the last check dereferences.
  ASSERT_EQ(review.headSha, repo.revParse("feature"));
  // Taken before the repository changes, this is the reference for what has to be served later.
  const Diff started = source.diff(review);
  ASSERT_EQ(started.files.size(), 1U);

  // The second repository has a feature branch as well. Once the folder points at it, a lookup by
  // name would succeed and serve elsewhere.txt; only a lookup by stored commit notices that the
  // commits are gone.
  GitRepoBuilder other;
  other.write("elsewhere.txt", "another repository\n").commit("other base");
  other.checkoutNewBranch("feature");
  other.write("elsewhere.txt", "another change\n").commit("other change");
  GetParam().change(repo, other);

  if (GetParam().servedAsStarted) {
    EXPECT_EQ(source.diff(review).files, started.files);
    return;
  }
  try {
    const Diff served = source.diff(review);
    ADD_FAILURE() << "served " << served.files.size() << " files";
  } catch (const MCPCompositionRootError& error) {
    EXPECT_EQ(error.kind(), MCPCompositionRootError::Kind::reviewedDiffGone);
    EXPECT_THAT(error.what(), HasSubstr("are not in the repository"));
    // The message names the missing head commit by the first 12 characters of its hash.
    EXPECT_THAT(error.what(), HasSubstr(review.headSha->substr(0, 12)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, BranchReviewDiffTest,
    ::testing::Values(
        ChangedRepositoryCase{"BranchForceMoved",
                              [](GitRepoBuilder& repo, GitRepoBuilder&) {
                                repo.checkoutNewBranch("other", "main");
                                repo.write("other.txt", "other\n").commit("other");
                                // The old commits lose their branch but stay in the object
                                // database, so they can still be read by hash. Looking feature up
                                // by name would now show other.txt.
                                repo.git({"branch", "-f", "feature", "other"});
                              },
                              true},
        ChangedRepositoryCase{"BranchDeleted",
                              [](GitRepoBuilder& repo, GitRepoBuilder&) { repo.git({"branch", "-D", "feature"}); },
                              true},
        ChangedRepositoryCase{"GitFolderRepointedAtAnotherRepository",
                              [](GitRepoBuilder& repo, GitRepoBuilder& other) {
                                // Deleting the directory removes the reviewed commits themselves.
                                // It also frees the name for a regular file, whose gitdir line is
                                // how Git is sent to a repository kept elsewhere.
                                std::filesystem::remove_all(repo.path() / ".git");
                                std::ofstream(repo.path() / ".git")
                                    << "gitdir: " << (other.path() / ".git").string() << "\n";
                              },
                              false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReviewedDiffTest, AWorkingTreeReviewIsServedAsItWasFrozen) {
  // The change stays uncommitted, so the working tree is its only source until start() freezes it.
  repo.write("src/app.c", testing::appSource(true));
  const Review review = start(std::string(workingTreeHead));
  const Diff started = source.diff(review);
  ASSERT_EQ(started.files.size(), 1U);

  // An added file and a rewritten one are the two ways the live tree drifts here; neither may show
  // up in the frozen diff.
  repo.write("secret.txt", "written after the start\n");
  repo.write("src/app.c", "rewritten\n");
  EXPECT_EQ(source.diff(review).files, started.files);
}

}  // namespace mcp_reviewed_diff_tests
}  // namespace quorvex
