// find_references over real repositories: the whole-word filter, order and cap of the hits, definition
// lines, diagnostics, previews, the byte budget, validation and caching.
#include "CoreReviewTools/FindReferencesTool.h"

#include "ToolTestSupport.h"

#include "TestSupport/GitRepoBuilder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quorvex {
namespace find_references_tool_tests {

using testing_support::jsonString;
using testing_support::LiveServices;
using testing_support::ScriptedRepoSearch;
using testing_support::toolCall;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string blankLines(int count) { return std::string(static_cast<std::size_t>(count), '\n'); }

// One row of the whole-word table: a symbol, a line that may hold it, and whether the filter keeps
// that line. The name becomes the suffix of the generated test, so it must be unique and use only
// characters valid in an identifier.
struct WordCase {
  const char* name;
  std::string symbol;
  std::string line;
  bool kept;
};

class WholeWord : public ::testing::TestWithParam<WordCase> {};

TEST_P(WholeWord, filter) {
  EXPECT_EQ(FindReferencesExecutor::containsWholeWord(GetParam().line, GetParam().symbol), GetParam().kept);
}

// Letters, digits, underscores and combining marks next to a hit reject it; punctuation and emoji
// do not. A rejected hit does not end the search: in "foofoo foo" the first two fail and the third
// is kept. In "aaa" both overlapping hits of "aa" touch another "a". "a.b" is kept inside "xa.by"
// although letters surround it, so a symbol containing a dot escapes the neighbour check. The
// literals are split before "e" because a hex escape takes in every hex digit that follows, and
// "\x9Fe" would be one escape.
INSTANTIATE_TEST_SUITE_P(
    Lines, WholeWord,
    ::testing::Values(WordCase{"longerName", "Foo", "let x = FooBar()", false},
                      WordCase{"underscoreSuffix", "Foo", "Foo_1 = 2", false},
                      WordCase{"prefix", "Foo", "myFoo()", false},
                      WordCase{"member", "Foo", "Foo.bar()", true},
                      WordCase{"parenthesised", "Foo", "(Foo)", true},
                      WordCase{"generic", "Foo", "Foo<T>", true},
                      WordCase{"wholeLine", "Foo", "Foo", true},
                      WordCase{"otherCase", "Foo", "foo()", false},
                      WordCase{"overlapOnly", "aa", "aaa", false},
                      WordCase{"laterOccurrence", "foo", "foofoo foo", true},
                      WordCase{"dottedName", "a.b", "xa.by", true},
                      WordCase{"letters", "gr\xC3\xB6\xC3\x9F" "e", "gr\xC3\xB6\xC3\x9F" "eX", false},
                      WordCase{"lettersAlone", "gr\xC3\xB6\xC3\x9F" "e", "gr\xC3\xB6\xC3\x9F" "e = 1", true},
                      WordCase{"accentedNeighbour", "name", "\xC3\xA9name", false},
                      WordCase{"combiningMarkAfter", "cafe", "cafe\xCC\x81 x", false},
                      WordCase{"emojiNeighbour", "go", "\xF0\x9F\x98\x80go!", true},
                      WordCase{"digitsAreWordCharacters", "x", "x1 x2", false}),
    [](const ::testing::TestParamInfo<WordCase>& info) { return std::string(info.param.name); });

// The repository is built once and shared by the whole suite, while services_ is new for each
// test. A test that changes the repository must therefore leave alone what the others read from
// main and from the working tree.
class FindReferencesToolTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    repo_ = std::make_unique<GitRepoBuilder>();
    std::string many;
    // With the same text in two files this gives 300 hits, three times the cap of 100, and the
    // first file alone can fill the cap.
    for (int i = 0; i < 150; ++i) many += "use(tick)\n";
    repo_->commitFiles(
        {{"src/view.ts", blankLines(11) + "export function render(): string {\n  return '';\n}\n"},
         {"src/app.ts", blankLines(39) + "const text = render();\n" + blankLines(47) + "console.log(render());\n"},
         {"src/file10.ts", "walk();\n"},
         {"src/file2.ts", "walk();\nwalk();\n"},
         {"rec.py", "def walk(n):\n    return walk(n - 1)\n"},
         {"notes.md", "call walk here\n"},
         {"long.ts", "   " + std::string(1000, 'q') + " quux   \n"},
         {"many/a.ts", many},
         {"many/b.ts", many},
         {"wide/w.ts", [] {
            // 90 lines stay below the cap of 100 hits, so a cut in this file can come only from
            // the byte budget. The euro sign takes three bytes in UTF-8, which makes each line
            // over 1200 bytes long.
            std::string text;
            for (int i = 0; i < 90; ++i) {
              text += "wideName(";
              for (int j = 0; j < 400; ++j) text += "\xE2\x82\xAC";
              text += ")\n";
            }
            return text;
          }()},
         {".gitignore", "secret.ts\n"}},
        "first");
    repo_->write("src/app.ts", "render();\n");
  }
  static void TearDownTestSuite() { repo_.reset(); }

  // The search is a parameter so that a test can pass a scripted one; Git and file access stay
  // live. The ref "working tree" selects the files on disk instead of a commit.
  FindReferencesExecutor at(const std::string& ref, const RepoSearch& search) {
    return FindReferencesExecutor(repo_->path(), ref, services_.git, search, RepoHandle{repo_->path()},
                                  services_.files);
  }
  // Builds a new executor for each call, so no answer comes from the cache of an earlier one.
  // Tests of caching must hold on to one executor instead.
  std::string findAtMain(const std::string& arguments) {
    return at("main", services_.search).execute(toolCall("find_references", arguments));
  }

  static std::unique_ptr<GitRepoBuilder> repo_;
  LiveServices services_;
};

std::unique_ptr<GitRepoBuilder> FindReferencesToolTest::repo_;

TEST_F(FindReferencesToolTest, separatesDefinitionLinesFromReferences) {
  // Definition lines print the signature of the declaration, without "export" or the brace, while
  // references print the trimmed source line.
  EXPECT_EQ(findAtMain(R"({"name":"render","path":"src"})"),
            "<find_references name=\"render\" in=src @ main> (3 of 3 matches)\n"
            "definitions:\n"
            "src/view.ts:L12 definition high function render - function render(): string\n"
            "references:\n"
            "src/app.ts:L40 reference fallback unknown render - const text = render();\n"
            "src/app.ts:L88 reference fallback unknown render - console.log(render());\n");
  // A call inside the declaration of the same name is a definition line; numbers in paths by value.
  EXPECT_EQ(findAtMain(R"({"name":"walk"})"),
            "<find_references name=\"walk\" @ main> (6 of 6 matches)\n"
            "definitions:\n"
            "rec.py:L1 definition high function walk - def walk(n):\n"
            "rec.py:L2 definition high function walk - def walk(n):\n"
            "references:\n"
            "notes.md:L1 reference fallback unknown walk - call walk here\n"
            "src/file2.ts:L1 reference fallback unknown walk - walk();\n"
            "src/file2.ts:L2 reference fallback unknown walk - walk();\n"
            "src/file10.ts:L1 reference fallback unknown walk - walk();\n"
            "diagnostics:\n"
            "notes.md: unsupportedLanguage: Symbol extraction is not supported for 'notes.md'.\n");
}

TEST_F(FindReferencesToolTest, answersOneAndNoHits) {
  // The line is trimmed and then cut to 360 characters, so the preview no longer shows the name
  // that matched. A parse error does not drop the hit: it stays a fallback reference and adds a
  // diagnostic.
  EXPECT_EQ(findAtMain(R"({"name":"quux"})"),
            "<find_references name=\"quux\" @ main> (1 of 1 match)\n"
            "definitions:\n(no definition lines detected)\n"
            "references:\n"
            "long.ts:L1 reference fallback unknown quux - " + std::string(360, 'q') + " ... (line truncated)\n" +
            "diagnostics:\nlong.ts: parseFailure: Tree-sitter reported parse errors in 'long.ts'.\n");
  // The quote in the name is written as &quot; so that it cannot end the attribute in the header.
  EXPECT_EQ(findAtMain(R"({"name":"absent\"name"})"),
            "<find_references name=\"absent&quot;name\" @ main> (0 of 0 matches)\n"
            "definitions:\n(no definition lines detected)\n"
            "references:\n(no non-definition references detected)\n"
            "(no references found)\n");
}

TEST_F(FindReferencesToolTest, capsHitsAndReadsOnlyTheirFiles) {
  // With no onGrep set, the scripted search still returns the real hits, and it records the limits
  // it was given.
  ScriptedRepoSearch search(services_.search);
  const ReferenceSearchResult result = at("main", search).findReferences("tick", std::nullopt);
  EXPECT_EQ(result.totalMatches, 300);
  EXPECT_EQ(result.matches.size(), 100U);
  EXPECT_EQ(result.omittedMatches, 200);
  EXPECT_EQ(result.filesClassified, 1);  // all 100 shown hits lie in many/a.ts
  EXPECT_EQ(result.matches.back().reference.range.start.line, 100);
  EXPECT_EQ(search.lastLimits.timeout, kSearchTimeout);
  const std::string answer = FindReferencesExecutor::render("tick", result);
  EXPECT_THAT(answer, StartsWith("<find_references name=\"tick\" @ main> (100 of 300 matches)\n"));
  EXPECT_THAT(answer, EndsWith("(200 more matches truncated; cap is 100)\n"));
}

TEST_F(FindReferencesToolTest, keepsTheBestHitsWhateverGitsOrder) {
  ScriptedRepoSearch search(services_.search);
  search.onGrep = [](const std::optional<std::string>&, const std::string&, const std::optional<std::string>&) {
    std::vector<GrepMatch> hits;
    // The hits arrive in descending order and more than 100 strong. Capping before sorting would
    // keep f150 down to f51 and lose the two files that belong first.
    for (int i = 150; i >= 1; --i) hits.push_back(GrepMatch{"z/f" + std::to_string(i) + ".txt", 1, "x Zed y", false});
    hits.push_back(GrepMatch{"A.txt", 2, "Zed", false});
    hits.push_back(GrepMatch{"a.txt", 1, "Zed", false});
    return hits;
  };
  const ReferenceSearchResult result = at("main", search).findReferences("Zed", std::nullopt);
  ASSERT_EQ(result.matches.size(), 100U);
  EXPECT_EQ(result.totalMatches, 152);
  // The order holds "A.txt" and "a.txt" equal: they keep git's order.
  EXPECT_EQ(result.matches[0].reference.range.start.filePath, "A.txt");
  EXPECT_EQ(result.matches[1].reference.range.start.filePath, "a.txt");
  EXPECT_EQ(result.matches[2].reference.range.start.filePath, "z/f1.txt");
  // Two hits go to "A.txt" and "a.txt", leaving 98 places for z/f1 to z/f98. Comparing the digits
  // as text would put f10 before f2 and end elsewhere.
  EXPECT_EQ(result.matches[99].reference.range.start.filePath, "z/f98.txt");
  // None of the scripted files exists in main, so each of the 100 shown hits fails its read. The
  // 52 hits beyond the cap are not read, or the count would be 152.
  EXPECT_EQ(result.readFailures, 100);
}

TEST_F(FindReferencesToolTest, reportsFilesThatCannotBeReadForClassification) {
  ScriptedRepoSearch search(services_.search);
  search.onGrep = [](const std::optional<std::string>&, const std::string&, const std::optional<std::string>&) {
    // The scripted hit names a file that main does not have. The search succeeds and the later
    // read fails, which is the case under test. The spaces around the call check that the preview
    // is trimmed.
    return std::vector<GrepMatch>{{"gone.ts", 3, "  render()  ", false}};
  };
  EXPECT_EQ(at("main", search).execute(toolCall("find_references", R"({"name":"render"})")),
            "<find_references name=\"render\" @ main> (1 of 1 match)\n"
            "definitions:\n(no definition lines detected)\n"
            "references:\ngone.ts:L3 reference fallback unknown render - render()\n"
            "(1 matched files could not be read for classification)\n"
            "diagnostics:\n"
            "gone.ts: backendUnavailable: Could not read gone.ts to classify references: "
            "referenceNotFound(\"main:gone.ts\")\n");
}

TEST_F(FindReferencesToolTest, holdsMatchLinesUnderTheBudgetSectionBySection) {
  const std::string answer = findAtMain(R"({"name":"wideName"})");
  // The header keeps the number of hits selected, 90 of 90, even though the byte budget then
  // prints fewer lines.
  EXPECT_THAT(answer, StartsWith("<find_references name=\"wideName\" @ main> (90 of 90 matches)\n"
                                 "definitions:\n(no definition lines detected)\nreferences:\n"));
  EXPECT_THAT(answer, EndsWith("(further matches truncated to stay under 50 KB)\n"));
  // 51200 is 50 times 1024. The closing note is added after the budget is used up, and its 48
  // bytes fit in the 64 of slack.
  EXPECT_LE(answer.size(), 51200U + 64U);
}

TEST_F(FindReferencesToolTest, validatesAndCaches) {
  // One executor serves the whole test, because the cache check near the end relies on entries
  // left by earlier calls.
  FindReferencesExecutor tool = at("main", services_.search);
  EXPECT_EQ(tool.execute(toolCall("find_references", R"({"name":" \n "})")),
            "ERROR: Name is empty. Provide a non-empty symbol name.");
  EXPECT_EQ(tool.execute(toolCall("find_references", "{\"name\":" + jsonString(std::string(129, 'n')) + "}")),
            "ERROR: Name is 129 chars; cap is 128.");
  // A name of exactly 128 characters passes, so the cap is inclusive.
  EXPECT_THAT(tool.execute(toolCall("find_references", "{\"name\":" + jsonString(std::string(128, 'n')) + "}")),
              StartsWith("<find_references name=\"nnnn"));
  std::string letters;
  // 100 letters make 200 bytes, more than 128, and still pass: the cap counts characters, not
  // bytes.
  for (int i = 0; i < 100; ++i) letters += "\xD0\xB6";  // Cyrillic zhe, two bytes each
  EXPECT_THAT(tool.execute(toolCall("find_references", "{\"name\":" + jsonString(letters) + "}")),
              StartsWith("<find_references"));
  EXPECT_EQ(tool.execute(toolCall("find_references", R"({"name":"x","path":"/src"})")),
            "ERROR: Absolute paths are not allowed. Provide a repo-relative path (no leading slash).");
  EXPECT_EQ(tool.execute(toolCall("find_references", R"({"name":"x","path":"a/../b"})")),
            "ERROR: Path traversal ('..') is not allowed.");
  // A path of "." means the whole repository, and the header then has no "in=" part.
  EXPECT_EQ(tool.execute(toolCall("find_references", R"({"name":"render","path":"."})")),
            tool.execute(toolCall("find_references", R"({"name":"render"})")));
  EXPECT_THAT(tool.execute(toolCall("find_references", R"({"name":" render ","path":" "})")),
              StartsWith("<find_references name=\"render\" @ main> (3 of 3 matches)"));
  // The search for "render" without a path is already cached here, so the call with an empty path
  // must add no entry.
  const std::size_t before = tool.cache().size();
  (void)tool.execute(toolCall("find_references", R"({"name":"render","path":""})"));
  EXPECT_EQ(tool.cache().size(), before);  // an absent and an empty path share a key
  // A path of the wrong type fails the whole call instead of being ignored, which would silently
  // widen the search to the whole repository.
  EXPECT_EQ(tool.execute(toolCall("find_references", R"({"name":"x","path":false})")),
            "ERROR: Could not parse arguments. Expected {\"name\":\"...\"}; optional path.");
  EXPECT_EQ(tool.execute(toolCall("find_symbol", "{}")), "ERROR: Unknown tool 'find_symbol'. Expected 'find_references'.");
}

TEST_F(FindReferencesToolTest, keepsArgumentsHarmless) {
  EXPECT_EQ(findAtMain(R"({"name":"ren\u0000der"})"),
            "ERROR: Could not find references: git grep cannot search for text that contains a NUL character");
  // A name with a leading dash must reach git as the text to find, not as an option.
  EXPECT_THAT(findAtMain(R"({"name":"-e"})"), StartsWith("<find_references name=\"-e\" @ main> (0 of 0 matches)"));
  // Git would read this path as a glob that matches everything. Taken literally it names no file,
  // hence 0 matches.
  EXPECT_THAT(findAtMain(R"({"name":"render","path":":(glob)**"})"),
              StartsWith("<find_references name=\"render\" in=:(glob)** @ main> (0 of 0 matches)"));
  // A branch named like a top-level folder.
  repo_->branch("src");
  // "src" is now both a branch and a folder, which git calls ambiguous unless revision and path
  // are kept apart. The 3 hits show that each was read in its own role. The branch stays in the
  // shared repository, but the other tests do not use it.
  EXPECT_THAT(at("src", services_.search).execute(toolCall("find_references", R"({"name":"render","path":"src"})")),
              StartsWith("<find_references name=\"render\" in=src @ src> (3 of 3 matches)"));
}

TEST_F(FindReferencesToolTest, searchesTheWorkingTree) {
  // Without a commit the header has no "@" part. The uncommitted src/app.ts holds one call, so
  // there are 2 matches instead of the 3 in main.
  EXPECT_EQ(at("working tree", services_.search).execute(toolCall("find_references", R"({"name":"render","path":"src"})")),
            "<find_references name=\"render\" in=src> (2 of 2 matches)\n"
            "definitions:\n"
            "src/view.ts:L12 definition high function render - function render(): string\n"
            "references:\n"
            "src/app.ts:L1 reference fallback unknown render - render();\n");
}

}  // namespace
}  // namespace quorvex
