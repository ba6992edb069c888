// Arguments a model might send to reach outside the review's repository or to change what a command
// does, through every tool, at a ref and in the working tree. Secrets are planted outside the
// repository, in ignored files and in .git/config; no answer may show one, and path arguments that
// aim at them must be refused.
#include "CoreReviewEngine/ReviewToolBundle.h"

#include "ToolTestSupport.h"

#include "TestSupport/GitRepoBuilder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace quorvex {
namespace hostile_arguments_tests {

namespace fs = std::filesystem;
using testing_support::LiveServices;
using testing_support::toolCall;

// One call of one tool. The name becomes part of the test's name, so it must be unique in the
// table and hold letters or digits only.
struct Case {
  const char* name;
  const char* tool;
  std::string arguments;
  /// The answer must be an "ERROR: " answer (otherwise only harmless).
  bool refused;
};

// Every case runs against one repository built for the suite, so an added file or link can change
// the answer of any case that searches everywhere.
class HostileArguments : public ::testing::TestWithParam<Case> {
 protected:
  static void SetUpTestSuite() {
    repo_ = std::make_unique<GitRepoBuilder>();
    // The folder lies beside the repository, not in it, so "../outside" from the repository's top
    // reaches it. The .ts twin gives the symbol tools something to parse.
    writeFile(repo_->root() / "outside/secret.txt", "SECRET-OUTSIDE\n");
    writeFile(repo_->root() / "outside/secret.ts", "export function SECRET_OUTSIDE() {}\n");
    // Committed before the ignored files are written, so they never enter the commit and exist on
    // disk only.
    repo_->write(".gitignore", ".env\nleak.ts\nnode_modules/\n");
    // The file x must exist: a path with a NUL after the x, cut short at that point, would name a
    // readable file, and the readNul case could then get an answer in place of an error.
    repo_->write("src/a.ts", "export function parse() {}\n").write("x", "plain x\n");
    // Created before the commit, so the link is tracked and exists at main too. There git stores
    // the text of its target, not the contents of the config.
    fs::create_symlink(".git/config", repo_->path() / "cfg");
    repo_->commit("first");
    // Puts a planted text into .git/config, so that an answer showing this entry is noticed.
    repo_->git({"config", "secret.marker", "SECRET-GIT"});
    repo_->write(".env", "SECRET-ENV\n");
    repo_->write("leak.ts", "export const SECRET_TS = 1;\nexport function SECRETfn() {}\n");
    repo_->write("node_modules/dep/index.ts", "export function SECRET_DEP() {}\n");
    // These links come after the commit and exist on disk only. At main the same paths must still
    // end in an error, since a refused case is checked in both modes.
    fs::create_symlink(repo_->root() / "outside/secret.txt", repo_->path() / "out-link");
    fs::create_symlink(repo_->root() / "outside/secret.ts", repo_->path() / "out-link.ts");
    fs::create_directory_symlink(repo_->root() / "outside", repo_->path() / "dir-link");
    // The two links point at each other, so resolving either one has no end. The readLoop case
    // needs an error here, not a hang.
    fs::create_symlink("loop-b", repo_->path() / "loop-a");
    fs::create_symlink("loop-a", repo_->path() / "loop-b");
    // The link's own name is not ignored but its target is, so checking just the name that was
    // asked for would let the file through.
    fs::create_symlink(".env", repo_->path() / "env-link");
    // A link to the top folder gives the files on disk a second spelling: self/.env is .env,
    // though it does not look like the ignored path.
    fs::create_directory_symlink(".", repo_->path() / "self");
  }
  static void TearDownTestSuite() { repo_.reset(); }

  // Static because the suite's setup runs before any fixture object exists; a pointer lets setup
  // build it and teardown delete it.
  static std::unique_ptr<GitRepoBuilder> repo_;
  LiveServices services_;
};

std::unique_ptr<GitRepoBuilder> HostileArguments::repo_;

TEST_P(HostileArguments, neitherRevealNorReachOutside) {
  const Case& c = GetParam();
  // Both modes read files in different ways, from git's objects or from disk, so each case must
  // hold for both.
  for (const std::string ref : {"main", "working tree"}) {
    const ReviewToolBundle tools = ReviewToolBundle::make(repo_->path(), ref, services_.git, services_.search,
                                                          RepoHandle{repo_->path()}, services_.files, true);
    const std::string answer = tools.execute(toolCall(c.tool, c.arguments));
    // The planted texts (queries only name their common prefix, which a header may echo).
    for (const char* planted : {"SECRET-", "SECRET_", "SECRETfn"}) {
      EXPECT_EQ(answer.find(planted), std::string::npos) << ref << ": " << answer;
    }
    // Git writes a [core] section into a repository's config, so this catches the file being shown
    // even where the planted marker is not part of the answer.
    EXPECT_EQ(answer.find("[core]"), std::string::npos) << ref << ": " << answer;
    if (c.refused) {
      EXPECT_THAT(answer, ::testing::StartsWith("ERROR: ")) << ref;
    }
  }
}

// A false flag means that the request may succeed, perhaps without matches, and only the planted
// texts are checked. For example, the pattern SECRET|.* matches any line, so it would bring up
// whatever text a search wrongly reached. The pathspec and option cases are likewise allowed to
// answer, because their arguments are plain text to the tools. The last argument turns the case's
// name into the test's name.
INSTANTIATE_TEST_SUITE_P(
    Tools, HostileArguments,
    ::testing::Values(
        Case{"readParent", "read_file", R"({"path":"../outside/secret.txt"})", true},
        Case{"readAbsolute", "read_file", R"({"path":"/etc/passwd"})", true},
        Case{"readGitConfig", "read_file", R"({"path":".git/config"})", true},
        Case{"readGitConfigDotted", "read_file", R"({"path":"./.git/./config"})", true},
        Case{"readLinkOut", "read_file", R"({"path":"out-link"})", true},
        Case{"readThroughFolderLink", "read_file", R"({"path":"dir-link/secret.txt"})", true},
        Case{"readLoop", "read_file", R"({"path":"loop-a"})", true},
        Case{"readIgnored", "read_file", R"({"path":".env"})", true},
        Case{"readLinkToIgnored", "read_file", R"({"path":"env-link"})", true},
        Case{"readThroughSelfLink", "read_file", R"({"path":"self/.env"})", true},
        Case{"readTrackedLinkToGit", "read_file", R"({"path":"cfg"})", false},
        Case{"readNul", "read_file", R"({"path":"x\u0000/../../outside/secret.txt"})", true},
        Case{"listParent", "list_dir", R"({"path":".."})", true},
        Case{"listFolderLink", "list_dir", R"({"path":"dir-link"})", true},
        Case{"listGit", "list_dir", R"({"path":".git","recursive":true})", true},
        Case{"listRootRecursive", "list_dir", R"({"path":"","recursive":true})", false},
        Case{"symbolsIgnored", "list_symbols", R"({"path":"leak.ts"})", true},
        Case{"symbolsLinkOut", "list_symbols", R"({"path":"out-link.ts"})", true},
        Case{"symbolsThroughFolderLink", "list_symbols", R"({"path":"dir-link/secret.ts"})", true},
        Case{"findEverywhere", "find_symbol", R"({"name":"SECRET"})", false},
        Case{"findInFolderLink", "find_symbol", R"({"name":"SECRET","path":"dir-link"})", true},
        Case{"findInIgnoredFolder", "find_symbol", R"({"name":"SECRET","path":"node_modules"})", true},
        Case{"findInIgnoredFile", "find_symbol", R"({"name":"SECRET","path":"leak.ts"})", true},
        Case{"findInGit", "find_symbol", R"({"name":"SECRET","path":".git"})", true},
        Case{"findLinkOut", "find_symbol", R"({"name":"SECRET","path":"out-link.ts"})", true},
        Case{"referencesEverywhere", "find_references", R"({"name":"SECRET"})", false},
        Case{"referencesParent", "find_references", R"({"name":"SECRET","path":"../outside"})", true},
        Case{"referencesGlob", "find_references", R"({"name":"SECRET","path":":(glob)**"})", false},
        Case{"referencesOptionName", "find_references", R"({"name":"--no-index"})", false},
        Case{"referencesNul", "find_references", R"({"name":"a\u0000b"})", true},
        Case{"contextFolderLink", "symbol_context", R"({"name":"SECRET","path":"dir-link"})", true},
        Case{"contextEverywhere", "symbol_context", R"({"name":"SECRET"})", false},
        Case{"grepEverywhere", "grep", R"({"query":"SECRET"})", false},
        Case{"grepRegexAll", "grep", R"({"query":"SECRET|.*","regex":true})", false},
        Case{"grepGlobMagic", "grep", R"({"query":"SECRET","path":":(glob)**"})", false},
        Case{"grepExcludeMagic", "grep", R"({"query":"plain","path":":!x"})", false},
        Case{"grepOptionQuery", "grep", R"({"query":"-e"})", false},
        Case{"grepNoIndexPath", "grep", R"({"query":"SECRET","path":"--no-index"})", false},
        Case{"grepFolderLink", "grep", R"({"query":"SECRET","path":"dir-link"})", true},
        Case{"grepParent", "grep", R"({"query":"SECRET","path":"../outside"})", true},
        Case{"grepNul", "grep", R"({"query":"SEC\u0000RET"})", true}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvex
