// File contents at a revision, split into lines the way the reviewer tools read them.

#include "GitKitLibgit2/GitServiceLibgit2.h"
#include "GitOutput.h"
#include "TestSupport/GitRepoBuilder.h"

#include <gtest/gtest.h>

namespace quorvex {
namespace {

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
  repo.commitFiles({{"dir/file.txt", "changed later\n"}}, "later");
  EXPECT_EQ(git.fileLines(git.open(repo.path()), "HEAD~1", "dir/file.txt"), c.expected);
  // The same bytes as git stores them.
  EXPECT_EQ(repo.git({"cat-file", "blob", "HEAD~1:dir/file.txt"}), c.bytes);
}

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
  for (const auto& [revision, path] : std::vector<std::pair<std::string, std::string>>{
           {"HEAD", "missing.txt"}, {"HEAD", "dir"}, {"nope", "dir/file.txt"}}) {
    try {
      (void)git.fileLines(handle, revision, path);
      ADD_FAILURE() << revision << ":" << path;
    } catch (const GitError& error) {
      EXPECT_EQ(error, GitError::referenceNotFound(revision + ":" + path));
    }
  }
}

}  // namespace
}  // namespace quorvex
