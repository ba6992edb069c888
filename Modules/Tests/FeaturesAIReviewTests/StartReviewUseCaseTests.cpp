// Starting reviews against a real repository (made with git) and a real SQLite database with the live
// repositories.
#include "FeaturesAIReview/StartReviewUseCase.h"

#include "GitKitLibgit2/GitServiceLibgit2.h"
#include "PersistenceDatabase/AppDatabase.h"
#include "PersistenceDatabase/DatabaseError.h"
#include "PersistenceRepositories/ReposRepositoryLive.h"
#include "PersistenceRepositories/ReviewersRepositoryLive.h"
#include "PersistenceRepositories/ReviewsRepositoryLive.h"
#include "PlatformBookmarks/BookmarkStoreLive.h"
#include "PlatformBookmarks/FileContentReaderLive.h"
#include "PlatformFoundation/Time.h"
#include "TestSupport/GitRepoBuilder.h"
#include "TestSupport/TemporaryDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvex {
namespace start_review_use_case_tests {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Starts reviews through StartReviewUseCase and reads back what reached the database: SHAs, files,
// roster, snapshot and status. The fixture commits a base on main and a change on feature, then
// checks out main again, so branch reviews compare two commits while working tree reviews see
// uncommitted edits on top of main. Tests either hand a ready diff to start or let
// startLoadingDiff load it from the repository. The failure tests make a write fail after the
// review row exists and check that the row ends as failed. The last test needs no repository or
// database and checks the size limits on snapshot lines.
class StartReviewTest : public ::testing::Test {
 protected:
  // Members are initialised before this body runs, so the repository, database and stores can be
  // used here. README.md stays the same on both branches, which leaves two files in the branch
  // diff: src/app.swift modified and lib/util.c added.
  StartReviewTest() {
    repo.write("src/app.swift", "let a = 1\n").write("README.md", "# Readme\n").commit("base");
    repo.checkoutNewBranch("feature");
    repo.write("src/app.swift", "let a = 2\n").write("lib/util.c", "int x;\n").commit("change");
    repo.checkout("main");
    // The real record can be built only now, because its bookmark needs the repository path. It is
    // inserted so that reviews can refer to its id.
    stored = Repo(RepoID::random(), "fixture", bookmarks->makeBookmark(repo.path()), "main", now(), std::nullopt,
                  std::nullopt);
    ReposRepositoryLive(database).insert(stored);
  }

  // Passing false hands over a null roster store, the case where a review can be started but its
  // reviewers cannot be saved.
  [[nodiscard]] StartReviewUseCase useCase(bool withRoster = true) const {
    return StartReviewUseCase(bookmarks, git, reader, reviews, withRoster ? reviewers : nullptr);
  }
  [[nodiscard]] Diff branchDiff() const { return git->diff(git->open(repo.path()), "main", "feature", 3); }
  // Reads the current state as the first value of the observation, so a test can find a review
  // whose id it never got because start threw.
  [[nodiscard]] std::vector<Review> storedReviews() const { return *reviews->observeReviews(stored.id, 100).next(); }
  // Installs an SQLite trigger that aborts an UPDATE naming this column. INSERT is untouched, so
  // the review row can still be created and just the later write to the column fails, with the
  // text "<column> refused". The trigger name comes from the column, so call this once per column
  // in a test.
  void failWritesOf(const std::string& column) const {
    database->write([&](Database& db) {
      db.execute("CREATE TRIGGER refuse_" + column + " BEFORE UPDATE OF \"" + column +
                 "\" ON \"reviews\" BEGIN SELECT RAISE(ABORT, '" + column + " refused'); END");
    });
  }

  GitRepoBuilder repo;
  TemporaryDirectory folder;
  // Order matters: the database file lives in the folder, and the repositories below share the
  // database. Destruction runs in reverse, so the stores go before the folder is removed.
  std::shared_ptr<AppDatabase> database = AppDatabase::open(folder.path() / "quorvex.sqlite");
  std::shared_ptr<ReviewsRepositoryLive> reviews = std::make_shared<ReviewsRepositoryLive>(database);
  std::shared_ptr<ReviewersRepositoryLive> reviewers = std::make_shared<ReviewersRepositoryLive>(database);
  std::shared_ptr<BookmarkStoreLive> bookmarks = std::make_shared<BookmarkStoreLive>();
  std::shared_ptr<GitServiceLibgit2> git = std::make_shared<GitServiceLibgit2>();
  std::shared_ptr<FileContentReaderLive> reader = std::make_shared<FileContentReaderLive>();
  // A filler value until the constructor body assigns the real record.
  Repo stored{RepoID::random(), "", {}, "", now(), std::nullopt, std::nullopt};
  // Two reviewers share "p" and differ in the second value, which the store must accept as
  // distinct.
  std::vector<Reviewer> roster{Reviewer("p", "m1", VendorID::unknown()), Reviewer("p", "m2", VendorID("openai")),
                               Reviewer("acp", "codex", VendorID::unknown())};
};

// The diff is passed in ready, and both names are local branches, so both SHAs can be looked up.
TEST_F(StartReviewTest, ABranchReviewStoresADraftWithShasFilesAndRosterButNoSnapshot) {
  const auto id = useCase().start(stored, "main", "feature", branchDiff(), ReviewMode::parallel, roster, "Look at it");

  const auto review = *reviews->review(id);
  EXPECT_EQ(review.status, ReviewStatus::draft);
  EXPECT_EQ(review.repoId, stored.id);
  EXPECT_EQ(review.baseSha, repo.revParse("main"));
  EXPECT_EQ(review.headSha, repo.revParse("feature"));
  EXPECT_EQ(review.prompt, "Look at it");
  EXPECT_EQ(review.mode, ReviewMode::parallel);
  // Joined with ||, so one field set too early is enough to fail the check.
  EXPECT_FALSE(review.finishedAt || review.title || review.failureMessage);

  const auto files = reviews->files(id);
  // Files come back ordered by path, "lib/util.c" before "src/app.swift", and the checks by index
  // rely on that.
  ASSERT_EQ(files.size(), 2U);
  EXPECT_EQ(files[0].path, "lib/util.c");
  EXPECT_EQ(files[0].language, "c");
  EXPECT_EQ(files[0].changeType, DiffFile::Status::added);
  EXPECT_EQ(files[1].language, "swift");
  EXPECT_EQ(files[1].changeType, DiffFile::Status::modified);

  // Compares whole vectors, so the order of the reviewers must survive storage too.
  EXPECT_EQ(reviewers->reviewers(id), roster);
  EXPECT_FALSE(reviews->loadDiffSnapshot(id));
}

TEST_F(StartReviewTest, ShasComeOnlyFromLocalBranchNames) {
  // A base that is no branch name (a commit id here) stores the head's SHA alone.
  auto id = useCase().start(stored, repo.revParse("main"), "feature", branchDiff(), ReviewMode::sequential, {}, {});
  EXPECT_FALSE(reviews->review(id)->baseSha);
  EXPECT_EQ(reviews->review(id)->headSha, repo.revParse("feature"));

  // Heads of 5 and 41 hex digits are branch names, not commits; 7 digits with base "<head>^" is a commit.
  const std::string five = "abcde", seven = "abcdef0", fortyOne(41, 'a');
  // All three names are real branches at the feature commit. A lookup by name would therefore
  // succeed for the 7-digit one as well, so its missing SHA shows that the form of the names
  // decides, not whether a branch exists.
  for (const auto& name : {five, seven, fortyOne}) repo.branch(name, "feature");
  for (const auto& head : {five, fortyOne}) {
    id = useCase().start(stored, head + "^", head, branchDiff(), ReviewMode::sequential, {}, {});
    EXPECT_EQ(reviews->review(id)->headSha, repo.revParse("feature")) << head;
  }
  id = useCase().start(stored, seven + "^", seven, branchDiff(), ReviewMode::sequential, {}, {});
  EXPECT_FALSE(reviews->review(id)->headSha || reviews->review(id)->baseSha);
  // Missing SHAs alone do not cause a snapshot to be written.
  EXPECT_FALSE(reviews->loadDiffSnapshot(id));
}

TEST_F(StartReviewTest, AFolderThatIsNoLongerARepositoryStartsWithoutShas) {
  TemporaryDirectory plain;
  // The copy keeps the stored id, so the review still belongs to an inserted repo, while its
  // bookmark leads to a plain folder. The lookup of SHAs must fail quietly there instead of
  // stopping the start.
  Repo gone = stored;
  gone.bookmark = bookmarks->makeBookmark(plain.path());
  const auto id = useCase().start(gone, "main", "feature", branchDiff(), ReviewMode::sequential, {}, {});
  EXPECT_FALSE(reviews->review(id)->baseSha || reviews->review(id)->headSha);
}

TEST_F(StartReviewTest, AWorkingTreeReviewFreezesTheDiffWithPostChangeLines) {
  // Written but not committed, so the change exists in the working tree alone and no commit could
  // give it back later.
  repo.write("src/app.swift", "let a = 3\nlet b = 4\n");
  const auto id =
      useCase().startLoadingDiff(stored, "main", "working tree", ReviewMode::sequential, {}, std::nullopt);

  const auto review = *reviews->review(id);
  // "main" is a branch here, yet its SHA is left out as well: a working tree review stores
  // neither.
  EXPECT_FALSE(review.baseSha || review.headSha);
  const auto snapshot = reviews->loadDiffSnapshot(id);
  ASSERT_TRUE(snapshot);
  ASSERT_EQ(snapshot->files.size(), 1U);
  EXPECT_EQ(snapshot->files[0].path, "src/app.swift");
  EXPECT_EQ(snapshot->files[0].language, "swift");
  // The lines carry no line ends, and the final newline adds no empty last line.
  EXPECT_EQ(snapshot->files[0].postChangeLines, (std::vector<std::string>{"let a = 3", "let b = 4"}));
  EXPECT_TRUE(reviewers->reviewers(id).empty());
}

TEST_F(StartReviewTest, AWorkingTreeReviewHoldsANewUntrackedFileAsAddedLines) {
  // The file is never staged, and its folder is new too. The diff must name the file itself, not
  // just the folder "notes".
  repo.write("notes/new.md", "# New\n\nText\n");
  const auto id =
      useCase().startLoadingDiff(stored, "main", "working tree", ReviewMode::sequential, {}, std::nullopt);
  const auto snapshot = reviews->loadDiffSnapshot(id);
  ASSERT_TRUE(snapshot);
  ASSERT_EQ(snapshot->files.size(), 1U);
  const DiffSnapshotFile& file = snapshot->files[0];
  EXPECT_EQ(file.path, "notes/new.md");
  EXPECT_EQ(file.changeType, DiffSnapshotFile::ChangeType::added);
  ASSERT_EQ(file.hunks.size(), 1U) << "a new file's content is one hunk of added lines";
  std::vector<std::string> added;
  for (const auto& line : file.hunks[0].lines) {
    EXPECT_EQ(line.kind, DiffSnapshotLine::Kind::added);
    added.push_back(line.content);
  }
  // The blank middle line is kept as an empty string; dropping it would shift the line numbers
  // after it.
  EXPECT_EQ(added, (std::vector<std::string>{"# New", "", "Text"}));
  EXPECT_EQ(file.postChangeLines, added);
}

TEST_F(StartReviewTest, AnEmptyWorkingTreeDiffStillWritesAnEmptySnapshot) {
  const auto id = useCase().start(stored, "main", "working tree", Diff{}, ReviewMode::sequential, roster, {});
  const auto snapshot = reviews->loadDiffSnapshot(id);
  // A snapshot without files differs from no snapshot: the first says that nothing had changed,
  // the second that none was stored.
  ASSERT_TRUE(snapshot);
  EXPECT_TRUE(snapshot->files.empty());
}

TEST_F(StartReviewTest, LoadingTheDiffFailsBeforeAnythingIsWritten) {
  // The base does not exist, so loading the diff throws. It has to happen before the review is
  // created, or a row would be left behind.
  EXPECT_ANY_THROW((void)useCase().startLoadingDiff(stored, "no-such-branch", "feature", ReviewMode::sequential,
                                                    roster, {}));
  EXPECT_TRUE(storedReviews().empty());
}

TEST_F(StartReviewTest, NoRosterIsStoredWhenItIsEmptyOrThereIsNoRosterStore) {
  const auto empty = useCase().start(stored, "main", "feature", branchDiff(), ReviewMode::sequential, {}, {});
  // The roster has three entries here, so it is the null store alone that keeps them from being
  // saved. The start must still succeed.
  const auto without = useCase(false).start(stored, "main", "feature", branchDiff(), ReviewMode::sequential, roster, {});
  EXPECT_TRUE(reviewers->reviewers(empty).empty());
  EXPECT_TRUE(reviewers->reviewers(without).empty());
}

// A start that fails after the review was created leaves a failed review, never a draft that lacks
// its roster or snapshot.
TEST_F(StartReviewTest, ARosterTheStoreRefusesLeavesTheReviewFailedWithTheError) {
  // Two equal entries, which the roster store refuses as a duplicate.
  const std::vector<Reviewer> twice{Reviewer("p", "m", VendorID::unknown()), Reviewer("p", "m", VendorID::unknown())};
  std::string shown;
  try {
    (void)useCase().start(stored, "main", "working tree", Diff{}, ReviewMode::sequential, twice, {});
  } catch (const DatabaseError& error) {
    // Stays empty if nothing is thrown, which the assertion below then reports. An exception of
    // another type leaves the test body and fails it.
    shown = error.userMessage();
  }
  ASSERT_FALSE(shown.empty());
  const auto reviewsLeft = storedReviews();
  ASSERT_EQ(reviewsLeft.size(), 1U);
  EXPECT_EQ(reviewsLeft[0].status, ReviewStatus::failed);
  EXPECT_TRUE(reviewsLeft[0].finishedAt);
  // The sentence the user reads after a restart, never the statement that failed.
  EXPECT_EQ(reviewsLeft[0].failureMessage, shown);
  EXPECT_EQ(reviewsLeft[0].failureMessage->find("INSERT"), std::string::npos);
  // The first of the two entries was valid by itself, but it must not stay behind: the roster is
  // stored whole or not at all.
  EXPECT_TRUE(reviewers->reviewers(reviewsLeft[0].id).empty());
}

TEST_F(StartReviewTest, ASnapshotTheStoreRefusesLeavesTheReviewFailedWithoutRoster) {
  // The trigger goes in before the start, so the review is inserted normally and then fails when
  // its snapshot is written.
  failWritesOf("diff_snapshot");
  try {
    (void)useCase().start(stored, "main", "working tree", Diff{}, ReviewMode::sequential, roster, {});
    // Reached only when start returns normally, which would mean the refused write went unnoticed.
    FAIL() << "the snapshot write was refused";
  } catch (const std::exception& error) {
    EXPECT_THAT(error.what(), HasSubstr("diff_snapshot refused"));
  }
  const auto reviewsLeft = storedReviews();
  ASSERT_EQ(reviewsLeft.size(), 1U);
  EXPECT_EQ(reviewsLeft[0].status, ReviewStatus::failed);
  EXPECT_THAT(*reviewsLeft[0].failureMessage, HasSubstr("diff_snapshot refused"));
  // A usable roster was passed, but a review whose snapshot failed must not keep it.
  EXPECT_TRUE(reviewers->reviewers(reviewsLeft[0].id).empty());
}

DiffFile fileAt(const std::string& path) { return DiffFile(path, std::nullopt, {}, DiffFile::Status::added, false); }

/// Lines whose counted size (bytes plus one per line) is exactly `bytes` (at least 2).
std::vector<std::string> linesOfSize(std::int64_t bytes) {
  // For 50 bytes this gives 48 characters plus 1, then an empty line counted as 0 plus 1, together
  // 50. Below 2 the subtraction would turn negative and wrap in the cast to an unsigned size.
  return {std::string(static_cast<std::size_t>(bytes - 2), 'x'), ""};
}

TEST(SnapshotCapTest, KeepsWholeFilesWithinThePerFileAndTotalLimits) {
  constexpr auto perFile = StartReviewUseCase::maxSnapshotFileBytes;
  // One case each: exactly at the limit, one byte over it, no lines known, and well below it.
  const std::vector<DiffFile> files{fileAt("exact"), fileAt("over"), fileAt("missing"), fileAt("small")};
  const DiffSnapshot::LinesByPath lines{
      {"exact", linesOfSize(perFile)}, {"over", linesOfSize(perFile + 1)}, {"small", {"ok"}}};
  const auto kept = StartReviewUseCase::cappedPostChangeLines(files, lines);
  // "over" and "missing" get no entry at all instead of a shortened or empty one.
  EXPECT_EQ(kept.size(), 2U);
  EXPECT_TRUE(kept.contains("exact"));
  EXPECT_TRUE(kept.contains("small"));

  // Ten files of 1 MiB fill the total exactly; the eleventh does not fit, a small one after it does.
  std::vector<DiffFile> many;
  DiffSnapshot::LinesByPath manyLines;
  for (int i = 0; i < 11; ++i) {
    many.push_back(fileAt("f" + std::to_string(i)));
    manyLines.emplace("f" + std::to_string(i), linesOfSize(perFile));
  }
  many.push_back(fileAt("tail"));
  manyLines.emplace("tail", std::vector<std::string>{"x"});
  const auto capped = StartReviewUseCase::cappedPostChangeLines(many, manyLines);
  // Files are taken in list order, so f0 to f9 use up the total and later ones find no room.
  EXPECT_EQ(capped.size(), 10U);
  EXPECT_FALSE(capped.contains("f10"));
  EXPECT_FALSE(capped.contains("tail"));  // 10 MiB are used up: not even two bytes fit


  // A file that would pass the total is skipped; a smaller one after it still goes in.
  std::vector<DiffFile> skipping(many.begin(), many.begin() + 9);
  manyLines.emplace("nearly", linesOfSize(perFile - 100));
  manyLines.emplace("big", linesOfSize(perFile));
  // "tail" is already in the map, and emplace would leave its old lines in place.
  manyLines.insert_or_assign("tail", linesOfSize(50));
  for (const auto* path : {"nearly", "big", "tail"}) skipping.push_back(fileAt(path));
  // The map still holds lines for f9 and f10, but they are not in the list and so take no share of
  // the total.
  const auto kept2 = StartReviewUseCase::cappedPostChangeLines(skipping, manyLines);
  EXPECT_EQ(kept2.size(), 11U);
  EXPECT_FALSE(kept2.contains("big"));
  EXPECT_TRUE(kept2.contains("tail"));
}

}  // namespace
}  // namespace quorvex
