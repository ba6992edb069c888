// list_dir at a ref and on disk: the examples' answers, order, sizes, caps and footers, the walk's
// paths, failures of the top folder and of subfolders, links, and caching.
#include "CoreReviewEngine/ListDirTool.h"

#include "ToolTestSupport.h"

#include "TestSupport/GitRepoBuilder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

namespace quorvex {
namespace list_dir_tool_tests {

namespace fs = std::filesystem;
using testing_support::LiveServices;
using testing_support::ScriptedRepoSearch;
using testing_support::toolCall;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Counts the lines that start with `prefix` once leading blanks are skipped, so entries of a
// recursive listing count at any depth.
std::size_t countLines(const std::string& text, const std::string& prefix) {
  std::size_t count = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // The last line may lack a newline; it then ends with the text and still counts.
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    const auto first = line.find_first_not_of(' ');
    // A line that is empty or all blanks has no first character, and the check for npos must come
    // first because substr would throw on it.
    if (first != std::string_view::npos && line.substr(first).substr(0, prefix.size()) == prefix) ++count;
    start = end + 1;
  }
  return count;
}

// One repository serves the suite. What is written before the second commit can be listed at main,
// the rest in the working tree only.
class ListDirToolTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    repo_ = std::make_unique<GitRepoBuilder>();
    // The lengths of the contents are the sizes the listings must show. The names in order/ are
    // chosen for sorting: capital and small letters, and 9 against 10.
    repo_->commitFiles({{"src/app.ts", std::string(1234, 'a')},
                        {"src/index.ts", std::string(87, 'i')},
                        {"src/lib/util.ts", std::string(512, 'u')},
                        {"src/tests/app.test.ts", "t\n"},
                        {"README.md", std::string(210, 'r')},
                        {"order/file10", "x"},
                        {"order/file9", "x"},
                        {"order/B.txt", "x"},
                        {"order/a.txt", "x"},
                        {".hidden", "h"}},
                       "first");
    // One folder is well above the cap of 200 entries, and the next one holds exactly 200 to test
    // the edge.
    for (int i = 0; i < 350; ++i) repo_->write("many/f" + std::to_string(i), "x");
    for (int i = 0; i < 200; ++i) repo_->write("exact/f" + std::to_string(i), "x");
    // 30 folders of 10 files are enough for a recursive walk to reach the cap inside this folder.
    // Its own line is the first entry, 18 whole subfolders add 198, and the line of the nineteenth
    // is the 200th.
    for (int d = 0; d < 30; ++d) {
      for (int i = 0; i < 10; ++i) repo_->write("deep/d" + std::to_string(d) + "/f" + std::to_string(i), "x");
    }
    repo_->commit("bulk");
    // Made after the bulk commit and named like a folder, to show that the ref is read as a
    // branch.
    repo_->branch("src");
    // Git does not store empty folders, so this one can be tested on disk only.
    fs::create_directories(repo_->path() / "empty");
    fs::create_symlink("/etc", repo_->path() / "etc-link");
    fs::create_symlink(".", repo_->path() / "loop");
    fs::create_directories(repo_->path() / "linked");
    // Both targets in this folder are two characters long, so both links must be listed with size
    // 2: a link's size is the length of its target's text.
    fs::create_symlink("..", repo_->path() / "linked/up");
    fs::create_symlink("/e", repo_->path() / "linked/etc");
    // Sizes either side of the largest one shown as a number, without writing the bytes.
    repo_->write("sizes/fits", "").write("sizes/over", "");
    // Eight digits just fill the column for sizes, while 100000000 has nine and is shown as >9.9M.
    // Resizing sets the length without writing the bytes.
    fs::resize_file(repo_->path() / "sizes/fits", 99999999);
    fs::resize_file(repo_->path() / "sizes/over", 100000000);
  }
  static void TearDownTestSuite() { repo_.reset(); }

  // Returns a new executor with each call, so the answers kept by one test or one call do not
  // reach another.
  ListDirExecutor at(const std::string& ref, const RepoSearch& search) {
    return ListDirExecutor(repo_->path(), ref, search, RepoHandle{repo_->path()});
  }

  static std::unique_ptr<GitRepoBuilder> repo_;
  LiveServices services_;
};

std::unique_ptr<GitRepoBuilder> ListDirToolTest::repo_;

TEST_F(ListDirToolTest, listsOneLevelFoldersFirstWithSizes) {
  ListDirExecutor tool = at("main", services_.search);
  // Folders come first although "app.ts" sorts before "lib". Sizes are set to the right in eight
  // columns, so 1234 has four blanks of padding after the separating one.
  EXPECT_EQ(tool.execute(toolCall("list_dir", R"({"path":"src"})")),
            "<dir src @ main> (4 entries)\n"
            "D lib/\n"
            "D tests/\n"
            "F     1234 app.ts\n"
            "F       87 index.ts\n");
  // Case is ignored, as a.txt comes before B.txt, and digits are compared as numbers, as file9
  // comes before file10. Plain byte order would reverse both pairs.
  EXPECT_EQ(tool.execute(toolCall("list_dir", R"({"path":"order"})")),
            "<dir order @ main> (4 entries)\n"
            "F        1 a.txt\n"
            "F        1 B.txt\n"
            "F        1 file9\n"
            "F        1 file10\n");
}

TEST_F(ListDirToolTest, walksTheWholeSubtreeDepthFirst) {
  ListDirExecutor tool = at("main", services_.search);
  // The trailing slash is accepted and repeated in the header. A recursive header gives no number
  // of entries, unlike that of a single level.
  const std::string answer = tool.execute(toolCall("list_dir", R"({"path":"src/","recursive":true})"));
  EXPECT_EQ(answer,
            "<dir src/ @ main>\n"
            "D lib/\n"
            "  F      512 util.ts\n"
            "D tests/\n"
            "  F        2 app.test.ts\n"
            "F     1234 app.ts\n"
            "F       87 index.ts\n");
  // An empty path means the top folder and is shown as a dot.
  const std::string root = tool.execute(toolCall("list_dir", R"({"path":"","recursive":true})"));
  EXPECT_THAT(root, StartsWith("<dir . @ main>\nD deep/\n  D d0/\n    F        1 f0\n"));
  // Folder lines use up the cap as well as file lines, so the two are added; the footer is not
  // counted.
  EXPECT_EQ(countLines(root, "D ") + countLines(root, "F "), 200U);
  EXPECT_THAT(root, ::testing::EndsWith("(truncated at 200 entries; 200 shown)\n"));
}

TEST_F(ListDirToolTest, capsEntriesAndCountsTheTopFolder) {
  ListDirExecutor tool = at("main", services_.search);
  const std::string many = tool.execute(toolCall("list_dir", R"({"path":"many"})"));
  // The header gives the true number in the folder, 350, even though only 200 lines follow.
  EXPECT_THAT(many, StartsWith("<dir many @ main> (350 entries)\nF        1 f0\nF        1 f1\nF        1 f2\n"));
  EXPECT_EQ(countLines(many, "F "), 200U);
  EXPECT_THAT(many, ::testing::EndsWith("(truncated at 200 entries; 200 shown)\n"));
  const std::string exact = tool.execute(toolCall("list_dir", R"({"path":"exact"})"));
  EXPECT_EQ(countLines(exact, "F "), 200U);
  // Exactly 200 entries are all shown, so the footer must not appear; it belongs to listings that
  // leave something out.
  EXPECT_THAT(exact, ::testing::Not(HasSubstr("truncated")));
}

TEST_F(ListDirToolTest, listsTheWorkingTreeWithoutFollowingLinks) {
  ListDirExecutor tool = at("working tree", services_.search);
  EXPECT_EQ(tool.execute(toolCall("list_dir", R"({"path":"empty"})")), "<dir empty> (0 entries)\n(empty directory)\n");
  EXPECT_EQ(tool.execute(toolCall("list_dir", R"({"path":"sizes"})")),
            "<dir sizes> (2 entries)\nF 99999999 fits\nF >9.9M over\n");
  const std::string root = tool.execute(toolCall("list_dir", R"({"path":"."})"));
  EXPECT_THAT(root, StartsWith("<dir .> ("));
  EXPECT_THAT(root, HasSubstr("\nF        1 .hidden\n"));
  // Hidden files are listed but .git is not. The check looks for the bare text, so a .gitignore in
  // the fixture's top folder would make it fail too.
  EXPECT_THAT(root, ::testing::Not(HasSubstr(".git")));
  // Links are files: never entered, so neither /etc nor a loop is walked.
  EXPECT_THAT(root, ::testing::ContainsRegex("\nF +[0-9]+ etc-link\n"));
  EXPECT_THAT(root, ::testing::ContainsRegex("\nF +1 loop\n"));
  // A recursive walk shows "up" and "etc" as files and stops there; following "up" would lead back
  // to the top folder and round again.
  EXPECT_EQ(tool.execute(toolCall("list_dir", R"({"path":"linked","recursive":true})")),
            "<dir linked>\nF        2 etc\nF        2 up\n");
  // Listing a folder that holds a link is allowed, but asking for the link itself means following
  // it, and this one leads out of the repository.
  EXPECT_EQ(tool.execute(toolCall("list_dir", R"({"path":"etc-link"})")), "ERROR: Path resolves outside the repository root.");
  EXPECT_EQ(tool.execute(toolCall("list_dir", R"({"path":".git"})")),
            "ERROR: Could not list the directory: paths inside .git are not part of the repository's files");
  EXPECT_EQ(tool.execute(toolCall("list_dir", R"({"path":"nothing"})")), "ERROR: Directory not found: nothing");
}

TEST_F(ListDirToolTest, reportsMissingFoldersAtARefAsTheSearchDoes) {
  ListDirExecutor tool = at("main", services_.search);
  // README.md exists but is a file, so the answer is "not found" as a directory. A path absent
  // from the commit gets another message, since git cannot resolve main:nothing at all.
  EXPECT_EQ(tool.execute(toolCall("list_dir", R"({"path":"README.md"})")), "ERROR: Directory not found: README.md");
  EXPECT_EQ(tool.execute(toolCall("list_dir", R"({"path":"nothing"})")),
            "ERROR: Could not resolve reference: main:nothing");
  EXPECT_EQ(at("nope", services_.search).execute(toolCall("list_dir", R"({"path":""})")),
            "ERROR: Could not resolve reference: nope");
  // A branch named like a folder is still a branch.
  EXPECT_THAT(at("src", services_.search).execute(toolCall("list_dir", R"({"path":"src"})")),
              StartsWith("<dir src @ src> (4 entries)\n"));
}

TEST_F(ListDirToolTest, writesSubfoldersThatCannotBeListedAsLinesAndGoesOn) {
  ScriptedRepoSearch search(services_.search);
  // Fails for two subfolders, each with another kind of error. Returning nullopt passes a call on
  // to the real search, which lists src itself.
  search.onList = [](const std::optional<std::string>&, const std::string& path) -> std::optional<std::vector<RepoTreeEntry>> {
    // The quotes in the message show that the error line escapes them, so the text stays within
    // its own pair of quotes.
    if (path == "src/lib") throw RepoSearchError::underlying("disk \"on\" fire");
    if (path == "src/tests") throw RepoSearchError::pathNotFound("src/tests");
    return std::nullopt;
  };
  ListDirExecutor tool = at("main", search);
  // Each error line stands where the folder's children would, at their indentation, and the files
  // after it are still listed. A single unreadable folder does not cost the whole answer.
  EXPECT_EQ(tool.execute(toolCall("list_dir", R"({"path":"src","recursive":true})")),
            "<dir src @ main>\n"
            "D lib/\n"
            "  ! could not list src/lib: readFailed(message: \"disk \\\"on\\\" fire\")\n"
            "D tests/\n"
            "  ! could not list src/tests: pathNotFound(\"src/tests\")\n"
            "F     1234 app.ts\n"
            "F       87 index.ts\n");
}

TEST_F(ListDirToolTest, cachesByTrimmedPathAndFlag) {
  ScriptedRepoSearch search(services_.search);
  int listings = 0;
  search.onList = [&](const std::optional<std::string>&, const std::string&) -> std::optional<std::vector<RepoTreeEntry>> {
    // Counts the calls that reach the search, so an answer from the cache leaves the number as it
    // was.
    ++listings;
    return std::nullopt;
  };
  ListDirExecutor tool = at("main", search);
  const std::string root = tool.execute(toolCall("list_dir", R"({"path":" "})"));
  EXPECT_THAT(root, StartsWith("<dir . @ main> ("));
  // The blank path is trimmed to an empty one and an absent flag counts as false, so both calls
  // have the same key and the second is not listed again.
  EXPECT_EQ(tool.execute(toolCall("list_dir", R"({"path":"","recursive":false})")), root);
  EXPECT_EQ(listings, 1);
  // The answer is the same text, but it took a second listing, because the key is the path as
  // written and not the folder it means.
  EXPECT_EQ(tool.execute(toolCall("list_dir", R"({"path":"."})")), root);
  EXPECT_EQ(listings, 2);  // "." has a key of its own
  EXPECT_EQ(tool.execute(toolCall("list_dir", R"({"path":"/etc"})")),
            "ERROR: Absolute paths are not allowed. Provide a repo-relative path (no leading slash).");
  EXPECT_EQ(tool.execute(toolCall("list_dir", R"({"path":"/etc"})")),
            "ERROR: Absolute paths are not allowed. Provide a repo-relative path (no leading slash).");
  // The entries are the empty path, "." and "/etc": a refused path is kept as well, and asking for
  // it twice adds just one.
  EXPECT_EQ(tool.cache().size(), 3U);
  EXPECT_EQ(tool.execute(toolCall("list_dir", R"({"path":"src","recursive":"yes"})")),
            "ERROR: Could not parse arguments. Expected {\"path\":\"...\"}; optional recursive is a boolean.");
  EXPECT_EQ(tool.execute(toolCall("listdir", R"({"path":"src"})")), "ERROR: Unknown tool 'listdir'. Expected 'list_dir'.");
  // Still three, because arguments that cannot be parsed and a wrong tool name give no key to
  // store an answer under.
  EXPECT_EQ(tool.cache().size(), 3U);
}

}  // namespace
}  // namespace quorvex
