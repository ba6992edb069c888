// The pure steps of the repository search: path normalisation, git's argument list and the parser of
// git grep's output.
#include "GitKitLibgit2/RepoSearchLibgit2.h"

#include "PlatformFoundation/PathText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvex {
namespace repo_search_parsing_tests {

// The strings are std::string rather than char pointers, so comparison is by content.
struct NormalizeCase {
  const char* name;
  std::string input;
  std::string expected;
};

class NormalizedDirectoryPath : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(NormalizedDirectoryPath, normalizes) {
  EXPECT_EQ(RepoSearchLibgit2::normalizedDirectoryPath(GetParam().input), GetParam().expected);
}

// The cases fix the order of the steps: spaces and tabs are trimmed, a lone "." becomes the root,
// and then slashes are removed at both ends. " \tsrc/ " becomes "src/" and then "src". "/." is not
// a lone dot when that is tested, so it ends as "." and not as the empty path. Line breaks are
// kept because they can belong to a file name.
INSTANTIATE_TEST_SUITE_P(
    Cases, NormalizedDirectoryPath,
    ::testing::Values(NormalizeCase{"empty", "", ""}, NormalizeCase{"dot", ".", ""}, NormalizeCase{"slash", "/", ""},
                    NormalizeCase{"dotWithBlanks", " \t. ", ""}, NormalizeCase{"trailingSlash", "src/", "src"},
                    NormalizeCase{"blanksAround", " \tsrc/ ", "src"}, NormalizeCase{"manySlashes", "//a/b//", "a/b"},
                    NormalizeCase{"dotSlashKept", "./src", "./src"},
                    NormalizeCase{"lineBreaksKept", "\nsrc\n", "\nsrc\n"},
                    NormalizeCase{"slashDotIsNotRoot", "/.", "."}),
    [](const auto& info) { return std::string(info.param.name); });

// An expected nullopt means the line is no match and is to be skipped, not that parsing fails with
// an error.
struct LineCase {
  const char* name;
  std::string line;
  std::optional<GrepMatch> expected;
};

class ParseGrepLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(ParseGrepLine, parses) { EXPECT_EQ(RepoSearchLibgit2::parseGrepLine(GetParam().line), GetParam().expected); }

// The path ends at the first colon that is followed by digits and another colon: in
// "src/a:b.c:3:x" the first colon fails that test, and in "notes:12:34:text" the 12 wins over the
// 34. 9223372036854775807 is the largest signed 64-bit value; one more drops the line, without
// trying the later ":1:". A path in quotes ends at its closing quote, so the ":1:" inside it is
// ignored, and \303\244 becomes the bytes C3 A4. Without a closing quote the line is read as
// unquoted.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseGrepLine,
    ::testing::Values(
        LineCase{"plain", "src/a.c:12:int x;", GrepMatch{"src/a.c", 12, "int x;"}},
        LineCase{"colonInPath", "src/a:b.c:3:x", GrepMatch{"src/a:b.c", 3, "x"}},
        LineCase{"digitsInText", "notes:12:34:text", GrepMatch{"notes", 12, "34:text"}},
        LineCase{"emptyText", "a.c:5:", GrepMatch{"a.c", 5, ""}},
        LineCase{"emptyPath", ":7:x", GrepMatch{"", 7, "x"}},
        LineCase{"noNumber", "a.c:x:y", std::nullopt}, LineCase{"emptyNumber", "a.c::x", std::nullopt},
        LineCase{"noSecondColon", "a.c:12", std::nullopt}, LineCase{"noColon", "plain text", std::nullopt},
        LineCase{"nineteenDigits", "a:9223372036854775807:x", GrepMatch{"a", 9223372036854775807, "x"}},
        LineCase{"overflowDropsLine", "a:9223372036854775808:x:1:y", std::nullopt},
        LineCase{"twentyDigits", "a:12345678901234567890:x", std::nullopt},
        LineCase{"quotedPath", R"("a\"b.txt":1:hello)", GrepMatch{"a\"b.txt", 1, "hello"}},
        LineCase{"quotedTab", R"("tab\there.txt":2:x)", GrepMatch{"tab\there.txt", 2, "x"}},
        LineCase{"quotedOctalUtf8", R"("n\303\244me.txt":3:x)", GrepMatch{"n\xC3\xA4me.txt", 3, "x"}},
        LineCase{"quotedBackslash", R"("a\\b:1:c.txt":4:t)", GrepMatch{"a\\b:1:c.txt", 4, "t"}},
        // The byte is kept, written as the path text that stands for it.
        LineCase{"quotedInvalidByte", R"("x\377.txt":5:t)", GrepMatch{pathFromBytes("x\xFF.txt"), 5, "t"}},
        LineCase{"unclosedQuoteFallsBack", R"("abc:1:x)", GrepMatch{"\"abc", 1, "x"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The prefix is removed up to the first colon before a line is parsed, which puts the opening
// quote of a quoted path at the start. "main:garbage" leaves "garbage", which has no number and is
// skipped, as are the blank line and the one without a colon. One bad line does not stop the rest.
TEST(ParseGrepOutput, withRevisionDropsThePrefixAndLinesWithoutColon) {
  const auto matches = RepoSearchLibgit2::parseGrepOutput(
      "main:src/a.c:12:int x;\nnoColonHere\n\nmain:\"q\\\"d.c\":2:y\nmain:garbage\n", true);
  EXPECT_EQ(matches, (std::vector<GrepMatch>{{"src/a.c", 12, "int x;"}, {"q\"d.c", 2, "y"}}));
}

// The last line has no line feed and still counts. The result keeps the order of the output, with
// b.txt before a.txt, since nothing is sorted afterwards.
TEST(ParseGrepOutput, keepsCarriageReturnsAndGitsOrder) {
  const auto matches = RepoSearchLibgit2::parseGrepOutput("b.txt:1:one\r\nb.txt:2:two\r\na.txt:9:x", false);
  EXPECT_EQ(matches, (std::vector<GrepMatch>{{"b.txt", 1, "one\r"}, {"b.txt", 2, "two\r"}, {"a.txt", 9, "x"}}));
}

// The order is part of the contract: settings and --literal-pathspecs belong to git itself and
// must stand before "grep", and the options of grep follow it.
TEST(GrepArguments, pinOutputSettingsAndEndOptionsBeforePaths) {
  const RepoHandle repo{"/r/x"};
  // The query "-v" comes directly after -e, which makes it a pattern and not an option. The
  // revision follows the pattern, and "--" separates it from the path.
  EXPECT_EQ(RepoSearchLibgit2::grepArguments(repo, std::string(40, 'a'), "-v", std::string("src"), true),
            (std::vector<std::string>{"-C", "/r/x", "-c", "core.quotePath=false", "-c", "grep.column=false", "-c",
                                      "grep.fallbackToNoIndex=false", "-c", "core.fsmonitor=false", "-c",
                                      "core.hooksPath=/dev/null", "-c", "credential.helper=", "--no-pager",
                                      "--literal-pathspecs", "grep", "--no-color", "--no-textconv", "-I",
                                      "-n", "-E", "-e",
                                      "-v", std::string(40, 'a'), "--", "src"}));
  // An empty path means the whole repository and adds no argument, since an empty string is no
  // usable path for git. The "--" stays even with nothing behind it.
  EXPECT_EQ(RepoSearchLibgit2::grepArguments(repo, std::nullopt, "q", std::string(""), false),
            (std::vector<std::string>{"-C", "/r/x", "-c", "core.quotePath=false", "-c", "grep.column=false", "-c",
                                      "grep.fallbackToNoIndex=false", "-c", "core.fsmonitor=false", "-c",
                                      "core.hooksPath=/dev/null", "-c", "credential.helper=", "--no-pager",
                                      "--literal-pathspecs", "grep", "--no-color", "--no-textconv", "-I",
                                      "-n", "--fixed-strings", "-e", "q", "--"}));
}

}  // namespace
}  // namespace quorvex
