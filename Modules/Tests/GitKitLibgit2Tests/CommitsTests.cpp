// Commit walks, commit details and neighbours, checked against git rev-list and git log.

#include "GitKitLibgit2/GitServiceLibgit2.h"
#include "GitOutput.h"
#include "TestSupport/GitRepoBuilder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvex {
namespace commits_tests {

// Puts the same questions to the service and to the git command on one small repository with a
// merge, then compares hashes, line counts and message texts. The repository is built on first use
// and shared, while each fixture-based test gets its own service and handle. The neighbour cases
// are indexes into the rev-list output, so they depend on main having exactly these five
// first-parent commits in this order. The line-count tests stay outside the fixture: one deletes
// objects from a repository of its own, the other uses the table of counts alone.
std::vector<std::string> shas(const std::vector<CommitInfo>& commits) {
  std::vector<std::string> result;
  for (const auto& c : commits) result.push_back(c.sha);
  return result;
}

// main: c0 - c1 - c2 -------- merge(feature) - c5
//              \- f1 - f2 -/
// Made once for all tests of the file: none of them changes the repository.
struct CommitsFixture {
  CommitsFixture() {
    // The explicit length 3 is needed because the literal starts with a NUL, at which a plain C
    // string would end. That NUL also makes git treat bin.dat as binary, so it adds nothing to the
    // line counts.
    c0 = repo.commitFiles({{"a.txt", "1\n2\n3\n"}, {"bin.dat", std::string("\0\1\2", 3)}}, "root");
    c1 = repo.commitFiles({{"a.txt", "1\n2\n3\n4\n"}}, "c1");
    // feature leaves main at c1, before c2 exists, so c2 is reachable from main but not from
    // feature.
    repo.checkoutNewBranch("feature");
    f1 = repo.commitFiles({{"f.txt", "f\n"}}, "f1");
    f2 = repo.commitFiles({{"f.txt", "f\ng\n"}}, "f2");
    repo.checkout("main");
    // The blanks around the body are deliberate: CommitDetailsMatchGitLog expects them trimmed
    // while the blank line between the two paragraphs stays.
    c2 = repo.commitFiles({{"a.txt", "one\n2\n3\n"}}, "c2\n\n  Body line one.\n\nBody line two.  \n\n");
    repo.git({"merge", "--quiet", "--no-ff", "-m", "merge feature", "feature"});
    // The merge is made by a plain git command, so its hash has to be read from HEAD before c5
    // moves it on.
    merge = repo.revParse("HEAD");
    c5 = repo.commitFiles({{"a.txt", "one\n"}, {"bin.dat", std::string("\0\3", 2)}}, "c5\n\n \n\t\n");
  }
  GitRepoBuilder repo;
  std::string c0, c1, f1, f2, c2, merge, c5;
};

class CommitsTest : public ::testing::Test {
 public:
  // A function-local static is built by the first test that asks for it, and not at all when a
  // filter selects none of them.
  static CommitsFixture& shared() {
    static CommitsFixture fixture;
    return fixture;
  }

  // Gives the hashes git prints, newest first. With --first-parent a walk from main steps from the
  // merge to c2 and leaves out f1 and f2.
  std::vector<std::string> revList(const std::vector<std::string>& extra) {
    std::vector<std::string> args{"rev-list", "--first-parent"};
    args.insert(args.end(), extra.begin(), extra.end());
    return gitoutput::lines(repo.git(args));
  }

  GitServiceLibgit2 git;
  GitRepoBuilder& repo = shared().repo;
  // Members are initialised in the order they are declared, so git and repo must stay above this
  // line, which uses both.
  RepoHandle handle = git.open(repo.path());
  const std::string &c0 = shared().c0, &c1 = shared().c1, &f1 = shared().f1, &f2 = shared().f2, &c2 = shared().c2,
                    &merge = shared().merge, &c5 = shared().c5;
};

TEST_F(CommitsTest, WalkFollowsFirstParentsNewestFirstLikeRevList) {
  EXPECT_EQ(shas(git.commits(handle, "HEAD", std::nullopt, 0)), revList({"HEAD"}));
  // A limit of zero or below means no limit: -3 still gives all five commits.
  EXPECT_EQ(shas(git.commits(handle, "main", std::nullopt, -3)), revList({"main"}));
  EXPECT_EQ(shas(git.commits(handle, "main", std::nullopt, 2)), revList({"-n", "2", "main"}));
  // main~2 is c2, which also reaches c1 and c0. Excluding it leaves f2 and f1 of the four commits
  // on feature.
  EXPECT_EQ(shas(git.commits(handle, "feature", std::string("main~2"), 0)), revList({"feature", "^main~2"}));
  // An exclusion equal to the revision, or one that does not resolve, hides nothing.
  EXPECT_EQ(shas(git.commits(handle, "main", std::string("main"), 0)), revList({"main"}));
  EXPECT_EQ(shas(git.commits(handle, "main", std::string("no-such-branch"), 0)), revList({"main"}));
  // A shortened hash works as a revision too; the walk from c2 gives c2, c1 and c0.
  EXPECT_EQ(shas(git.commits(handle, c2.substr(0, 10), std::nullopt, 0)), revList({c2}));
}

TEST_F(CommitsTest, LineStatisticsAgreeWithNumstatAgainstTheFirstParent) {
  for (const auto& commit : git.commits(handle, "HEAD", std::nullopt, 0)) {
    // A root commit has no parent to compare with, so git is asked for the id of the empty tree,
    // and the cut to 40 characters drops the newline. A merge is measured against its first
    // parent: here that is c2, and the two lines of f.txt count as added.
    const std::string range = commit.parentShas.empty()
                                  ? repo.git({"hash-object", "-t", "tree", "/dev/null"}).substr(0, 40)
                                  : commit.parentShas[0];
    std::int64_t added = 0;
    std::int64_t removed = 0;
    for (const auto& row : gitoutput::parseNumstat(repo.git({"diff", "--no-renames", "--numstat", range, commit.sha}))) {
      added += row.added;
      removed += row.removed;
    }
    EXPECT_EQ(commit.addedLines, added) << commit.subject;
    EXPECT_EQ(commit.removedLines, removed) << commit.subject;
  }
}

TEST_F(CommitsTest, CommitDetailsMatchGitLog) {
  const CommitInfo info = git.commit(handle, "main~1");  // the merge
  EXPECT_EQ(info.sha, merge);
  EXPECT_EQ(info.shortSha, merge.substr(0, 7));
  EXPECT_EQ(info.subject, "merge feature");
  EXPECT_EQ(info.body, std::nullopt);
  EXPECT_EQ(info.authorName, "Quorvex Tests");
  EXPECT_EQ(info.authorEmail, "tests@quorvex.invalid");
  // The order matters: the first parent is the commit main was on, the second the tip that was
  // merged in.
  EXPECT_EQ(info.parentShas, (std::vector<std::string>{c2, f2}));
  // The date is the committer's time (%ct), not the author's. stoll stops at the newline that git
  // prints after the number.
  const auto committed = std::stoll(repo.git({"log", "-1", "--format=%ct", merge}));
  EXPECT_EQ(std::chrono::system_clock::to_time_t(info.date), committed);

  const CommitInfo withBody = git.commit(handle, c2);
  EXPECT_EQ(withBody.subject, "c2");
  EXPECT_EQ(withBody.body, std::optional<std::string>("Body line one.\n\nBody line two."));
  EXPECT_EQ(git.commit(handle, c5).body, std::nullopt);  // only blank lines after the subject

  const CommitInfo root = git.commit(handle, c0);
  EXPECT_TRUE(root.parentShas.empty());
  EXPECT_EQ(root.addedLines, 3);  // every text line of the tree; the binary file counts none
  EXPECT_EQ(root.removedLines, 0);
}

TEST_F(CommitsTest, UnknownRevisionsAreReportedWithTheirText) {
  EXPECT_THROW((void)git.commits(handle, "nope", std::nullopt, 0), GitError);
  try {
    (void)git.commit(handle, "main~99");
    FAIL();
  } catch (const GitError& error) {
    // main has five commits on its first-parent path, so ~99 leads past the root. The error has to
    // carry the revision exactly as it was passed.
    EXPECT_EQ(error, GitError::referenceNotFound("main~99"));
  }
}

// One commit to look up and the places of its expected neighbours, where index 0 is the newest
// commit and no index means no neighbour. The commit is given by a function because the parameters
// are made before any test runs, when the fixture's hashes do not exist yet.
struct AdjacentCase {
  std::string name;
  std::function<std::string(const CommitsTest&)> commitID;
  std::optional<int> newerIndex;  // index into rev-list --first-parent main
  std::optional<int> olderIndex;
};

class AdjacentCommitsTest : public CommitsTest, public ::testing::WithParamInterface<AdjacentCase> {};

TEST_P(AdjacentCommitsTest, NeighboursAlongTheFirstParentPath) {
  const auto path = revList({"main"});  // c5, merge, c2, c1, c0
  const auto& c = GetParam();
  const AdjacentCommits result = git.adjacentCommits(handle, "main", c.commitID(*this));
  // Both sides become optional hashes, so a missing neighbour equals a missing index, and the path
  // is indexed only when the case names a place.
  EXPECT_EQ(result.newer ? std::optional<std::string>(result.newer->sha) : std::nullopt,
            c.newerIndex ? std::optional<std::string>(path[*c.newerIndex]) : std::nullopt);
  EXPECT_EQ(result.older ? std::optional<std::string>(result.older->sha) : std::nullopt,
            c.olderIndex ? std::optional<std::string>(path[*c.olderIndex]) : std::nullopt);
  // Neighbours come without measured counts. The merge, for one, would show two added lines if it
  // had been measured.
  for (const auto& neighbour : {result.newer, result.older}) {
    if (neighbour) {
      EXPECT_EQ(neighbour->addedLines + neighbour->removedLines, 0) << "no statistics";
    }
  }
}

// The prefix of c2 finds index 2, so its neighbours are 1 and 3. f1 is reachable from main only
// through the merge's second parent, so it has none. The empty string is a prefix of any hash and
// therefore matches c5, the first commit looked at.
INSTANTIATE_TEST_SUITE_P(
    Cases, AdjacentCommitsTest,
    ::testing::Values(AdjacentCase{"newest", [](const CommitsTest& t) { return t.c5; }, std::nullopt, 1},
                      AdjacentCase{"middle_by_prefix", [](const CommitsTest& t) { return t.c2.substr(0, 8); }, 1, 3},
                      AdjacentCase{"oldest", [](const CommitsTest& t) { return t.c0; }, 3, std::nullopt},
                      AdjacentCase{"off_the_path", [](const CommitsTest& t) { return t.f1; }, std::nullopt, std::nullopt},
                      AdjacentCase{"empty_matches_first", [](const CommitsTest&) { return std::string(); }, std::nullopt, 1}),
    [](const auto& info) { return info.param.name; });

// A commit's line counts are measured once per service: a later read does not diff its files again,
// which for a large change reads and compares every file it touched.
TEST(CommitLineCountsTest, ACommitIsMeasuredOncePerService) {
  GitRepoBuilder repo;
  repo.commitFiles({{"a.txt", "1\n"}}, "root");
  const std::string sha = repo.commitFiles({{"a.txt", "1\n2\n3\n"}, {"b.txt", "x\n"}}, "grow");
  GitServiceLibgit2 git;
  const RepoHandle handle = git.open(repo.path());
  // This first read measures the commit: two lines more in a.txt and one in b.txt make 3.
  const CommitInfo first = git.commit(handle, sha);
  EXPECT_EQ(first.addedLines, 3);
  EXPECT_EQ(first.removedLines, 0);

  // Without the files' contents the change can no longer be measured (it counts 0 and 0)...
  for (const std::string& revision : {sha + ":a.txt", sha + ":b.txt", sha + "~1:a.txt"}) {
    // "commit:path" names the blob of that file in that commit. A loose object lies in a folder
    // named by the first two digits of its hash, under the remaining 38; the assertion fails if
    // the blob is not stored that way.
    const std::string blob = repo.git({"rev-parse", revision}).substr(0, 40);
    ASSERT_TRUE(std::filesystem::remove(repo.path() / ".git" / "objects" / blob.substr(0, 2) / blob.substr(2)));
  }
  // A second service has no counts kept, so its 0 proves that the blobs are really out of reach.
  // Without this check the 3 below could come from measuring again.
  GitServiceLibgit2 fresh;
  EXPECT_EQ(fresh.commit(fresh.open(repo.path()), sha).addedLines, 0);
  // ...but the service that measured it keeps its counts, for a single commit and in a walk alike.
  EXPECT_EQ(git.commit(handle, sha).addedLines, 3);
  const std::vector<CommitInfo> walked = git.commits(handle, sha, std::nullopt, 1);
  ASSERT_EQ(walked.size(), 1u);
  EXPECT_EQ(walked[0].addedLines, 3);
  EXPECT_EQ(walked[0].removedLines, 0);
}

TEST(CommitLineCountsTest, AFullTableStartsAgainEmpty) {
  CommitLineCounts counts;
  for (std::size_t i = 0; i < CommitLineCounts::capacity; ++i) counts.keep(std::to_string(i), {1, 2});
  EXPECT_EQ(counts.size(), CommitLineCounts::capacity);
  counts.keep("0", {3, 4});  // kept already: nothing is forgotten
  EXPECT_EQ(counts.find("0"), std::optional<CommitLineCounts::Counts>({3, 4}));
  EXPECT_EQ(counts.size(), CommitLineCounts::capacity);
  // One key more than the capacity empties the table before it is stored, so only "new" is left
  // and the older "1" is gone.
  counts.keep("new", {5, 6});
  EXPECT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts.find("new"), std::optional<CommitLineCounts::Counts>({5, 6}));
  EXPECT_EQ(counts.find("1"), std::nullopt);
}

}  // namespace
}  // namespace quorvex
