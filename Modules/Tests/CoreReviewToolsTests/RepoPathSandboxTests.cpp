// The path sandbox: lexical tests first, then containment after links are resolved, on a real
// folder with links inside, outside, dangling and in a loop.
#include "CoreReviewTools/RepoPathSandbox.h"

#include "TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace quorvex {
namespace repo_path_sandbox_tests {

namespace fs = std::filesystem;
using Problem = RepoPathProblem::Case;

// The repository sits one level below the temporary folder, so the places outside it (outside.txt,
// repo-old) are real files a link can reach. Each instance builds a complete tree of its own.
class SandboxFolder {
 public:
  SandboxFolder() {
    root_ = folder_.path() / "repo";
    fs::create_directories(root_ / "src");
    // The name begins with the root's own name. A comparison of plain text prefixes would take
    // ".../repo-old/file" for something inside ".../repo"; only a comparison by whole path
    // components tells them apart.
    fs::create_directories(folder_.path() / "repo-old");
    writeFile(root_ / "src/a.c", "int a;\n");
    writeFile(folder_.path() / "outside.txt", "secret\n");
    writeFile(folder_.path() / "repo-old/file", "old\n");
    fs::create_symlink(folder_.path() / "outside.txt", root_ / "out-link");
    // A relative target is resolved from the folder that holds the link, here the root, so this
    // one stays inside.
    fs::create_symlink("src/a.c", root_ / "in-link");
    fs::create_symlink(folder_.path() / "repo-old/file", root_ / "sibling-link");
    // Leads to the parent of the root: "up-dir/outside.txt" ends outside, while
    // "up-dir/repo/src/a.c" goes out and comes back in.
    fs::create_symlink(folder_.path(), root_ / "up-dir");
    // A symlink can be created before its target exists, which lets the two halves of the loop
    // name each other.
    fs::create_symlink("loop-b", root_ / "loop-a");
    fs::create_symlink("loop-a", root_ / "loop-b");
    fs::create_symlink("/nonexistent/place", root_ / "dangling-out");
    fs::create_symlink("src/none.c", root_ / "dangling-in");
    // A second spelling of the root, kept beside it. A sandbox opened through it has to resolve
    // the root too, or files inside would seem to lie elsewhere.
    fs::create_directory_symlink(root_, folder_.path() / "repo-link");
  }
  [[nodiscard]] const fs::path& root() const { return root_; }
  [[nodiscard]] fs::path linkedRoot() const { return folder_.path() / "repo-link"; }

 private:
  TemporaryDirectory folder_;
  fs::path root_;
};

struct Case {
  const char* name;
  // A std::string and not a C string, because one case carries a NUL in the middle of its path.
  std::string path;
  // Empty when the path must be accepted.
  std::optional<Problem> problem;
};

class SandboxCases : public ::testing::TestWithParam<Case> {
 protected:
  // Built once and shared by all the cases, none of which writes to the tree. The pointer is
  // static because the suite hooks run without a fixture object.
  static void SetUpTestSuite() { folder_ = new SandboxFolder; }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  static SandboxFolder* folder_;
};

SandboxFolder* SandboxCases::folder_ = nullptr;

// Runs each path against both spellings of the root and expects the same decision, then holds
// validate to the answer of check: it throws exactly where check names a problem, and with the
// same kind.
TEST_P(SandboxCases, decide) {
  const Case& c = GetParam();
  for (const fs::path& root : {folder_->root(), folder_->linkedRoot()}) {
    const RepoPathSandbox sandbox(root);
    EXPECT_EQ(sandbox.check(c.path), c.problem) << "root " << root;
    if (c.problem) {
      try {
        sandbox.validate(c.path);
        // Reached only when validate returned normally. An exception of another type passes the
        // handler below and fails the test as well.
        ADD_FAILURE() << "validate accepted " << c.path;
      } catch (const RepoPathProblem& problem) {
        EXPECT_EQ(problem.kind(), *c.problem);
      }
    } else {
      EXPECT_NO_THROW(sandbox.validate(c.path));
    }
  }
}

// Any ".." component is refused on the text alone, even in "src/../src/a.c", which would land
// inside; dots within a longer name are harmless. "/../x" breaks two rules and reports the
// absolute path. A missing target is accepted as long as it would lie inside. The NUL case passes
// its length, 10, because a plain literal would stop after the 7 characters of "src/a.c", which is
// an accepted path.
INSTANTIATE_TEST_SUITE_P(
    Paths, SandboxCases,
    ::testing::Values(Case{"etcPasswd", "/etc/passwd", Problem::absolutePath},
                      Case{"loneSlash", "/", Problem::absolutePath},
                      Case{"absoluteWithDots", "/../x", Problem::absolutePath},
                      Case{"parent", "../x", Problem::pathTraversal},
                      Case{"deepParent", "src/../../x", Problem::pathTraversal},
                      Case{"parentBackInside", "src/../src/a.c", Problem::pathTraversal},
                      Case{"dotThenParent", "./..", Problem::pathTraversal},
                      Case{"doubledSlashParent", "src//..", Problem::pathTraversal},
                      Case{"dotsInNames", "..hidden/a.c", std::nullopt},
                      Case{"dotsInside", "a..b", std::nullopt},
                      Case{"threeDots", "...", std::nullopt},
                      Case{"dotsAndBlank", ".. ", std::nullopt},
                      Case{"tildeIsAName", "~/x", std::nullopt},
                      Case{"backslashIsAName", "..\\x", std::nullopt},
                      Case{"empty", "", std::nullopt},
                      Case{"dot", ".", std::nullopt},
                      Case{"dotSlash", "./", std::nullopt},
                      Case{"folder", "src/", std::nullopt},
                      Case{"missingFolder", "nothing/here/", std::nullopt},
                      Case{"missingFile", "src/none.c", std::nullopt},
                      Case{"file", "src/a.c", std::nullopt},
                      Case{"linkInside", "in-link", std::nullopt},
                      Case{"linkOutside", "out-link", Problem::outsideRepoRoot},
                      Case{"linkToSiblingWithSamePrefix", "sibling-link", Problem::outsideRepoRoot},
                      Case{"throughLinkedFolder", "up-dir/outside.txt", Problem::outsideRepoRoot},
                      Case{"throughLinkedFolderBackIn", "up-dir/repo/src/a.c", std::nullopt},
                      Case{"linkLoop", "loop-a", Problem::outsideRepoRoot},
                      Case{"danglingOutside", "dangling-out", Problem::outsideRepoRoot},
                      Case{"danglingInside", "dangling-in", std::nullopt},
                      Case{"nul", std::string("src/a.c\0/x", 10), Problem::outsideRepoRoot}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(RepoPathSandbox, keepsTheRootAsGivenAndItsCanonicalForm) {
  SandboxFolder folder;
  const RepoPathSandbox sandbox(folder.linkedRoot());
  EXPECT_EQ(sandbox.repoRoot(), folder.linkedRoot());
  EXPECT_EQ(sandbox.canonicalRoot(), fs::canonical(folder.root()).string());
  // The answer names the link's target, not the link. An empty string stands for the root itself,
  // so callers must tell it from nullopt, which means the path was refused.
  EXPECT_EQ(sandbox.resolvedRelativePath("in-link"), "src/a.c");
  EXPECT_EQ(sandbox.resolvedRelativePath("./src//a.c"), "src/a.c");
  EXPECT_EQ(sandbox.resolvedRelativePath(""), "");
  EXPECT_EQ(sandbox.resolvedRelativePath("out-link"), std::nullopt);
}

// These texts reach the tools' answers behind an "ERROR: " prefix, so a change here also changes
// what the tool tests expect.
TEST(RepoPathProblem, messages) {
  EXPECT_EQ(RepoPathProblem::message(Problem::absolutePath),
            "Absolute paths are not allowed. Provide a repo-relative path (no leading slash).");
  EXPECT_EQ(RepoPathProblem::message(Problem::pathTraversal), "Path traversal ('..') is not allowed.");
  EXPECT_EQ(RepoPathProblem::message(Problem::outsideRepoRoot), "Path resolves outside the repository root.");
}

}  // namespace
}  // namespace quorvex
