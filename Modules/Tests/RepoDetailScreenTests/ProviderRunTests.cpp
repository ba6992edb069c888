// A provider review started from the repository screen, run by the AI review run controller against
// the scripted model server.
#include "RepoDetailScreen/ProviderReviewRun.h"
#include "RepoDetailScreen/RepoDetailModel.h"

#include "FeaturesDiff/RepoDetailController.h"
#include "HighlightKit/HighlightCache.h"
#include "PersistenceRepositories/UserCommentsRepositoryLive.h"
#include "ProviderCatalog/ProviderFactoryLive.h"
#include "RunControllerFixture.h"

#include <QTest>

#include <gtest/gtest.h>

namespace quorvex::testing {
namespace {

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

TEST(ProviderRunTest, ACommitReviewRunsWithTheNotesStoredUnderTheScreensRefs) {
  RunControllerFixture fixture;
  const std::string sha = trimmed(fixture.repo.git({"rev-parse", "feature"}));
  const Repo repo(fixture.review.repoId, "fixture", fixture.bookmark, "main", now(), std::nullopt, std::nullopt);
  RepoDetailController controller(repo, fixture.bookmarks, fixture.git, fixture.reader,
                                  std::make_shared<HighlightCache>(64), RepoRoute::commit(sha, "change", "feature"),
                                  fixture.mainQueue);
  bool loaded = false;
  controller.loadBranches([&] { loaded = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return loaded && controller.diff() && !controller.isLoadingDiff(); }, 20000));
  const auto refs = controller.commentRefs();
  ASSERT_TRUE(refs);

  auto userComments = std::make_shared<UserCommentsRepositoryLive>(fixture.database);
  userComments->insert(UserComment(UserCommentID::random(), repo.id, refs->base, refs->head, "src/app.c",
                                   DiffSide::new_, 5, std::nullopt, UserCommentType::note, "Check the screen note",
                                   now(), now()));
  fixture.keychain->saveString("test-key", fixture.bundleID, RunControllerFixture::providerId);
  fixture.script("m1", {[] { return textAnswer(reviewEnvelope("Found")); }});

  const auto providers = std::make_shared<ProviderFactoryLive>(8);
  RepoDetailModel::Services services;
  services.bookmarks = fixture.bookmarks;
  services.git = fixture.git;
  services.repoSearch = fixture.search;
  services.fileReader = fixture.reader;
  services.reviewsRepo = fixture.reviews;
  services.commentsRepo = fixture.comments;
  services.userCommentsRepo = userComments;
  services.overviewRepo = fixture.overview;
  services.providerCatalog = {fixture.provider({"m1"})};
  services.makeRun = providerRunFactory(
      ProviderRunServices{fixture.reviews, fixture.comments, userComments, fixture.overview, fixture.bookmarks,
                          fixture.bookmark, fixture.git, fixture.search, fixture.reader, fixture.keychain, providers,
                          {}, fixture.bundleID, nullptr},
      fixture.mainQueue);
  RepoDetailModel model(controller, std::move(services),
                        ReviewerSelection{{scriptedReviewer("m1")}, ReviewMode::sequential, ReasoningEffort::medium},
                        fixture.mainQueue);

  std::optional<ReviewID> id;
  bool started = false;
  model.startReview([&](const ReviewID& review) { id = review; }, [&] { started = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return started; }, 20000));
  ASSERT_TRUE(id);
  ASSERT_TRUE(model.runController());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return model.runController()->status().which == DiffReviewRun::Status::Case::done; }, 30000))
      << model.runController()->status().message;

  EXPECT_EQ(model.aiReviewPhase(), RepoDetailModel::AIReviewPhase::complete());
  const auto requests = fixture.requestsFor("m1");
  ASSERT_FALSE(requests.empty());
  EXPECT_NE(requests.front().find("Check the screen note"), std::string::npos);
  EXPECT_EQ(fixture.reviews->review(*id)->branchHead, sha.substr(0, 7));
}

}  // namespace
}  // namespace quorvex::testing
