// read_file over a real repository at a ref and in the working tree: the rendering and its slices,
// caching, the answers for bad calls, and what a working-tree review may never read.
#include "CoreReviewEngine/ReadFileTool.h"

#include "ToolTestSupport.h"

#include "TestSupport/GitRepoBuilder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace quorvex {
namespace read_file_tool_tests {

using testing_support::LiveServices;
using testing_support::toolCall;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Calls read_file with JSON arguments and compares the rendered text, using one repository built
// once for the suite. Its files consist of numbered lines, so a line's content tells its position
// and an off-by-one in a slice is visible in the expected text. Two factory methods give executors
// over the same repository, one for the commit on main and one for the disk, and the disk is
// changed after the commit so that the source of an answer can be told. Each executor has its own
// cache, so the entry counts start from zero in every test.
std::string numberedLines(int count, const std::string& prefix = "line ") {
  std::string text;
  for (int i = 1; i <= count; ++i) text += prefix + std::to_string(i) + "\n";
  return text;
}

class ReadFileToolTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    repo_ = std::make_unique<GitRepoBuilder>();
    repo_->commitFiles({{"src/app.ts", "// app\nimport { load } from './load';\nexport function main() {\n" +
                                           numberedLines(37)},
                        {"README.md", numberedLines(12)},
                        {"one.txt", "only\n"},
                        {"empty.txt", ""},
                        {"src/big.c", numberedLines(3000)},
                        {"huge.txt", numberedLines(5000)},
                        {".gitignore", ".env\n*.pem\nbuild/\n"}},
                       "first");
    // Not committed, so main still has 40 lines here while the disk has one.
    repo_->write("src/app.ts", "changed on disk\n");
    repo_->write("new.ts", "fresh file\n");
    // All three match the committed .gitignore patterns: by name, by extension and by directory.
    repo_->write(".env", "API_KEY=hunter2\n").write("id.pem", "-----KEY-----\n").write("build/out.js", "x\n");
    // The link's own name matches no ignore pattern, so refusing it depends on looking at the
    // target. The target is relative to the folder holding the link.
    std::filesystem::create_symlink(".env", repo_->path() / "env-link");
    std::filesystem::create_symlink(".git/config", repo_->path() / "config-link");
  }
  static void TearDownTestSuite() { repo_.reset(); }

  ReadFileExecutor atMain() { return ReadFileExecutor(repo_->path(), "main", services_.git, services_.search, repo(), services_.files); }
  ReadFileExecutor workingTree() {
    return ReadFileExecutor(repo_->path(), "working tree", services_.git, services_.search, repo(), services_.files);
  }
  // Makes the handle straight from the path, without opening the repository through the Git
  // service.
  static RepoHandle repo() { return RepoHandle{repo_->path()}; }

  static std::unique_ptr<GitRepoBuilder> repo_;
  LiveServices services_;
};

std::unique_ptr<GitRepoBuilder> ReadFileToolTest::repo_;

TEST_F(ReadFileToolTest, rendersSlicesWithNumberedLines) {
  ReadFileExecutor tool = atMain();
  // Both bounds are inclusive and count from 1, and line numbers are padded to four columns.
  EXPECT_EQ(tool.execute(toolCall("read_file", R"({"path":"src/app.ts","start_line":2,"end_line":3})")),
            "<src/app.ts> (lines 2\u20133 of 40)\n"
            "[   2] import { load } from './load';\n"
            "[   3] export function main() {\n");
  EXPECT_THAT(tool.execute(toolCall("read_file", R"({"path":"README.md"})")),
              StartsWith("<README.md> (12 lines)\n[   1] line 1\n"));
  // The trailing newline does not count as a second line, and the header keeps the plural even for
  // one.
  EXPECT_EQ(tool.execute(toolCall("read_file", R"({"path":"one.txt"})")), "<one.txt> (1 lines)\n[   1] only\n");
  // Emptiness is answered before the slice is looked at, so a start of 5 is not reported as out of
  // range.
  EXPECT_EQ(tool.execute(toolCall("read_file", R"({"path":"empty.txt","start_line":5})")), "<empty.txt> (empty file)\n");

  const std::string big = tool.execute(toolCall("read_file", R"({"path":"src/big.c"})"));
  // Without bounds the 1500 line cap applies and the header says so; the total of 3000 tells the
  // reader how much remains.
  EXPECT_THAT(big, StartsWith("<src/big.c> (lines 1\u20131500 of 3000; truncated at 1500 lines)\n"));
  EXPECT_THAT(big, HasSubstr("[1500] line 1500\n"));
  EXPECT_THAT(big, ::testing::Not(HasSubstr("line 1501")));

  // The cap counts from the start line: 100 + 1500 - 1 = 1599. With a start given, the header
  // shows the range without the truncation remark.
  const std::string from100 = tool.execute(toolCall("read_file", R"({"path":"huge.txt","start_line":100})"));
  EXPECT_THAT(from100, StartsWith("<huge.txt> (lines 100\u20131599 of 5000)\n[ 100] line 100\n"));
  EXPECT_THAT(from100, ::testing::EndsWith("[1599] line 1599\n"));

  // An end past the file is lowered to its 12 lines. Because a bound was given, the header uses
  // the range form even though the whole file is shown.
  EXPECT_THAT(tool.execute(toolCall("read_file", R"({"path":"README.md","end_line":50})")),
              StartsWith("<README.md> (lines 1\u201312 of 12)\n"));
  // A start below 1 is raised to 1 instead of being refused.
  EXPECT_THAT(tool.execute(toolCall("read_file", R"({"path":"README.md","start_line":-4,"end_line":1})")),
              StartsWith("<README.md> (lines 1\u20131 of 12)\n"));
}

TEST_F(ReadFileToolTest, answersEmptySlices) {
  ReadFileExecutor tool = atMain();
  EXPECT_EQ(tool.execute(toolCall("read_file", R"({"path":"src/app.ts","start_line":30,"end_line":10})")),
            "<src/app.ts> (empty slice: start_line=30 > end_line=10)\n");
  // The missing end defaults to the last line, 12, so a start beyond the file looks like any
  // reversed range.
  EXPECT_EQ(tool.execute(toolCall("read_file", R"({"path":"README.md","start_line":40})")),
            "<README.md> (empty slice: start_line=40 > end_line=12)\n");
  // Unlike a low start, an end of 0 is not raised to 1; it stays below the default start and gives
  // an empty slice.
  EXPECT_EQ(tool.execute(toolCall("read_file", R"({"path":"README.md","end_line":0})")),
            "<README.md> (empty slice: start_line=1 > end_line=0)\n");
  // The largest signed 64-bit value: adding the line cap to it would overflow, so this start has
  // to be handled without that sum.
  EXPECT_EQ(tool.execute(toolCall("read_file", R"({"path":"README.md","start_line":9223372036854775807})")),
            "<README.md> (empty slice: start_line=9223372036854775807 > end_line=12)\n");
}

TEST_F(ReadFileToolTest, labelsSlicesForTheLog) {
  // The label shows the bounds as requested, before any clamping: a missing start reads as 1 and a
  // missing end as "eof", but a given 0 stays 0.
  EXPECT_EQ(ReadFileExecutor::sliceLabel(std::nullopt, std::nullopt), "full");
  EXPECT_EQ(ReadFileExecutor::sliceLabel(std::nullopt, 40), "1-40");
  EXPECT_EQ(ReadFileExecutor::sliceLabel(0, std::nullopt), "0-eof");
  EXPECT_EQ(ReadFileExecutor::sliceLabel(3, 9), "3-9");
}

TEST_F(ReadFileToolTest, answersBadCallsWithoutCachingThem) {
  ReadFileExecutor tool = atMain();
  // Tool names are matched with case, and this check comes ahead of the lookup of the file.
  EXPECT_EQ(tool.execute(toolCall("Read_File", R"({"path":"a"})")),
            "ERROR: Unknown tool 'Read_File'. The only tool available is 'read_file'.");
  const std::string malformed =
      "ERROR: Could not parse arguments. Expected {\"path\":\"...\"}; optional start_line/end_line are integers.";
  // Covers text that is not JSON, a non-object, a missing path, and members of the wrong type; a
  // fraction or a quoted number is not accepted as an integer.
  for (const char* arguments : {"not json", "[]", "{}", R"({"path":null})", R"({"path":3})",
                                R"({"path":"a","start_line":"2"})", R"({"path":"a","end_line":1.5})"}) {
    EXPECT_EQ(tool.execute(toolCall("read_file", arguments)), malformed) << arguments;
  }
  // Neither the unknown tool nor the malformed calls left an entry, since no usable path and slice
  // came out of them.
  EXPECT_EQ(tool.cache().size(), 0U);
  // Null optional members are absent.
  EXPECT_THAT(tool.execute(toolCall("read_file", R"({"path":"one.txt","start_line":null,"extra":[1]})")),
              StartsWith("<one.txt> (1 lines)"));
}

TEST_F(ReadFileToolTest, cachesAnswersAndErrorsByTrimmedPathAndSlice) {
  ReadFileExecutor tool = atMain();
  const std::string first = tool.execute(toolCall("read_file", R"({"path":"  README.md\t","end_line":40})"));
  EXPECT_THAT(first, StartsWith("<README.md> (lines 1\u201312 of 12)"));
  EXPECT_EQ(tool.execute(toolCall("read_file", R"({"path":"README.md","end_line":40})")), first);
  // The padded and the plain path give one key. The next call differs only in its slice and gets a
  // second entry.
  EXPECT_EQ(tool.cache().size(), 1U);
  EXPECT_NE(tool.execute(toolCall("read_file", R"({"path":"README.md","start_line":40})")), first);
  EXPECT_EQ(tool.cache().size(), 2U);

  const std::string missing = tool.execute(toolCall("read_file", R"({"path":"src/none.c"})"));
  EXPECT_EQ(missing, "ERROR: Could not read the file: referenceNotFound(\"main:src/none.c\")");
  // The error is repeated from the cache, so the failed lookup takes one entry and not two.
  EXPECT_EQ(tool.execute(toolCall("read_file", R"({"path":"src/none.c"})")), missing);
  EXPECT_EQ(tool.execute(toolCall("read_file", R"({"path":"  \t "})")),
            "ERROR: Path is empty. Provide a repo-relative file path.");
  // Four keys: README.md with end 40, README.md with start 40, the missing file, and the blank
  // path, whose error is cached as well.
  EXPECT_EQ(tool.cache().size(), 4U);
}

TEST_F(ReadFileToolTest, readsTheWorkingTreeFromDiskButNeverIgnoredOrGitFiles) {
  ReadFileExecutor tool = workingTree();
  EXPECT_EQ(tool.execute(toolCall("read_file", R"({"path":"src/app.ts"})")),
            "<src/app.ts> (1 lines)\n[   1] changed on disk\n");
  // A new file of the change is not tracked yet and stays readable.
  EXPECT_EQ(tool.execute(toolCall("read_file", R"({"path":"new.ts"})")), "<new.ts> (1 lines)\n[   1] fresh file\n");
  const std::string ignored =
      "ERROR: Could not read the file: the path is ignored by Git (.gitignore), so it is not part of the reviewed "
      "files";
  const std::string gitFiles = "ERROR: Could not read the file: paths inside .git are not part of the repository's files";
  EXPECT_EQ(tool.execute(toolCall("read_file", R"({"path":".env"})")), ignored);
  EXPECT_EQ(tool.execute(toolCall("read_file", R"({"path":"id.pem"})")), ignored);
  EXPECT_EQ(tool.execute(toolCall("read_file", R"({"path":"build/out.js"})")), ignored);
  // Refused through the link's target, .env, with the same message as the file itself.
  EXPECT_EQ(tool.execute(toolCall("read_file", R"({"path":"env-link"})")), ignored);
  EXPECT_EQ(tool.execute(toolCall("read_file", R"({"path":".git/config"})")), gitFiles);
  // The leading ./ and the doubled slash must not hide the .git component.
  EXPECT_EQ(tool.execute(toolCall("read_file", R"({"path":"./.git//HEAD"})")), gitFiles);
  // On a file system that ignores case this names the same directory, so the comparison ignores
  // case too.
  EXPECT_EQ(tool.execute(toolCall("read_file", R"({"path":".GIT/config"})")), gitFiles);
  EXPECT_EQ(tool.execute(toolCall("read_file", R"({"path":"config-link"})")), gitFiles);
  // A directory fails with the system's own error text, of which only the beginning is compared.
  EXPECT_THAT(tool.execute(toolCall("read_file", R"({"path":"src"})")),
              StartsWith("ERROR: Could not read the file: cannot read src: Is a directory"));
  EXPECT_THAT(tool.execute(toolCall("read_file", R"({"path":"gone.txt"})")),
              StartsWith("ERROR: Could not read the file: cannot read gone.txt: No such file or directory"));
}

TEST_F(ReadFileToolTest, atARefReadsCommittedContentOnly) {
  ReadFileExecutor tool = atMain();
  EXPECT_THAT(tool.execute(toolCall("read_file", R"({"path":"src/app.ts","end_line":1})")),
              StartsWith("<src/app.ts> (lines 1\u20131 of 40)\n[   1] // app\n"));
  // .env exists on disk but was never committed, so at main it is simply not found and the ignore
  // message does not appear.
  EXPECT_EQ(tool.execute(toolCall("read_file", R"({"path":".env"})")),
            "ERROR: Could not read the file: referenceNotFound(\"main:.env\")");
}

}  // namespace
}  // namespace quorvex
