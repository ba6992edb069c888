// The reviewer intent: two texts joined, and a commit review's commit message read from a repository.
#include "FeaturesAIReview/ReviewerIntent.h"

#include "GitKitLibgit2/GitServiceLibgit2.h"
#include "PlatformBookmarks/BookmarkStoreLive.h"
#include "PlatformFoundation/Time.h"
#include "TestSupport/GitRepoBuilder.h"

#include <gtest/gtest.h>

namespace quorvex {
namespace reviewer_intent_tests {

struct CombineCase {
  std::string name;
  std::string text;
  std::optional<std::string> further;
  std::optional<std::string> result;
};

class CombineTest : public ::testing::TestWithParam<CombineCase> {};

TEST_P(CombineTest, JoinsTrimmedTexts) {
  EXPECT_EQ(ReviewerIntent::combine(GetParam().text, GetParam().further), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Texts, CombineTest,
                         ::testing::Values(CombineCase{"Both", " Fix it \n", "\n Because.\n", "Fix it\n\nBecause."},
                                           CombineCase{"BlankSubject", " \n", " Body ", "Body"},
                                           CombineCase{"BlankBody", " Subject ", " \n\t", "Subject"},
                                           CombineCase{"NoBody", "Subject", std::nullopt, "Subject"},
                                           CombineCase{"BothBlank", "  ", " ", std::nullopt},
                                           CombineCase{"NothingAtAll", "", std::nullopt, std::nullopt}),
                         [](const auto& info) { return info.param.name; });

Review reviewOf(std::string base, std::string head) {
  return Review(ReviewID::random(), RepoID::random(), std::move(base), std::move(head), std::nullopt, std::nullopt,
                ReviewStatus::pending, now(), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                ReviewMode::sequential);
}

TEST(CommitMessage, IsTheSubjectAndBodyOfACommitReviewOnly) {
  GitRepoBuilder repo;
  repo.write("a.txt", "one\n").commit("first");
  const std::string sha = repo.write("a.txt", "two\n").commit("Tighten the limit\n\nThe old one let overflows in.");
  BookmarkStoreLive bookmarks;
  GitServiceLibgit2 git;
  const BookmarkData bookmark = bookmarks.makeBookmark(repo.path());

  EXPECT_EQ(ReviewerIntent::commitMessage(reviewOf(sha + "^", sha), bookmarks, bookmark, git),
            "Tighten the limit\n\nThe old one let overflows in.");
  EXPECT_EQ(ReviewerIntent::commitMessage(reviewOf("main", sha), bookmarks, bookmark, git), std::nullopt);
  EXPECT_EQ(ReviewerIntent::commitMessage(reviewOf("main", "working tree"), bookmarks, bookmark, git), std::nullopt);
  // A commit id that is not in the repository gives no intent.
  const std::string missing(40, 'a');
  EXPECT_EQ(ReviewerIntent::commitMessage(reviewOf(missing + "^", missing), bookmarks, bookmark, git), std::nullopt);
}

}  // namespace
}  // namespace quorvex
