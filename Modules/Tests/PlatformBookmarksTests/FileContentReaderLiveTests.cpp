// Reading working-tree files as lines.
#include "PlatformBookmarks/FileContentReaderLive.h"

#include "TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvex {
namespace {

struct LinesCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> expected;
};

class FileContentReaderLines : public testing::TestWithParam<LinesCase> {};

TEST_P(FileContentReaderLines, splitsTheFile) {
  TemporaryDirectory temp;
  const auto file = temp.writeFile("f.txt", GetParam().bytes);
  EXPECT_EQ(FileContentReaderLive().lines(file), std::optional(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileContentReaderLines,
    testing::Values(LinesCase{"empty", "", {}}, LinesCase{"oneLineFeed", "\n", {""}},
                    LinesCase{"twoLines", "a\nb", {"a", "b"}}, LinesCase{"finalLineFeed", "a\nb\n", {"a", "b"}},
                    LinesCase{"twoFinalLineFeeds", "a\nb\n\n", {"a", "b", ""}},
                    LinesCase{"windowsLineEnds", "a\r\nb\r\n", {"a\r", "b\r"}},
                    LinesCase{"loneCarriageReturn", "a\rb", {"a\rb"}},
                    LinesCase{"invalidUtf8", "ok\xFF\xFE" "end\n\xC3", {"ok\xEF\xBF\xBD\xEF\xBF\xBD" "end", "\xEF\xBF\xBD"}},
                    LinesCase{"byteOrderMarkKept", "\xEF\xBB\xBFx", {"\xEF\xBB\xBFx"}},
                    LinesCase{"nulBytesKept", std::string("a\0b\n", 4), {std::string("a\0b", 3)}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileContentReaderLive, unreadablePathsGiveNothing) {
  TemporaryDirectory temp;
  const FileContentReaderLive reader;
  EXPECT_EQ(reader.lines(temp.path()), std::nullopt);
  EXPECT_EQ(reader.lines(temp.path() / "missing.txt"), std::nullopt);
  // A FIFO would block a reader that opened it for reading; it is no file to read.
  ASSERT_EQ(::mkfifo((temp.path() / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(reader.lines(temp.path() / "pipe"), std::nullopt);
}

TEST(FileContentReaderLive, followsSymbolicLinksToFiles) {
  TemporaryDirectory temp;
  temp.writeFile("target.txt", "x\ny\n");
  std::filesystem::create_symlink("target.txt", temp.path() / "link.txt");
  EXPECT_EQ(FileContentReaderLive().lines(temp.path() / "link.txt"), (std::vector<std::string>{"x", "y"}));
}

/// One read through a resolved descriptor: what it gave, or why not.
struct ResolvedReadCase {
  const char* name;
  std::string path;  // relative to the fixture folder
  std::uint64_t maxBytes;
  std::vector<std::string> lines;
  std::string failure;
};

class FileContentReaderResolved : public testing::TestWithParam<ResolvedReadCase> {
 protected:
  void SetUp() override {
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
  ASSERT_TRUE(resolved);
  const FileLines read = FileContentReaderLive().lines(*resolved, c.maxBytes, CancelToken());
  EXPECT_EQ(read.lines, c.lines);
  EXPECT_EQ(read.failure, c.failure);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileContentReaderResolved,
    testing::Values(ResolvedReadCase{"file", "five.txt", 100, {"a", "bc"}, ""},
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
  source.cancel();
  EXPECT_THROW((void)FileContentReaderLive().lines(*resolved, 100, source.token()), CancellationError);
}

TEST(FileContentReaderLive, refusesAFileSwappedSinceItWasResolved) {
  TemporaryDirectory temp;
  temp.writeFile("f.txt", "old\n");
  temp.writeFile("other.txt", "new\n");
  const std::optional<ResolvedPath> resolved = resolvePath((temp.path() / "f.txt").string());
  ASSERT_TRUE(resolved);
  std::filesystem::rename(temp.path() / "other.txt", temp.path() / "f.txt");
  EXPECT_EQ(FileContentReaderLive().lines(*resolved, 100, CancelToken()).failure, "No such file or directory");
}

}  // namespace
}  // namespace quorvex
