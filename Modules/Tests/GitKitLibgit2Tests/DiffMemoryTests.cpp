// A diff's lines stay packed, a few bytes each, until they are read: counting them, comparing two
// loads of the same change and reading one file leave the other files' lines packed.
#include "GitKitLibgit2/GitServiceLibgit2.h"
#include "TestSupport/GitRepoBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvex {
namespace diff_memory_tests {

// A file of 200 lines of which every other one changes, as in a large rewrite.
std::string fileText(int file, bool changed) {
  std::string text;
  for (int line = 1; line <= 200; ++line) {
    text += "    value_" + std::to_string(file) + "_" + std::to_string(line) + " = compute(" +
            (changed && line % 2 == 0 ? "\"changed\");\n" : "\"label\");\n");
  }
  return text;
}

std::size_t lineMemory(const DiffFile& file) {
  std::size_t bytes = 0;
  for (const auto& hunk : file.hunks) bytes += hunk.lines.memory();
  return bytes;
}

std::size_t lineCount(const DiffFile& file) {
  std::size_t count = 0;
  for (const auto& hunk : file.hunks) count += hunk.lines.size();
  return count;
}

TEST(DiffMemoryTest, LinesStayPackedUntilRead) {
  GitRepoBuilder repo;
  std::vector<std::pair<std::string, std::string>> base;
  std::vector<std::pair<std::string, std::string>> changed;
  for (int file = 0; file < 3; ++file) {
    base.emplace_back("file" + std::to_string(file) + ".cpp", fileText(file, false));
    changed.emplace_back("file" + std::to_string(file) + ".cpp", fileText(file, true));
  }
  repo.commitFiles(base, "base");
  repo.commitFiles(changed, "change");
  repo.write("file0.cpp", fileText(0, false));

  GitServiceLibgit2 git;
  const RepoHandle handle = git.open(repo.path());
  for (const Diff& diff : {git.diff(handle, "HEAD~1", "HEAD", 3), git.commitDiff(handle, "HEAD", 3),
                           git.workingTreeDiff(handle, "HEAD", 3)}) {
    ASSERT_FALSE(diff.files.empty());
    for (const auto& file : diff.files) {
      SCOPED_TRACE(file.path);
      ASSERT_EQ(file.hunks.size(), 1U);
      EXPECT_TRUE(file.hunks[0].lines.isPacked());
      // 300 lines of 24 bytes unpacked.
      EXPECT_EQ(lineCount(file), 300U);
      EXPECT_LT(lineMemory(file), lineCount(file) * sizeof(DiffLine) / 4);
    }
  }

  const Diff diff = git.diff(handle, "HEAD~1", "HEAD", 3);
  const std::size_t packed = lineMemory(diff.files[1]);
  EXPECT_EQ(diff.files[1].lineCounts(), (DiffFile::LineCounts{100, 100}));
  EXPECT_EQ(git.diff(handle, "HEAD~1", "HEAD", 3), diff);
  EXPECT_EQ(lineMemory(diff.files[1]), packed);

  EXPECT_EQ(diff.files[0].hunks[0].lines[1].text, "    value_0_2 = compute(\"label\");");
  EXPECT_GT(lineMemory(diff.files[0]), lineCount(diff.files[0]) * sizeof(DiffLine));
  EXPECT_EQ(lineMemory(diff.files[1]), packed);
}

}  // namespace diff_memory_tests
}  // namespace quorvex
