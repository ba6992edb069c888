/*
 * Exercises the storage of reviews: creation together with their files, status changes, the two
 * sweeps that end running reviews, stored diff snapshots and the streams that observe reviews. The
 * fixture inserts one repository, and its helpers then create reviews under it or under another
 * one. Since a Review held by a test is a copy from creation time, later changes are checked by
 * loading the review again, or by raw SQL where the stored text itself matters. Separate
 * parameterised suites cover how unknown texts are read and how failure messages are stored.
 */
#include "PersistenceRepositories/ReviewsRepositoryLive.h"

#include "PersistenceRepositories/CommentsRepositoryLive.h"
#include "PersistenceRepositories/ReposRepositoryLive.h"
#include "PersistenceRepositories/ReviewOverviewRepositoryLive.h"
#include "PersistenceRepositories/UserCommentsRepositoryLive.h"
#include "PlatformFoundation/Json.h"
#include "RepositoryTestSupport.h"

#include <gmock/gmock.h>

#include <tuple>

namespace quorvex::testing {
namespace reviews_repository_tests {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Stores a repository but no review, unlike a seeded fixture, so tests can count reviews from
// zero. A derived suite has to call prepare from SetUp before using the members.
class ReviewsFixture : public RepositoryFixture {
 protected:
  void prepare(Storage kind) {
    useDatabase(kind);
    repos = std::make_unique<ReposRepositoryLive>(database);
    reviews = std::make_unique<ReviewsRepositoryLive>(database);
    repo = makeRepo();
    // Reviews refer to a stored repository, so this row has to exist before createReview is called
    // with the default repository.
    repos->insert(repo);
  }

  // Stores a review without files, under the fixture's repository unless another id is given. The
  // returned object is what was stored at creation and does not follow later updates.
  Review createReview(Timestamp createdAt, std::string head = "feature", std::optional<RepoID> inRepo = {}) {
    Review review = makeReview(inRepo.value_or(repo.id), createdAt, std::move(head));
    reviews->create(review, {});
    return review;
  }

  // Contains no random ids, so two calls with the same path give equal values and a loaded
  // snapshot can be compared with a fresh one. The hunk turns one old line into two new ones: a
  // context line, then an added line that has no old line number. The slashes in path and code
  // make the encoder's escaping visible.
  DiffSnapshot snapshot(std::string path = "src/main.cpp") const {
    DiffSnapshotFile file;
    file.path = std::move(path);
    file.language = "cpp";
    file.changeType = DiffSnapshotFile::ChangeType::modified;
    DiffSnapshotHunk hunk;
    hunk.oldStart = 1;
    hunk.oldLines = 1;
    hunk.newStart = 1;
    hunk.newLines = 2;
    hunk.lines = {DiffSnapshotLine{DiffSnapshotLine::Kind::context, 1, 1, "int main() {"},
                  DiffSnapshotLine{DiffSnapshotLine::Kind::added, std::nullopt, 2, "  return 0; // a/b"}};
    file.hunks = {hunk};
    file.postChangeLines = std::vector<std::string>{"int main() {", "  return 0; // a/b", "}"};
    return DiffSnapshot({file});
  }

  // Looks at the raw column instead of loading the snapshot, so the answer depends on whether text
  // is stored and not on whether it decodes.
  bool hasSnapshot(const Review& review) const {
    return textColumn("SELECT diff_snapshot FROM reviews WHERE id = ?", {review.id.description()}).has_value();
  }

  std::unique_ptr<ReposRepository> repos;
  std::unique_ptr<ReviewsRepository> reviews;
  // Placeholder; prepare replaces it with the repository it inserts.
  Repo repo = makeRepo();
};

class ReviewsTest : public ReviewsFixture, public ::testing::WithParamInterface<Storage> {
 protected:
  void SetUp() override { prepare(GetParam()); }
};

// Reduces the files to their paths in unchanged order, so the order can be asserted without
// comparing the random ids.
std::vector<std::string> paths(const std::vector<ReviewFile>& files) {
  std::vector<std::string> out;
  for (const auto& file : files) out.push_back(file.path);
  return out;
}

std::vector<ReviewID> ids(const std::vector<Review>& list) {
  std::vector<ReviewID> out;
  for (const auto& review : list) out.push_back(review.id);
  return out;
}

TEST_P(ReviewsTest, CreateStoresTheReviewWithItsFilesOrderedByPath) {
  Review review = makeReview(repo.id);
  review.baseSha = "abc";
  review.title = "Title";
  review.prompt = "Look at errors";
  review.mode = ReviewMode::parallel;
  std::vector<ReviewFile> files{
      ReviewFile(ReviewFileID::random(), review.id, "src/z.cpp", "cpp", DiffFile::Status::modified),
      ReviewFile(ReviewFileID::random(), review.id, "README.md", std::nullopt, DiffFile::Status::added),
      ReviewFile(ReviewFileID::random(), review.id, "lib/a.rs", "rust", DiffFile::Status::renamed)};
  reviews->create(review, files);

  EXPECT_EQ(reviews->review(review.id), review);
  auto stored = reviews->files(review.id);
  // The files were passed in another order. An uppercase R sorts before a lowercase l by byte
  // value; an order that ignored case would put lib/a.rs first.
  EXPECT_THAT(paths(stored), ElementsAre("README.md", "lib/a.rs", "src/z.cpp"));
  EXPECT_EQ(stored[0], files[1]);
  // An unknown id gives an empty result from both reads, not an error.
  EXPECT_EQ(reviews->review(ReviewID::random()), std::nullopt);
  EXPECT_TRUE(reviews->files(ReviewID::random()).empty());
}

TEST_P(ReviewsTest, CreateStoresAllOrNothing) {
  // Names a repository that is not stored, so the review row itself is refused.
  Review orphan = makeReview(RepoID::random());
  EXPECT_THROW(reviews->create(orphan, {}), DatabaseError);

  Review review = makeReview(repo.id);
  std::vector<ReviewFile> files{
      ReviewFile(ReviewFileID::random(), review.id, "a", std::nullopt, DiffFile::Status::added),
      // Names a review that does not exist: the whole create is undone, the review row too.
      ReviewFile(ReviewFileID::random(), ReviewID::random(), "b", std::nullopt, DiffFile::Status::added)};
  EXPECT_THROW(reviews->create(review, files), DatabaseError);
  EXPECT_EQ(count("reviews"), 0);
  EXPECT_EQ(count("review_files"), 0);
}

// Pairs the stored texts of status and mode with the values they should read as. The name becomes
// part of the test name, so it may hold only letters, digits and underscores.
struct LenientReviewCase {
  std::string name;
  std::string status;
  std::string mode;
  ReviewStatus expectedStatus;
  ReviewMode expectedMode;
};

// Builds on the plain fixture because the test writes its only row by raw SQL and needs no stored
// repository.
class ReviewsLenientTest : public RepositoryFixture, public ::testing::WithParamInterface<LenientReviewCase> {
 protected:
  void SetUp() override { useDatabase(Storage::onDisk); }
};

TEST_P(ReviewsLenientTest, UnknownTextsReadAsTheirFallbacks) {
  const auto& c = GetParam();
  // Neither id is well formed. The row still has to appear in the list, and the last check demands
  // that the id read for it is not nil.
  executeRaw(
      "INSERT INTO reviews (id, repo_id, branch_base, branch_head, status, created_at, review_mode) "
      "VALUES (?, ?, ?, ?, ?, ?, ?)",
      {"broken", "also broken", "main", "feature", c.status, at(), c.mode});
  auto stream = ReviewsRepositoryLive(database).observeRecentReviews(10);
  auto list = nextWithin(stream);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1U);
  EXPECT_EQ(list->at(0).status, c.expectedStatus);
  EXPECT_EQ(list->at(0).mode, c.expectedMode);
  EXPECT_FALSE(list->at(0).id.value.isNil());
}

// Texts match exactly, including case. An unknown status such as "archived" or "Running" reads as
// draft, and an unknown mode such as "PARALLEL" reads as sequential, while the other column keeps
// its own value.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReviewsLenientTest,
    ::testing::Values(LenientReviewCase{"KnownTexts", "running", "parallel", ReviewStatus::running, ReviewMode::parallel},
                      LenientReviewCase{"FutureStatus", "archived", "sequential", ReviewStatus::draft,
                                        ReviewMode::sequential},
                      LenientReviewCase{"CapitalisedStatus", "Running", "sequential", ReviewStatus::draft,
                                        ReviewMode::sequential},
                      LenientReviewCase{"CapitalisedMode", "completed", "PARALLEL", ReviewStatus::completed,
                                        ReviewMode::sequential}),
    [](const auto& info) { return info.param.name; });

TEST_P(ReviewsTest, AChangeTypeOtherThanTheFourNamesReadsAsModified) {
  Review review = createReview(at());
  // Both rows belong to one review and the files come back ordered by path, so index 0 is "a" with
  // the unknown "copied" and index 1 is "b" with the known "removed". The second row's id, "x", is
  // no well-formed id and does not keep the file out of the list.
  executeRaw("INSERT INTO review_files (id, review_id, path, change_type) VALUES (?, ?, ?, ?), (?, ?, ?, ?)",
             {ReviewFileID::random().description(), review.id.description(), "a", "copied", "x",
              review.id.description(), "b", "removed"});
  auto files = reviews->files(review.id);
  ASSERT_EQ(files.size(), 2U);
  EXPECT_EQ(files[0].changeType, DiffFile::Status::modified);
  EXPECT_EQ(files[1].changeType, DiffFile::Status::removed);
}

// message is what the caller passes to updateStatus; storedMessage is what a later load should
// return, empty when nothing is to be kept.
struct StatusCase {
  std::string name;
  ReviewStatus status;
  std::optional<std::string> message;
  std::optional<std::string> storedMessage;
};

class ReviewsStatusTest : public ReviewsFixture, public ::testing::WithParamInterface<StatusCase> {
 protected:
  void SetUp() override { prepare(Storage::inMemory); }
};

TEST_P(ReviewsStatusTest, WritesStatusFinishTimeAndOnlyAFailedReviewsTrimmedMessage) {
  const auto& c = GetParam();
  Review review = createReview(at());
  // Puts a message and a finish time in place first. The cases that expect no message then show
  // that the second update clears the old one, and the finish time has to move from minute 1 to
  // minute 2.
  reviews->updateStatus(ReviewStatus::failed, atMinute(1), "earlier failure", review.id);
  reviews->updateStatus(c.status, atMinute(2), c.message, review.id);
  auto back = reviews->review(review.id);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->status, c.status);
  EXPECT_EQ(back->finishedAt, atMinute(2));
  EXPECT_EQ(back->failureMessage, c.storedMessage);
}

// Trimming covers Unicode blanks as well as ASCII ones: the no-break space before "a" and the line
// separator after "b" go, while the line break between the two stays. A message with nothing left
// after trimming is stored as none, and a completed review drops its message even when one is
// passed.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReviewsStatusTest,
    ::testing::Values(StatusCase{"FailedTrimmed", ReviewStatus::failed, "  two words\n", "two words"},
                      StatusCase{"FailedBlank", ReviewStatus::failed, " \t\r\n ", std::nullopt},
                      StatusCase{"FailedNoMessage", ReviewStatus::failed, std::nullopt, std::nullopt},
                      StatusCase{"FailedInnerBreakKept", ReviewStatus::failed, "\u00A0a\nb\u2028", "a\nb"},
                      StatusCase{"CompletedDropsMessage", ReviewStatus::completed, "done", std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST_P(ReviewsTest, SettingRunningWithoutFinishTimeClearsFinishTimeAndMessage) {
  Review review = createReview(at());
  reviews->updateStatus(ReviewStatus::failed, atMinute(1), "boom", review.id);
  // An empty finish time is written as such, not taken as "leave unchanged"; otherwise the time
  // from the failure would stay on a review that is running again.
  reviews->updateStatus(ReviewStatus::running, std::nullopt, std::nullopt, review.id);
  auto back = reviews->review(review.id);
  EXPECT_EQ(back->finishedAt, std::nullopt);
  EXPECT_EQ(back->failureMessage, std::nullopt);
  // Updating a review that is not stored changes nothing and is not an error.
  EXPECT_NO_THROW(reviews->updateStatus(ReviewStatus::completed, at(), std::nullopt, ReviewID::random()));
}

TEST_P(ReviewsTest, FailRunningReviewsEndsOnlyRunningOnes) {
  Review a = createReview(atMinute(0));
  Review b = createReview(atMinute(1));
  Review pending = createReview(atMinute(2));
  Review completed = createReview(atMinute(3));
  reviews->updateStatus(ReviewStatus::running, std::nullopt, std::nullopt, a.id);
  reviews->updateStatus(ReviewStatus::running, std::nullopt, std::nullopt, b.id);
  reviews->updateStatus(ReviewStatus::completed, atMinute(4), std::nullopt, completed.id);

  // Returns how many reviews were ended: a and b, but neither the pending nor the completed one.
  // The second call further down finds nothing running and returns 0.
  EXPECT_EQ(reviews->failRunningReviews(atMinute(10)), 2);
  for (const auto& id : {a.id, b.id}) {
    auto back = reviews->review(id);
    EXPECT_EQ(back->status, ReviewStatus::failed);
    EXPECT_EQ(back->finishedAt, atMinute(10));
    // Said in a sentence: the application stopped before the review finished.
    EXPECT_EQ(back->failureMessage, std::optional<std::string>(ReviewsRepository::interruptedRunMessage));
  }
  EXPECT_EQ(reviews->review(pending.id)->status, ReviewStatus::pending);
  // Still minute 4 and not minute 10, so the sweep left the finished review's time alone.
  EXPECT_EQ(reviews->review(completed.id)->finishedAt, atMinute(4));
  EXPECT_EQ(reviews->failRunningReviews(atMinute(11)), 0);
}

// The quit's sweep: every running review becomes cancelled at the given time; a review of any other
// status keeps status, finish time and message (one cancelled earlier keeps its own finish time).
TEST_P(ReviewsTest, CancelRunningReviewsEndsOnlyRunningOnesAsCancelled) {
  // Remembers what was written for each review that is not running, so the state after the sweep
  // can be compared field by field.
  struct Kept {
    Review review;
    ReviewStatus status;
    std::optional<Timestamp> finishedAt;
    std::optional<std::string> failureMessage;
  };
  std::vector<Kept> kept;
  for (const auto& [status, finishedAt, message] :
       std::vector<std::tuple<ReviewStatus, std::optional<Timestamp>, std::optional<std::string>>>{
           {ReviewStatus::draft, std::nullopt, std::nullopt},
           {ReviewStatus::pending, std::nullopt, std::nullopt},
           {ReviewStatus::completed, atMinute(4), std::nullopt},
           {ReviewStatus::failed, atMinute(5), "Network: The request timed out."},
           {ReviewStatus::cancelled, atMinute(6), std::nullopt}}) {
    // The size of the list serves as the minute, which gives these five reviews the distinct
    // creation times 0 to 4, ahead of the running ones at 7 and 8.
    Review review = createReview(atMinute(static_cast<int>(kept.size())));
    reviews->updateStatus(status, finishedAt, message, review.id);
    kept.push_back({review, status, finishedAt, message});
  }
  Review a = createReview(atMinute(7));
  Review b = createReview(atMinute(8));
  for (const auto& id : {a.id, b.id}) reviews->updateStatus(ReviewStatus::running, std::nullopt, std::nullopt, id);

  EXPECT_EQ(reviews->cancelRunningReviews(atMinute(10)), 2);
  for (const auto& id : {a.id, b.id}) {
    auto back = reviews->review(id);
    EXPECT_EQ(back->status, ReviewStatus::cancelled);
    EXPECT_EQ(back->finishedAt, atMinute(10));
    // A cancelled review carries no message, whereas failRunningReviews writes one.
    EXPECT_EQ(back->failureMessage, std::nullopt);
  }
  for (const auto& k : kept) {
    auto back = reviews->review(k.review.id);
    // The status name is added to the output because the same three checks run for five reviews,
    // and a failure would not otherwise tell which one it was.
    EXPECT_EQ(back->status, k.status) << enumName(k.status);
    EXPECT_EQ(back->finishedAt, k.finishedAt) << enumName(k.status);
    EXPECT_EQ(back->failureMessage, k.failureMessage) << enumName(k.status);
  }
  EXPECT_EQ(reviews->cancelRunningReviews(atMinute(11)), 0);
  // The first sweep's time stays: a review it cancelled is no longer running, so a later sweep
  // does not touch it.
  EXPECT_EQ(reviews->review(a.id)->finishedAt, atMinute(10));
}

// Unlike a failure message, a title keeps its surrounding blanks. Passing no title clears the
// stored one.
TEST_P(ReviewsTest, UpdateTitleStoresTheTitleUntrimmed) {
  Review review = createReview(at());
  reviews->updateTitle("  spaced  ", review.id);
  EXPECT_EQ(reviews->review(review.id)->title, "  spaced  ");
  reviews->updateTitle(std::nullopt, review.id);
  EXPECT_EQ(reviews->review(review.id)->title, std::nullopt);
}

TEST_P(ReviewsTest, SnapshotRoundTripsAndAbsentOrBrokenSnapshotsAreToldApart) {
  Review review = createReview(at());
  // A review without a snapshot and an id without a review both load as empty; neither one throws.
  EXPECT_EQ(reviews->loadDiffSnapshot(review.id), std::nullopt);
  EXPECT_EQ(reviews->loadDiffSnapshot(ReviewID::random()), std::nullopt);

  reviews->saveDiffSnapshot(snapshot(), review.id);
  EXPECT_EQ(reviews->loadDiffSnapshot(review.id), snapshot());
  // Stored as the platform encoder writes it: compact, "/" escaped.
  auto text = textColumn("SELECT diff_snapshot FROM reviews WHERE id = ?", {review.id.description()});
  ASSERT_TRUE(text);
  // The raw string literal keeps the backslash, so this looks for the escaped slash exactly as it
  // is stored.
  EXPECT_THAT(*text, ::testing::HasSubstr(R"("path":"src\/main.cpp")"));

  // Well-formed JSON of the wrong shape, with a number where the list of files belongs. Loading
  // has to throw, since an empty result would look the same as no snapshot at all.
  executeRaw("UPDATE reviews SET diff_snapshot = ? WHERE id = ?", {"{\"files\":1}", review.id.description()});
  EXPECT_THROW((void)reviews->loadDiffSnapshot(review.id), JsonError);

  // Saving for an unknown review is no error, and the count below shows that it creates no row
  // either.
  EXPECT_NO_THROW(reviews->saveDiffSnapshot(snapshot(), ReviewID::random()));
  EXPECT_EQ(count("reviews"), 1);
}

TEST_P(ReviewsTest, OnlyTheThreeNewestWorkingTreeReviewsOfARepositoryKeepTheirSnapshots) {
  // Older than all the working-tree reviews below, but its head is not "working tree", so it takes
  // no part in the pruning and keeps its snapshot.
  Review branch = createReview(atMinute(0), "feature");
  reviews->saveDiffSnapshot(snapshot(), branch.id);
  Repo other = makeRepo("other");
  repos->insert(other);
  // Just as old, and a working-tree review, but of another repository. It would be the first to
  // lose its snapshot if the limit of three were counted across repositories.
  Review otherOld = createReview(atMinute(0), "working tree", other.id);
  reviews->saveDiffSnapshot(snapshot(), otherOld.id);

  std::vector<Review> workingTree;
  // Each save may prune. With minutes 1 to 5 stored, the three newest are minutes 3, 4 and 5, at
  // indexes 2 to 4, so indexes 0 and 1 lose their snapshots.
  for (int minute = 1; minute <= 5; ++minute) {
    workingTree.push_back(createReview(atMinute(minute), "working tree"));
    reviews->saveDiffSnapshot(snapshot(), workingTree.back().id);
  }
  EXPECT_FALSE(hasSnapshot(workingTree[0]));
  EXPECT_FALSE(hasSnapshot(workingTree[1]));
  EXPECT_TRUE(hasSnapshot(workingTree[2]));
  EXPECT_TRUE(hasSnapshot(workingTree[3]));
  EXPECT_TRUE(hasSnapshot(workingTree[4]));
  EXPECT_TRUE(hasSnapshot(branch));
  EXPECT_TRUE(hasSnapshot(otherOld));

  // Saving a branch review's snapshot prunes too; the three are counted among all working-tree
  // reviews, with a snapshot or not.
  Review newest = createReview(atMinute(6), "working tree");
  Review branch2 = createReview(atMinute(7), "feature");
  reviews->saveDiffSnapshot(snapshot(), branch2.id);
  EXPECT_FALSE(hasSnapshot(workingTree[2]));
  EXPECT_TRUE(hasSnapshot(workingTree[3]));
  EXPECT_TRUE(hasSnapshot(branch));
  EXPECT_FALSE(hasSnapshot(newest));
}

TEST_P(ReviewsTest, AmongEqualCreationTimesTheGreaterIdTextCountsAsNewer) {
  std::vector<Review> workingTree;
  // Minutes 2 and 3 take two of the three places, so the two reviews at minute 1 compete for the
  // last one. Nothing is pruned before the fourth save, since until then there are at most three
  // reviews.
  for (int minute : {1, 1, 2, 3}) {
    workingTree.push_back(createReview(atMinute(minute), "working tree"));
    reviews->saveDiffSnapshot(snapshot(), workingTree.back().id);
  }
  // The third and fourth newest share their creation time.
  const Review& tieA = workingTree[0];
  const Review& tieB = workingTree[1];
  // The ids are random, so which of the two wins differs from run to run. The expectation is
  // worked out from the id texts, and exactly one of the pair keeps its snapshot.
  bool aIsGreater = tieA.id.description() > tieB.id.description();
  EXPECT_EQ(hasSnapshot(tieA), aIsGreater);
  EXPECT_EQ(hasSnapshot(tieB), !aIsGreater);
  EXPECT_TRUE(hasSnapshot(workingTree[2]));
  EXPECT_TRUE(hasSnapshot(workingTree[3]));
}

TEST_P(ReviewsTest, ReviewIDsWithFindingsGivesTheReviewsWithCommentsOrAnnotations) {
  Review withComment = createReview(atMinute(0));
  Review withAnnotation = createReview(atMinute(1));
  Review withNothing = createReview(atMinute(2));
  // Two comments on the same review, whose id still has to appear only once in the result.
  CommentsRepositoryLive(database).insert({makeComment(withComment.id), makeComment(withComment.id)});
  ReviewOverviewRepositoryLive(database).appendAnnotation(makeAnnotation(withAnnotation.id));

  EXPECT_TRUE(reviews->reviewIDsWithFindings({}).empty());
  // The review without findings and the unknown id are both left out. The matcher ignores order,
  // so callers should not take one from this test.
  EXPECT_THAT(reviews->reviewIDsWithFindings({withComment.id, withAnnotation.id, withNothing.id, ReviewID::random()}),
              UnorderedElementsAre(withComment.id, withAnnotation.id));
}

TEST_P(ReviewsTest, RecentReviewsStreamDeliversTheNewestWithinTheLimit) {
  Review ten = createReview(atMinute(600));
  Review eleven = createReview(atMinute(660));
  Review twelve = createReview(atMinute(720));
  auto stream = reviews->observeRecentReviews(2);
  auto first = nextWithin(stream);
  ASSERT_TRUE(first);
  EXPECT_THAT(ids(*first), ElementsAre(twelve.id, eleven.id));

  // Changes the oldest review, which the limit of two keeps out of the list. The stream wakes on a
  // change to the reviews, whether or not its own result differs.
  reviews->updateTitle("new title", ten.id);
  auto second = nextWithin(stream);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);  // delivered again although equal
  (void)ten;
}

// The list of recent reviews is read from the covering index alone: reading the table rows would walk
// every stored snapshot's overflow pages to reach the columns stored after it.
TEST_P(ReviewsTest, RecentReviewsAreReadFromTheCoveringIndexAlone) {
  auto plan = database->read([](Database& db) {
    // The statement takes one parameter, bound to 1000 here, and column 3 of SQLite's query plan
    // output is the text describing a step.
    return db.query("EXPLAIN QUERY PLAN " + ReviewsRepositoryLive::recentReviewsStatement(), 1000)
        .map([](const Row& row) { return row.get<std::string>(3); });
  });
  // The plan has to consist of this single step. A separate sorting step would add a row of its
  // own, so the check also proves that the index delivers the wanted order.
  EXPECT_THAT(plan, ElementsAre("SCAN reviews USING COVERING INDEX index_reviews_on_created_at_covering"));
}

TEST_P(ReviewsTest, StreamsWakeOnSnapshotWritesAndNotOnUnrelatedTables) {
  Review review = createReview(atMinute(0), "working tree");
  auto stream = reviews->observeReviews(repo.id, 1000);
  // Takes the initial delivery off the stream, so that the next one can only come from the
  // snapshot save.
  ASSERT_TRUE(nextWithin(stream));

  reviews->saveDiffSnapshot(snapshot(), review.id);
  ASSERT_TRUE(nextWithin(stream)) << "a snapshot save is a change to the reviews";

  // Writes to a table the stream does not read. It has to stay quiet even though the comment
  // belongs to the same repository.
  UserCommentsRepositoryLive(database).insert(UserComment(UserCommentID::random(), repo.id, "main", "feature", "a",
                                                          DiffSide::new_, 1, std::nullopt, UserCommentType::note,
                                                          "note", at(), at()));
  EXPECT_TRUE(staysQuiet(stream));

  reviews->updateStatus(ReviewStatus::running, std::nullopt, std::nullopt, review.id);
  auto next = nextWithin(stream);
  ASSERT_TRUE(next);
  ASSERT_EQ(next->size(), 1U);
  EXPECT_EQ(next->at(0).status, ReviewStatus::running);
}

TEST_P(ReviewsTest, PerRepositoryStreamShowsOnlyThatRepository) {
  Repo other = makeRepo("other");
  repos->insert(other);
  Review mine = createReview(atMinute(0));
  // Newer than the expected review, so it would head the list if the stream did not filter by
  // repository.
  createReview(atMinute(1), "feature", other.id);
  auto stream = reviews->observeReviews(repo.id, 10);
  auto list = nextWithin(stream);
  ASSERT_TRUE(list);
  EXPECT_THAT(ids(*list), ElementsAre(mine.id));
}

TEST_P(ReviewsTest, SingleReviewStreamFollowsCreationAndTheCascadeOfItsRepository) {
  Review review = makeReview(repo.id);
  // Subscribes before the review is stored. There are two layers of optional: the outer one says
  // whether something was delivered, the inner one whether the review exists, which is why *first
  // is compared with nullopt after ASSERT_TRUE has passed.
  auto stream = reviews->observeReview(review.id);
  auto first = nextWithin(stream);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, std::nullopt);

  reviews->create(review, {});
  auto created = nextWithin(stream);
  ASSERT_TRUE(created);
  EXPECT_EQ(*created, review);

  // Only the repository is deleted here. The stream still has to wake, because the cascade removes
  // the review's row, and it delivers an empty value instead of ending.
  ASSERT_TRUE(repos->deleteRepo(repo.id));
  auto gone = nextWithin(stream);
  ASSERT_TRUE(gone);
  EXPECT_EQ(*gone, std::nullopt);
}

// Supplies the storage kinds for the ReviewsTest cases; the other suites in here choose their own
// storage in SetUp.
QUORVEX_INSTANTIATE_STORAGE(ReviewsTest);

}  // namespace
}  // namespace quorvex::testing
