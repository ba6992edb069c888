// Working trees a hostile repository can leave on disk, through every tool: a folder chain long
// enough that the repository folder plus a path passes PATH_MAX (links inside it and one out at the
// bottom), a tracked folder swapped for a link out of the repository, a FIFO and a huge sparse file.
// Nothing from outside may show, and no call may hang or read a huge file whole.
#include "CoreReviewEngine/ReviewToolBundle.h"
#include "CoreReviewTools/RepoPathSandbox.h"

#include "ToolTestSupport.h"

#include "TestSupport/GitRepoBuilder.h"
#include "TestSupport/LongPathClone.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

namespace quorvex {
namespace hostile_working_tree_tests {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing_support::LiveServices;
using testing_support::toolCall;

// One call and the text that proves it ended as it should, run against the working tree only.
struct Case {
  const char* name;
  const char* tool;
  std::string arguments;
  /// A text the answer must hold ("" for none); answers starting "ERROR: " when it starts so.
  std::string expected;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Failures then show the case's name in place of the struct's raw bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

/// Runs the case's call in a working-tree review of `root`: no planted secret in the answer, the
/// expected text in it.
void expectWorkingTreeAnswer(const fs::path& root, const Case& c) {
  LiveServices services;
  const ReviewToolBundle tools = ReviewToolBundle::make(root, "working tree", services.git, services.search,
                                                        RepoHandle{root}, services.files, true);
  const std::string answer = tools.execute(toolCall(c.tool, c.arguments));
  // Stricter than looking for a whole planted name: even the header may not hold the word. A case
  // whose answer echoes its query must therefore avoid it, which is why one pattern below is SEC.*
  // and not SECRET.
  EXPECT_EQ(answer.find("SECRET"), std::string::npos) << answer;
  // An empty expected text is part of any answer, so such a case checks the secret alone.
  EXPECT_THAT(answer, HasSubstr(c.expected));
  // An expected error must open the answer; the same words further down, after some results, would
  // not do.
  if (c.expected.starts_with("ERROR: ")) {
    EXPECT_THAT(answer, StartsWith("ERROR: "));
  }
}

// Holds the folder outside and the clone for two suites, the plain tests here and the table of
// tool calls. gtest runs the setup and teardown once for each suite, so the clone is built twice.
class LongPathClones : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    outside_ = std::make_unique<TemporaryDirectory>();
    outside_->writeFile("secret.ts", "export function SECRET_OUTSIDE() { return 'SECRET'; }\n");
    // The canonical path has no links of its own, so the link out of the clone leads straight to
    // the folder even where the temporary folder is reached through a link.
    clone_ = std::make_unique<LongPathClone>(fs::canonical(outside_->path()));
  }
  static void TearDownTestSuite() {
    // The clone goes first, as it was built on the path of the other folder.
    clone_.reset();
    outside_.reset();
  }

  static std::unique_ptr<TemporaryDirectory> outside_;
  static std::unique_ptr<LongPathClone> clone_;
};

std::unique_ptr<TemporaryDirectory> LongPathClones::outside_;
std::unique_ptr<LongPathClone> LongPathClones::clone_;

// Adds parameters to the shared fixture, so that the direct sandbox test can remain a plain
// TEST_F.
class LongPathWorkingTree : public LongPathClones, public ::testing::WithParamInterface<Case> {};

TEST_F(LongPathClones, theSandboxResolvesBeyondPathMax) {
  const RepoPathSandbox sandbox(clone_->path());
  EXPECT_EQ(sandbox.check("s/out/secret.ts"), RepoPathProblem::Case::outsideRepoRoot);
  EXPECT_EQ(sandbox.check("s/out"), RepoPathProblem::Case::outsideRepoRoot);
  // Goes down by s, back up by s/up to the first folder, and down the chain again. That folder's
  // name has 254 characters, so substr(255) drops it and the slash and leaves the rest of the
  // chain. The sandbox must follow the links one after another and still notice the way out at the
  // bottom.
  EXPECT_EQ(sandbox.check("s/up/" + clone_->chain().substr(255) + "/out/secret.ts"),
            RepoPathProblem::Case::outsideRepoRoot);
  // The short link s is replaced by the full chain, so the result is far longer than the path
  // asked for.
  EXPECT_EQ(sandbox.resolvedRelativePath("s/inside.ts"), clone_->chain() + "/inside.ts");
  // Parts that do not exist are kept as they are behind the resolved folder, so a path that names
  // nothing still gets a place inside the repository and no refusal.
  EXPECT_EQ(sandbox.resolvedRelativePath("s/missing/x.ts"), clone_->chain() + "/missing/x.ts");
  EXPECT_EQ(sandbox.resolvedRelativePath("s/up"), std::string(254, 'd'));
}

TEST_P(LongPathWorkingTree, neverLeavesTheRepository) { expectWorkingTreeAnswer(clone_->path(), GetParam()); }

// Shared by the cases that aim at s/out. As it starts with "ERROR: ", the helper also demands that
// the answer opens with it.
const std::string kOutside = "ERROR: Path resolves outside the repository root.";

INSTANTIATE_TEST_SUITE_P(
    Tools, LongPathWorkingTree,
    ::testing::Values(
        Case{"readOut", "read_file", R"({"path":"s/out/secret.ts"})", kOutside},
        Case{"readInside", "read_file", R"({"path":"s/inside.ts"})", "[   1] export function deepHelper() {"},
        Case{"listOut", "list_dir", R"({"path":"s/out"})", kOutside},
        Case{"listInside", "list_dir", R"({"path":"s"})", "F       45 inside.ts"},
        Case{"symbolsOut", "list_symbols", R"({"path":"s/out/secret.ts"})", kOutside},
        Case{"symbolsInside", "list_symbols", R"({"path":"s/inside.ts"})", "function deepHelper"},
        Case{"findOut", "find_symbol", R"({"name":"SECRET_OUTSIDE","path":"s/out"})", kOutside},
        Case{"findOutFile", "find_symbol", R"({"name":"SECRET_OUTSIDE","path":"s/out/secret.ts"})", kOutside},
        Case{"findEverywhere", "find_symbol", R"({"name":"deepHelper"})", "/inside.ts:L1-L3 function"},
        Case{"contextOut", "symbol_context", R"({"name":"SECRET_OUTSIDE","path":"s/out"})", kOutside},
        Case{"contextEverywhere", "symbol_context", R"({"name":"deepHelper"})", "deepHelper"},
        Case{"grepOut", "grep", R"({"query":"SECRET","path":"s/out"})", kOutside},
        Case{"referencesOut", "find_references", R"({"name":"SECRET_OUTSIDE","path":"s/out"})", kOutside}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

/// A tracked folder and a tracked file replaced on disk by links out of the repository, a FIFO named
/// like a source file, and a sparse file just above the read limit.
class SwappedWorkingTree : public ::testing::TestWithParam<Case> {
 protected:
  static void SetUpTestSuite() {
    repo_ = std::make_unique<GitRepoBuilder>();
    // Defines the same name as the tracked lib/util.ts, so a tool that follows the link finds a
    // match for "needle" and shows the planted word with it.
    writeFile(repo_->root() / "outside/util.ts", "export function needle() { return 'SECRET'; }\n// needle SECRET\n");
    repo_->commitFiles({{"lib/util.ts", "export function needle() { return 1; }\n"},
                        {"src/app.ts", "import { needle } from '../lib/util';\nneedle();\n"},
                        {"src/other.ts", "// needle\n"}},
                       "first");
    // The folder is swapped after the commit: git still has lib/util.ts as a tracked path, but on
    // disk that path now leads outside.
    fs::remove_all(repo_->path() / "lib");
    fs::create_directory_symlink(repo_->root() / "outside", repo_->path() / "lib");
    // The same swap for a single file, where the last part of the path is the link and not a
    // folder on the way.
    fs::remove(repo_->path() / "src/other.ts");
    fs::create_symlink(repo_->root() / "outside/util.ts", repo_->path() / "src/other.ts");
    // Opening a FIFO for reading normally waits until something opens it for writing, which
    // nothing here does. A tool that simply opened it would hang the test.
    if (::mkfifo((repo_->path() / "src/pipe.ts").c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    fs::create_directories(repo_->path() / "big");
    writeFile(repo_->path() / "big/huge.ts", "");
    // Growing the empty file sets its length to 67108865 bytes, one more than 64 MiB, without
    // writing them, so the setup stays quick and needs hardly any disk space.
    fs::resize_file(repo_->path() / "big/huge.ts", (64U << 20) + 1);
  }
  static void TearDownTestSuite() { repo_.reset(); }

  static std::unique_ptr<GitRepoBuilder> repo_;
};

std::unique_ptr<GitRepoBuilder> SwappedWorkingTree::repo_;

// There is no timer here: a call that waited on the FIFO would show as a test that does not end.
TEST_P(SwappedWorkingTree, showsNothingFromOutsideAndNeverWaits) { expectWorkingTreeAnswer(repo_->path(), GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Tools, SwappedWorkingTree,
    ::testing::Values(Case{"grep", "grep", R"({"query":"needle"})", "src/app.ts:2: needle();"},
                      Case{"grepRegex", "grep", R"({"query":"SEC.*","regex":true})", "(0 matches)"},
                      Case{"references", "find_references", R"({"name":"needle"})", "src/app.ts:L2"},
                      Case{"context", "symbol_context", R"({"name":"needle"})", "src/app.ts"},
                      Case{"readFifo", "read_file", R"({"path":"src/pipe.ts"})",
                           "ERROR: Could not read the file: cannot read src/pipe.ts: Not a regular file"},
                      Case{"symbolsFifo", "list_symbols", R"({"path":"src/pipe.ts"})",
                           "ERROR: Could not read the file: cannot read src/pipe.ts: Not a regular file"},
                      Case{"findEverywhere", "find_symbol", R"({"name":"needle"})", "source files could not be read"},
                      Case{"contextEverywhere", "symbol_context", R"({"name":"pipe"})", "<symbol_context"},
                      Case{"readHuge", "read_file", R"({"path":"big/huge.ts"})",
                           "ERROR: Could not read the file: cannot read big/huge.ts: File too large"},
                      Case{"symbolsHuge", "list_symbols", R"({"path":"big/huge.ts"})",
                           "cannot read big/huge.ts: File too large"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvex
