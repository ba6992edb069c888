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

}  // namespace
}  // namespace quorvex
