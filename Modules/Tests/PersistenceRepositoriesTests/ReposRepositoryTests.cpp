/*
 * Checks the storage of repositories: listing, lookup, insert, update, delete and the change
 * stream, on disk and in memory. Most tests write through the repository and compare what it reads
 * back, with plain SQL used to look at the stored text. Rows that the repository would not write
 * itself are put in with raw SQL, to show which bad values are tolerated and which make the read
 * fail. One test fills the dependent tables through their own repositories and then deletes the
 * owner, to check that the deletion reaches all of them.
 */
#include "PersistenceRepositories/ReposRepositoryLive.h"

#include "PersistenceRepositories/AgentReviewSessionsRepositoryLive.h"
#include "PersistenceRepositories/CommentsRepositoryLive.h"
#include "PersistenceRepositories/ReviewOverviewRepositoryLive.h"
#include "PersistenceRepositories/ReviewersRepositoryLive.h"
#include "PersistenceRepositories/ReviewsRepositoryLive.h"
#include "PersistenceRepositories/UserCommentsRepositoryLive.h"
#include "RepositoryTestSupport.h"

#include <gmock/gmock.h>

#include <cctype>

namespace quorvex::testing {
namespace repos_repository_tests {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The base SetUp must run first, because it opens the database on which the repository is built.
class ReposTest : public RepositoryTest {
 protected:
  void SetUp() override {
    RepositoryTest::SetUp();
    repos = std::make_unique<ReposRepositoryLive>(database);
  }
  std::unique_ptr<ReposRepository> repos;
};

std::vector<std::string> names(const std::vector<Repo>& list) {
  std::vector<std::string> out;
  for (const auto& repo : list) out.push_back(repo.name);
  return out;
}

// The bookmark starts and ends with a zero byte and holds bytes above 0x7F, so treating it as text
// or as a zero-terminated string anywhere on the way would shorten or change it.
TEST_P(ReposTest, ListsNewestAddedFirstAndKeepsEveryFieldAndBookmarkByte) {
  Repo older = makeRepo("older", atMinute(0));
  Repo newer = makeRepo("newer", atMinute(5));
  newer.tileTint = "#a1b2c3";
  newer.tileGlyph = "sf:star";
  newer.bookmark = {0x00, 0x01, 0x7F, 0x80, 0xFF, 0x00};
  repos->insert(older);
  repos->insert(newer);

  auto all = repos->allRepos();
  EXPECT_THAT(names(all), ElementsAre("newer", "older"));
  EXPECT_EQ(all[0], newer);
  EXPECT_EQ(repos->repo(older.id), older);
  EXPECT_EQ(repos->repo(RepoID::random()), std::nullopt);
}

// Only the number is checked, as added_at cannot decide the order of two equal times.
TEST_P(ReposTest, RepositoriesAddedAtTheSameTimeAreAllListed) {
  repos->insert(makeRepo("a", at()));
  repos->insert(makeRepo("b", at()));
  EXPECT_EQ(repos->allRepos().size(), 2U);
}

// 123456 microseconds are 123 ms and 456 µs; the stored text ends in .123, so the remainder is
// dropped. Code that compares a value in memory with its stored copy must use whole milliseconds,
// as at() does.
TEST_P(ReposTest, StoresPointsInTimeAsMillisecondUtcText) {
  Repo repo = makeRepo("r", at() + std::chrono::microseconds(123456));
  repos->insert(repo);
  EXPECT_EQ(textColumn("SELECT added_at FROM repos WHERE id = ?", {repo.id.description()}),
            "2026-03-04 05:06:07.123");
  // Read back as the stored millisecond value, no longer equal to what was written.
  auto back = repos->repo(repo.id);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->addedAt, at() + std::chrono::milliseconds(123));
  EXPECT_NE(*back, repo);
}

// The absent tint must be written as NULL. An update that skipped empty optionals would leave
// "ff0000" behind.
TEST_P(ReposTest, UpdateRewritesEveryColumnAndClearsAbsentTint) {
  Repo repo = makeRepo();
  repo.tileTint = "ff0000";
  repos->insert(repo);
  repo.name = "renamed";
  repo.tileTint = std::nullopt;
  repo.bookmark = {9, 9};
  repos->update(repo);

  EXPECT_EQ(repos->repo(repo.id), repo);
  EXPECT_EQ(textColumn("SELECT tile_tint FROM repos WHERE id = ?", {repo.id.description()}), std::nullopt);
}

// The FAIL line is reached only if update returns normally; it keeps the test from passing when
// nothing is thrown. The final count shows that update does not fall back to inserting.
TEST_P(ReposTest, UpdateOfAnUnknownIdFailsWithNotFoundAndCreatesNothing) {
  Repo repo = makeRepo();
  try {
    repos->update(repo);
    FAIL() << "update of an unknown repository succeeded";
  } catch (const DatabaseError& error) {
    EXPECT_EQ(error.kind(), DatabaseError::Kind::recordNotFound);
    EXPECT_EQ(error.table(), "repos");
  }
  EXPECT_EQ(count("repos"), 0);
}

// The same id with another name must be refused, not treated as an update: the stored name stays
// "first".
TEST_P(ReposTest, InsertOfAnExistingIdFailsAndKeepsTheStoredRepository) {
  Repo repo = makeRepo("first");
  repos->insert(repo);
  Repo again = repo;
  again.name = "second";
  EXPECT_THROW(repos->insert(again), DatabaseError);
  EXPECT_EQ(repos->repo(repo.id)->name, "first");
}

// False means that no row had the id, so the second delete of the same repository gives false
// without throwing.
TEST_P(ReposTest, DeleteAnswersWhetherARowWent) {
  Repo repo = makeRepo();
  repos->insert(repo);
  EXPECT_FALSE(repos->deleteRepo(RepoID::random()));
  EXPECT_TRUE(repos->deleteRepo(repo.id));
  EXPECT_FALSE(repos->deleteRepo(repo.id));
  EXPECT_EQ(repos->repo(repo.id), std::nullopt);
}

// Rows are added from the top down, since a review needs its repository, a comment its review, and
// a transcript entry its session. The second repository has a review and a comment of its own,
// which shows that the deletion stays within the first.
TEST_P(ReposTest, DeletingARepositoryRemovesEverythingStoredAboutIt) {
  auto [repo, review] = seed();
  Repo other = makeRepo("other");
  repos->insert(other);
  Review otherReview = makeReview(other.id);

  ReviewsRepositoryLive reviews(database);
  reviews.create(otherReview, {});
  Review withFile = makeReview(repo.id);
  reviews.create(withFile, {ReviewFile(ReviewFileID::random(), withFile.id, "a.cpp", "cpp", DiffFile::Status::added)});
  Comment comment = makeComment(review.id);
  // One comment goes to each repository's review, which is why exactly one is left after the
  // deletion.
  CommentsRepositoryLive(database).insert({comment, makeComment(otherReview.id)});
  ReviewOverviewRepositoryLive overview(database);
  overview.saveSummary(ReviewSummary(review.id, "Summary", "gpt-5", 1, 2, ReviewReadiness::minorComments, at()));
  overview.appendAnnotation(makeAnnotation(review.id));
  ReviewersRepositoryLive(database).replaceReviewers({Reviewer("openai", "gpt-5", VendorID("openai"))}, review.id);
  AgentReviewSessionsRepositoryLive agents(database);
  AgentReviewSession session(AgentReviewSessionID::random(), review.id, ReviewerID("acp/claude"), at(), std::nullopt,
                             std::nullopt);
  agents.insertSession(session);
  agents.appendTranscriptEntry(AgentTranscriptEntry(AgentTranscriptEntryID::random(), session.id,
                                                    AgentTranscriptKind::message, std::nullopt, "hi", std::nullopt, {},
                                                    std::nullopt, at()));
  UserCommentsRepositoryLive(database).insert(UserComment(UserCommentID::random(), repo.id, "main", "feature", "a.cpp",
                                                          DiffSide::new_, 3, std::nullopt, UserCommentType::note,
                                                          "mine", at(), at()));

  ASSERT_TRUE(repos->deleteRepo(repo.id));

  EXPECT_EQ(count("reviews"), 1);  // the other repository's
  EXPECT_EQ(count("review_files"), 0);
  EXPECT_EQ(count("comments"), 1);
  EXPECT_EQ(count("review_summaries"), 0);
  EXPECT_EQ(count("review_annotations"), 0);
  EXPECT_EQ(count("reviewers"), 0);
  EXPECT_EQ(count("agent_review_sessions"), 0);
  EXPECT_EQ(count("agent_transcript_entries"), 0);
  EXPECT_EQ(count("user_comments"), 0);
  // Compared as a whole, so the surviving review must be unchanged, not merely still present.
  EXPECT_EQ(reviews.review(otherReview.id), otherReview);
}

// One bad id does not make the whole list unreadable. The replacement id is made up on each read
// and never stored, so such a row can be listed but neither looked up nor deleted by the id it was
// given.
TEST_P(ReposTest, AnUnparseableStoredIdReadsAsAFreshRandomIdEachTime) {
  executeRaw("INSERT INTO repos (id, name, bookmark, default_branch, added_at) VALUES (?, ?, ?, ?, ?)",
             {"not-an-id", "broken", Blob{1}, "main", at()});
  auto first = repos->allRepos();
  auto second = repos->allRepos();
  ASSERT_EQ(first.size(), 1U);
  EXPECT_EQ(first[0].name, "broken");
  EXPECT_NE(first[0].id, second[0].id);
  EXPECT_EQ(repos->repo(first[0].id), std::nullopt);
  EXPECT_FALSE(repos->deleteRepo(first[0].id));
}

// Parsing accepts lower case, so the listed id equals the original. The lookup instead compares
// the stored text with the id's own spelling, and that comparison is case-sensitive.
TEST_P(ReposTest, AStoredIdInLowerCaseReadsBackButIsNotFoundByIt) {
  RepoID id = RepoID::random();
  std::string lower = id.description();
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  executeRaw("INSERT INTO repos (id, name, bookmark, default_branch, added_at) VALUES (?, ?, ?, ?, ?)",
             {lower, "lower", Blob{1}, "main", at()});
  EXPECT_EQ(repos->allRepos().at(0).id, id);
  EXPECT_EQ(repos->repo(id), std::nullopt);
}

TEST_P(ReposTest, ADateColumnWithoutADateFailsTheRead) {
  executeRaw("INSERT INTO repos (id, name, bookmark, default_branch, added_at) VALUES (?, ?, ?, ?, ?)",
             {RepoID::random().description(), "bad date", Blob{1}, "main", "yesterday"});
  try {
    (void)repos->allRepos();
    FAIL() << "a row without a date text was read";
  } catch (const DatabaseError& error) {
    EXPECT_EQ(error.kind(), DatabaseError::Kind::decoding);
  }
}

// The first value is the current, empty library, delivered without any change. Each later value is
// the full list again, not a description of what changed.
TEST_P(ReposTest, StreamDeliversTheLibraryAfterEachChangeToRepositoriesOnly) {
  auto stream = repos->observeRepos();
  auto first = nextWithin(stream);
  ASSERT_TRUE(first);
  EXPECT_THAT(*first, IsEmpty());

  Repo repo = makeRepo("one");
  repos->insert(repo);
  auto second = nextWithin(stream);
  ASSERT_TRUE(second);
  EXPECT_THAT(names(*second), ElementsAre("one"));

  // A review is no change to the library.
  ReviewsRepositoryLive(database).create(makeReview(repo.id), {});
  EXPECT_TRUE(staysQuiet(stream));

  repo.name = "renamed";
  repos->update(repo);
  auto third = nextWithin(stream);
  ASSERT_TRUE(third);
  EXPECT_THAT(names(*third), ElementsAre("renamed"));
}

QUORVEX_INSTANTIATE_STORAGE(ReposTest);

}  // namespace
}  // namespace quorvex::testing
