// grep over real repositories: the answer's header, lines and footers under the match, line and byte
// caps, validation, caching, failures of git, and arguments that must not change what git does.
#include "CoreReviewEngine/GrepTool.h"

#include "ToolTestSupport.h"

#include "TestSupport/GitRepoBuilder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quorvex {
namespace grep_tool_tests {

using testing_support::jsonString;
using testing_support::LiveServices;
using testing_support::ScriptedRepoSearch;
using testing_support::toolCall;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Appends whole copies, so the result holds `times` times the bytes of `piece`. With a three-byte
// character, the number of characters and the number of bytes differ, which the cap tests rely on.
std::string repeat(std::string_view piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// Counts newline characters, so text after the last newline would not count. Answers with matches
// end in a newline, which makes this the header plus the match lines plus a footer if there is
// one.
std::size_t lineCount(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

// The repository is built once for the suite and shared, so a test must not change it. The
// services belong to the fixture object, which gtest creates anew for each test.
class GrepToolTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    repo_ = std::make_unique<GitRepoBuilder>();
    std::string many;
    for (int i = 0; i < 250; ++i) many += "hit " + std::to_string(i) + "\n";
    std::string wide;  // 60 lines of 400 three-byte characters after the word
    // Four letters and 396 three-byte characters make 400 characters in 1192 bytes. The line just
    // escapes the cut at 400 characters, and 60 lines stay under the match cap, so the byte limit
    // alone shortens the answer.
    for (int i = 0; i < 60; ++i) wide += "wide" + repeat("\xE2\x82\xAC", 396) + "\n";
    std::string wider;
    // Again 400 characters a line, but with 250 lines both the match cap and the byte limit apply.
    for (int i = 0; i < 250; ++i) wider += "wider" + repeat("\xE2\x82\xAC", 395) + "\n";
    repo_->commitFiles({{"src/app.ts", repeat("// filler\n", 39) + "  const html = render(view);\n"},
                        {"src/view.ts", repeat("\n", 11) + "export function render(view: View): string {\n"},
                        {"docs/render.md", "render once\n"},
                        {"many.txt", many},
                        {"wide.txt", wide},
                        {"wider.txt", wider},
                        {"long.txt", "L" + repeat("x", 400) + "\nM" + repeat("y", 399) + "\n"},
                        {"quotes.txt", "say \"hi\" now\n"},
                        {"blank.txt", "a b\n"},
                        {"opts.txt", "-e --help -v\n"},
                        {"*.c", "star file render\n"},
                        {"x", "render x\n"}},
                       "first");
    // The branch shares its name with a folder of the same commit, so a bare "src" could mean
    // either one to git.
    repo_->branch("src");
    repo_->write("src/app.ts", "render on disk\n");
  }
  static void TearDownTestSuite() { repo_.reset(); }

  // The ref "working tree" selects the files on disk in place of a commit. Each call returns a new
  // executor, so tests about the cache must keep one in a variable and reuse it.
  GrepExecutor at(const std::string& ref, const RepoSearch& search) {
    return GrepExecutor(repo_->path(), ref, search, RepoHandle{repo_->path()});
  }
  std::string grepAtMain(const std::string& arguments) { return at("main", services_.search).execute(toolCall("grep", arguments)); }

  static std::unique_ptr<GitRepoBuilder> repo_;
  LiveServices services_;
};

std::unique_ptr<GitRepoBuilder> GrepToolTest::repo_;

TEST_F(GrepToolTest, answersTheExample) {
  // The matched line keeps its own indentation after the separator: one space from the format and
  // two from the file give the three seen before "const".
  EXPECT_EQ(grepAtMain(R"({"query":"render","path":"src"})"),
            "<grep q=\"render\" in=src @ main> (2 matches)\n"
            "src/app.ts:40:   const html = render(view);\n"
            "src/view.ts:12: export function render(view: View): string {\n");
  // Without a path the header has no " in=" part, and a single result is written "1 match".
  EXPECT_EQ(grepAtMain(R"({"query":"render once"})"), "<grep q=\"render once\" @ main> (1 match)\ndocs/render.md:1: render once\n");
  EXPECT_EQ(grepAtMain(R"({"query":"absent text"})"), "<grep q=\"absent text\" @ main> (0 matches)\n(no matches)\n");
  // Quotes are escaped in the header, where they would end the q attribute, but the matched line
  // is shown as it stands in the file.
  EXPECT_EQ(grepAtMain(R"({"query":"say \"hi\""})"),
            "<grep q=\"say &quot;hi&quot;\" @ main> (1 match)\nquotes.txt:1: say \"hi\" now\n");
  // A single blank is a valid query and is searched as it is; a blank path, by contrast, counts as
  // no path.
  EXPECT_EQ(grepAtMain(R"({"query":" ","path":"blank.txt"})"), "<grep q=\" \" in=blank.txt @ main> (1 match)\nblank.txt:1: a b\n");
  // A regex query is marked by re= in place of q= in the header.
  EXPECT_EQ(grepAtMain(R"({"query":"ren+der o","regex":true})"),
            "<grep re=\"ren+der o\" @ main> (1 match)\ndocs/render.md:1: render once\n");
}

TEST_F(GrepToolTest, capsMatchesAndCountsTheRest) {
  const std::string answer = grepAtMain(R"({"query":"hit ","path":"many.txt"})");
  EXPECT_THAT(answer, StartsWith("<grep q=\"hit \" in=many.txt @ main> (100 of 250 matches shown)\nmany.txt:1: hit 0\n"));
  EXPECT_THAT(answer, HasSubstr("many.txt:100: hit 99\n(150 more matches truncated; cap is 100)\n"));
  // The header, 100 matches and the footer make 102 lines.
  EXPECT_EQ(lineCount(answer), 102U);
}

TEST_F(GrepToolTest, holdsTheAnswerUnderFiftyKilobytes) {
  // The loop below works out how many lines fit, starting from the bytes of this header. With its
  // 48 bytes, nine lines of 1205 and then 33 of 1206 come to 50691; a 43rd line would pass 51200,
  // so 42 fit.
  const std::string header = "<grep q=\"wide\" in=wide.txt @ main> (60 matches)\n";
  std::size_t bytes = header.size();
  std::size_t fitting = 0;
  for (int i = 1; i <= 60; ++i) {
    const std::size_t line = std::string("wide.txt:" + std::to_string(i) + ": wide").size() + 396 * 3 + 1;
    if (bytes + line > 51200) break;
    bytes += line;
    ++fitting;
  }
  // If all 60 lines fitted, nothing would be cut and the checks below would prove nothing, so the
  // test stops here should the fixture shrink.
  ASSERT_LT(fitting, 60U);
  const std::string answer = grepAtMain(R"({"query":"wide","path":"wide.txt"})");
  EXPECT_THAT(answer, StartsWith(header));
  EXPECT_EQ(lineCount(answer), 1 + fitting + 1);
  EXPECT_THAT(answer, EndsWith("(further matches truncated to stay under 50 KB)\n"));
  // The loop counts the header and match lines but not the footer, so 64 bytes are allowed on top
  // for its 48.
  EXPECT_LE(answer.size(), 51200U + 64U);

  // Over the match cap as well: the footer still counts the matches beyond it.
  const std::string wider = grepAtMain(R"({"query":"wider","path":"wider.txt"})");
  EXPECT_THAT(wider, StartsWith("<grep q=\"wider\" in=wider.txt @ main> (100 of 250 matches shown)\n"));
  EXPECT_THAT(wider, EndsWith("(150 more matches truncated; cap is 100)\n"));
  // A match line takes about 1200 bytes, so the byte limit is reached long before 100 lines. The
  // footer is nevertheless the one of the match cap, not the one about 50 KB.
  EXPECT_LT(lineCount(wider), 100U);
}

TEST_F(GrepToolTest, cutsLinesAtFourHundredCharacters) {
  const std::string answer = grepAtMain(R"({"query":"x","path":"long.txt"})");
  // The line is L and 400 times x. The first 400 characters stay, which are L and 399 times x, and
  // the marker follows them.
  EXPECT_EQ(answer, "<grep q=\"x\" in=long.txt @ main> (1 match)\nlong.txt:1: L" + repeat("x", 399) +
                        " \u2026 (line truncated)\n");
  // Exactly 400 characters are left whole and get no marker.
  EXPECT_EQ(grepAtMain(R"({"query":"My","path":"long.txt"})"),
            "<grep q=\"My\" in=long.txt @ main> (1 match)\nlong.txt:2: M" + repeat("y", 399) + "\n");
  // A line the search itself cut short is marked as truncated too.
  EXPECT_EQ(GrepExecutor::matchLine(GrepMatch{"a.c", 3, "short", true}), "a.c:3: short \u2026 (line truncated)");
}

TEST_F(GrepToolTest, validatesQueryAndPath) {
  // The longest query allowed; one more letter, as in the next check, is refused with its length
  // in the message.
  EXPECT_THAT(grepAtMain("{\"query\":" + jsonString(repeat("q", 256)) + "}"), StartsWith("<grep q=\""));
  EXPECT_EQ(grepAtMain("{\"query\":" + jsonString(repeat("q", 257)) + "}"), "ERROR: Query is 257 chars; cap is 256.");
  // Characters, not bytes: 256 letters of two bytes each pass.
  EXPECT_THAT(grepAtMain("{\"query\":" + jsonString(repeat("\xC3\xA4", 256)) + "}"), StartsWith("<grep q=\""));
  EXPECT_EQ(grepAtMain(R"({"query":""})"), "ERROR: Query is empty. Provide a non-empty substring or regex.");
  EXPECT_EQ(grepAtMain(R"({"query":"render","path":"/src"})"),
            "ERROR: Absolute paths are not allowed. Provide a repo-relative path (no leading slash).");
  // The ".." is refused wherever it stands in the path, here after a folder that exists.
  EXPECT_EQ(grepAtMain(R"({"query":"render","path":"src/../.."})"), "ERROR: Path traversal ('..') is not allowed.");
  // A path of blanks is no path: no check, no " in=".
  EXPECT_THAT(grepAtMain(R"({"query":"render once","path":" \t"})"), StartsWith("<grep q=\"render once\" @ main> (1 match)"));
  const std::string malformed = "ERROR: Could not parse arguments. Expected {\"query\":\"...\"}; optional path/regex.";
  // In turn: broken JSON, no query, a query that is a number, a path that is a number, and a regex
  // flag given as a string. Wrong types are refused rather than converted.
  for (const char* arguments : {"{", R"({"path":"x"})", R"({"query":1})", R"({"query":"a","path":2})",
                                R"({"query":"a","regex":"true"})"}) {
    EXPECT_EQ(grepAtMain(arguments), malformed) << arguments;
  }
  // The arguments lack a query as well, yet the answer speaks of the name, so the name is checked
  // before the arguments are parsed.
  EXPECT_EQ(at("main", services_.search).execute(toolCall("Grep", "{}")), "ERROR: Unknown tool 'Grep'. Expected 'grep'.");
}

TEST_F(GrepToolTest, reportsGitsFailures) {
  // Only the prefix is compared, because the rest is the text of git's own complaint about the
  // pattern.
  EXPECT_THAT(grepAtMain(R"({"query":"(unclosed","regex":true})"), StartsWith("ERROR: Could not run grep: "));
  EXPECT_EQ(at("nope", services_.search).execute(toolCall("grep", R"({"query":"x"})")),
            "ERROR: Could not resolve reference: nope");
  ScriptedRepoSearch search(services_.search);
  // Throws the timeout at once, so the test needs no pattern that really runs for 30 seconds.
  search.onGrep = [](const std::optional<std::string>&, const std::string&, const std::optional<std::string>&)
      -> std::vector<GrepMatch> { throw RepoSearchError::processFailed("git grep timed out after 30 s"); };
  GrepExecutor tool = at("main", search);
  EXPECT_EQ(tool.execute(toolCall("grep", R"({"query":"(a*)*b","regex":true})")),
            "ERROR: Could not run grep: git grep timed out after 30 s");
  // The limits passed to the search are recorded even though the call threw, which shows that the
  // tool hands on both the timeout and the line limit.
  EXPECT_EQ(search.lastLimits.timeout, kSearchTimeout);
  EXPECT_EQ(search.lastLimits.maxLineBytes, kSearchLineBytes);
}

TEST_F(GrepToolTest, keepsArgumentsFromActingAsOptionsOrPatterns) {
  EXPECT_EQ(grepAtMain(R"({"query":"-e --help"})"), "<grep q=\"-e --help\" @ main> (1 match)\nopts.txt:1: -e --help -v\n");
  // As an option, -v would turn the search round and return the lines that do not match; as text
  // it is found in one line.
  EXPECT_EQ(grepAtMain(R"({"query":"-v"})"), "<grep q=\"-v\" @ main> (1 match)\nopts.txt:1: -e --help -v\n");
  EXPECT_EQ(grepAtMain(R"({"query":"render","path":"*.c"})"),
            "<grep q=\"render\" in=*.c @ main> (1 match)\n*.c:1: star file render\n");
  // As a git pathspec this would match files throughout the repository. Taken literally it names
  // no file, hence 0 matches.
  EXPECT_EQ(grepAtMain(R"({"query":"render","path":":(glob)**"})"),
            "<grep q=\"render\" in=:(glob)** @ main> (0 matches)\n(no matches)\n");
  // Read as a pathspec this would exclude x and search everything else, where "render" does occur,
  // so 0 matches proves that the path was taken literally.
  EXPECT_EQ(grepAtMain(R"({"query":"render","path":":!x"})"), "<grep q=\"render\" in=:!x @ main> (0 matches)\n(no matches)\n");
  // The JSON escape decodes to a real NUL character, at which a process argument would end. The
  // query must be refused, not shortened to "ren".
  EXPECT_EQ(grepAtMain(R"({"query":"ren\u0000der"})"),
            "ERROR: Could not run grep: git grep cannot search for text that contains a NUL character");
  // A branch named like a top-level folder: the revision is never read as a path.
  EXPECT_THAT(at("src", services_.search).execute(toolCall("grep", R"({"query":"render","path":"src"})")),
              StartsWith("<grep q=\"render\" in=src @ src> (2 matches)\n"));
}

TEST_F(GrepToolTest, refusesAQueryWithALineBreak) {
  // git would search for "render" and for "say" as two patterns and show lines holding neither text.
  const std::string refusal =
      "ERROR: Query contains a line break. grep matches within one line; search for a single line.";
  // The break stands in the middle, at the end and at the start, with and without regex, so
  // neither trimming nor the regex flag gets round the rule.
  for (const char* arguments :
       {R"({"query":"render\nsay"})", R"({"query":"render\n","regex":true})", R"({"query":"\nrender","path":"src"})"}) {
    EXPECT_EQ(grepAtMain(arguments), refusal) << arguments;
    EXPECT_EQ(at("working tree", services_.search).execute(toolCall("grep", arguments)), refusal) << arguments;
  }
}

TEST_F(GrepToolTest, searchesTheWorkingTreeWithoutARef) {
  EXPECT_EQ(at("working tree", services_.search).execute(toolCall("grep", R"({"query":"render","path":"src"})")),
            "<grep q=\"render\" in=src> (2 matches)\n"
            "src/app.ts:1: render on disk\n"
            "src/view.ts:12: export function render(view: View): string {\n");
}

TEST_F(GrepToolTest, cachesAnswersAndErrors) {
  ScriptedRepoSearch search(services_.search);
  GrepExecutor tool = at("main", search);
  const std::string first = tool.execute(toolCall("grep", R"({"query":"render once"})"));
  // An explicit false and an absent regex flag share one cache key, so the search is not run
  // again.
  EXPECT_EQ(tool.execute(toolCall("grep", R"({"query":"render once","regex":false})")), first);
  EXPECT_EQ(search.grepCalls, 1);
  // The regex flag is part of the key: the same text as a pattern needs a second search.
  EXPECT_NE(tool.execute(toolCall("grep", R"({"query":"render once","regex":true})")), "");
  EXPECT_EQ(search.grepCalls, 2);
  // The broken pattern reaches the search once; its error is kept and given again without a third
  // run.
  const std::string failed = tool.execute(toolCall("grep", R"({"query":"(","regex":true})"));
  EXPECT_EQ(tool.execute(toolCall("grep", R"({"query":"(","regex":true})")), failed);
  EXPECT_EQ(search.grepCalls, 3);
  EXPECT_EQ(tool.execute(toolCall("grep", R"({"query":""})")), tool.execute(toolCall("grep", R"({"query":""})")));
  // The four entries are the plain query, the same text as regex, the broken pattern and the empty
  // query, so a refusal by validation is cached too.
  EXPECT_EQ(tool.cache().size(), 4U);
  EXPECT_THAT(testing_support::loggedMessages("ReviewEngine.Grep"),
              ::testing::Contains(StartsWith("grep hit cache: query.len=11 bytes=")));
}

}  // namespace
}  // namespace quorvex
