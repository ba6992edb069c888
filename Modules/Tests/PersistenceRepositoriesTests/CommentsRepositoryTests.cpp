/*
 * Checks how comments are stored, read, ordered, deleted and streamed, by writing through the
 * repository and then reading back through it or through plain SQL. The fixture opens a database,
 * seeds one repository with one review, and hands both to the tests. One suite runs on each
 * storage kind; the other runs in memory over a table of odd column texts. Much of the code is
 * about links between findings: a comment may answer another comment or an annotation, each link
 * has its own column, and deleting the target must clear it. Because the links are foreign keys, a
 * target has to be stored before whatever answers it.
 */
#include "PersistenceRepositories/CommentsRepositoryLive.h"

#include "PersistenceRepositories/ReposRepositoryLive.h"
#include "PersistenceRepositories/ReviewOverviewRepositoryLive.h"
#include "PersistenceRepositories/ReviewsRepositoryLive.h"
#include "PersistenceRepositories/UserCommentsRepositoryLive.h"
#include "RepositoryTestSupport.h"

#include <gmock/gmock.h>

namespace quorvex::testing {
namespace comments_repository_tests {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Kept apart from the parameter type, so that the suite run per storage kind and the suite run per
// column case can share the same setup.
class CommentsFixture : public RepositoryFixture {
 protected:
  // The database has to be open first: the repository is built on it and seed() writes through it.
  // The seeded repo and review then replace the placeholder values of the members, so later
  // inserts refer to rows that exist.
  void prepare(Storage kind) {
    useDatabase(kind);
    comments = std::make_unique<CommentsRepositoryLive>(database);
    auto seeded = seed();
    repo = seeded.repo;
    review = seeded.review;
  }

  // The caller supplies the last six of the twelve values, in column order: severity, kind,
  // reviewer, reviewer_id, responds_to, responds_to_annotation. A different order would still bind
  // but land in the wrong columns. It goes through executeRaw, which turns foreign keys off, so
  // links to rows that do not exist are accepted.
  void insertRawComment(const std::string& id, const StatementArguments& kindSeverityReviewer) {
    StatementArguments args{id, review.id.description(), "a.cpp", 1, "body", at()};
    args.insert(args.end(), kindSeverityReviewer.begin(), kindSeverityReviewer.end());
    executeRaw(
        "INSERT INTO comments (id, review_id, file_path, line, body, created_at, severity, kind, reviewer, "
        "reviewer_id, responds_to, responds_to_annotation) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        args);
  }

  std::unique_ptr<CommentsRepository> comments;
  // Declared before review, whose initializer reads repo.id; members are initialized in
  // declaration order.
  Repo repo = makeRepo();
  Review review = makeReview(repo.id);
};

class CommentsTest : public CommentsFixture, public ::testing::WithParamInterface<Storage> {
 protected:
  void SetUp() override { prepare(GetParam()); }
};

std::vector<std::string> bodies(const std::vector<Comment>& list) {
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(c.body);
  return out;
}

TEST_P(CommentsTest, RoundTripsEveryField) {
  Comment parent = makeComment(review.id);
  Comment reply = makeComment(review.id, "src/a.cpp", 2);
  reply.kind = CommentKind::counterpoint;
  reply.title = std::nullopt;
  reply.agentId = "agent";
  reply.clientId = ClientID::random();
  reply.reviewer = std::nullopt;
  reply.respondsTo = FindingParent::comment(parent.id);
  comments->insert({parent, reply});
  EXPECT_THAT(comments->comments(review.id), ElementsAre(parent, reply));
  // The reviewer is written to both columns, although a read takes reviewer_id when the two
  // differ.
  EXPECT_EQ(textColumn("SELECT reviewer FROM comments WHERE id = ?", {parent.id.description()}), "openai/gpt-5");
  EXPECT_EQ(textColumn("SELECT reviewer_id FROM comments WHERE id = ?", {parent.id.description()}), "openai/gpt-5");
}

TEST_P(CommentsTest, InsertStoresAllOrNone) {
  Comment parent = makeComment(review.id);
  Comment reply = makeComment(review.id);
  reply.respondsTo = FindingParent::comment(parent.id);

  // Foreign keys are checked at each statement: the reply may not come first.
  EXPECT_THROW(comments->insert({reply, parent}), DatabaseError);
  // The reply failed as the first row, so the parent after it must not have been stored either.
  EXPECT_EQ(count("comments"), 0);

  // Here the valid row comes first and the failing one second, since no review has the random id.
  // A count of 0 shows that the row already inserted was rolled back.
  Comment orphan = makeComment(ReviewID::random());
  EXPECT_THROW(comments->insert({parent, orphan}), DatabaseError);
  EXPECT_EQ(count("comments"), 0);

  comments->insert({parent, reply});
  EXPECT_EQ(count("comments"), 2);
  // The new comment is valid, but parent's id is already stored. The count stays at 2 rather than
  // 3, so a duplicate neither replaces the old row nor lets its neighbour in.
  EXPECT_THROW(comments->insert({makeComment(review.id), parent}), DatabaseError);
  EXPECT_EQ(count("comments"), 2);
}

// The annotation is stored first because the link to it is a checked foreign key. The link must
// fill responds_to_annotation and leave responds_to null, and reading must turn it back into an
// annotation parent.
TEST_P(CommentsTest, AReplyToAnAnnotationUsesItsOwnColumn) {
  ReviewAnnotation annotation = makeAnnotation(review.id);
  ReviewOverviewRepositoryLive(database).appendAnnotation(annotation);
  Comment reply = makeComment(review.id);
  reply.respondsTo = FindingParent::annotation(annotation.id);
  comments->insert({reply});

  EXPECT_EQ(textColumn("SELECT responds_to_annotation FROM comments WHERE id = ?", {reply.id.description()}),
            annotation.id.description());
  EXPECT_EQ(textColumn("SELECT responds_to FROM comments WHERE id = ?", {reply.id.description()}), std::nullopt);
  EXPECT_EQ(comments->comments(review.id).at(0).respondsTo, FindingParent::annotation(annotation.id));

  // No annotation has this random id, so the insert fails, just as it does for a missing comment
  // parent.
  Comment dangling = makeComment(review.id);
  dangling.respondsTo = FindingParent::annotation(ReviewAnnotationID::random());
  EXPECT_THROW(comments->insert({dangling}), DatabaseError);
}

TEST_P(CommentsTest, OrdersByFilePathBytesThenLineThenCreationTime) {
  auto c = [&](std::string path, std::int64_t line, int minute, std::string body) {
    Comment comment = makeComment(review.id, std::move(path), line, atMinute(minute));
    comment.body = std::move(body);
    return comment;
  };
  comments->insert({c("b.cpp", 3, 0, "b3"), c("a.cpp", 10, 0, "a10"), c("a.cpp", 2, 5, "a2-late"),
                    c("a.cpp", 2, 1, "a2-early"), c("Z.cpp", 99, 0, "Z99")});
  EXPECT_THAT(bodies(comments->comments(review.id)), ElementsAre("Z99", "a2-early", "a2-late", "a10", "b3"));
}

// One stored row and what reading it must give. The six optional texts after the name are the raw
// column values, with nullopt stored as NULL; the expected members are the decoded results.
struct LenientCommentCase {
  std::string name;
  std::optional<std::string> severity;
  std::optional<std::string> kind;
  std::optional<std::string> reviewer;
  std::optional<std::string> reviewerId;
  std::optional<std::string> respondsTo;
  std::optional<std::string> respondsToAnnotation;
  CommentSeverity expectedSeverity;
  CommentKind expectedKind;
  std::optional<std::string> expectedReviewer;
  std::optional<FindingParent::Case> expectedParent;
};

// Decoding is checked on the in-memory database only, so the parameter is free to carry the column
// case.
class CommentsLenientTest : public CommentsFixture, public ::testing::WithParamInterface<LenientCommentCase> {
 protected:
  void SetUp() override { prepare(Storage::inMemory); }
};

// Well-formed as an id but belonging to no stored row, so a case using it tests only whether the
// text parses, not whether the target exists.
const std::string someId = "0E8A4B6C-1D2E-4F30-9A1B-2C3D4E5F6A7B";

TEST_P(CommentsLenientTest, ReadsStoredTextsLeniently) {
  const auto& c = GetParam();
  // The comment's own id is unparseable as well, in every case. The row must still be listed, with
  // a usable id that is not nil.
  insertRawComment("not an id", {c.severity, c.kind, c.reviewer, c.reviewerId, c.respondsTo, c.respondsToAnnotation});
  auto list = comments->comments(review.id);
  ASSERT_EQ(list.size(), 1U);
  const Comment& comment = list[0];
  EXPECT_EQ(comment.severity, c.expectedSeverity);
  EXPECT_EQ(comment.kind, c.expectedKind);
  EXPECT_EQ(comment.reviewer ? std::optional(comment.reviewer->rawValue) : std::nullopt, c.expectedReviewer);
  EXPECT_EQ(comment.respondsTo ? std::optional(comment.respondsTo->which()) : std::nullopt, c.expectedParent);
  EXPECT_FALSE(comment.id.value.isNil());
}

// Unknown texts fall back to info and proposal, and matching is case-sensitive: "Bug" becomes
// proposal while "bug" is read as bug. The older reviewer column counts only when reviewer_id is
// null. For parents, a parseable comment id wins; "junk" there falls through to the annotation
// column, and "junk" in both gives no parent. The case names become part of the test names, so
// they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommentsLenientTest,
    ::testing::Values(
        LenientCommentCase{"Known", "error", "nit", std::nullopt, "a/b", std::nullopt, std::nullopt,
                           CommentSeverity::error, CommentKind::nit, "a/b", std::nullopt},
        LenientCommentCase{"UnknownSeverityAndKind", "critical", "Bug", std::nullopt, std::nullopt, std::nullopt,
                           std::nullopt, CommentSeverity::info, CommentKind::proposal, std::nullopt, std::nullopt},
        LenientCommentCase{"LegacyReviewerColumn", "info", "bug", "old/model", std::nullopt, std::nullopt,
                           std::nullopt, CommentSeverity::info, CommentKind::bug, "old/model", std::nullopt},
        LenientCommentCase{"ReviewerIdWins", "info", "bug", "old/model", "new/model", std::nullopt, std::nullopt,
                           CommentSeverity::info, CommentKind::bug, "new/model", std::nullopt},
        LenientCommentCase{"BothParentsReadAsComment", "info", "bug", std::nullopt, std::nullopt, someId, someId,
                           CommentSeverity::info, CommentKind::bug, std::nullopt, FindingParent::Case::comment},
        LenientCommentCase{"BadCommentParentFallsToAnnotation", "info", "bug", std::nullopt, std::nullopt, "junk",
                           someId, CommentSeverity::info, CommentKind::bug, std::nullopt,
                           FindingParent::Case::annotation},
        LenientCommentCase{"BadParentsReadAsNone", "info", "bug", std::nullopt, std::nullopt, "junk", "junk",
                           CommentSeverity::info, CommentKind::bug, std::nullopt, std::nullopt}),
    [](const auto& info) { return info.param.name; });

// A review without comments gives 0 rather than an error. Afterwards the reply in the other review
// must survive with its link cleared.
TEST_P(CommentsTest, DeleteCountsOnlyTheReviewsOwnRowsAndUnlinksReplies) {
  EXPECT_EQ(comments->deleteComments(review.id), 0);

  Comment parent = makeComment(review.id);
  Comment sibling = makeComment(review.id);
  Review other = makeReview(repo.id);
  ReviewsRepositoryLive(database).create(other, {});
  Comment replyElsewhere = makeComment(other.id);
  replyElsewhere.respondsTo = FindingParent::comment(parent.id);
  comments->insert({parent, sibling, replyElsewhere});

  // The result is 2, not 3: the reply in the other review is changed by the unlinking but is not
  // counted as deleted.
  EXPECT_EQ(comments->deleteComments(review.id), 2);
  auto remaining = comments->comments(other.id);
  ASSERT_EQ(remaining.size(), 1U);
  EXPECT_EQ(remaining[0].respondsTo, std::nullopt);
}

// What a pass stored from a draft is deleted by id: only those rows go, and the findings answering
// them lose their links.
TEST_P(CommentsTest, DeletingByIdRemovesOnlyThoseCommentsAndUnlinksTheirAnswers) {
  Comment draft = makeComment(review.id);
  Comment kept = makeComment(review.id);
  Comment reply = makeComment(review.id);
  reply.respondsTo = FindingParent::comment(draft.id);
  comments->insert({draft, kept, reply});
  // An annotation can answer a comment too, through responds_to_comment in its own table, so
  // deletion has to clear links in two tables.
  ReviewAnnotation note = makeAnnotation(review.id);
  note.respondsTo = FindingParent::comment(draft.id);
  ReviewOverviewRepositoryLive overview(database);
  overview.appendAnnotation(note);

  // An empty id list must delete nothing, rather than act as a missing filter that matches every
  // row.
  comments->deleteComments(std::vector<CommentID>{});
  EXPECT_EQ(count("comments"), 3);
  // The random id matches no row and is passed over without an error, so the count drops by one,
  // from 3 to 2.
  comments->deleteComments(std::vector<CommentID>{draft.id, CommentID::random()});
  EXPECT_EQ(count("comments"), 2);
  EXPECT_EQ(textColumn("SELECT responds_to FROM comments WHERE id = ?", {reply.id.description()}), std::nullopt);
  EXPECT_EQ(textColumn("SELECT responds_to_comment FROM review_annotations WHERE id = ?", {note.id.description()}),
            std::nullopt);
}

// Two groups of answers are set up in the other review: one pointing at the comment to be deleted,
// one at a comment that stays. Only the first group may lose its links. The reply inside the
// cleared review goes together with its parent.
TEST_P(CommentsTest, ClearingAReviewUnlinksEveryAnswerToItsCommentsOnlyAndKeepsTheKeysChecked) {
  Comment parent = makeComment(review.id);
  Comment replyInside = makeComment(review.id);
  replyInside.respondsTo = FindingParent::comment(parent.id);
  Review other = makeReview(repo.id);
  ReviewsRepositoryLive(database).create(other, {});
  Comment otherParent = makeComment(other.id);
  Comment replyElsewhere = makeComment(other.id);
  replyElsewhere.respondsTo = FindingParent::comment(parent.id);
  Comment replyKept = makeComment(other.id);
  replyKept.respondsTo = FindingParent::comment(otherParent.id);
  comments->insert({parent, replyInside, otherParent, replyElsewhere, replyKept});
  ReviewAnnotation note = makeAnnotation(other.id);
  note.respondsTo = FindingParent::comment(parent.id);
  ReviewAnnotation keptNote = makeAnnotation(other.id);
  keptNote.respondsTo = FindingParent::comment(otherParent.id);
  ReviewOverviewRepositoryLive overview(database);
  overview.appendAnnotation(note);
  overview.appendAnnotation(keptNote);
  // Opened after the inserts, so its first value is the review's current two comments. That value
  // has to be taken before the delete, so that the next one shows the effect of the delete.
  auto stream = comments->observeComments(review.id);
  auto first = nextWithin(stream);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), 2U);

  EXPECT_EQ(comments->deleteComments(review.id), 2);
  auto after = nextWithin(stream);
  ASSERT_TRUE(after);
  EXPECT_THAT(*after, IsEmpty());
  const auto respondsTo = [&](const Comment& c) {
    return textColumn("SELECT responds_to FROM comments WHERE id = ?", {c.id.description()});
  };
  const auto noteRespondsTo = [&](const ReviewAnnotation& a) {
    return textColumn("SELECT responds_to_comment FROM review_annotations WHERE id = ?", {a.id.description()});
  };
  EXPECT_EQ(respondsTo(replyElsewhere), std::nullopt);
  EXPECT_EQ(respondsTo(replyKept), otherParent.id.description());
  EXPECT_EQ(noteRespondsTo(note), std::nullopt);
  EXPECT_EQ(noteRespondsTo(keptNote), otherParent.id.description());
  // Five comments were inserted and two deleted, which leaves the three of the other review.
  EXPECT_EQ(count("comments"), 3);

  // The keys are checked again afterwards.
  Comment dangling = makeComment(other.id);
  // The parent was deleted above, so this link has no target. The insert can fail only if foreign
  // keys are being enforced on the connection again.
  dangling.respondsTo = FindingParent::comment(parent.id);
  EXPECT_THROW(comments->insert({dangling}), DatabaseError);
  // Deleting the repository has to reach the remaining comments through their review, which also
  // depends on working keys.
  EXPECT_TRUE(ReposRepositoryLive(database).deleteRepo(repo.id));
  EXPECT_EQ(count("comments"), 0);
}

// An insert of an empty list and a write to user_comments must both leave the stream silent, while
// a write to comments must wake it.
TEST_P(CommentsTest, StreamDeliversAfterChangesToCommentsOnly) {
  auto stream = comments->observeComments(review.id);
  auto first = nextWithin(stream);
  ASSERT_TRUE(first);
  EXPECT_THAT(*first, IsEmpty());

  comments->insert({});
  UserCommentsRepositoryLive(database).insert(UserComment(UserCommentID::random(), repo.id, "main", "feature", "a",
                                                          DiffSide::new_, 1, std::nullopt, UserCommentType::note,
                                                          "note", at(), at()));
  // Silence can only be observed by waiting, so this call takes its full 150 ms whenever the test
  // passes.
  EXPECT_TRUE(staysQuiet(stream));

  Comment comment = makeComment(review.id);
  comments->insert({comment});
  auto second = nextWithin(stream);
  ASSERT_TRUE(second);
  EXPECT_THAT(*second, ElementsAre(comment));

  // Another review's comments wake it too, with its own list unchanged.
  Review other = makeReview(repo.id);
  ReviewsRepositoryLive(database).create(other, {});
  comments->insert({makeComment(other.id)});
  auto third = nextWithin(stream);
  ASSERT_TRUE(third);
  EXPECT_THAT(*third, ElementsAre(comment));
}

// Nothing calls the comments repository here: the rows vanish because their repository is deleted,
// and the stream must notice that as well.
TEST_P(CommentsTest, DeletingTheRepositoryDeliversAnEmptyList) {
  comments->insert({makeComment(review.id)});
  auto stream = comments->observeComments(review.id);
  auto first = nextWithin(stream);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), 1U);

  ASSERT_TRUE(ReposRepositoryLive(database).deleteRepo(repo.id));
  auto after = nextWithin(stream);
  ASSERT_TRUE(after);
  EXPECT_THAT(*after, IsEmpty());
}

QUORVEX_INSTANTIATE_STORAGE(CommentsTest);

}  // namespace
}  // namespace quorvex::testing
