#include "PlatformMCPServer/Read/MCPReadResourceURI.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <unordered_set>

namespace quorvex {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MCPReadResourceURI and not move into the test namespace below. The fields are written whatever
// the kind is, and the quotes make an empty field or a trailing blank, as in "V ", visible in a
// failure message.
void PrintTo(const MCPReadResourceURI& uri, std::ostream* out) {
  *out << "kind " << static_cast<int>(uri.kind()) << " repoId \"" << uri.repoId() << "\" reviewId \"" << uri.reviewId()
       << "\" filePath \"" << uri.filePath() << "\"";
}

namespace mcp_read_address_tests {

using URI = MCPReadResourceURI;

struct ParseCase {
  // Becomes the end of the test's name, so it must be unique within its instantiation and hold
  // only letters and digits. "Plain" may occur in both Repos and RepoReviews because the
  // instantiation prefix tells them apart.
  const char* name;
  std::string text;
  std::optional<URI> expected;  // nullopt: not an address
};

class AddressParsing : public ::testing::TestWithParam<ParseCase> {};

// Comparing the optionals covers refusal and success in one check: nullopt equals only nullopt, so
// a refused text fails where an address is expected, and the other way round.
TEST_P(AddressParsing, GivesTheKindAndFields) { EXPECT_EQ(URI::parse(GetParam().text), GetParam().expected); }

// The scheme and host must match exactly, including case, and the host is not decoded: %72 is "r",
// yet "%72epos" is refused. One slash after the host is tolerated, but a further segment, a query
// or a surrounding blank is not.
INSTANTIATE_TEST_SUITE_P(
    Repos, AddressParsing,
    ::testing::Values(ParseCase{"Plain", "quorvex://repos", URI::repos()},
                      ParseCase{"TrailingSlash", "quorvex://repos/", URI::repos()},
                      ParseCase{"ExtraSegment", "quorvex://repos/x", std::nullopt},
                      ParseCase{"UpperCaseScheme", "QUORVEX://repos", std::nullopt},
                      ParseCase{"OneSlash", "quorvex:/repos", std::nullopt},
                      ParseCase{"NoSlashes", "quorvex:repos", std::nullopt},
                      ParseCase{"NoScheme", "://repos", std::nullopt},
                      ParseCase{"OtherScheme", "other://repos", std::nullopt},
                      ParseCase{"EmptyHost", "quorvex:///repos", std::nullopt},
                      ParseCase{"EscapedHost", "quorvex://%72epos", std::nullopt},
                      ParseCase{"LeadingBlank", " quorvex://repos", std::nullopt},
                      ParseCase{"TrailingBlank", "quorvex://repos ", std::nullopt},
                      ParseCase{"Query", "quorvex://repos?x", std::nullopt},
                      ParseCase{"Empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The id is decoded (%2D is "-", so "a%2Db" becomes "a-b") and may be empty, but "reviews" must be
// the last segment: unlike the repos address, a trailing slash is refused here.
INSTANTIATE_TEST_SUITE_P(
    RepoReviews, AddressParsing,
    ::testing::Values(ParseCase{"Plain", "quorvex://repo/R/reviews", URI::repoReviews("R")},
                      ParseCase{"EmptyId", "quorvex://repo//reviews", URI::repoReviews("")},
                      ParseCase{"DecodedId", "quorvex://repo/a%2Db/reviews", URI::repoReviews("a-b")},
                      ParseCase{"NoReviews", "quorvex://repo/R", std::nullopt},
                      ParseCase{"TrailingSlash", "quorvex://repo/R/reviews/", std::nullopt},
                      ParseCase{"Comments", "quorvex://repo/R/comments", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Ids are not checked, so blanks and "?x" stay in them, but an empty one is refused. The second
// segment is decoded before it is compared: %64 is "d", so "%64iff" is "diff". "diff" alone means
// the whole diff, "diff/" a file diff with an empty path. Path segments are decoded one by one,
// and one bad escape keeps its whole segment raw: "a%20%zz" stays as it is, %20 included. The
// literal "\xCC\x81" "diff" is split because "d" is a hex digit and would otherwise join the
// escape.
INSTANTIATE_TEST_SUITE_P(
    Reviews, AddressParsing,
    ::testing::Values(
        ParseCase{"Review", "quorvex://review/V", URI::review("V")},
        ParseCase{"NoSegments", "quorvex://review", std::nullopt},
        ParseCase{"OnlySlash", "quorvex://review/", std::nullopt},
        ParseCase{"EmptySecondSegment", "quorvex://review/V/", std::nullopt},
        ParseCase{"NotAUuid", "quorvex://review/not-a-uuid", URI::review("not-a-uuid")},
        ParseCase{"BlankKept", "quorvex://review/V ", URI::review("V ")},
        ParseCase{"QueryKept", "quorvex://review/V?x", URI::review("V?x")},
        ParseCase{"Diff", "quorvex://review/V/diff", URI::reviewDiff("V")},
        ParseCase{"Comments", "quorvex://review/V/comments", URI::reviewComments("V")},
        ParseCase{"Annotations", "quorvex://review/V/annotations", URI::reviewAnnotations("V")},
        ParseCase{"UpperCaseAnnotations", "quorvex://review/V/ANNOTATIONS", std::nullopt},
        ParseCase{"CommentsWithMore", "quorvex://review/V/comments/x", std::nullopt},
        ParseCase{"EscapedDiff", "quorvex://review/V/%64iff", URI::reviewDiff("V")},
        ParseCase{"EmptyFilePath", "quorvex://review/V/diff/", URI::reviewFileDiff("V", "")},
        ParseCase{"FilePath", "quorvex://review/V/diff/src/main.c", URI::reviewFileDiff("V", "src/main.c")},
        ParseCase{"DoubleSlashKept", "quorvex://review/V/diff/src//main.c", URI::reviewFileDiff("V", "src//main.c")},
        ParseCase{"TrailingSlashKept", "quorvex://review/V/diff/src/", URI::reviewFileDiff("V", "src/")},
        ParseCase{"EscapedBlank", "quorvex://review/V/diff/a%20b.txt", URI::reviewFileDiff("V", "a b.txt")},
        ParseCase{"EscapedSlash", "quorvex://review/V/diff/a%2Fb", URI::reviewFileDiff("V", "a/b")},
        ParseCase{"LowerCaseEscape", "quorvex://review/V/diff/a%2fb", URI::reviewFileDiff("V", "a/b")},
        ParseCase{"LonePercent", "quorvex://review/V/diff/100%", URI::reviewFileDiff("V", "100%")},
        ParseCase{"PercentWithOneDigit", "quorvex://review/V/diff/a%2", URI::reviewFileDiff("V", "a%2")},
        ParseCase{"MalformedEscapeKeepsWholeSegment", "quorvex://review/V/diff/a%20%zz",
                  URI::reviewFileDiff("V", "a%20%zz")},
        ParseCase{"EscapesNotUTF8", "quorvex://review/V/diff/x/%FF%FE", URI::reviewFileDiff("V", "x/%FF%FE")},
        ParseCase{"EscapedUTF8", "quorvex://review/V/diff/%C3%A9.md", URI::reviewFileDiff("V", "\xC3\xA9.md")},
        ParseCase{"PlusKept", "quorvex://review/V/diff/a+b", URI::reviewFileDiff("V", "a+b")},
        ParseCase{"OtherSecondSegment", "quorvex://review/V/files/a", std::nullopt},
        // A "/" carrying a combining mark is one character with it, not a separator.
        ParseCase{"SlashWithCombiningMark", "quorvex://review/V/\xCC\x81" "diff", URI::review("V/\xCC\x81" "diff")},
        ParseCase{"UnknownHost", "quorvex://reviews/V", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct PrintCase {
  const char* name;
  URI address;
  const char* printed;
};

class AddressPrinting : public ::testing::TestWithParam<PrintCase> {};

// The comparison with a literal is needed beside the round trip, which alone would still pass if
// printing and parsing shared the same mistake.
TEST_P(AddressPrinting, WritesTheFormAndParsesBack) {
  EXPECT_EQ(GetParam().address.string(), GetParam().printed);
  EXPECT_EQ(URI::parse(GetParam().printed), GetParam().address);
}

// Path segments are escaped separately, so "/" stays a separator and empty segments survive:
// "/a//b/" after "diff/" gives "diff//a//b/". "%" itself must be escaped, or a file name
// containing "%20" would come back with a blank. Non-ASCII characters are escaped byte by byte in
// upper-case hex, so \xC3\xA9 becomes %C3%A9.
INSTANTIATE_TEST_SUITE_P(
    Kinds, AddressPrinting,
    ::testing::Values(
        PrintCase{"Repos", URI::repos(), "quorvex://repos"},
        PrintCase{"RepoReviews", URI::repoReviews("R1"), "quorvex://repo/R1/reviews"},
        PrintCase{"Review", URI::review("V1"), "quorvex://review/V1"},
        PrintCase{"ReviewDiff", URI::reviewDiff("V1"), "quorvex://review/V1/diff"},
        PrintCase{"FileDiff", URI::reviewFileDiff("V1", "docs/a b%.md"), "quorvex://review/V1/diff/docs/a%20b%25.md"},
        PrintCase{"FileDiffKeptCharacters", URI::reviewFileDiff("V1", "a-._~!$&'()*+,=:@/Z9"),
                  "quorvex://review/V1/diff/a-._~!$&'()*+,=:@/Z9"},
        PrintCase{"FileDiffEscapedCharacters", URI::reviewFileDiff("V1", "a;b?c#d\xC3\xA9"),
                  "quorvex://review/V1/diff/a%3Bb%3Fc%23d%C3%A9"},
        PrintCase{"FileDiffEmptySegments", URI::reviewFileDiff("V1", "/a//b/"), "quorvex://review/V1/diff//a//b/"},
        PrintCase{"Comments", URI::reviewComments("V1"), "quorvex://review/V1/comments"},
        PrintCase{"Annotations", URI::reviewAnnotations("V1"), "quorvex://review/V1/annotations"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MCPReadResourceURI, EqualityAndHashingCoverKindAndFields) {
  // Each pair differs in kind or in a field: four entries carry "A" under different kinds, and "a"
  // differs from "A" only in case.
  const std::unordered_set<URI> set{URI::review("A"), URI::reviewDiff("A"), URI::reviewFileDiff("A", ""),
                                    URI::review("a"), URI::repoReviews("A")};
  EXPECT_EQ(set.size(), 5U);
  // Finding an equal address built anew needs equal values to hash equally, which the set's size
  // alone does not show.
  EXPECT_EQ(set.count(URI::review("A")), 1U);
  EXPECT_EQ(set.count(URI::reviewFileDiff("A", "x")), 0U);
  EXPECT_NE(URI::reviewFileDiff("A", ""), URI::reviewDiff("A"));
}

TEST(MCPReadResourceURI, SegmentThatIsNotUTF8IsPrintedAsIs) {
  // The rule works per segment: "ok dir" gets its %20, while the blank after \xFF stays raw
  // because that segment is not valid UTF-8.
  EXPECT_EQ(encodeMCPReadAddressPath("ok dir/\xFF x"), "ok%20dir/\xFF x");
}

}  // namespace
}  // namespace quorvex
