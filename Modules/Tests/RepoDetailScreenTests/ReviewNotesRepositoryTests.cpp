// The notes a provider run reads: asked under the review's refs, read under the diff screen's.
#include "RepoDetailScreen/ProviderReviewRun.h"

#include "PersistenceDatabase/AppDatabase.h"
#include "PersistenceRepositories/ReposRepositoryLive.h"
#include "PersistenceRepositories/UserCommentsRepositoryLive.h"
#include "PlatformFoundation/Time.h"
#include "TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace quorvex::testing {
namespace review_notes_repository_tests {

// Shows that notes written under the diff screen's refs are the ones a review reads when it asks
// under its own refs. The fixture stores one note under each of three ref pairs in a real
// database, then a ReviewNotesRepository is laid over the live one with the review's refs and the
// screen's. Asking for the review's pair yields the screen's notes, or none when there is no
// screen pair; a different pair is looked up as asked.
struct NotesCase {
  const char* name;
  std::pair<std::string, std::string> askedUnder;
  std::optional<std::pair<std::string, std::string>> screenRefs;
  std::vector<std::string> expected;
};

class ReviewNotesRepositoryTest : public ::testing::TestWithParam<NotesCase> {
 protected:
  // All three notes belong to one repository and share file, side and line, so only the refs can
  // decide which note comes back.
  void SetUp() override {
    ReposRepositoryLive(database).insert(repo);
    note("abc1234^", "abc1234", "under the review refs");
    note("abc1234def^", "abc1234def", "under the screen refs");
    note("main", "feature", "under other refs");
  }
  void note(std::string base, std::string head, std::string body) {
    live->insert(UserComment(UserCommentID::random(), repo.id, std::move(base), std::move(head), "src/a.txt",
                             DiffSide::new_, 3, std::nullopt, UserCommentType::note, std::move(body), now(), now()));
  }

  // Declared first, so destroyed last: the repository and database pointers below are released
  // before the folder goes.
  TemporaryDirectory folder{"quorvex-review-notes"};
  std::shared_ptr<AppDatabase> database = AppDatabase::open(folder.path() / "app.sqlite");
  std::shared_ptr<UserCommentsRepositoryLive> live = std::make_shared<UserCommentsRepositoryLive>(database);
  Repo repo{RepoID::random(), "repo", {0x01}, "main", now(), std::nullopt, std::nullopt};
};

TEST_P(ReviewNotesRepositoryTest, ReadsTheScreensNotesForTheReviewsRefs) {
  const auto& c = GetParam();
  // The second argument is the review's own pair, which gets replaced; the third is the pair read
  // in its place.
  ReviewNotesRepository notes(live, {"abc1234^", "abc1234"}, c.screenRefs);
  std::vector<std::string> bodies;
  for (const auto& comment : notes.comments(repo.id, c.askedUnder.first, c.askedUnder.second)) {
    bodies.push_back(comment.body);
  }
  EXPECT_EQ(bodies, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReviewNotesRepositoryTest,
    ::testing::Values(
        NotesCase{"ReviewRefsReadTheScreensNotes", {"abc1234^", "abc1234"}, std::pair{std::string("abc1234def^"), std::string("abc1234def")},
                  {"under the screen refs"}},
        NotesCase{"NoScreenRefsNoNotes", {"abc1234^", "abc1234"}, std::nullopt, {}},
        NotesCase{"OtherRefsPassThrough", {"main", "feature"}, std::pair{std::string("abc1234def^"), std::string("abc1234def")},
                  {"under other refs"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvex::testing
