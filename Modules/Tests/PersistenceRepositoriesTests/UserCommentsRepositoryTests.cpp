/*
 * Exercises the live user comments repository through the database: which comments of a comparison
 * come back and in what order, how updates, deletes and refused inserts behave, how stored texts
 * are read, and when an observed list is delivered again. The fixture puts both repositories over
 * one database and inserts a repo row before a test body runs, because comments must belong to a
 * stored repo. Tests then write through the repository, or with raw SQL where it could not produce
 * the text, and read back through the list or the stream.
 */
#include "PersistenceRepositories/UserCommentsRepositoryLive.h"

#include "PersistenceRepositories/ReposRepositoryLive.h"
#include "RepositoryTestSupport.h"

#include <gmock/gmock.h>

namespace quorvex::testing {
namespace user_comments_repository_tests {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class UserCommentsFixture : public RepositoryFixture {
 protected:
  // The database has to exist before the two repositories are built over it, and the repo row has
  // to go in before any comment that carries its id.
  void prepare(Storage kind) {
    useDatabase(kind);
    userComments = std::make_unique<UserCommentsRepositoryLive>(database);
    repos = std::make_unique<ReposRepositoryLive>(database);
    repos->insert(repo);
  }

  // Each call draws a random id, so two notes for the same path and line are two rows. The body
  // follows from the line, so note("a", 10) carries "body 10", and both times start out equal.
  UserComment note(std::string path, std::int64_t line, int minute = 0, std::string head = "feature") const {
    return UserComment(UserCommentID::random(), repo.id, "main", std::move(head), std::move(path), DiffSide::new_,
                       line, std::nullopt, UserCommentType::issue, "body " + std::to_string(line), atMinute(minute),
                       atMinute(minute));
  }

  std::unique_ptr<UserCommentsRepository> userComments;
  std::unique_ptr<ReposRepository> repos;
  Repo repo = makeRepo();
};

class UserCommentsTest : public UserCommentsFixture, public ::testing::WithParamInterface<Storage> {
 protected:
  void SetUp() override { prepare(GetParam()); }
};

std::vector<std::string> bodies(const std::vector<UserComment>& list) {
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(c.filePath + ":" + std::to_string(c.line) + "@" + c.body);
  return out;
}

TEST_P(UserCommentsTest, ListsAComparisonsCommentsByPathBytesLineAndCreationTime) {
  EXPECT_THAT(userComments->comments(repo.id, "main", "feature"), IsEmpty());
  UserComment b3 = note("b", 3);
  UserComment a10 = note("a", 10);
  // Shares path and line with a10 and was created five minutes later, so creation time alone
  // decides between the two.
  UserComment a10late = note("a", 10, 5);
  a10late.body = "late";
  UserComment upper = note("Z", 50);
  // An end line below the start line, 40 against 50, must come back as stored; the whole-value
  // comparison with list[0] checks that.
  upper.lineEnd = 40;
  upper.side = DiffSide::old;
  // The later of the two a:10 comments goes in first, so a list in insertion order would fail. "Z"
  // sorts before "a" because its byte value is lower, although its line is the highest.
  for (const auto& c : {b3, a10late, a10, upper}) userComments->insert(c);
  userComments->insert(note("a", 1, 0, "feature "));  // another comparison: trailing space

  auto list = userComments->comments(repo.id, "main", "feature");
  EXPECT_THAT(bodies(list), ElementsAre("Z:50@body 50", "a:10@body 10", "a:10@late", "b:3@body 3"));
  EXPECT_EQ(list[0], upper);
  EXPECT_EQ(userComments->comments(repo.id, "main", "feature ").size(), 1U);
  // Ref names match by exact case, so "Main" finds nothing that was stored under "main".
  EXPECT_THAT(userComments->comments(repo.id, "Main", "feature"), IsEmpty());
}

TEST_P(UserCommentsTest, UpdateRewritesTheRowAndStampsTheTimeOfTheCall) {
  UserComment comment = note("a", 1);
  userComments->insert(comment);
  UserComment edited = comment;
  edited.body = "edited";
  edited.type = UserCommentType::nit;
  edited.lineEnd = 4;
  // The caller's own time lies ten hours back and must not be stored; the bounds below accept just
  // the time of the call.
  edited.updatedAt = atMinute(-600);
  // Cut to milliseconds so that a time stored at that precision passes: a call at 5.7 ms stored as
  // 5 would fall below an uncut bound of 5.7.
  Timestamp before = truncatedToMilliseconds(now());
  userComments->update(edited);
  Timestamp after = now();

  auto stored = userComments->comments(repo.id, "main", "feature").at(0);
  EXPECT_EQ(stored.body, "edited");
  EXPECT_EQ(stored.type, UserCommentType::nit);
  EXPECT_EQ(stored.lineEnd, 4);
  EXPECT_EQ(stored.createdAt, comment.createdAt);
  EXPECT_GE(stored.updatedAt, before);
  EXPECT_LE(stored.updatedAt, after);
}

TEST_P(UserCommentsTest, UpdateOfAnUnknownIdFailsAndDeleteTellsWhetherARowWent) {
  UserComment comment = note("a", 1);
  try {
    userComments->update(comment);
    FAIL() << "update of an unknown comment succeeded";
  } catch (const DatabaseError& error) {
    EXPECT_EQ(error.kind(), DatabaseError::Kind::recordNotFound);
    EXPECT_EQ(error.table(), "user_comments");
  }
  // The failed update must not have created the row either.
  EXPECT_EQ(count("user_comments"), 0);

  userComments->insert(comment);
  UserComment duplicate = comment;
  duplicate.body = "second";
  // The id is already taken, so the insert throws and the first body stays in place.
  EXPECT_THROW(userComments->insert(duplicate), DatabaseError);
  EXPECT_EQ(userComments->comments(repo.id, "main", "feature").at(0).body, comment.body);

  EXPECT_TRUE(userComments->deleteComment(comment.id));
  EXPECT_FALSE(userComments->deleteComment(comment.id));

  UserComment elsewhere = note("a", 1);
  // No repo row has this id, so the insert is refused.
  elsewhere.repoId = RepoID::random();
  EXPECT_THROW(userComments->insert(elsewhere), DatabaseError);
}

struct LenientUserCommentCase {
  std::string name;
  std::string side;
  std::string type;
  DiffSide expectedSide;
  UserCommentType expectedType;
};

class UserCommentsLenientTest : public UserCommentsFixture,
                                public ::testing::WithParamInterface<LenientUserCommentCase> {
 protected:
  void SetUp() override { prepare(Storage::onDisk); }
};

TEST_P(UserCommentsLenientTest, ReadsStoredTextsLeniently) {
  const auto& c = GetParam();
  // Raw SQL is needed because the repository takes enums and could not write a side such as
  // "left". No end line is given, so it must read back as nullopt.
  executeRaw(
      "INSERT INTO user_comments (id, repo_id, base_ref, head_ref, file_path, side, line, type, body, created_at, "
      "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {"?", repo.id.description(), "main", "feature", "a", c.side, 7, c.type, "b", at(), at()});
  auto list = userComments->comments(repo.id, "main", "feature");
  ASSERT_EQ(list.size(), 1U);
  EXPECT_EQ(list[0].side, c.expectedSide);
  EXPECT_EQ(list[0].type, c.expectedType);
  EXPECT_EQ(list[0].lineEnd, std::nullopt);
}

// Just the exact text "old" gives the old side; "OLD" and "left" both fall back to new_. The
// unknown type "question" falls back to note.
INSTANTIATE_TEST_SUITE_P(
    Cases, UserCommentsLenientTest,
    ::testing::Values(LenientUserCommentCase{"Old", "old", "explain", DiffSide::old, UserCommentType::explain},
                      LenientUserCommentCase{"CapitalOld", "OLD", "note", DiffSide::new_, UserCommentType::note},
                      LenientUserCommentCase{"OtherSide", "left", "suggestion", DiffSide::new_,
                                             UserCommentType::suggestion},
                      LenientUserCommentCase{"UnknownType", "new", "question", DiffSide::new_, UserCommentType::note}),
    [](const auto& info) { return info.param.name; });

TEST_P(UserCommentsTest, StreamDeliversAfterEveryChangeToUserCommentsAndAfterTheRepositoryGoes) {
  auto stream = userComments->observeComments(repo.id, "main", "feature");
  // The first delivery comes without any change and holds the list as it stands, here empty.
  auto first = nextWithin(stream);
  ASSERT_TRUE(first);
  EXPECT_THAT(*first, IsEmpty());

  UserComment mine = note("a", 1);
  userComments->insert(mine);
  auto second = nextWithin(stream);
  ASSERT_TRUE(second);
  EXPECT_THAT(*second, ElementsAre(mine));

  // A comment of another repository is a change to the table: the same list again.
  Repo other = makeRepo("other");
  repos->insert(other);
  // Must be checked before the next insert, whose delivery would otherwise be taken for one caused
  // by the new repo.
  EXPECT_TRUE(staysQuiet(stream)) << "a new repository is no change to user comments";
  UserComment theirs = note("a", 1);
  theirs.repoId = other.id;
  userComments->insert(theirs);
  auto third = nextWithin(stream);
  ASSERT_TRUE(third);
  EXPECT_THAT(*third, ElementsAre(mine));

  // Deleting the repo takes its comments along, and the stream reports that although no comment
  // was deleted directly.
  ASSERT_TRUE(repos->deleteRepo(repo.id));
  auto last = nextWithin(stream);
  ASSERT_TRUE(last);
  EXPECT_THAT(*last, IsEmpty());
}

QUORVEX_INSTANTIATE_STORAGE(UserCommentsTest);

}  // namespace
}  // namespace quorvex::testing
