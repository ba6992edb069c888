// The agent file broker over a real repository, the real Git service and real bookmarks: path rules,
// the line window, error mapping, the log lines, and working-tree reviews served from disk.
#include "PlatformAgentFileBroker/AgentFileBrokerLive.h"

#include "CoreDomain/Review.h"
#include "GitKit/GitService.h"
#include "GitKitLibgit2/GitServiceLibgit2.h"
#include "GitKitLibgit2/RepoSearchLibgit2.h"
#include "PlatformBookmarks/BookmarkStoreLive.h"
#include "PlatformFoundation/Logger.h"
#include "PlatformFoundation/Time.h"
#include "TestSupport/GitRepoBuilder.h"
#include "TestSupport/LongPathClone.h"
#include "TestSupport/TemporaryDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvex {
namespace agent_file_broker_live_tests {

using ::testing::_;
using ::testing::Return;
using ::testing::Throw;

// An exception of another type passes through and fails the test by itself. When nothing is thrown
// the failure is recorded and a placeholder is returned, so the caller's comparison still has a
// value.
template <typename F>
AgentFileBrokerError brokerErrorOf(F&& f) {
  try {
    f();
  } catch (const AgentFileBrokerError& error) {
    return error;
  }
  ADD_FAILURE() << "no AgentFileBrokerError thrown";
  return AgentFileBrokerError::readFailed("<none>");
}

// The bytes are not checked here, so tests can pass ones that do not decode, such as {1, 2, 3},
// and see how the broker reports them.
Repo repoWithBookmark(std::vector<std::uint8_t> bookmark) {
  return Repo(RepoID::random(), "repo", std::move(bookmark), "main", now(), std::nullopt, std::nullopt);
}

/// The broker's log lines written since `since`, oldest first.
std::vector<std::string> brokerLogSince(Timestamp since) {
  std::vector<std::string> lines;
  // The upper bound lies an hour ahead so that entries written just before this call cannot fall
  // outside the range.
  for (const LogEntry& entry : LogStore::read(kLogSubsystem, since, now() + std::chrono::hours(1))) {
    if (entry.category != "AgentFileBroker") continue;
    // The level is checked for every line of the broker, so a test that compares messages also
    // fails when one was logged at another level.
    EXPECT_EQ(entry.level, LogLevel::error);
    lines.push_back(entry.message);
  }
  return lines;
}

/// One repository for every test: committed files, a file changed on disk, an untracked file, a link
/// to a file inside and a link to a file outside the repository.
class AgentFileBrokerFixture : public ::testing::Test {
 protected:
  // The order matters: the later writes are not committed, so main keeps "committed" while the
  // disk holds "changed\non disk". The links are also made after the commit and exist on disk
  // alone. The tests share this repository and must leave it unchanged.
  static void SetUpTestSuite() {
    repo_ = std::make_unique<GitRepoBuilder>();
    repo_->commitFiles({{"README.md", "readme\n"},
                        {"src/a.txt", "1\n2\n3\n4\n5\n"},
                        {"src/crlf.txt", "x\r\ny\r\n"},
                        {"src/changed.txt", "committed\n"}},
                       "first");
    repo_->write("src/changed.txt", "changed\non disk\n").write("untracked.txt", "new\n");
    // A relative target is taken from the link's own folder, so this leads to src/a.txt.
    std::filesystem::create_symlink("a.txt", repo_->path() / "src" / "link.txt");
    std::filesystem::create_symlink("changed.txt", repo_->path() / "src" / "changed-link.txt");
    // The file really exists, so a refused read through out.txt shows the path rule at work and
    // not just a missing target.
    writeFile(outside(), "secret\n");
    std::filesystem::create_symlink(outside(), repo_->path() / "out.txt");
  }

  static void TearDownTestSuite() { repo_.reset(); }

  static std::filesystem::path outside() { return repo_->root() / "outside.txt"; }

  AgentFileBrokerLive broker(const std::string& ref) const {
    return AgentFileBrokerLive(repoWithBookmark(bookmarks_.makeBookmark(root_)), ref, bookmarks_, git_, search_);
  }

  static std::unique_ptr<GitRepoBuilder> repo_;
  // Initialised for each test object, which is built after SetUpTestSuite has filled repo_; before
  // that the pointer is null.
  const std::filesystem::path root_ = repo_->path();
  BookmarkStoreLive bookmarks_;
  // Mutable so that the const broker() can hand the service over as non-const.
  mutable GitServiceLibgit2 git_;
  RepoSearchLibgit2 search_{"/usr/bin/git"};
};

std::unique_ptr<GitRepoBuilder> AgentFileBrokerFixture::repo_;

// Exactly one of text and error is set. The test dereferences error whenever text is absent, so a
// case with neither would be undefined behaviour.
struct PathCase {
  const char* name;
  std::string path;  // "<root>" stands for the repository folder
  std::optional<std::string> text;
  std::optional<AgentFileBrokerError::Case> error;
};

class AgentFileBrokerPaths : public AgentFileBrokerFixture, public ::testing::WithParamInterface<PathCase> {};

TEST_P(AgentFileBrokerPaths, resolvesAgainstTheRoot) {
  std::string path = GetParam().path;
  // The parameters are created before the suite has a repository, so the folder can be filled in
  // only here. Six is the length of "<root>", and just the first occurrence is replaced.
  if (const auto at = path.find("<root>"); at != std::string::npos) path.replace(at, 6, root_.string());
  const AgentFileBrokerLive b = broker("main");
  if (GetParam().text) {
    EXPECT_EQ(b.readFile(path, std::nullopt, std::nullopt), *GetParam().text);
  } else {
    const AgentFileBrokerError error = brokerErrorOf([&] { (void)b.readFile(path, std::nullopt, std::nullopt); });
    EXPECT_EQ(error.kind(), *GetParam().error);
    EXPECT_EQ(error.text(), path) << "the payload is the path as sent";
  }
}

using Case = AgentFileBrokerError::Case;

// A relative path with ".." is refused even when it would end inside, while an absolute one is
// judged by where it ends. "<root>-other" begins with the same text as the root but is not below
// it, so a plain prefix comparison would wrongly accept it. The link is not in the commit, so its
// read works only because it is resolved on disk to src/a.txt before Git is asked. Only "\n"
// separates lines: "x\r\ny\r\n" becomes "x\r\ny\r", with the last newline dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, AgentFileBrokerPaths,
    ::testing::Values(PathCase{"relative", "src/a.txt", "1\n2\n3\n4\n5", std::nullopt},
                    PathCase{"blanksTrimmed", " \tsrc/a.txt\t ", "1\n2\n3\n4\n5", std::nullopt},
                    PathCase{"dotSlash", "./src/a.txt", "1\n2\n3\n4\n5", std::nullopt},
                    PathCase{"absoluteInside", "<root>/README.md", "readme", std::nullopt},
                    PathCase{"absoluteWithDotDotInside", "<root>/src/../README.md", "readme", std::nullopt},
                    PathCase{"linkInsideReadsItsTarget", "src/link.txt", "1\n2\n3\n4\n5", std::nullopt},
                    PathCase{"crlfKept", "src/crlf.txt", "x\r\ny\r", std::nullopt},
                    PathCase{"onlySpaces", "   ", std::nullopt, Case::pathEscapesRoot},
                    PathCase{"empty", "", std::nullopt, Case::pathEscapesRoot},
                    PathCase{"dotDotEvenInside", "src/../README.md", std::nullopt, Case::pathEscapesRoot},
                    PathCase{"dotDotOut", "../outside.txt", std::nullopt, Case::pathEscapesRoot},
                    PathCase{"dot", ".", std::nullopt, Case::pathEscapesRoot},
                    PathCase{"rootItself", "<root>", std::nullopt, Case::pathEscapesRoot},
                    PathCase{"rootWithSlash", "<root>/", std::nullopt, Case::pathEscapesRoot},
                    PathCase{"absoluteOutside", "/etc/hostname", std::nullopt, Case::pathEscapesRoot},
                    PathCase{"siblingWithRootAsPrefix", "<root>-other/x.txt", std::nullopt, Case::pathEscapesRoot},
                    PathCase{"linkToOutside", "out.txt", std::nullopt, Case::pathEscapesRoot},
                    PathCase{"missing", "missing.txt", std::nullopt, Case::fileNotFound},
                    PathCase{"folder", "src", std::nullopt, Case::fileNotFound}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AgentFileBrokerFixture, readsFromGitAtTheRefNeverFromDisk) {
  const AgentFileBrokerLive b = broker("main");
  EXPECT_EQ(b.readFile("src/a.txt", 2, 2), "2\n3");
  // The disk holds two other lines for this path, so this text can only come from the commit.
  EXPECT_EQ(b.readFile("src/changed.txt", std::nullopt, std::nullopt), "committed");
  // The file is on disk and passes the path rules, but main has no such entry.
  EXPECT_EQ(brokerErrorOf([&] { (void)b.readFile("untracked.txt", std::nullopt, std::nullopt); }),
            AgentFileBrokerError::fileNotFound("untracked.txt"));
}

// The path itself is fine and the lookup fails on the ref, yet the error names the requested path
// and not "nope".
TEST_F(AgentFileBrokerFixture, aRefThatDoesNotResolveIsFileNotFound) {
  EXPECT_EQ(brokerErrorOf([&] { (void)broker("nope").readFile("README.md", std::nullopt, std::nullopt); }),
            AgentFileBrokerError::fileNotFound("README.md"));
}

TEST_F(AgentFileBrokerFixture, aBookmarkThatNoLongerResolvesIsRepoUnavailable) {
  // Building the broker with undecodable bytes does not throw; the failure shows up at the read
  // inside the lambda.
  const AgentFileBrokerLive garbage(repoWithBookmark({1, 2, 3}), "main", bookmarks_, git_, search_);
  EXPECT_EQ(brokerErrorOf([&] { (void)garbage.readFile("README.md", std::nullopt, std::nullopt); }),
            AgentFileBrokerError::repoUnavailable());

  TemporaryDirectory temp;
  const std::filesystem::path gone = temp.path() / "gone";
  std::filesystem::create_directories(gone);
  // The bookmark is made while the folder exists and the broker is built before it is removed. The
  // read still fails, so an earlier valid bookmark gives no lasting access.
  const AgentFileBrokerLive removed(repoWithBookmark(bookmarks_.makeBookmark(gone)), "main", bookmarks_, git_, search_);
  std::filesystem::remove(gone);
  EXPECT_EQ(brokerErrorOf([&] { (void)removed.readFile("README.md", std::nullopt, std::nullopt); }),
            AgentFileBrokerError::repoUnavailable());
}

// The bookmark resolves here and Git is what fails, so the result is fileNotFound and not
// repoUnavailable.
TEST_F(AgentFileBrokerFixture, aFolderThatIsNotARepositoryIsFileNotFound) {
  TemporaryDirectory plain;
  plain.writeFile("f.txt", "x\n");
  const AgentFileBrokerLive b(repoWithBookmark(bookmarks_.makeBookmark(plain.path())), "main", bookmarks_, git_,
                              search_);
  EXPECT_EQ(brokerErrorOf([&] { (void)b.readFile("f.txt", std::nullopt, std::nullopt); }),
            AgentFileBrokerError::fileNotFound("f.txt"));
}

TEST_F(AgentFileBrokerFixture, logsRejectionsAndGitFailuresButNotBookmarkFailures) {
  // One millisecond of slack keeps the first entry in range if it is logged at practically the
  // same moment.
  const Timestamp since = now() - std::chrono::milliseconds(1);
  const AgentFileBrokerLive b = broker("main");
  (void)brokerErrorOf([&] { (void)b.readFile("../x", std::nullopt, std::nullopt); });
  (void)brokerErrorOf([&] { (void)b.readFile("./missing.txt", std::nullopt, std::nullopt); });
  (void)brokerErrorOf([&] {
    (void)AgentFileBrokerLive(repoWithBookmark({9}), "main", bookmarks_, git_, search_)
        .readFile("a", std::nullopt, std::nullopt);
  });
  // Three reads fail but two lines are expected, since the undecodable bookmark {9} logs nothing.
  // A rejection shows the path as requested, while a Git failure shows it after resolution:
  // "./missing.txt" has become "missing.txt". The exact comparison also catches any extra line.
  EXPECT_EQ(brokerLogSince(since),
            (std::vector<std::string>{
                "fs read rejected: requested=../x repoRoot=" + root_.string(),
                "fs read git-failed: relative=missing.txt ref=main error=referenceNotFound(\"main:missing.txt\")"}));
}

// Stands in for Git so that a test can choose the failure. Just open and fileLines are given
// behaviour below; a call to another method would get gmock's default action.
class GitServiceMock : public GitService {
 public:
  MOCK_METHOD(RepoHandle, open, (const std::filesystem::path&), (override));
  MOCK_METHOD(std::vector<BranchRef>, branches, (const RepoHandle&), (override));
  MOCK_METHOD(Diff, diff, (const RepoHandle&, const std::string&, const std::string&, std::int64_t), (override));
  MOCK_METHOD(Diff, workingTreeDiff, (const RepoHandle&, const std::string&, std::int64_t), (override));
  MOCK_METHOD(std::vector<CommitInfo>, commits,
              (const RepoHandle&, const std::string&, const std::optional<std::string>&, std::int64_t), (override));
  MOCK_METHOD(AdjacentCommits, adjacentCommits, (const RepoHandle&, const std::string&, const std::string&),
              (override));
  MOCK_METHOD(Diff, commitDiff, (const RepoHandle&, const std::string&, std::int64_t), (override));
  MOCK_METHOD(CommitInfo, commit, (const RepoHandle&, const std::string&), (override));
  MOCK_METHOD(WorkingTreeStatus, workingTreeStatus, (const RepoHandle&), (override));
  MOCK_METHOD(std::vector<std::string>, fileLines, (const RepoHandle&, const std::string&, const std::string&),
              (override));
  MOCK_METHOD(std::vector<FileLinesResult>, fileLinesBatch,
              (const RepoHandle&, const std::string&, const std::vector<std::string>&), (override));
  MOCK_METHOD(RepoChangeStream, changes, (const RepoHandle&), (override));
};

struct MappingCase {
  const char* name;
  // Has to throw. If it returned, the mocked fileLines would yield no lines and brokerErrorOf
  // would report that no error came.
  std::function<void()> raise;
  AgentFileBrokerError expected;
};

class AgentFileBrokerErrorMapping : public ::testing::TestWithParam<MappingCase> {
 protected:
  TemporaryDirectory temp_;
  // Bookmarks resolve to the canonical folder, so the mocked handle has to name that same path
  // even if the temporary folder is reached through a link.
  const std::filesystem::path root_ = std::filesystem::canonical(temp_.path());
  BookmarkStoreLive bookmarks_;
  RepoSearchLibgit2 search_{"/usr/bin/git"};
};

TEST_P(AgentFileBrokerErrorMapping, mapsTheGitServicesFailure) {
  ::testing::NiceMock<GitServiceMock> git;
  // Opening succeeds, which leaves fileLines as the place where the chosen failure arises.
  ON_CALL(git, open(_)).WillByDefault(Return(RepoHandle{root_}));
  // The matchers also pin what the broker asks for: the ref as given and the path relative to the
  // root. With other arguments the default empty result applies, nothing is thrown and the test
  // fails.
  ON_CALL(git, fileLines(_, "main", "src/a.txt")).WillByDefault([&](auto&&...) -> std::vector<std::string> {
    GetParam().raise();
    return {};
  });
  const AgentFileBrokerLive b(repoWithBookmark(bookmarks_.makeBookmark(root_)), "main", bookmarks_, git, search_);
  EXPECT_EQ(brokerErrorOf([&] { (void)b.readFile("src/a.txt", std::nullopt, std::nullopt); }), GetParam().expected);
}

// The two failures that mean "not there" become fileNotFound with the requested path, not with
// Git's payload such as "/x". Other Git errors become readFailed with their description, and a
// plain exception gives its what() text. A broker error is not wrapped again, so it keeps its own
// payload "p".
INSTANTIATE_TEST_SUITE_P(
    Cases, AgentFileBrokerErrorMapping,
    ::testing::Values(
        MappingCase{"notARepository", [] { throw GitError::notARepository("/x"); },
                    AgentFileBrokerError::fileNotFound("src/a.txt")},
        MappingCase{"referenceNotFound", [] { throw GitError::referenceNotFound("main:src/a.txt"); },
                    AgentFileBrokerError::fileNotFound("src/a.txt")},
        MappingCase{"diffFailed", [] { throw GitError::diffFailed("tree gone"); },
                    AgentFileBrokerError::readFailed("diffFailed(reason: \"tree gone\")")},
        MappingCase{"underlying", [] { throw GitError::underlying("object corrupt"); },
                    AgentFileBrokerError::readFailed("underlying(message: \"object corrupt\")")},
        MappingCase{"otherError", [] { throw std::runtime_error("disk on fire"); },
                    AgentFileBrokerError::readFailed("disk on fire")},
        MappingCase{"brokerErrorPassesThrough", [] { throw AgentFileBrokerError::pathEscapesRoot("p"); },
                    AgentFileBrokerError::pathEscapesRoot("p")}),
    [](const auto& info) { return std::string(info.param.name); });

// The line counts from 1 and the limit is a number of lines; leaving both out selects everything.
struct WindowCase {
  const char* name;
  std::vector<std::string> lines;
  std::optional<std::int64_t> line;
  std::optional<std::int64_t> limit;
  std::string expected;
};

class AgentFileBrokerWindow : public ::testing::TestWithParam<WindowCase> {};

// The selection is a static function over lines already split, so these cases need no repository,
// bookmark or broker object.
TEST_P(AgentFileBrokerWindow, selectsLines) {
  EXPECT_EQ(AgentFileBrokerLive::selectLines(GetParam().lines, GetParam().line, GetParam().limit), GetParam().expected);
}

// Each line's text is its own number, so an expected result shows directly which lines were taken.
const std::vector<std::string> kFive{"1", "2", "3", "4", "5"};

// Lines below 1 count as 1, so -7 with a limit of 2 gives "1\n2". A start past the end or a limit
// of zero or less gives an empty text, not an error. The INT64_MAX cases guard the arithmetic:
// start 3 plus that limit does not fit in 64 bits and must still give "3\n4\n5". Lines are joined
// without a newline after the last, so {"", "a", ""} becomes "\na\n".
INSTANTIATE_TEST_SUITE_P(
    Cases, AgentFileBrokerWindow,
    ::testing::Values(WindowCase{"whole", kFive, std::nullopt, std::nullopt, "1\n2\n3\n4\n5"},
                    WindowCase{"fromSecondTwo", kFive, 2, 2, "2\n3"},
                    WindowCase{"lineZeroIsFirst", kFive, 0, 1, "1"},
                    WindowCase{"negativeLineIsFirst", kFive, -7, 2, "1\n2"},
                    WindowCase{"lastLine", kFive, 5, std::nullopt, "5"},
                    WindowCase{"beyondTheEnd", kFive, 6, std::nullopt, ""},
                    WindowCase{"hugeLine", kFive, INT64_MAX, 1, ""},
                    WindowCase{"limitZero", kFive, 1, 0, ""},
                    WindowCase{"negativeLimit", kFive, 1, -1, ""},
                    WindowCase{"limitBeyondEnd", kFive, 4, 100, "4\n5"},
                    WindowCase{"hugeLimit", kFive, 3, INT64_MAX, "3\n4\n5"},
                    WindowCase{"noLines", {}, std::nullopt, std::nullopt, ""},
                    WindowCase{"emptyLinesKept", {"", "a", ""}, std::nullopt, std::nullopt, "\na\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AgentFileBrokerFixture, aWorkingTreeReviewReadsTheWorkingFolder) {
  // Passing workingTreeHead as the ref is what switches the broker from Git's objects to the files
  // on disk.
  const AgentFileBrokerLive b = broker(std::string(workingTreeHead));
  EXPECT_EQ(b.readFile("src/changed.txt", std::nullopt, std::nullopt), "changed\non disk");
  EXPECT_EQ(b.readFile("src/changed.txt", 2, 5), "on disk");
  // The blank and "./" are removed here too, and the untracked file that main could not supply is
  // served.
  EXPECT_EQ(b.readFile(" ./untracked.txt", std::nullopt, std::nullopt), "new");
  // The link is followed inside the root, and the first line comes from the uncommitted content of
  // its target.
  EXPECT_EQ(b.readFile("src/changed-link.txt", 1, 1), "changed");
  EXPECT_EQ(b.readFile(root_.string() + "/src/a.txt", 5, 1), "5");
}

TEST_F(AgentFileBrokerFixture, aWorkingTreeReviewKeepsEveryPathRule) {
  const Timestamp since = now() - std::chrono::milliseconds(1);
  const AgentFileBrokerLive b = broker(std::string(workingTreeHead));
  EXPECT_EQ(brokerErrorOf([&] { (void)b.readFile("../outside.txt", std::nullopt, std::nullopt); }),
            AgentFileBrokerError::pathEscapesRoot("../outside.txt"));
  // The name lies inside the root, so only following the link reveals that its target does not.
  EXPECT_EQ(brokerErrorOf([&] { (void)b.readFile("out.txt", std::nullopt, std::nullopt); }),
            AgentFileBrokerError::pathEscapesRoot("out.txt"));
  EXPECT_EQ(brokerErrorOf([&] { (void)b.readFile(outside().string(), std::nullopt, std::nullopt); }),
            AgentFileBrokerError::pathEscapesRoot(outside().string()));
  EXPECT_EQ(brokerErrorOf([&] { (void)b.readFile("missing.txt", std::nullopt, std::nullopt); }),
            AgentFileBrokerError::fileNotFound("missing.txt"));
  // A folder exists on disk but cannot be read as a file, so it is reported just like a missing
  // one.
  EXPECT_EQ(brokerErrorOf([&] { (void)b.readFile("src", std::nullopt, std::nullopt); }),
            AgentFileBrokerError::fileNotFound("src"));
  // The repository's own database is not part of the working tree.
  EXPECT_EQ(brokerErrorOf([&] { (void)b.readFile(".git/config", std::nullopt, std::nullopt); }),
            AgentFileBrokerError::fileNotFound(".git/config"));
  // Six failed reads give six lines in call order. The three that leave the root are logged as
  // rejected with the path as sent; the other three passed that check and failed later, so they
  // show the relative path and a reason.
  EXPECT_EQ(brokerLogSince(since),
            (std::vector<std::string>{
                "fs read rejected: requested=../outside.txt repoRoot=" + root_.string(),
                "fs read rejected: requested=out.txt repoRoot=" + root_.string(),
                "fs read rejected: requested=" + outside().string() + " repoRoot=" + root_.string(),
                "fs read worktree-failed: relative=missing.txt ref=working tree error=file not readable",
                "fs read worktree-failed: relative=src ref=working tree error=file not readable",
                "fs read worktree-failed: relative=.git/config ref=working tree error=file not readable"}));
}

/// Working folders a hostile repository leaves: secrets Git ignores, a FIFO, a huge sparse file and a
/// folder chain whose length passes PATH_MAX with a link out at its bottom.
class AgentFileBrokerHostileTree : public ::testing::Test {
 protected:
  // The root is a parameter because each test here builds its own tree, unlike the fixture with
  // one shared repository.
  AgentFileBrokerLive broker(const std::filesystem::path& root, const std::string& ref) const {
    return AgentFileBrokerLive(repoWithBookmark(bookmarks_.makeBookmark(root)), ref, bookmarks_, git_, search_);
  }

  BookmarkStoreLive bookmarks_;
  mutable GitServiceLibgit2 git_;
  RepoSearchLibgit2 search_{"/usr/bin/git"};
};

TEST_F(AgentFileBrokerHostileTree, servesNeitherIgnoredFilesNorWhatIsNoRegularFile) {
  GitRepoBuilder repo;
  // The ignore rules are in place before the secrets are written, and src/a.ts provides a file
  // that must stay readable.
  repo.commitFiles({{".gitignore", ".env\n*.pem\n"}, {"src/a.ts", "a\n"}}, "first");
  repo.write(".env", "API_KEY=hunter2\n").write("keys/id.pem", "KEY\n").write("big.bin", "");
  // This name matches no ignore rule. The refusal has to come from the file it leads to.
  std::filesystem::create_symlink(".env", repo.path() / "env-link");
  // Grows the empty file to 67,108,865 bytes, one more than 64 MiB, without writing that data. The
  // read must refuse it.
  std::filesystem::resize_file(repo.path() / "big.bin", (64U << 20) + 1);
  // Opening a FIFO for reading normally blocks until a writer appears, so a broker that simply
  // opened it would hang this test.
  ASSERT_EQ(::mkfifo((repo.path() / "pipe.txt").c_str(), 0600), 0);
  const Timestamp since = now() - std::chrono::milliseconds(1);
  const AgentFileBrokerLive b = broker(repo.path(), std::string(workingTreeHead));
  // Shows that the broker works on this tree, so the refusals below are not due to a broken
  // set-up.
  EXPECT_EQ(b.readFile("src/a.ts", std::nullopt, std::nullopt), "a");
  // The same secret is reached by its name, with "./", through the link and by absolute path.
  // ".GIT/config" checks that another letter case does not open up the repository's database.
  for (const std::string& path : std::vector<std::string>{".env", "./.env", "env-link", repo.path().string() + "/.env",
                                                          "keys/id.pem", ".GIT/config", "pipe.txt", "big.bin"}) {
    EXPECT_EQ(brokerErrorOf([&] { (void)b.readFile(path, std::nullopt, std::nullopt); }),
              AgentFileBrokerError::fileNotFound(path));
  }
  const std::vector<std::string> logged = brokerLogSince(since);
  // One line for each refused path and none for the successful read. It is asserted because the
  // indexing below needs all eight.
  ASSERT_EQ(logged.size(), 8U);
  EXPECT_EQ(logged[0], "fs read worktree-failed: relative=.env ref=working tree error=ignored by Git");
  // Entry 2 belongs to env-link, yet it names .env: the ignore rule was applied to the resolved
  // target.
  EXPECT_EQ(logged[2], "fs read worktree-failed: relative=.env ref=working tree error=ignored by Git");
  EXPECT_EQ(logged[6], "fs read worktree-failed: relative=pipe.txt ref=working tree error=file not readable");
}

TEST_F(AgentFileBrokerHostileTree, resolvesPathsBeyondPathMaxWithoutLeavingTheRepository) {
  TemporaryDirectory outside;
  outside.writeFile("secret.txt", "SECRET\n");
  LongPathClone clone(std::filesystem::canonical(outside.path()));
  // Both sources must give the same answers, since the check against the root applies whether the
  // content comes from disk or from Git.
  for (const std::string& ref : {std::string(workingTreeHead), std::string("main")}) {
    const AgentFileBrokerLive b = broker(clone.path(), ref);
    EXPECT_EQ(brokerErrorOf([&] { (void)b.readFile("s/out/secret.txt", std::nullopt, std::nullopt); }),
              AgentFileBrokerError::pathEscapesRoot("s/out/secret.txt"))
        << ref;
    // A file inside must still be readable. Without this, a broker that failed on every long path
    // would pass the refusal above.
    EXPECT_EQ(b.readFile("s/inside.ts", 1, 1), "export function deepHelper() {") << ref;
  }
}

}  // namespace
}  // namespace quorvex
