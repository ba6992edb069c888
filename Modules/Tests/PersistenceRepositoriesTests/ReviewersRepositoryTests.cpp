/*
 * Checks that a review's roster of reviewers is stored and replaced as a whole, in the order
 * given. The fixture seeds a repository and a review and offers three reviewers, from which the
 * tests build rosters. They are read back through the repository, and by raw SQL where columns
 * matter that a Reviewer does not carry.
 */
#include "PersistenceRepositories/ReviewersRepositoryLive.h"

#include "PersistenceRepositories/ReposRepositoryLive.h"
#include "PersistenceRepositories/ReviewsRepositoryLive.h"
#include "RepositoryTestSupport.h"

#include <gmock/gmock.h>

namespace quorvex::testing {
namespace reviewers_repository_tests {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ReviewersTest : public RepositoryTest {
 protected:
  void SetUp() override {
    // The base SetUp has to run first, since the repository and the seeding work on the database
    // it prepares.
    RepositoryTest::SetUp();
    reviewers = std::make_unique<ReviewersRepositoryLive>(database);
    auto seeded = seed();
    repo = seeded.repo;
    review = seeded.review;
  }

  std::unique_ptr<ReviewersRepository> reviewers;
  Repo repo = makeRepo();
  Review review = makeReview(repo.id);
  Reviewer a{"openai", "gpt-5", VendorID("openai")};
  Reviewer b{"anthropic", "claude", VendorID("anthropic")};
  Reviewer c{"acp", "codex", VendorID("somebody new")};
};

TEST_P(ReviewersTest, ReplacingGivesTheRosterInItsNewOrderWithOneCreationTime) {
  reviewers->replaceReviewers({a, b, c}, review.id);
  EXPECT_THAT(reviewers->reviewers(review.id), ElementsAre(a, b, c));
  auto rows = database->read([&](Database& db) {
    return db.query("SELECT reviewer_id, order_index, created_at FROM reviewers WHERE review_id = ? ORDER BY order_index",
                    review.id.description())
        .map([](const Row& row) {
          return std::tuple(row.get<std::string>(0), row.get<std::int64_t>(1), row.get<std::string>(2));
        });
  });
  ASSERT_EQ(rows.size(), 3U);
  EXPECT_EQ(std::get<0>(rows[0]), "openai/gpt-5");
  // order_index counts from zero, so the third reviewer holds 2. The next check shows that the
  // rows of one replacement share a single created_at.
  EXPECT_EQ(std::get<1>(rows[2]), 2);
  EXPECT_EQ(std::get<2>(rows[0]), std::get<2>(rows[2]));

  reviewers->replaceReviewers({c, a}, review.id);
  EXPECT_THAT(reviewers->reviewers(review.id), ElementsAre(c, a));
  reviewers->replaceReviewers({}, review.id);
  EXPECT_THAT(reviewers->reviewers(review.id), IsEmpty());
}

TEST_P(ReviewersTest, AFailedReplacementKeepsTheEarlierRoster) {
  reviewers->replaceReviewers({a, b}, review.id);
  // Has the same id as a, "openai/gpt-5", because the vendor is not part of it. The clash comes
  // only at the third entry, so the earlier roster survives only if the whole replacement is
  // undone.
  Reviewer sameIdOtherVendor{"openai", "gpt-5", VendorID("other")};
  EXPECT_THROW(reviewers->replaceReviewers({c, a, sameIdOtherVendor}, review.id), DatabaseError);
  EXPECT_THAT(reviewers->reviewers(review.id), ElementsAre(a, b));

  ReviewID missing = ReviewID::random();
  EXPECT_THROW(reviewers->replaceReviewers({a}, missing), DatabaseError);
  // An empty roster inserts no row that could refer to the missing review, so nothing fails.
  EXPECT_NO_THROW(reviewers->replaceReviewers({}, missing));
}

TEST_P(ReviewersTest, RostersOfTwoReviewsAreIndependentAndGoWithTheirRepository) {
  Review other = makeReview(repo.id);
  ReviewsRepositoryLive(database).create(other, {});
  reviewers->replaceReviewers({a, b}, review.id);
  reviewers->replaceReviewers({c}, other.id);
  // Replaces the first roster once more after the second was stored, so a delete reaching beyond
  // its own review would lose c.
  reviewers->replaceReviewers({b}, review.id);
  EXPECT_THAT(reviewers->reviewers(other.id), ElementsAre(c));

  ASSERT_TRUE(ReposRepositoryLive(database).deleteRepo(repo.id));
  EXPECT_EQ(count("reviewers"), 0);
}

QUORVEX_INSTANTIATE_STORAGE(ReviewersTest);

}  // namespace
}  // namespace quorvex::testing
