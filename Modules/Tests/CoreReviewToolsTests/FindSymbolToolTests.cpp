// find_symbol over real repositories: ranking and order, the header's counts, the match, byte and file
// caps, single-file scopes, failures of the walk, working-tree walks, and caching.
#include "CoreReviewTools/FindSymbolTool.h"

#include "ToolTestSupport.h"

#include "TestSupport/GitRepoBuilder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace quorvex {
namespace find_symbol_tool_tests {

namespace fs = std::filesystem;
using testing_support::jsonString;
using testing_support::LiveServices;
using testing_support::toolCall;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Counts newline characters, which equals the number of lines because the answers end with a
// newline.
std::size_t lineCount(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

// One repository serves the whole suite. Its commit and its working tree differ on purpose, so the
// same query can show which of the two was read. Tests should treat it as read-only.
class FindSymbolToolTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    repo_ = std::make_unique<GitRepoBuilder>();
    // The tests below rely on the file counts here. Under src there are 5 source files, including
    // broken.ts, which is scanned but yields no symbol; notes.md is not counted.
    std::vector<std::pair<std::string, std::string>> files{
        {"src/core/parser.ts", "export class Parser {\n  parse(text: string) {\n    return 1;\n  }\n}\n"},
        {"src/a.ts", "export function parse(text: string) {\n}\nexport function reparse() {\n}\n"},
        {"src/b.ts", "type ParseError = string;\nexport function Parse() {\n}\n"},
        {"src/c.ts", "export function PARSE() {\n}\n"},
        {"src/broken.ts", "export function parse( {\n"},
        {"src/notes.md", "# parse\n"},
        {"order/a10.swift", "func render() {\n}\n"},
        {"order/a2.swift", "func render() {\n}\n"},
        {"order/same.swift", "func render() {\n}\nfunc render(x: Int) {\n}\n"},
        {"quote.py", "def say():\n    pass\n"},
        {"dir.py/inside.py", "def inside():\n    pass\n"},
        {"README.md", "# Title\n"},
        {".gitignore", "node_modules/\nsecret.ts\n"},
    };
    // Six TypeScript and six Python files make the 12 scanned files expected for this folder.
    // skip.md is there to show that other files do not count.
    for (int i = 0; i < 6; ++i) files.emplace_back("twelve/f" + std::to_string(i) + ".ts", "export function keep() {}\n");
    for (int i = 0; i < 6; ++i) files.emplace_back("twelve/g" + std::to_string(i) + ".py", "def keep():\n    pass\n");
    files.emplace_back("twelve/skip.md", "not source\n");
    repo_->commitFiles(files, "first");
    // A branch with the same name as a folder makes "src" ambiguous to git, so the searches under
    // src also check that the path is not taken for a revision.
    repo_->branch("src");
    // From here on nothing is committed. On disk onDisk takes the place of reparse in src/a.ts,
    // while main keeps the old text.
    repo_->write("src/a.ts", "export function parse(text: string) {\n}\nexport function onDisk() {\n}\n");
    // node_modules and secret.ts match the committed .gitignore. outside.ts is untracked but not
    // ignored, so a walk of the working tree must find it.
    repo_->write("node_modules/dep/index.ts", "export function parse() {}\n");
    repo_->write("secret.ts", "export function parse() {}\n");
    repo_->write("outside.ts", "export function parse() {}\n");
    fs::create_directories(repo_->path() / "links");
    // The link points out of the repository. Its target is written a few lines below, which is
    // fine because a symbolic link may be created before its target exists.
    fs::create_symlink(repo_->root() / "elsewhere.ts", repo_->path() / "links/out.ts");
    // A walk that followed this link would list the files of src a second time.
    fs::create_directory_symlink(repo_->path() / "src", repo_->path() / "links/src-again");
    writeFile(repo_->root() / "elsewhere.ts", "export function parse() {}\n");
  }
  static void TearDownTestSuite() { repo_.reset(); }

  FindSymbolExecutor at(const std::string& ref) {
    return FindSymbolExecutor(repo_->path(), ref, services_.git, services_.search, RepoHandle{repo_->path()},
                              services_.files);
  }
  // Each call gets a new executor, so no earlier answer is reused from its cache.
  std::string findAtMain(const std::string& arguments) { return at("main").execute(toolCall("find_symbol", arguments)); }

  static std::unique_ptr<GitRepoBuilder> repo_;
  LiveServices services_;
};

std::unique_ptr<GitRepoBuilder> FindSymbolToolTest::repo_;

TEST_F(FindSymbolToolTest, ranksExactNamesFirstThenByPathLineAndName) {
  // Rank decides before path: the two exact hits come first, then Parse and PARSE, which differ
  // only in case, then reparse, which contains the name, then ParseError and Parser, which contain
  // it only when case is ignored. That is why src/a.ts appears in two places.
  EXPECT_EQ(findAtMain(R"({"name":"parse","path":"src"})"),
            "<find_symbol name=\"parse\" in=src @ main> (7 of 7 matches; 5 files scanned)\n"
            "src/a.ts:L1-L2 function parse - function parse(text: string)\n"
            "src/core/parser.ts:L2-L4 method parse - parse(text: string)\n"
            "src/b.ts:L2-L3 function Parse - function Parse()\n"
            "src/c.ts:L1-L2 function PARSE - function PARSE()\n"
            "src/a.ts:L3-L4 function reparse - function reparse()\n"
            "src/b.ts:L1 typeAlias ParseError - type ParseError = string;\n"
            "src/core/parser.ts:L1-L5 class Parser - class Parser\n");
  // Numbers in names by value, then two matches of one file by line.
  EXPECT_EQ(findAtMain(R"({"name":"render","path":"order"})"),
            "<find_symbol name=\"render\" in=order @ main> (4 of 4 matches; 3 files scanned)\n"
            "order/a2.swift:L1-L2 function render - func render()\n"
            "order/a10.swift:L1-L2 function render - func render()\n"
            "order/same.swift:L1-L2 function render - func render()\n"
            "order/same.swift:L3-L4 function render - func render(x: Int)\n");
}

TEST_F(FindSymbolToolTest, gradesNames) {
  const SymbolNameMatcher matcher("parse");
  EXPECT_EQ(matcher.rank("parse"), SymbolRank::exact);
  EXPECT_EQ(matcher.rank("Parse"), SymbolRank::caseInsensitiveExact);
  EXPECT_EQ(matcher.rank("reparse"), SymbolRank::partial);
  EXPECT_EQ(matcher.rank("ParseError"), SymbolRank::caseInsensitivePartial);
  // The letters of "prs" occur in order in "parse", but it neither equals nor contains the
  // searched name, so there is no fuzzy match.
  EXPECT_EQ(matcher.rank("prs"), std::nullopt);
  // The first name has a precomposed é, the second an e with a combining accent. They are
  // canonically equivalent in Unicode and must rank as exact although their bytes differ.
  EXPECT_EQ(SymbolNameMatcher("caf\xC3\xA9").rank("cafe\xCC\x81"), SymbolRank::exact);
  // Needs full case folding, which turns ß into "ss". Lower-casing both names would leave them
  // different.
  EXPECT_EQ(SymbolNameMatcher("STRASSE").rank("stra\xC3\x9F" "e"), SymbolRank::caseInsensitiveExact);
  EXPECT_EQ(symbolRankFromRawValue(3), SymbolRank::caseInsensitivePartial);
  // 4 lies past the last rank and must give no value instead of an invalid enumerator.
  EXPECT_EQ(symbolRankFromRawValue(4), std::nullopt);
}

TEST_F(FindSymbolToolTest, countsScannedFilesAndSaysWhenNothingMatched) {
  EXPECT_EQ(findAtMain(R"({"name":"nothing","path":"twelve"})"),
            "<find_symbol name=\"nothing\" in=twelve @ main> (0 of 0 matches; 12 files scanned)\n(no symbol matches)\n");
  EXPECT_EQ(findAtMain(R"({"name":"say","path":"quote.py"})"),
            "<find_symbol name=\"say\" in=quote.py @ main> (1 of 1 match; 1 file scanned)\n"
            "quote.py:L1-L2 function say - def say():\n");
  // The 22 files are 5 in src, 3 in order, 12 in twelve, quote.py and dir.py/inside.py. Markdown
  // files and .gitignore are left out.
  EXPECT_EQ(findAtMain(R"({"name":"a\"b"})"),
            "<find_symbol name=\"a&quot;b\" @ main> (0 of 0 matches; 22 files scanned)\n(no symbol matches)\n");
}

TEST_F(FindSymbolToolTest, treatsASourcePathAsOneFile) {
  // A folder named like a source file is still read as a file, and its failure is the answer.
  EXPECT_EQ(findAtMain(R"({"name":"inside","path":"dir.py"})"),
            "ERROR: Could not read dir.py: referenceNotFound(\"main:dir.py\")");
  // README.md exists but is not a source file, so it is not read as a single file, and the search
  // for files under it reports that the path was not found.
  EXPECT_EQ(findAtMain(R"({"name":"x","path":"README.md"})"), "ERROR: Path not found: main:README.md");
  // At a commit, a path that does not exist fails while being resolved, with a different message
  // from that of README.md. In the working tree, below, both cases give the same message, without
  // a ref in front.
  EXPECT_EQ(findAtMain(R"({"name":"x","path":"nothing"})"), "ERROR: Could not resolve reference: main:nothing");
  EXPECT_EQ(at("nope").execute(toolCall("find_symbol", R"({"name":"x"})")), "ERROR: Could not resolve reference: nope");
  EXPECT_EQ(at("working tree").execute(toolCall("find_symbol", R"({"name":"x","path":"nothing"})")),
            "ERROR: Path not found: nothing");
  EXPECT_EQ(at("working tree").execute(toolCall("find_symbol", R"({"name":"x","path":"README.md"})")),
            "ERROR: Path not found: README.md");
}

TEST_F(FindSymbolToolTest, validatesNameAndPath) {
  EXPECT_EQ(findAtMain(R"({"name":" \n\t"})"), "ERROR: Name is empty. Provide a non-empty symbol name.");
  EXPECT_EQ(findAtMain("{\"name\":" + jsonString(std::string(129, 'n')) + "}"), "ERROR: Name is 129 chars; cap is 128.");
  std::string accented;
  // Each character is an e and a combining accent, so the name has 256 code points in 384 bytes.
  // It passes the cap of 128, which therefore counts neither of those. The path limits the search
  // to one small file.
  for (int i = 0; i < 128; ++i) accented += "e\xCC\x81";
  EXPECT_THAT(findAtMain("{\"name\":" + jsonString(accented) + ",\"path\":\"quote.py\"}"), StartsWith("<find_symbol"));
  EXPECT_EQ(findAtMain(R"({"name":"x","path":"/src"})"),
            "ERROR: Absolute paths are not allowed. Provide a repo-relative path (no leading slash).");
  EXPECT_EQ(findAtMain(R"({"name":"x","path":"src/../.."})"), "ERROR: Path traversal ('..') is not allowed.");
  // A number as path is a parse error for the whole call, not a missing path.
  EXPECT_EQ(findAtMain(R"({"name":"x","path":3})"), "ERROR: Could not parse arguments. Expected {\"name\":\"...\"}; optional path.");
  EXPECT_EQ(at("main").execute(toolCall("find_symbols", "{}")), "ERROR: Unknown tool 'find_symbols'. Expected 'find_symbol'.");
}

TEST_F(FindSymbolToolTest, walksTheWorkingTreeWithoutIgnoredFilesOrLinks) {
  FindSymbolExecutor tool = at("working tree");
  const std::string answer = tool.execute(toolCall("find_symbol", R"({"name":"parse"})"));
  EXPECT_THAT(answer, StartsWith("<find_symbol name=\"parse\"> ("));
  // The function fits on one line, so its range is printed as "L1" and not "L1-L1".
  EXPECT_THAT(answer, HasSubstr("\noutside.ts:L1 function parse - function parse()\n"));
  EXPECT_THAT(answer, ::testing::Not(HasSubstr("node_modules")));
  EXPECT_THAT(answer, ::testing::Not(HasSubstr("secret.ts")));
  EXPECT_THAT(answer, ::testing::Not(HasSubstr("src-again")));
  // The link out of the repository is a candidate that cannot be read.
  EXPECT_THAT(answer, EndsWith("(1 source files could not be read)\n"));
  // onDisk exists only in the uncommitted text of src/a.ts, so this match shows that the file was
  // read from disk.
  EXPECT_THAT(tool.execute(toolCall("find_symbol", R"({"name":"onDisk","path":"src"})")),
              StartsWith("<find_symbol name=\"onDisk\" in=src> (1 of 1 match; 5 files scanned)\nsrc/a.ts:L3-L4"));
  // Naming an ignored file directly must fail with the reason. An empty result would wrongly
  // suggest that the symbol does not exist. A source path fails as a read, while the folders below
  // fail as a search.
  EXPECT_EQ(tool.execute(toolCall("find_symbol", R"({"name":"parse","path":"secret.ts"})")),
            "ERROR: Could not read secret.ts: the path is ignored by Git (.gitignore), so it is not part of the reviewed "
            "files");
  EXPECT_EQ(tool.execute(toolCall("find_symbol", R"({"name":"parse","path":"node_modules"})")),
            "ERROR: Could not search symbols: the path is ignored by Git (.gitignore), so it is not part of the "
            "reviewed files");
  EXPECT_EQ(tool.execute(toolCall("find_symbol", R"({"name":"parse","path":".git"})")),
            "ERROR: Could not search symbols: paths inside .git are not part of the repository's files");
  // Named directly, the link is refused for its target. In the walk above the same link did not
  // stop the search and was counted as one unreadable file.
  EXPECT_EQ(tool.execute(toolCall("find_symbol", R"({"name":"parse","path":"links/out.ts"})")),
            "ERROR: Path resolves outside the repository root.");
}

TEST_F(FindSymbolToolTest, cachesByTrimmedNameAndPath) {
  FindSymbolExecutor tool = at("main");
  const std::string first = tool.execute(toolCall("find_symbol", R"({"name":" say\n","path":"quote.py"})"));
  // Name and path are trimmed before the key is built, so this call finds the first entry and the
  // cache still holds one.
  EXPECT_EQ(tool.execute(toolCall("find_symbol", R"({"name":"say","path":" quote.py "})")), first);
  EXPECT_EQ(tool.cache().size(), 1U);
  (void)tool.execute(toolCall("find_symbol", R"({"name":"say","path":"."})"));
  (void)tool.execute(toolCall("find_symbol", R"({"name":"say"})"));
  // "." and an absent path cover the same files but have separate keys, so the two calls add two
  // entries to the first.
  EXPECT_EQ(tool.cache().size(), 3U);
}

// Has its own repository, because its hundreds of files would change the scan counts that the
// other suite expects.
class FindSymbolCapsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    repo_ = std::make_unique<GitRepoBuilder>();
    std::vector<std::pair<std::string, std::string>> files;
    // 300 files with one function each exceed the file cap of 250 by 50. The Markdown files added
    // next must not raise that number.
    for (int i = 0; i < 300; ++i) {
      files.emplace_back("files/m" + std::to_string(i) + ".go", "package m\n\nfunc Unique" + std::to_string(i) + "() {\n}\n");
    }
    for (int i = 0; i < 20; ++i) files.emplace_back("files/doc" + std::to_string(i) + ".md", "# d\n");
    std::string hundred;
    // All 100 functions are in one file, so the match cap of 80 is reached without the file cap
    // playing a part.
    for (int i = 0; i < 100; ++i) hundred += "func hit" + std::to_string(i) + "() {\n}\n";
    files.emplace_back("hundred.swift", hundred);
    std::string wide;
    // Names of over 700 bytes make 80 matches need more than 56000 bytes, so the budget of 40960
    // runs out before the match cap is reached in the output.
    for (int i = 0; i < 100; ++i) wide += "func wide" + std::to_string(i) + std::string(700, 'w') + "() {\n}\n";
    files.emplace_back("wide.swift", wide);
    repo_->commitFiles(files, "many");
  }
  static void TearDownTestSuite() { repo_.reset(); }

  std::string find(const std::string& arguments) {
    FindSymbolExecutor tool(repo_->path(), "main", services_.git, services_.search, RepoHandle{repo_->path()},
                            services_.files);
    return tool.execute(toolCall("find_symbol", arguments));
  }

  static std::unique_ptr<GitRepoBuilder> repo_;
  LiveServices services_;
};

std::unique_ptr<GitRepoBuilder> FindSymbolCapsTest::repo_;

TEST_F(FindSymbolCapsTest, capsFilesMatchesAndBytes) {
  const std::string files = find(R"({"name":"Unique","path":"files"})");
  // The total covers the scanned files only: 250 matches, not the 300 that exist.
  EXPECT_THAT(files, StartsWith("<find_symbol name=\"Unique\" in=files @ main> (80 of 250 matches; 250 files scanned)\n"));
  // The two notes come from separate caps, in this order: 250 matches less the 80 shown leave 170,
  // and 300 files less 250 scanned leave 50.
  EXPECT_THAT(files, EndsWith("(170 more matches truncated; cap is 80)\n(50 source files not scanned; file cap is 250)\n"));

  const std::string hundred = find(R"({"name":"hit","path":"hundred.swift"})");
  EXPECT_THAT(hundred, StartsWith("<find_symbol name=\"hit\" in=hundred.swift @ main> (80 of 100 matches; 1 file scanned)\n"));
  EXPECT_THAT(hundred, EndsWith("(20 more matches truncated; cap is 80)\n"));
  // One header line, 80 matches and one closing note.
  EXPECT_EQ(lineCount(hundred), 82U);

  const std::string wide = find(R"({"name":"wide","path":"wide.swift"})");
  EXPECT_THAT(wide, StartsWith("<find_symbol name=\"wide\" in=wide.swift @ main> (80 of 100 matches; 1 file scanned)\n"));
  EXPECT_THAT(wide, EndsWith("(further matches truncated to stay under 40 KB)\n"));
  // When the byte budget cuts the list, its note replaces the one about the match cap, although 20
  // matches were over that cap too. The header still says 80 of 100.
  EXPECT_THAT(wide, ::testing::Not(HasSubstr("more matches truncated")));
  EXPECT_LT(lineCount(wide), 80U);
  // 40960 is 40 times 1024. The 64 extra bytes leave room for the closing note of 48 bytes.
  EXPECT_LE(wide.size(), 40960U + 64U);
}

}  // namespace
}  // namespace quorvex
