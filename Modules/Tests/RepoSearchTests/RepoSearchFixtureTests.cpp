// The repository search against one real repository and the real git executable. The repository's
// own configuration is set the way a user's could be (quoted paths, column numbers, no line numbers,
// colours, another pattern type), which must not change what the search returns.
#include "GitKitLibgit2/RepoSearchLibgit2.h"

#include "PlatformFoundation/Cancellation.h"
#include "TestSupport/GitRepoBuilder.h"
#include "TestSupport/TemporaryDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quorvex {
namespace repo_search_fixture_tests {

using Kind = RepoTreeEntry::Kind;
using ::testing::HasSubstr;

// Hands a thrown RepoSearchError back as a value, so a test can compare kind and text in one
// EXPECT_EQ or look at each on its own. An exception of another type is not caught here; it leaves
// the test body and GoogleTest reports it as a failure.
template <typename F>
RepoSearchError searchErrorOf(F&& f) {
  try {
    f();
  } catch (const RepoSearchError& error) {
    return error;
  }
  // ADD_FAILURE records the failure without returning, which FAIL() could not do in a function
  // with a return value. The placeholder below lets the caller's own comparison still run.
  ADD_FAILURE() << "no RepoSearchError thrown";
  return RepoSearchError::underlying("<none>");
}

// Takes the vector by value, so the caller's listing stays as it was. Names compare byte by byte,
// which puts "-v" before ".gitignore", capitals before small letters, and "README.md" before
// "bin"; the expected lists for the disk are written in that order.
std::vector<RepoTreeEntry> sortedByName(std::vector<RepoTreeEntry> entries) {
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return entries;
}

// One repository serves all tests of this fixture, so a test must only read it: a file written or
// a setting changed in one test would show in the others. It has two commits on main plus
// uncommitted changes, and the tests tell the three states apart by file sizes and contents.
class RepoSearchFixture : public ::testing::Test {
 protected:
  // Runs once before the first test. The order matters: both commits are made first, then the
  // configuration is set, and the working folder is changed last so that those changes stay out of
  // HEAD.
  static void SetUpTestSuite() {
    repo_ = std::make_unique<GitRepoBuilder>();
    // The returned id is kept because tests address this commit in full, abbreviated and as
    // main~1. The byte counts return as expected sizes: "hello readme\n" is 13, and a.c and b.c
    // are 14 each.
    first_ = repo_->commitFiles({{"README.md", "hello readme\n"},
                                 {".gitignore", "*.log\n"},
                                 {"src/a.c", "int x;\nint y;\n"},
                                 {"src/b.c", "int TODO = 1;\n"},
                                 {"src/deep/c.c", "nothing\n"}},
                                "first");
    repo_->write("src/b.c", "gone\n");
    // Names that git may print in quotes with escapes. core.quotePath governs the bytes of the
    // non-ASCII name, but a double quote or a tab in a name is escaped whatever that setting says,
    // so the parser has to undo quoting in any case.
    repo_->write("odd/n\xC3\xA4me.txt", "needle\n").write("odd/q\"uote.txt", "needle\n");
    repo_->write("odd/tab\there.txt", "needle\n");
    // The folder name equals git grep's option for inverting a match, so it shows whether a path
    // can be mistaken for an option. Each line of win.txt ends in CR LF, giving 2 * 9 = 18 bytes.
    repo_->write("-v/a.txt", "int inside;\n").write("win.txt", "one hit\r\ntwo hit\r\n");
    // The length 9 is needed: built from the literal alone, the string would end at the NUL after
    // "needle" and the file would be plain text. With the NUL inside, git takes it for binary.
    repo_->write("bin/blob.bin", std::string("needle\0\x01\x02", 9)).write("bin/text.txt", "needle\n");
    repo_->stage();
    // A submodule's entry, without the submodule itself.
    repo_->git({"update-index", "--add", "--cacheinfo", "160000," + first_ + ",vendor/lib"});
    // Committed without `add -A`, which would drop the entry again (no folder backs it).
    repo_->git({"commit", "--quiet", "-m", "second"});
    // Several of these would break the "path:number:text" form the parser reads: grep.column adds
    // a number, grep.lineNumber=false removes one, and color.grep=always puts escape codes between
    // the parts. grep.patternType would change how the query itself is understood.
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"core.quotePath", "true"}, {"grep.column", "true"}, {"grep.lineNumber", "false"},
             {"grep.fullName", "true"}, {"color.grep", "always"}, {"grep.patternType", "perl"}}) {
      repo_->git({"config", key, value});
    }
    // The working folder differs from HEAD: a changed file, an untracked and an ignored one.
    repo_->write("src/a.c", "int x;\nint y;\nint z;\n").write("untracked.c", "int u;\n").write("notes.log", "log\n");
    // The target is relative to the link's own folder, so it means the repository's src. The
    // link's listed size is 3, the length of the text "src", not the size of anything in the
    // folder.
    std::filesystem::create_symlink("src", repo_->path() / "link");
    // Git does not record empty folders, so this one can appear only in a listing from disk.
    std::filesystem::create_directories(repo_->path() / "empty");
  }

  // Releases the repository when the suite ends instead of leaving it to the destruction of static
  // objects at program exit.
  static void TearDownTestSuite() { repo_.reset(); }

  // Dereferences repo_, so it may be called only between SetUpTestSuite and TearDownTestSuite.
  static RepoHandle handle() { return RepoHandle{repo_->path()}; }

  // Static because SetUpTestSuite is static and GoogleTest creates a new fixture object for each
  // test.
  static std::unique_ptr<GitRepoBuilder> repo_;
  static std::string first_;
  // Not static, so each test searches with a fresh object and nothing can carry over from an
  // earlier test.
  RepoSearchLibgit2 search_{"/usr/bin/git"};
};

std::unique_ptr<GitRepoBuilder> RepoSearchFixture::repo_;
std::string RepoSearchFixture::first_;

// Tree order is by bytes here: '.' before 'R' before 's'. The folders "odd", "bin" and "-v" are
// absent because they came with the second commit, which shows that the listing reads the given
// revision and not HEAD or the disk.
TEST_F(RepoSearchFixture, listsTheRootAtARevisionInTreeOrder) {
  const std::vector<RepoTreeEntry> expected{
      {".gitignore", Kind::file, 6}, {"README.md", Kind::file, 13}, {"src", Kind::directory, 0}};
  // Four spellings of the root. In " / " the blanks go first and then the slash, which leaves the
  // empty path.
  for (const char* path : {"", ".", "/", " / "}) {
    EXPECT_EQ(search_.listDirectory(handle(), first_, path), expected) << "path '" << path << "'";
  }
}

// b.c has 14 bytes in this commit but 5 in HEAD and on disk, so its size proves which version was
// read. Folders have size 0.
TEST_F(RepoSearchFixture, listsASubfolderAtARevision) {
  const std::vector<RepoTreeEntry> expected{
      {"a.c", Kind::file, 14}, {"b.c", Kind::file, 14}, {"deep", Kind::directory, 0}};
  EXPECT_EQ(search_.listDirectory(handle(), "main~1", "src/"), expected);
  // Eight characters of the id are enough to find the commit, and a blank and a tab before the
  // path are dropped along with the final slash.
  EXPECT_EQ(search_.listDirectory(handle(), first_.substr(0, 8), " \tsrc/ "), expected);
}

// A submodule's entry names a commit, not a blob, so there is no content in this repository to
// measure. It has to be listed with size 0 instead of failing the whole listing.
TEST_F(RepoSearchFixture, aSubmoduleEntryIsAFileOfSizeZero) {
  EXPECT_EQ(search_.listDirectory(handle(), "main", "vendor"), (std::vector<RepoTreeEntry>{{"lib", Kind::file, 0}}));
}

// The error text is built from the normalised path: "missing/" is reported as "main:missing". A
// path that exists but is a file gives pathNotFound, while one absent from the tree gives
// referenceNotFound.
TEST_F(RepoSearchFixture, revisionListingFailuresNameTheExpression) {
  EXPECT_EQ(searchErrorOf([&] { (void)search_.listDirectory(handle(), "main", "README.md"); }),
            RepoSearchError::pathNotFound("main:README.md"));
  EXPECT_EQ(searchErrorOf([&] { (void)search_.listDirectory(handle(), "main", "missing/"); }),
            RepoSearchError::referenceNotFound("main:missing"));
  // With an empty path the text is the revision alone, without a colon.
  EXPECT_EQ(searchErrorOf([&] { (void)search_.listDirectory(handle(), "nope", ""); }),
            RepoSearchError::referenceNotFound("nope"));
  // This folder lies inside the repository, yet it is refused: the handle must name the
  // repository's own folder, since no search through the parent folders takes place.
  const RepoHandle notARepo{repo_->path() / "src"};
  EXPECT_EQ(searchErrorOf([&] { (void)search_.listDirectory(notARepo, "main", ""); }),
            RepoSearchError::underlying("not a repository: " + notARepo.url.string()));
}

// The disk decides, not the index: the untracked file, the ignored notes.log and the empty folder
// are listed, whereas "vendor" is missing because it exists only as an index entry. Sorting keeps
// the test independent of the order in which the folder is read.
TEST_F(RepoSearchFixture, listsTheWorkingFolderWithHiddenFilesButNeverGit) {
  EXPECT_EQ(sortedByName(search_.listDirectory(handle(), std::nullopt, ".")),
            (std::vector<RepoTreeEntry>{{"-v", Kind::directory, 0},
                                        {".gitignore", Kind::file, 6},
                                        {"README.md", Kind::file, 13},
                                        {"bin", Kind::directory, 0},
                                        {"empty", Kind::directory, 0},
                                        {"link", Kind::file, 3},
                                        {"notes.log", Kind::file, 4},
                                        {"odd", Kind::directory, 0},
                                        {"src", Kind::directory, 0},
                                        {"untracked.c", Kind::file, 7},
                                        {"win.txt", Kind::file, 18}}));
  // A link to a folder is listed as a file, but can be listed itself; sizes are those on disk.
  EXPECT_EQ(sortedByName(search_.listDirectory(handle(), std::nullopt, "link/")),
            (std::vector<RepoTreeEntry>{{"a.c", Kind::file, 21}, {"b.c", Kind::file, 5}, {"deep", Kind::directory, 0}}));
  // An empty folder is a valid result; a missing one throws, as the next test shows.
  EXPECT_TRUE(search_.listDirectory(handle(), std::nullopt, "empty").empty());
}

// On disk a file and a missing path both give pathNotFound, unlike the listing at a revision,
// which separates them. The text is again the normalised path, so "/missing/" becomes "missing".
TEST_F(RepoSearchFixture, diskListingFailuresNameThePath) {
  EXPECT_EQ(searchErrorOf([&] { (void)search_.listDirectory(handle(), std::nullopt, "README.md"); }),
            RepoSearchError::pathNotFound("README.md"));
  EXPECT_EQ(searchErrorOf([&] { (void)search_.listDirectory(handle(), std::nullopt, "/missing/"); }),
            RepoSearchError::pathNotFound("missing"));
  // An empty path would give an error without a name, so the root is reported as ".". No
  // repository is needed for a listing from disk, hence pathNotFound and not an underlying
  // failure.
  const RepoHandle gone{repo_->root() / "gone"};
  EXPECT_EQ(searchErrorOf([&] { (void)search_.listDirectory(gone, std::nullopt, ""); }),
            RepoSearchError::pathNotFound("."));
}

// Tracked files are searched with their contents on disk: the uncommitted "int z;" is found, but
// "int u;" in untracked.c is not.
TEST_F(RepoSearchFixture, grepsTrackedFilesOfTheWorkingFolder) {
  EXPECT_EQ(search_.grep(handle(), std::nullopt, "int", std::nullopt, false, {}),
            (std::vector<GrepMatch>{{"-v/a.txt", 1, "int inside;"},
                                    {"src/a.c", 1, "int x;"},
                                    {"src/a.c", 2, "int y;"},
                                    {"src/a.c", 3, "int z;"}}));
}

TEST_F(RepoSearchFixture, grepsAtARevisionUnderAPath) {
  // As an extended expression, [xy] matches either letter, and the commit has both lines. The "int
  // z;" on disk must not appear.
  EXPECT_EQ(search_.grep(handle(), first_, "int [xy]", std::string("src"), true, {}),
            (std::vector<GrepMatch>{{"src/a.c", 1, "int x;"}, {"src/a.c", 2, "int y;"}}));
  // The same query taken as fixed text looks for the brackets themselves, which no file contains.
  EXPECT_EQ(search_.grep(handle(), first_, "int [xy]", std::string("src"), false, {}), std::vector<GrepMatch>{});
}

// git grep exits with 1 when nothing matched. That status must become an empty list and not an
// error, with and without a revision.
TEST_F(RepoSearchFixture, aSearchWithoutMatchesIsEmpty) {
  EXPECT_TRUE(search_.grep(handle(), std::nullopt, "absent text", std::nullopt, false, {}).empty());
  EXPECT_TRUE(search_.grep(handle(), "main", "absent text", std::string("src"), false, {}).empty());
}

TEST_F(RepoSearchFixture, aMalformedExpressionFailsWithGitsMessage) {
  // An unclosed group is an error only because the query is an expression here; as fixed text "("
  // would simply be searched for.
  const RepoSearchError error =
      searchErrorOf([&] { (void)search_.grep(handle(), std::nullopt, "(", std::nullopt, true, {}); });
  EXPECT_EQ(error.kind(), RepoSearchError::Case::processFailed);
  EXPECT_THAT(error.text(), HasSubstr("fatal"));
  // The final line break of git's message is removed before it becomes the error text.
  EXPECT_NE(error.text().back(), '\n');
}

TEST_F(RepoSearchFixture, aRevisionIsResolvedBeforeGitSeesIt) {
  const std::filesystem::path marker = repo_->root() / "pwned";
  // Both strings spell the git grep option that opens the matching files in a program. Read as an
  // option, either would run touch and create the marker.
  for (const std::string& revision : {"-Otouch " + marker.string(), "--open-files-in-pager=touch " + marker.string()}) {
    EXPECT_EQ(searchErrorOf([&] { (void)search_.grep(handle(), revision, "int", std::nullopt, false, {}); }),
              RepoSearchError::referenceNotFound(revision));
  }
  // The errors above do not prove that git was left alone; the absent marker does.
  EXPECT_FALSE(std::filesystem::exists(marker));
  // Ancestry suffixes and abbreviated ids still work: libgit2 resolves them.
  const std::vector<GrepMatch> todo{{"src/b.c", 1, "int TODO = 1;"}};
  EXPECT_EQ(search_.grep(handle(), "HEAD~1", "TODO", std::nullopt, false, {}), todo);
  EXPECT_EQ(search_.grep(handle(), first_.substr(0, 7), "TODO", std::nullopt, false, {}), todo);
  EXPECT_EQ(searchErrorOf([&] { (void)search_.grep(handle(), "nope", "int", std::nullopt, false, {}); }),
            RepoSearchError::referenceNotFound("nope"));
}

// Read as an option, "-v" would invert the search and return the lines without "inside". Both
// forms are tried because the revision stands between the pattern and the path in the argument
// list.
TEST_F(RepoSearchFixture, pathsThatLookLikeOptionsAreSearchedAsPaths) {
  const std::vector<GrepMatch> expected{{"-v/a.txt", 1, "int inside;"}};
  EXPECT_EQ(search_.grep(handle(), std::nullopt, "inside", std::string("-v"), false, {}), expected);
  EXPECT_EQ(search_.grep(handle(), "HEAD", "inside", std::string("-v"), false, {}), expected);
}

// Paths come back as raw bytes, not as "odd/n\303\244me.txt" in quotes. The query is run on disk,
// at HEAD and as an expression, where "e+" covers both letters of "needle"; the result has to be
// the same each time.
TEST_F(RepoSearchFixture, theUsersGitConfigurationDoesNotChangeParsedPaths) {
  const std::vector<GrepMatch> expected{
      {"odd/n\xC3\xA4me.txt", 1, "needle"}, {"odd/q\"uote.txt", 1, "needle"}, {"odd/tab\there.txt", 1, "needle"}};
  EXPECT_EQ(search_.grep(handle(), std::nullopt, "needle", std::string("odd"), false, {}), expected);
  EXPECT_EQ(search_.grep(handle(), "HEAD", "needle", std::string("odd"), false, {}), expected);
  EXPECT_EQ(search_.grep(handle(), "HEAD", "ne+dle", std::string("odd"), true, {}), expected);
}

// Output is split at the line feed only, so the carriage return stays at the end of the text and
// callers that show it must expect it.
TEST_F(RepoSearchFixture, crlfFilesGiveOneMatchPerLine) {
  EXPECT_EQ(search_.grep(handle(), "HEAD", "hit", std::string("win.txt"), false, {}),
            (std::vector<GrepMatch>{{"win.txt", 1, "one hit\r"}, {"win.txt", 2, "two hit\r"}}));
}

// blob.bin starts with "needle" too. Without the -I option git would print a notice about a
// matching binary file, which is not a "path:number:text" line.
TEST_F(RepoSearchFixture, binaryFilesNeverMatch) {
  EXPECT_EQ(search_.grep(handle(), std::nullopt, "needle", std::string("bin"), false, {}),
            (std::vector<GrepMatch>{{"bin/text.txt", 1, "needle"}}));
}

// Git can be configured to search a plain folder without an index; the argument list turns that
// off, so f.txt is not found although it contains the query.
TEST_F(RepoSearchFixture, aFolderThatIsNotARepositoryFailsInsteadOfBeingSearchedAsFiles) {
  TemporaryDirectory plain;
  plain.writeFile("f.txt", "needle\n");
  const RepoSearchError error = searchErrorOf(
      [&] { (void)search_.grep(RepoHandle{plain.path()}, std::nullopt, "needle", std::nullopt, false, {}); });
  // Without a revision it is git that reports the problem. With one, resolving the revision
  // already needs the repository, so the failure comes earlier and has the other kind.
  EXPECT_EQ(error.kind(), RepoSearchError::Case::processFailed);
  EXPECT_EQ(searchErrorOf([&] { (void)search_.grep(RepoHandle{plain.path()}, "HEAD", "x", std::nullopt, false, {}); }),
            RepoSearchError::underlying("not a repository: " + plain.path().string()));
}

// The token is cancelled before the call, so the outcome does not depend on timing. Cancellation
// has its own exception type and must not arrive as a RepoSearchError or an empty list.
TEST_F(RepoSearchFixture, aCancelledSearchThrowsCancellation) {
  CancelSource source;
  source.cancel();
  EXPECT_THROW((void)search_.grep(handle(), std::nullopt, "int", std::nullopt, false, source.token()),
               CancellationError);
}

/// Stand-ins for the git executable, for what real git will not do on demand.
class RepoSearchProcess : public ::testing::Test {
 protected:
  // Writes a shell script and returns its path for use as the git executable. The scripts ignore
  // their arguments, so output and exit status depend on the body alone.
  std::string script(const std::string& name, const std::string& body) const {
    const auto path = temp_.writeFile(name, "#!/bin/sh\n" + body + "\n");
    // A newly written file is normally not executable, and launching it would fail before the
    // script could run.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path.string();
  }

  TemporaryDirectory temp_;
  // The folder does not exist. These searches pass no revision, so the repository is not opened
  // before the process starts, and the scripts do not look at the path.
  RepoHandle repo_{"/nonexistent"};
};

TEST_F(RepoSearchProcess, gitThatCannotBeLaunchedIsAnUnderlyingFailure) {
  const std::string missing = (temp_.path() / "no-such-git").string();
  const RepoSearchError error = searchErrorOf(
      [&] { (void)RepoSearchLibgit2(missing).grep(repo_, std::nullopt, "int", std::nullopt, false, {}); });
  // Nothing ran, so there is no exit status to report and the kind is not processFailed. The
  // reason after the prefix comes from the system, so only the start of the text is fixed.
  EXPECT_EQ(error.kind(), RepoSearchError::Case::underlying);
  EXPECT_THAT(error.text(), ::testing::StartsWith("could not launch " + missing + ": "));
}

// If one stream were read to its end before the other, the script would block on the full error
// pipe while the reader waited for standard output, and neither would go on. As the script exits
// with 0, its error text is dropped.
TEST_F(RepoSearchProcess, bothOutputsAreDrainedWhateverTheirSize) {
  // More standard error than a pipe holds, written before any standard output.
  const std::string noisy = script("noisy-git",
                                   "head -c 1048576 /dev/zero | tr '\\0' e >&2\n"
                                   "i=0; while [ $i -lt 2000 ]; do echo \"f.txt:$i:line\"; i=$((i+1)); done");
  const auto matches = RepoSearchLibgit2(noisy).grep(repo_, std::nullopt, "x", std::nullopt, false, {});
  ASSERT_EQ(matches.size(), 2000U);
  // The counter runs from 0 to 1999, so 2000 lines arrive and the last has number 1999.
  EXPECT_EQ(matches.back(), (GrepMatch{"f.txt", 1999, "line"}));

  // The message is kept at its full 300000 characters; the blank and the line break written by
  // echo are trimmed from its end.
  const std::string failing = script("failing-git", "head -c 300000 /dev/zero | tr '\\0' e >&2\necho ' ' >&2\nexit 2");
  EXPECT_EQ(searchErrorOf([&] { (void)RepoSearchLibgit2(failing).grep(repo_, std::nullopt, "x", std::nullopt, false, {}); }),
            RepoSearchError::processFailed(std::string(300000, 'e')));
}

// With nothing on standard error, the message is made from the exit status so that the error text
// is not empty.
TEST_F(RepoSearchProcess, aSilentFailureNamesTheStatus) {
  const std::string silent = script("silent-git", "exit 3");
  EXPECT_EQ(searchErrorOf([&] { (void)RepoSearchLibgit2(silent).grep(repo_, std::nullopt, "x", std::nullopt, false, {}); }),
            RepoSearchError::processFailed("git grep exited 3"));
}

struct SignalCase {
  // Becomes the last part of the test's name, so it must be unique and use only letters, digits
  // and underscores.
  const char* name;
  // In the shell, $$ is the script's own process id, so kill ends the very process the search is
  // waiting for.
  const char* body;
  RepoSearchError expected;
};

// Combines script() and the temporary folder of the base with a parameter, which
// WithParamInterface adds to an existing fixture.
class RepoSearchSignalledGit : public RepoSearchProcess, public ::testing::WithParamInterface<SignalCase> {};

// Signal 1 once read as git's "no matches" status.
TEST_P(RepoSearchSignalledGit, isAFailureNeverAnEmptyResult) {
  const std::string git = script("signalled-git", GetParam().body);
  EXPECT_EQ(searchErrorOf([&] { (void)RepoSearchLibgit2(git).grep(repo_, std::nullopt, "x", std::nullopt, false, {}); }),
            GetParam().expected);
}

// SIGHUP has number 1, the same as the exit status for no matches, so the way the process ended
// must be checked before the number. Output before the signal does not help: one match followed by
// SIGKILL is still a failure, because the list may be incomplete. If the process wrote a message,
// that message is used instead of the signal's number.
INSTANTIATE_TEST_SUITE_P(
    Cases, RepoSearchSignalledGit,
    ::testing::Values(
        SignalCase{"hangUp", "kill -HUP $$", RepoSearchError::processFailed("git grep ended by signal 1")},
        SignalCase{"killedAfterAMatch", "echo 'f.txt:1:x'; kill -KILL $$",
                   RepoSearchError::processFailed("git grep ended by signal 9")},
        SignalCase{"terminatedWithAMessage", "echo 'cut short' >&2; kill -TERM $$",
                   RepoSearchError::processFailed("cut short")}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvex
