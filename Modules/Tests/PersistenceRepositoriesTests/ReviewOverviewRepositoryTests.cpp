/*
 * Exercises the storage of a review's overview, meaning its one summary and its annotations,
 * together with the links between annotations and comments that answer each other. The fixture
 * opens a database, seeds a repository and a review, and builds two repositories on that same
 * database, so a write through one shows up in reads through the other and in raw SQL. Most
 * results are read back through the first delivery of a fresh observation stream, and the answers
 * of comments through the comments repository. One suite runs per storage kind; another writes
 * rows by raw SQL to see how odd stored texts are read.
 */
#include "PersistenceRepositories/ReviewOverviewRepositoryLive.h"

#include "PersistenceRepositories/CommentsRepositoryLive.h"
#include "PersistenceRepositories/ReposRepositoryLive.h"
#include "PersistenceRepositories/ReviewsRepositoryLive.h"
#include "RepositoryTestSupport.h"

#include <gmock/gmock.h>

namespace quorvex::testing {
namespace review_overview_repository_tests {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Has no SetUp of its own: a derived suite has to call prepare from its SetUp with the storage it
// wants. Until then both repository pointers are null.
class OverviewFixture : public RepositoryFixture {
 protected:
  // The repositories are constructed from database, so useDatabase has to come first. The seeded
  // rows then replace the placeholder repo and review, so that the ids used by the tests name
  // stored rows.
  void prepare(Storage kind) {
    useDatabase(kind);
    overview = std::make_unique<ReviewOverviewRepositoryLive>(database);
    comments = std::make_unique<CommentsRepositoryLive>(database);
    auto seeded = seed();
    repo = seeded.repo;
    review = seeded.review;
  }

  // Reads the current state by opening a new stream and taking only its first snapshot. The throw
  // makes a missing delivery fail the test before the empty optional is dereferenced. The order of
  // the annotations is left as delivered, so callers can check it.
  std::vector<ReviewAnnotation> annotationsOf(const ReviewID& id) {
    auto stream = overview->observeOverview(id);
    auto snapshot = nextWithin(stream);
    if (!snapshot) throw std::runtime_error("no overview delivered");
    return snapshot->annotations;
  }

  // Loads the review's comments again and searches them by id, because the caller's own Comment
  // still holds the link it was built with after the database has cleared it. An empty result
  // means the comment is stored without a parent; a comment that is gone throws, so the two cannot
  // be confused.
  std::optional<FindingParent> parentOf(const Comment& comment) {
    for (const auto& c : comments->comments(comment.reviewId)) {
      if (c.id == comment.id) return c.respondsTo;
    }
    throw std::runtime_error("comment not found");
  }

  std::unique_ptr<ReviewOverviewRepository> overview;
  std::unique_ptr<CommentsRepository> comments;
  // Placeholders until prepare overwrites both. repo has to stay declared before review, since
  // members are initialised in declaration order and review reads repo.id.
  Repo repo = makeRepo();
  Review review = makeReview(repo.id);
};

// Each TEST_P of this suite runs once for every Storage value given by the instantiation near the
// end, with a freshly prepared fixture each time.
class OverviewTest : public OverviewFixture, public ::testing::WithParamInterface<Storage> {
 protected:
  void SetUp() override { prepare(GetParam()); }
};

std::vector<std::string> titles(const std::vector<ReviewAnnotation>& list) {
  std::vector<std::string> out;
  for (const auto& a : list) out.push_back(a.title);
  return out;
}

// What a pass stored from a draft is deleted by id: only those annotations go, and the findings
// answering them lose their links.
TEST_P(OverviewTest, DeletingAnnotationsByIdRemovesOnlyThoseAndUnlinksTheirAnswers) {
  ReviewAnnotation draft = makeAnnotation(review.id);
  ReviewAnnotation kept = makeAnnotation(review.id);
  ReviewAnnotation reply = makeAnnotation(review.id);
  // The draft gets two answers, an annotation linked through responds_to and a comment linked
  // through responds_to_annotation, so the unlinking is checked in both tables.
  reply.respondsTo = FindingParent::annotation(draft.id);
  overview->appendAnnotation(draft);
  overview->appendAnnotation(kept);
  overview->appendAnnotation(reply);
  Comment answer = makeComment(review.id);
  answer.respondsTo = FindingParent::annotation(draft.id);
  CommentsRepositoryLive(database).insert({answer});

  // The random id matches no row and is passed over without an error. Of the three stored
  // annotations only the draft goes, which leaves two.
  overview->deleteAnnotations({draft.id, ReviewAnnotationID::random()});
  EXPECT_EQ(count("review_annotations"), 2);
  EXPECT_EQ(textColumn("SELECT responds_to FROM review_annotations WHERE id = ?", {reply.id.description()}),
            std::nullopt);
  EXPECT_EQ(textColumn("SELECT responds_to_annotation FROM comments WHERE id = ?", {answer.id.description()}),
            std::nullopt);
}

TEST_P(OverviewTest, SavingASummaryTwiceKeepsOneRowWithTheSecondValuesInEveryColumn) {
  overview->saveSummary(ReviewSummary(review.id, "first", "gpt-5", 10, 20, ReviewReadiness::needsChanges, atMinute(1)));
  // The three optional values set by the first save are empty here. An update that wrote only the
  // values present would leave 10, 20 and needsChanges behind, and the comparison below would
  // fail.
  ReviewSummary second(review.id, "second", "gpt-5-mini", std::nullopt, std::nullopt, std::nullopt, atMinute(2));
  overview->saveSummary(second);

  EXPECT_EQ(count("review_summaries"), 1);
  auto stream = overview->observeOverview(review.id);
  auto snapshot = nextWithin(stream);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->summary, second);

  // A summary has to belong to a stored review: the random review id makes the save throw instead
  // of leaving a summary on its own.
  EXPECT_THROW(overview->saveSummary(ReviewSummary(ReviewID::random(), "x", "m", {}, {}, {}, at())), DatabaseError);
}

// A row that stays has to be rewritten in place. Deleting and inserting it again under the same id
// would clear the link of the comment answering it, just as happens to the answer to the dropped
// annotation.
TEST_P(OverviewTest, ReplacingKeepsTheLinksOfRepliesToAnnotationsThatStay) {
  ReviewAnnotation kept = makeAnnotation(review.id, "kept", atMinute(1));
  ReviewAnnotation dropped = makeAnnotation(review.id, "dropped", atMinute(2));
  overview->replaceAnnotations({kept, dropped}, review.id);
  Comment answersKept = makeComment(review.id);
  answersKept.respondsTo = FindingParent::annotation(kept.id);
  Comment answersDropped = makeComment(review.id);
  answersDropped.respondsTo = FindingParent::annotation(dropped.id);
  comments->insert({answersKept, answersDropped});

  // The same annotation saved again, edited, next to a new one.
  ReviewAnnotation keptAgain = kept;
  keptAgain.title = "kept, edited";
  keptAgain.kind = AnnotationKind::diagnostic;
  // Moves the kept annotation from minute 1 to minute 5, behind the added one at minute 3. The
  // expected order is therefore the reverse of the order in which the list is passed.
  keptAgain.createdAt = atMinute(5);
  ReviewAnnotation added = makeAnnotation(review.id, "added", atMinute(3));
  overview->replaceAnnotations({keptAgain, added}, review.id);

  EXPECT_THAT(annotationsOf(review.id), ElementsAre(added, keptAgain));
  EXPECT_EQ(parentOf(answersKept), FindingParent::annotation(kept.id));
  EXPECT_EQ(parentOf(answersDropped), std::nullopt);
}

TEST_P(OverviewTest, AFailedReplacementLeavesTheOldAnnotationsAndLinks) {
  ReviewAnnotation kept = makeAnnotation(review.id, "kept", atMinute(1));
  ReviewAnnotation other = makeAnnotation(review.id, "other", atMinute(2));
  overview->replaceAnnotations({kept, other}, review.id);
  Comment reply = makeComment(review.id);
  reply.respondsTo = FindingParent::annotation(other.id);
  comments->insert({reply});

  ReviewAnnotation orphan = makeAnnotation(ReviewID::random(), "orphan");
  // The valid annotation comes first and "other" is absent from the list. Unless the whole
  // replacement is undone, "other" would be gone and the link of its reply cleared by the time the
  // orphan, whose review does not exist, fails.
  EXPECT_THROW(overview->replaceAnnotations({kept, orphan}, review.id), DatabaseError);
  ReviewAnnotation twice = makeAnnotation(review.id, "twice");
  // The same id twice in one list is refused both for a new annotation and, on the next line, for
  // one already stored, where two rewrites of the same row could otherwise pass unnoticed.
  EXPECT_THROW(overview->replaceAnnotations({twice, twice}, review.id), DatabaseError);
  EXPECT_THROW(overview->replaceAnnotations({kept, kept}, review.id), DatabaseError);
  ReviewAnnotation badParent = makeAnnotation(review.id, "bad parent");
  // The parent names a comment that is not stored, so this replacement fails on the link and not
  // on the annotation's own review.
  badParent.respondsTo = FindingParent::comment(CommentID::random());
  EXPECT_THROW(overview->replaceAnnotations({badParent}, review.id), DatabaseError);

  // Checked once after all four failures: each of them has to leave the rows and the reply's link
  // as they were.
  EXPECT_THAT(annotationsOf(review.id), ElementsAre(kept, other));
  EXPECT_EQ(parentOf(reply), FindingParent::annotation(other.id));
}

TEST_P(OverviewTest, ReplacingWithAnEmptyListDeletesAndAnotherReviewsIdsMoveThere) {
  Review b = makeReview(repo.id);
  ReviewsRepositoryLive(database).create(b, {});
  overview->replaceAnnotations({makeAnnotation(review.id, "a1"), makeAnnotation(review.id, "a2")}, review.id);

  ReviewAnnotation forB = makeAnnotation(b.id, "for b");
  // The second argument decides whose annotations are deleted, while each annotation's own review
  // id decides where it is stored. So a1 and a2 disappear from the first review and the new
  // annotation lands under b.
  overview->replaceAnnotations({forB}, review.id);
  EXPECT_THAT(annotationsOf(review.id), IsEmpty());
  EXPECT_THAT(annotationsOf(b.id), ElementsAre(forB));

  overview->replaceAnnotations({}, b.id);
  EXPECT_EQ(count("review_annotations"), 0);
}

TEST_P(OverviewTest, AnIdStoredUnderAnotherReviewIsNoReplacementOfIt) {
  Review b = makeReview(repo.id);
  ReviewsRepositoryLive(database).create(b, {});
  ReviewAnnotation ofB = makeAnnotation(b.id, "of b");
  overview->appendAnnotation(ofB);
  // The stored row belongs to b, so it does not count as one to rewrite for the other review, and
  // inserting it collides with the existing id. The append below fails as well, because appending
  // never overwrites a stored annotation.
  EXPECT_THROW(overview->replaceAnnotations({ofB}, review.id), DatabaseError);
  EXPECT_THROW(overview->appendAnnotation(ofB), DatabaseError);
  EXPECT_THAT(annotationsOf(b.id), ElementsAre(ofB));
}

TEST_P(OverviewTest, DeleteOverviewRemovesSummaryAndAnnotationsOnly) {
  // Nothing has been stored for the overview yet; deleting it anyway is not an error.
  EXPECT_NO_THROW(overview->deleteOverview(review.id));
  overview->saveSummary(ReviewSummary(review.id, "s", "m", {}, {}, ReviewReadiness::readyToMerge, at()));
  overview->appendAnnotation(makeAnnotation(review.id));
  comments->insert({makeComment(review.id)});
  overview->deleteOverview(review.id);
  EXPECT_EQ(count("review_summaries"), 0);
  EXPECT_EQ(count("review_annotations"), 0);
  EXPECT_EQ(count("comments"), 1);
  EXPECT_EQ(count("reviews"), 1);
}

TEST_P(OverviewTest, DeletingTheAnsweredCommentLeavesTheAnnotationWithoutParent) {
  Comment comment = makeComment(review.id);
  comments->insert({comment});
  ReviewAnnotation reply = makeAnnotation(review.id);
  reply.respondsTo = FindingParent::comment(comment.id);
  overview->appendAnnotation(reply);
  // Reads the link before the deletion, since an empty parent afterwards would prove nothing if
  // the link had never been stored. The at(0) below also shows that the annotation outlives its
  // comment.
  EXPECT_EQ(annotationsOf(review.id).at(0).respondsTo, FindingParent::comment(comment.id));
  comments->deleteComments(review.id);
  EXPECT_EQ(annotationsOf(review.id).at(0).respondsTo, std::nullopt);
}

// The connection that appended a note is kept by every write: an append, a replacement's insert and
// a replacement's rewrite in place (which may also clear it).
TEST_P(OverviewTest, EveryWriteKeepsTheClientIdOfAnAnnotation) {
  ReviewAnnotation appended = makeAnnotation(review.id, "appended", atMinute(1));
  appended.clientId = ClientID::random();
  overview->appendAnnotation(appended);
  EXPECT_EQ(textColumn("SELECT client_id FROM review_annotations WHERE id = ?", {appended.id.description()}),
            appended.clientId->description());
  EXPECT_THAT(annotationsOf(review.id), ElementsAre(appended));

  ReviewAnnotation inserted = makeAnnotation(review.id, "inserted", atMinute(2));
  inserted.clientId = ClientID::random();
  ReviewAnnotation fromEngine = makeAnnotation(review.id, "from the engine", atMinute(3));
  // Keeps the id of the stored annotation but takes a new client id, so the replacement goes
  // through the rewrite in place, while "inserted" and the one without a client id go through the
  // insert.
  ReviewAnnotation rewritten = appended;
  rewritten.clientId = ClientID::random();
  overview->replaceAnnotations({rewritten, inserted, fromEngine}, review.id);
  EXPECT_THAT(annotationsOf(review.id), ElementsAre(rewritten, inserted, fromEngine));

  ReviewAnnotation cleared = rewritten;
  cleared.clientId = std::nullopt;
  overview->replaceAnnotations({cleared, inserted}, review.id);
  EXPECT_THAT(annotationsOf(review.id), ElementsAre(cleared, inserted));
  EXPECT_EQ(textColumn("SELECT client_id FROM review_annotations WHERE id = ?", {cleared.id.description()}),
            std::nullopt);
}

// One row of stored texts and what they should read as. In the two parent fields an empty optional
// is stored as null, "id" stands for a well-formed id, and other text is stored as it is. The name
// becomes part of the test name, so it may hold only letters, digits and underscores.
struct LenientAnnotationCase {
  std::string name;
  std::string kind;
  std::optional<std::string> respondsTo;
  std::optional<std::string> respondsToComment;
  AnnotationKind expectedKind;
  std::optional<FindingParent::Case> expectedParent;
};

class OverviewLenientTest : public OverviewFixture, public ::testing::WithParamInterface<LenientAnnotationCase> {
 protected:
  // Runs on one storage kind, so each case runs once.
  void SetUp() override { prepare(Storage::inMemory); }
};

TEST_P(OverviewLenientTest, ReadsStoredTextsLeniently) {
  const auto& c = GetParam();
  // Names no stored annotation or comment, so the parent that is read back comes from the column's
  // text alone.
  const std::string someId = "0E8A4B6C-1D2E-4F30-9A1B-2C3D4E5F6A7B";
  auto idOrJunk = [&](const std::optional<std::string>& v) -> DatabaseValue {
    if (!v) return DatabaseValue();
    return *v == "id" ? DatabaseValue(someId) : DatabaseValue(*v);
  };
  // The row's own id, "bad", is not a well-formed id either, yet the annotation still has to be
  // delivered.
  executeRaw(
      "INSERT INTO review_annotations (id, review_id, kind, title, body, created_at, responds_to, "
      "responds_to_comment) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
      {"bad", review.id.description(), c.kind, "t", "b", at(), idOrJunk(c.respondsTo), idOrJunk(c.respondsToComment)});
  // The capitalised text matches no readiness value. It should read as no readiness at all, with
  // the rest of the summary still delivered.
  executeRaw(
      "INSERT INTO review_summaries (review_id, body, model, generated_at, readiness) VALUES (?, ?, ?, ?, ?)",
      {review.id.description(), "s", "m", at(), "ReadyToMerge"});
  auto stream = overview->observeOverview(review.id);
  auto snapshot = nextWithin(stream);
  ASSERT_TRUE(snapshot);
  ASSERT_EQ(snapshot->annotations.size(), 1U);
  const auto& annotation = snapshot->annotations[0];
  EXPECT_EQ(annotation.kind, c.expectedKind);
  // Compares only which kind of parent was read, with no parent mapped to an empty optional so
  // that one comparison serves every case.
  EXPECT_EQ(annotation.respondsTo ? std::optional(annotation.respondsTo->which()) : std::nullopt, c.expectedParent);
  ASSERT_TRUE(snapshot->summary);
  EXPECT_EQ(snapshot->summary->readiness, std::nullopt);
}

// Kinds match exactly: "tradeoff" is known, while "Tradeoff" and "trade-off" fall back to note.
// When both parent columns hold an id the annotation wins; when the annotation column holds junk
// the comment is used.
INSTANTIATE_TEST_SUITE_P(
    Cases, OverviewLenientTest,
    ::testing::Values(
        LenientAnnotationCase{"Known", "tradeoff", std::nullopt, std::nullopt, AnnotationKind::tradeoff, std::nullopt},
        LenientAnnotationCase{"Capitalised", "Tradeoff", std::nullopt, std::nullopt, AnnotationKind::note,
                              std::nullopt},
        LenientAnnotationCase{"Hyphenated", "trade-off", std::nullopt, std::nullopt, AnnotationKind::note,
                              std::nullopt},
        LenientAnnotationCase{"BothParentsReadAsAnnotation", "note", "id", "id", AnnotationKind::note,
                              FindingParent::Case::annotation},
        LenientAnnotationCase{"BadAnnotationParentFallsToComment", "note", "junk", "id", AnnotationKind::note,
                              FindingParent::Case::comment}),
    [](const auto& info) { return info.param.name; });

TEST_P(OverviewTest, StreamStartsEmptyAndFollowsEveryOverviewChange) {
  // Subscribing is enough to get a first delivery, even though the review has neither summary nor
  // annotations.
  auto stream = overview->observeOverview(review.id);
  auto first = nextWithin(stream);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, ReviewOverviewSnapshot(std::nullopt, {}));

  ReviewAnnotation later = makeAnnotation(review.id, "later", atMinute(9));
  ReviewAnnotation earlier = makeAnnotation(review.id, "earlier", atMinute(1));
  // Passed with minute 9 before minute 1, but delivered by creation time. Each nextWithin takes
  // one delivery from the stream, so reads have to stay paired with the writes that cause them.
  overview->replaceAnnotations({later, earlier}, review.id);
  auto second = nextWithin(stream);
  ASSERT_TRUE(second);
  EXPECT_THAT(titles(second->annotations), ElementsAre("earlier", "later"));

  // Unrelated tables do not wake it; another review's annotations do, with an equal snapshot.
  comments->insert({makeComment(review.id)});
  EXPECT_TRUE(staysQuiet(stream));
  Review other = makeReview(repo.id);
  ReviewsRepositoryLive(database).create(other, {});
  overview->appendAnnotation(makeAnnotation(other.id));
  auto third = nextWithin(stream);
  ASSERT_TRUE(third);
  EXPECT_EQ(*third, *second);

  // The review's deletion (with its repository) cascades to the annotations.
  ASSERT_TRUE(ReposRepositoryLive(database).deleteRepo(repo.id));
  // The stream does not end with its review; it delivers an empty snapshot, equal to the very
  // first one.
  auto last = nextWithin(stream);
  ASSERT_TRUE(last);
  EXPECT_EQ(*last, ReviewOverviewSnapshot(std::nullopt, {}));
}

// Supplies the storage kinds; without it none of the OverviewTest bodies would run.
QUORVEX_INSTANTIATE_STORAGE(OverviewTest);

}  // namespace
}  // namespace quorvex::testing
