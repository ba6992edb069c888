// File contents at a revision, split into lines the way the reviewer tools read them.

#include "GitKitLibgit2/GitServiceLibgit2.h"
#include "GitKitLibgit2/Libgit2Handles.h"
#include "GitKitLibgit2/Libgit2Runtime.h"
#include "GitOutput.h"
#include "PlatformFoundation/Text.h"
#include "TestSupport/GitRepoBuilder.h"

#include <gtest/gtest.h>

#include <memory>
#include <variant>

namespace quorvex {
namespace file_lines_tests {

// One row of the splitting table: the bytes are committed as a file and the expected lines must
// come back from fileLines. The name is used directly as a gtest parameter name, so it must be
// unique and hold only letters, digits and underscores.
struct LinesCase {
  std::string name;
  std::string bytes;
  std::vector<std::string> expected;
};

class FileLinesTest : public ::testing::TestWithParam<LinesCase> {
 protected:
  GitServiceLibgit2 git;
  GitRepoBuilder repo;
};

TEST_P(FileLinesTest, SplitsAtLineFeedsAndRepairsUTF8) {
  const auto& c = GetParam();
  repo.commitFiles({{"dir/file.txt", c.bytes}, {"other.txt", "x\n"}}, "content");
  // The second commit makes the tip differ from HEAD~1. A read of the tip or of the working folder
  // would return "changed later" and fail each row.
  repo.commitFiles({{"dir/file.txt", "changed later\n"}}, "later");
  EXPECT_EQ(git.fileLines(git.open(repo.path()), "HEAD~1", "dir/file.txt"), c.expected);
  // The same bytes as git stores them.
  EXPECT_EQ(repo.git({"cat-file", "blob", "HEAD~1:dir/file.txt"}), c.bytes);
}

// A line feed ends a line instead of separating two, so "a\n\n" gives "a" and "" with no third
// piece, and a carriage return stays in its line. The binary row passes explicit lengths because a
// plain literal would stop at the zero byte. Its three bytes lose the feed, and 0xff grows to the
// three bytes of U+FFFD, which makes four.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileLinesTest,
    ::testing::Values(LinesCase{"empty", "", {}}, LinesCase{"two_lines", "a\nb\n", {"a", "b"}},
                      LinesCase{"crlf_keeps_cr", "a\r\nb", {"a\r", "b"}}, LinesCase{"single_feed", "\n", {""}},
                      LinesCase{"only_last_empty_piece_dropped", "a\n\n", {"a", ""}},
                      LinesCase{"no_final_feed", "a\nb", {"a", "b"}},
                      LinesCase{"latin1_repaired", "caf\xe9\nok\n", {"caf\xef\xbf\xbd", "ok"}},
                      LinesCase{"binary_bytes", std::string("\0\xff\n", 3), {std::string("\0\xef\xbf\xbd", 4)}}),
    [](const auto& info) { return info.param.name; });

TEST(FileLinesErrorsTest, MissingPathsAndFoldersNameTheWholeExpression) {
  GitServiceLibgit2 git;
  GitRepoBuilder repo;
  repo.commitFiles({{"dir/file.txt", "a\n"}}, "content");
  const RepoHandle handle = git.open(repo.path());
  // A missing file, a folder and an unknown revision must all end in the same kind of error, so a
  // caller can't tell them apart except by the expression.
  for (const auto& [revision, path] : std::vector<std::pair<std::string, std::string>>{
           {"HEAD", "missing.txt"}, {"HEAD", "dir"}, {"nope", "dir/file.txt"}}) {
    try {
      (void)git.fileLines(handle, revision, path);
      // Records the failure without leaving the loop, so the remaining pairs are still tried.
      ADD_FAILURE() << revision << ":" << path;
    } catch (const GitError& error) {
      EXPECT_EQ(error, GitError::referenceNotFound(revision + ":" + path));
    }
  }
}

// What the lines of "<revision>:<path>" were before sizes were checked: libgit2's revision parser on
// the whole expression, the blob it finds loaded whole.
FileLinesResult parsedExpressionLines(const std::filesystem::path& folder, const std::string& expression) {
  libgit2::RepositoryPtr repo = openRepositoryNoSearch(folder);
  git_object* raw = nullptr;
  if (git_revparse_single(&raw, repo.get(), expression.c_str()) != 0) return GitError::referenceNotFound(expression);
  // The handle takes ownership only after the parse succeeded, and releases the object on the
  // early return below.
  libgit2::ObjectPtr object(raw);
  git_object* rawBlob = nullptr;
  // A folder can't be peeled to a blob, so it gives the same error as a missing path. The peeled
  // object is a reference of its own and needs its own handle.
  if (git_object_peel(&rawBlob, object.get(), GIT_OBJECT_BLOB) != 0) return GitError::referenceNotFound(expression);
  libgit2::ObjectPtr blob(rawBlob);
  const auto* b = reinterpret_cast<git_blob*>(blob.get());
  // The length comes from the blob, so zero bytes inside the content don't cut it short.
  const std::string bytes(static_cast<const char*>(git_blob_rawcontent(b)), static_cast<std::size_t>(git_blob_rawsize(b)));
  return gitoutput::lines(text::decodeUTF8Lossy(bytes));
}

std::string describe(const FileLinesResult& result) {
  if (const auto* error = std::get_if<GitError>(&result)) return error->what();
  return std::to_string(std::get<0>(result).size()) + " lines";
}

// The repository is static and shared by the tests of this suite, while git_ is new for each test.
// Tests must not add commits, because the revisions they use are counted back from the tip.
class FileLinesBatchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    repo_ = std::make_unique<GitRepoBuilder>();
    repo_->commitFiles({{"a.txt", "one\ntwo\n"}, {"dir/b.txt", "b\n"}, {"dir/sub/c.txt", "caf\xe9\n"}}, "first");
    repo_->commitFiles({{"a.txt", "three\n"}, {"x:y.txt", "colon\n"}, {"empty.txt", ""}}, "second");
    // Only two commits exist here, so HEAD~1 is "first". Mode 160000 marks a submodule entry,
    // which goes straight into the index without a checkout: "vendor" is then a path that exists
    // but has no blob.
    repo_->git({"update-index", "--add", "--cacheinfo", "160000," + repo_->revParse("HEAD~1") + ",vendor"});
    repo_->git({"commit", "--quiet", "-m", "submodule entry"});
    // After the third commit HEAD~1 means "second". The tag is annotated, so v1 names a tag object
    // that must be followed to reach the commit.
    repo_->git({"tag", "-a", "-m", "tagged", "v1", "HEAD~1"});
  }
  static void TearDownTestSuite() { repo_.reset(); }

  static std::unique_ptr<GitRepoBuilder> repo_;
  GitServiceLibgit2 git_;
};

std::unique_ptr<GitRepoBuilder> FileLinesBatchTest::repo_;

TEST_F(FileLinesBatchTest, findsWhatTheRevisionParserFindsForTheWholeExpression) {
  // Besides plain files these cover a folder with and without a slash, an empty path, a colon
  // within a name, the submodule entry and unusual slashes. "sub/c.txt" and "b.txt" exist only
  // relative to "dir", for the revisions that already name a folder.
  const std::vector<std::string> paths{"a.txt",  "dir/b.txt", "dir/sub/c.txt", "dir",   "dir/",      "missing",
                                       "",       "x:y.txt",   "empty.txt",     "vendor", "sub/c.txt", "b.txt",
                                       "/a.txt", "dir//b.txt", "./a.txt"};
  const RepoHandle handle = git_.open(repo_->path());
  // Joining can change what a revision means: "HEAD:dir" with "b.txt" becomes "HEAD:dir:b.txt",
  // with two colons. The expected value is therefore taken from the parser on the joined text and
  // not written out by hand.
  for (const std::string revision :
       {"HEAD", "HEAD~1", "main", "v1", "v1^{}", "HEAD^{tree}", "HEAD:dir", "HEAD~2:dir/sub", "HEAD@{0}",
        "main@{1970-01-01 00:00:00}", "HEAD^{/first}", ":/first", "", "nope", "HEAD:", "HEAD:missing", "HEAD^{"}) {
    const std::vector<FileLinesResult> batch = git_.fileLinesBatch(handle, revision, paths);
    // Stops the test on a wrong count, since the loop indexes batch by the position in paths.
    ASSERT_EQ(batch.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
      const FileLinesResult expected = parsedExpressionLines(repo_->path(), revision + ":" + paths[i]);
      EXPECT_EQ(batch[i], expected) << revision << ":" << paths[i] << " gave " << describe(batch[i]);
      try {
        // The single read throws where the batch stores the error as a value. Wrapping either
        // outcome in FileLinesResult lets both be held against the same expected result.
        EXPECT_EQ(FileLinesResult(git_.fileLines(handle, revision, paths[i])), expected) << revision << ":" << paths[i];
      } catch (const GitError& error) {
        EXPECT_EQ(FileLinesResult(error), expected) << revision << ":" << paths[i];
      }
    }
  }
}

// A batch large enough to be read by several threads gives, in order, what one read per file gives.
TEST(FileLinesLargeBatchTest, givesWhatOneReadPerFileGives) {
  GitServiceLibgit2 git;
  GitRepoBuilder repo;
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> paths;
  for (int i = 0; i < 400; ++i) {
    std::string content;
    // Contents vary in length so that swapped results show up: file 7 has seven lines and an
    // unfinished "caf\xe9", file 23 is empty, and file 0 holds only the unfinished piece.
    for (int line = 0; line < i % 23; ++line) content += "file " + std::to_string(i) + " line " + std::to_string(line) + "\n";
    if (i % 7 == 0) content += "caf\xe9";
    files.emplace_back("dir/f" + std::to_string(i) + ".txt", content);
    paths.push_back("dir/f" + std::to_string(i) + ".txt");
    // Puts eight missing paths (0, 50, up to 350) between the 400 real ones, so errors must keep
    // their place in the order too.
    if (i % 50 == 0) paths.push_back("dir/missing" + std::to_string(i) + ".txt");
  }
  repo.commitFiles(files, "many files");
  // Separates HEAD from HEAD~1: "dir/missing0.txt" is found at HEAD but is still an error one
  // commit earlier.
  repo.commitFiles({{"dir/f1.txt", "changed\n"}, {"dir/missing0.txt", "added\n"}}, "later");
  const RepoHandle handle = git.open(repo.path());
  for (const std::string revision : {"HEAD", "HEAD~1", "HEAD:dir", "nope"}) {
    const std::vector<FileLinesResult> batch = git.fileLinesBatch(handle, revision, paths);
    ASSERT_EQ(batch.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
      FileLinesResult one;
      try {
        one = git.fileLines(handle, revision, paths[i]);
      } catch (const GitError& error) {
        one = error;
      }
      EXPECT_EQ(batch[i], one) << revision << ":" << paths[i] << " gave " << describe(batch[i]);
    }
  }
}

TEST_F(FileLinesBatchTest, aFolderThatIsNotARepositoryFailsTheWholeBatch) {
  // The handle is built directly, without open. The folder lies inside a repository, so a search
  // through parent folders would find one, and that must not happen. Unlike a bad path, this
  // throws instead of filling the results with errors.
  EXPECT_THROW((void)git_.fileLinesBatch(RepoHandle{repo_->path() / "dir"}, "HEAD", {"a.txt"}), GitError);
  EXPECT_TRUE(git_.fileLinesBatch(git_.open(repo_->path()), "HEAD", {}).empty());
}

// Blobs are refused by their size before they are loaded, at exactly one byte past the limit.
TEST(FileLinesSizeLimitTest, refusesABlobLargerThan64MiB) {
  GitServiceLibgit2 git;
  GitRepoBuilder repo;
  constexpr std::size_t limit = GitService::maxFileBytes;
  // The first file is limit - 1 letters plus a feed, exactly the limit, and must still be read.
  // The second is one byte over.
  repo.commitFiles({{"limit.txt", std::string(limit - 1, 'a') + "\n"}, {"over.txt", std::string(limit + 1, 'a')},
                    {"small.txt", "s\n"}},
                   "large files");
  const RepoHandle handle = git.open(repo.path());
  const std::vector<std::string> atLimit = git.fileLines(handle, "HEAD", "limit.txt");
  ASSERT_EQ(atLimit.size(), 1U);
  EXPECT_EQ(atLimit[0].size(), limit - 1);
  const GitError tooLarge = GitError::underlying("HEAD:over.txt is larger than 64 MiB");
  try {
    (void)git.fileLines(handle, "HEAD", "over.txt");
    ADD_FAILURE() << "no error";
  } catch (const GitError& error) {
    EXPECT_EQ(error, tooLarge);
  }
  // The refused file comes first, to show that its error takes up its own slot and the next file
  // is still read.
  const std::vector<FileLinesResult> batch = git.fileLinesBatch(handle, "HEAD", {"over.txt", "small.txt"});
  ASSERT_EQ(batch.size(), 2U);
  EXPECT_EQ(batch[0], FileLinesResult(tooLarge));
  EXPECT_EQ(batch[1], FileLinesResult(std::vector<std::string>{"s"}));
}

}  // namespace
}  // namespace quorvex
