// Files whose names are not UTF-8, in a real repository: two names that differ only in such bytes
// stay two files in every diff, and each one's lines are read back through Git, the working-tree
// reader and the reviewer's read_file by the path the diff gave.
#include "CoreReviewEngine/ReadFileTool.h"
#include "ToolTestSupport.h"

#include "PlatformFoundation/PathText.h"
#include "PlatformFoundation/Text.h"
#include "TestSupport/GitRepoBuilder.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace quorvex {
namespace non_utf8_path_tests {

using testing_support::LiveServices;
using testing_support::jsonString;
using testing_support::toolCall;

// "café.txt" in Latin-1 and "cafè.txt" in Latin-1: neither is UTF-8, and they differ in one byte.
const std::string kAcute = "caf\xE9.txt";
// The dot ends the hex escape, which would otherwise take in any hex digits that follow. Byte E8
// sorts before E9, an order expectDistinctReadablePaths relies on.
const std::string kGrave = "caf\xE8.txt";

/// The added lines of each file of a diff, by path.
std::map<std::string, std::vector<std::string>> addedLines(const Diff& diff) {
  std::map<std::string, std::vector<std::string>> lines;
  for (const DiffFile& file : diff.files) {
    // Creates the entry even when a file has no added lines. Two files sharing one path would pour
    // their lines into one entry, so the exact one-line comparisons in the tests would fail.
    auto& mine = lines[file.path];
    for (const Hunk& hunk : file.hunks) {
      for (const DiffLine& line : hunk.lines) {
        if (line.kind == DiffLine::Kind::added) mine.emplace_back(line.text);
      }
    }
  }
  return lines;
}

// Builds a fresh repository for each test: main has only the README, feature adds the pair under
// dir/, and a second pair under new/ is on disk alone.
class NonUTF8PathTest : public ::testing::Test {
 protected:
  NonUTF8PathTest() {
    repo.commitFiles({{"README.md", "readme\n"}}, "first");
    // Branching before the second commit keeps the pair off main, so the diff from main to feature
    // holds exactly these two files.
    repo.checkoutNewBranch("feature");
    repo.commitFiles({{"dir/" + kAcute, "acute\n"}, {"dir/" + kGrave, "grave\n"}}, "two names");
    // Written after the last commit and therefore untracked. Different contents from the dir/ pair
    // show which file was really read.
    repo.write("new/" + kAcute, "new acute\n").write("new/" + kGrave, "new grave\n");
  }

  /// Each file's path is UTF-8 text that names its bytes on disk; no two paths are one.
  static void expectDistinctReadablePaths(const Diff& diff, const std::string& folder) {
    // The size must be checked before the indexing below. A failed ASSERT returns from this helper
    // only, so the calling test carries on.
    ASSERT_EQ(diff.files.size(), 2U);
    for (const DiffFile& file : diff.files) {
      EXPECT_TRUE(text::isValidUTF8(file.path)) << file.path;
      // EF BF BD is U+FFFD in UTF-8. A path containing it would pass the validity check above, yet
      // both names would have collapsed into the same text.
      EXPECT_EQ(file.path.find("\xEF\xBF\xBD"), std::string::npos) << "no replacement character";
    }
    EXPECT_NE(diff.files[0].id, diff.files[1].id);
    // pathBytes turns the readable path back into the bytes on disk, which proves that the text
    // form lost nothing.
    std::vector<std::string> bytes{pathBytes(diff.files[0].path), pathBytes(diff.files[1].path)};
    std::sort(bytes.begin(), bytes.end());
    // Sorting makes the check independent of the diff's order; the grave name comes first because
    // E8 is below E9.
    EXPECT_EQ(bytes, (std::vector<std::string>{folder + kGrave, folder + kAcute}));
  }

  // Looks a file up by its bytes on disk and returns the text path the diff uses for it, so no
  // test has to spell out that text form.
  [[nodiscard]] std::string pathOf(const Diff& diff, const std::string& bytes) const {
    for (const DiffFile& file : diff.files) {
      if (pathBytes(file.path) == bytes) return file.path;
    }
    // ADD_FAILURE is used because the fatal assertions need a function returning void. The empty
    // path returned next makes the later lines.at() throw.
    ADD_FAILURE() << "no file for the bytes";
    return {};
  }

  GitRepoBuilder repo;
  LiveServices services;
};

TEST_F(NonUTF8PathTest, ACommittedPairStaysTwoFilesEachReadBackAtTheRevision) {
  const RepoHandle handle = services.git.open(repo.path());
  const Diff diff = services.git.diff(handle, "main", "feature", 3);
  expectDistinctReadablePaths(diff, "dir/");
  const std::string acute = pathOf(diff, "dir/" + kAcute);
  const std::string grave = pathOf(diff, "dir/" + kGrave);
  const auto lines = addedLines(diff);
  EXPECT_EQ(lines.at(acute), std::vector<std::string>{"acute"});
  EXPECT_EQ(lines.at(grave), std::vector<std::string>{"grave"});

  // The path from the diff goes in unchanged, so Git access has to map it back to the original
  // bytes itself.
  EXPECT_EQ(services.git.fileLines(handle, "feature", acute), std::vector<std::string>{"acute"});
  EXPECT_EQ(services.git.fileLines(handle, "feature", grave), std::vector<std::string>{"grave"});
  ReadFileExecutor atFeature(repo.path(), "feature", services.git, services.search, handle, services.files);
  // The path goes through jsonString as it would in a real call, and the contents differ, so a
  // mix-up of the two files would be noticed.
  EXPECT_NE(atFeature.execute(toolCall("read_file", R"({"path":)" + jsonString(grave) + "}")).find("[   1] grave\n"),
            std::string::npos);
}

TEST_F(NonUTF8PathTest, AnUntrackedPairStaysTwoFilesEachReadBackFromDisk) {
  const RepoHandle handle = services.git.open(repo.path());
  Diff diff = services.git.workingTreeDiff(handle, "feature", 3);
  // Keeps the count of two in the next check true whatever else the working-tree diff reports.
  std::erase_if(diff.files, [](const DiffFile& file) { return !file.path.starts_with("new/"); });
  expectDistinctReadablePaths(diff, "new/");
  const std::string acute = pathOf(diff, "new/" + kAcute);
  const std::string grave = pathOf(diff, "new/" + kGrave);
  const auto lines = addedLines(diff);
  EXPECT_EQ(lines.at(acute), std::vector<std::string>{"new acute"});
  EXPECT_EQ(lines.at(grave), std::vector<std::string>{"new grave"});

  // The reader returns an optional, so a file that could not be read compares unequal instead of
  // looking empty.
  EXPECT_EQ(services.files.lines(repo.path(), acute), std::optional(std::vector<std::string>{"new acute"}));
  EXPECT_EQ(services.files.lines(repo.path(), grave), std::optional(std::vector<std::string>{"new grave"}));
  ReadFileExecutor workingTree(repo.path(), "working tree", services.git, services.search, handle, services.files);
  EXPECT_NE(workingTree.execute(toolCall("read_file", R"({"path":)" + jsonString(acute) + "}")).find("[   1] new acute\n"),
            std::string::npos);
}

TEST_F(NonUTF8PathTest, TheListingNamesEachFileAsTheDiffDoes) {
  const RepoHandle handle = services.git.open(repo.path());
  const Diff diff = services.git.diff(handle, "main", "feature", 3);
  std::vector<std::string> fromDiff;
  // Listing entries carry only the name, so the folder prefix is cut from the diff's paths before
  // comparing.
  for (const DiffFile& file : diff.files) fromDiff.push_back(file.path.substr(std::string("dir/").size()));
  std::sort(fromDiff.begin(), fromDiff.end());
  // Without a revision the listing comes from disk. feature is checked out and the untracked pair
  // lies in new/, so dir/ has the same two names in both rounds.
  for (const std::optional<std::string>& revision : {std::optional<std::string>("feature"), std::optional<std::string>()}) {
    std::vector<std::string> listed;
    for (const RepoTreeEntry& entry : services.search.listDirectory(handle, revision, "dir")) listed.push_back(entry.name);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, fromDiff);
  }
}

}  // namespace non_utf8_path_tests
}  // namespace quorvex
