// Reading working-tree files as lines.
#include "PlatformBookmarks/FileContentReaderLive.h"

#include "TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvex {
namespace file_content_reader_live_tests {

// Runs FileContentReaderLive against real files and compares whole results. One lines overload
// takes a folder and a relative path and gives optional lines; the other takes a ResolvedPath, a
// byte limit and a cancel token and gives lines plus a failure text. The working-tree cases share
// one folder built before the first of them, while the resolved cases build a new folder per test.
// The two overloads differ on symbolic links: the first gives the text of a link, the second reads
// the file behind it. The closing tests cover cancellation and a file replaced between resolving
// and reading.
struct LinesCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> expected;
};

class FileContentReaderLines : public ::testing::TestWithParam<LinesCase> {};

TEST_P(FileContentReaderLines, splitsTheFile) {
  TemporaryDirectory temp;
  temp.writeFile("f.txt", GetParam().bytes);
  // The optional itself is compared, so a failed read (no value) cannot pass for the empty file,
  // which must give a value holding zero lines.
  EXPECT_EQ(FileContentReaderLive().lines(temp.path(), "f.txt"), std::optional(GetParam().expected));
}

// A line feed ends a line rather than separating two: "a\nb\n" gives two lines, and one more line
// feed adds an empty third. Carriage returns stay in the text. In the invalid UTF-8 case \xFF,
// \xFE and the cut-off \xC3 become one U+FFFD apiece. The literals are split before "end" because
// the hex escape would otherwise swallow the "e", and the NUL case passes lengths because a plain
// C string would stop at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileContentReaderLines,
    ::testing::Values(LinesCase{"empty", "", {}}, LinesCase{"oneLineFeed", "\n", {""}},
                    LinesCase{"twoLines", "a\nb", {"a", "b"}}, LinesCase{"finalLineFeed", "a\nb\n", {"a", "b"}},
                    LinesCase{"twoFinalLineFeeds", "a\nb\n\n", {"a", "b", ""}},
                    LinesCase{"windowsLineEnds", "a\r\nb\r\n", {"a\r", "b\r"}},
                    LinesCase{"loneCarriageReturn", "a\rb", {"a\rb"}},
                    LinesCase{"invalidUtf8", "ok\xFF\xFE" "end\n\xC3", {"ok\xEF\xBF\xBD\xEF\xBF\xBD" "end", "\xEF\xBF\xBD"}},
                    LinesCase{"byteOrderMarkKept", "\xEF\xBB\xBFx", {"\xEF\xBB\xBFx"}},
                    LinesCase{"nulBytesKept", std::string("a\0b\n", 4), {std::string("a\0b", 3)}}),
    [](const auto& info) { return std::string(info.param.name); });

/// One working-tree read: the lines Git would see for a path of the fixture repository folder, or
/// none.
struct WorkingTreeCase {
  const char* name;
  std::string path;
  std::optional<std::vector<std::string>> lines;
};

class FileContentReaderWorkingTree : public ::testing::TestWithParam<WorkingTreeCase> {
 protected:
  // Runs once for the suite. Sharing the folder works because the cases just read from it; a case
  // that changed a file would affect those after it.
  static void SetUpTestSuite() {
    temp_ = new TemporaryDirectory();
    const std::filesystem::path repo = *temp_ / "repo";
    // Lies beside repo, not in it, and does exist, so the cases that expect nothing for it cannot
    // pass merely because the file is missing.
    temp_->writeFile("outside/secret.txt", "secret\n");
    temp_->writeFile("repo/src/a.txt", "a\nb\n");
    // A relative link target counts from the folder of the link, so "a.txt" here means
    // repo/src/a.txt. This stored text is also what the case expects as its single line.
    std::filesystem::create_symlink("a.txt", repo / "src" / "inner-link");
    std::filesystem::create_symlink("../outside/secret.txt", repo / "outer-link");
    std::filesystem::create_symlink("../outside", repo / "linked-folder");
    std::filesystem::create_symlink("missing.txt", repo / "dangling");
    ASSERT_EQ(::mkfifo((repo / "pipe").c_str(), 0600), 0);
    // Sparse: above the cap without writing its bytes.
    temp_->writeFile("repo/huge.log", "");
    // One byte above the cap, the smallest size that must be refused. The link to it must still be
    // read, since its own text is short.
    std::filesystem::resize_file(repo / "huge.log", kMaxToolFileBytes + 1);
    std::filesystem::create_symlink("huge.log", repo / "huge-link");
  }
  // Clears the static pointer before the delete, so it never points at a destroyed folder;
  // deleting null does nothing.
  static void TearDownTestSuite() { delete std::exchange(temp_, nullptr); }
  static TemporaryDirectory* temp_;
};
TemporaryDirectory* FileContentReaderWorkingTree::temp_ = nullptr;

TEST_P(FileContentReaderWorkingTree, readsWhatGitSeesWithoutFollowingLinks) {
  EXPECT_EQ(FileContentReaderLive().lines(*temp_ / "repo", GetParam().path), GetParam().lines);
}

// A link as the last part of the path gives its text, wherever it points and even if the target is
// missing. A link in the middle of the path gives nothing, though linked-folder/secret.txt would
// lead to a regular file.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileContentReaderWorkingTree,
    ::testing::Values(WorkingTreeCase{"file", "src/a.txt", std::vector<std::string>{"a", "b"}},
                    WorkingTreeCase{"linkInsideGivesItsText", "src/inner-link", std::vector<std::string>{"a.txt"}},
                    WorkingTreeCase{"linkOutsideGivesItsText", "outer-link",
                                    std::vector<std::string>{"../outside/secret.txt"}},
                    WorkingTreeCase{"danglingLinkGivesItsText", "dangling", std::vector<std::string>{"missing.txt"}},
                    WorkingTreeCase{"linkToAHugeFileGivesItsText", "huge-link", std::vector<std::string>{"huge.log"}},
                    WorkingTreeCase{"throughALinkedFolder", "linked-folder/secret.txt", std::nullopt},
                    WorkingTreeCase{"upAndOut", "../outside/secret.txt", std::nullopt},
                    WorkingTreeCase{"aboveTheSizeCap", "huge.log", std::nullopt},
                    WorkingTreeCase{"folder", "src", std::nullopt},
                    WorkingTreeCase{"missing", "src/none.txt", std::nullopt},
                    WorkingTreeCase{"empty", "", std::nullopt},
                    // A FIFO would block a reader that opened it for reading; it is no file to read.
                    WorkingTreeCase{"fifo", "pipe", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

/// One read through a resolved descriptor: what it gave, or why not.
struct ResolvedReadCase {
  const char* name;
  std::string path;  // relative to the fixture folder
  std::uint64_t maxBytes;
  std::vector<std::string> lines;
  // Empty when the read succeeds; the failing cases pair a text here with empty lines.
  std::string failure;
};

class FileContentReaderResolved : public ::testing::TestWithParam<ResolvedReadCase> {
 protected:
  void SetUp() override {
    // Five bytes with both line feeds counted, which the limit cases of 5 and 4 rely on.
    temp_.writeFile("five.txt", "a\nbc\n");
    temp_.writeFile("sub/x.txt", "x\n");
    std::filesystem::create_symlink("five.txt", temp_.path() / "link.txt");
    ASSERT_EQ(::mkfifo((temp_.path() / "pipe").c_str(), 0600), 0);
  }
  TemporaryDirectory temp_;
};

TEST_P(FileContentReaderResolved, readsOnlyRegularFilesUpToTheLimit) {
  const ResolvedReadCase& c = GetParam();
  const std::optional<ResolvedPath> resolved = resolvePath((temp_.path() / c.path).string());
  // Resolving has to succeed for the folder, the FIFO and the missing file too: their failures are
  // expected from the read, not from resolvePath.
  ASSERT_TRUE(resolved);
  const FileLines read = FileContentReaderLive().lines(*resolved, c.maxBytes, CancelToken());
  EXPECT_EQ(read.lines, c.lines);
  EXPECT_EQ(read.failure, c.failure);
}

// The limit is inclusive: 5 bytes pass a limit of 5, while a limit of 4 fails and gives no partial
// lines.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileContentReaderResolved,
    ::testing::Values(ResolvedReadCase{"file", "five.txt", 100, {"a", "bc"}, ""},
                    ResolvedReadCase{"exactlyAtTheLimit", "five.txt", 5, {"a", "bc"}, ""},
                    ResolvedReadCase{
                        "aboveTheLimit", "five.txt", 4, {}, "File too large: above the limit of 4 bytes for one read"},
                    ResolvedReadCase{"throughALink", "link.txt", 100, {"a", "bc"}, ""},
                    ResolvedReadCase{"folder", "sub", 100, {}, "Is a directory"},
                    ResolvedReadCase{"missing", "sub/none.txt", 100, {}, "No such file or directory"},
                    // A FIFO is never opened: opening it for reading would wait for a writer.
                    ResolvedReadCase{"fifo", "pipe", 100, {}, "Not a regular file"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileContentReaderLive, aCancelledReadEnds) {
  TemporaryDirectory temp;
  temp.writeFile("f.txt", "x\n");
  const std::optional<ResolvedPath> resolved = resolvePath((temp.path() / "f.txt").string());
  ASSERT_TRUE(resolved);
  CancelSource source;
  // Cancelled before the read starts, so the result does not depend on timing. The file exists and
  // fits the limit, which leaves cancellation as the reason to throw.
  source.cancel();
  EXPECT_THROW((void)FileContentReaderLive().lines(*resolved, 100, source.token()), CancellationError);
}

TEST(FileContentReaderLive, refusesAFileSwappedSinceItWasResolved) {
  TemporaryDirectory temp;
  temp.writeFile("f.txt", "old\n");
  temp.writeFile("other.txt", "new\n");
  const std::optional<ResolvedPath> resolved = resolvePath((temp.path() / "f.txt").string());
  ASSERT_TRUE(resolved);
  // The rename puts another file under the resolved path. The path still names a readable file,
  // yet the read must report it as missing instead of returning "new".
  std::filesystem::rename(temp.path() / "other.txt", temp.path() / "f.txt");
  EXPECT_EQ(FileContentReaderLive().lines(*resolved, 100, CancelToken()).failure, "No such file or directory");
}

}  // namespace
}  // namespace quorvex
