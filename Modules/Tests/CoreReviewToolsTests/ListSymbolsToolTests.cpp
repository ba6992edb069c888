// list_symbols over a real repository: the outline's header, lines, diagnostics and footers under the
// declaration cap and the byte budget, failures, caching, and working-tree reads.
#include "CoreReviewTools/ListSymbolsTool.h"

#include "ToolTestSupport.h"

#include "TestSupport/GitRepoBuilder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quorvex {
namespace list_symbols_tool_tests {

using testing_support::LiveServices;
using testing_support::toolCall;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Sends list_symbols calls as JSON to an executor and compares the answer text, against one
// repository that is built once and shared by the suite. The generated Swift sources are runs of
// two-line functions whose names can be padded, so that either the declaration cap or the byte
// budget is the limit reached first. The ref handed to at() decides whether content comes from the
// commit or from disk, and setup leaves the two different on purpose. Tests only read the shared
// repository, which keeps them independent of their order. One test bypasses the call and hands
// render() a result built by hand.
std::string swiftFunctions(int count, std::size_t nameLength = 4) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    std::string name = "f" + std::to_string(i);
    // The comparison guards an unsigned subtraction that would wrap for a name already long
    // enough. With length 4, "f0" becomes "f0xx" while "f149" gets no padding.
    name += std::string(nameLength > name.size() ? nameLength - name.size() : 0, 'x');
    text += "func " + name + "() {\n}\n";
  }
  return text;
}

class ListSymbolsToolTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    repo_ = std::make_unique<GitRepoBuilder>();
    repo_->commitFiles({{"Sources/App/Model.swift",
                         "struct Model {\n  let id: Int\n  func rename(to name: String) {\n  }\n}\n"},
                        {"README.md", "# Hello\n"},
                        {"none.swift", "// nothing declared\n"},
                        {"one.go", "package x\n\nfunc Parse() {\n}\n"},
                        {"many.swift", swiftFunctions(150)},
                        {"wide.swift", swiftFunctions(50, 1000)},
                        {"broken.swift", "func broken( {\n"},
                        {".gitignore", "secret.ts\n"}},
                       "first");
    // These writes follow the commit and stay uncommitted, so main keeps one function in one.go
    // while the disk has two. secret.ts matches the committed .gitignore and exists on disk only.
    repo_->write("one.go", "package x\n\nfunc Parse() {\n}\n\nfunc Added() {\n}\n");
    repo_->write("secret.ts", "export const token = 'hunter2';\nexport function leak() {}\n");
  }
  static void TearDownTestSuite() { repo_.reset(); }

  // The string "working tree" selects reading from disk; the other ref used here, "main", reads
  // the committed content.
  ListSymbolsExecutor at(const std::string& ref) {
    return ListSymbolsExecutor(repo_->path(), ref, services_.git, services_.search, RepoHandle{repo_->path()},
                               services_.files);
  }

  // Shared by the tests of the suite, whereas services_ is created anew with the fixture object of
  // each test.
  static std::unique_ptr<GitRepoBuilder> repo_;
  LiveServices services_;
};

std::unique_ptr<GitRepoBuilder> ListSymbolsToolTest::repo_;

TEST_F(ListSymbolsToolTest, outlinesASourceFile) {
  ListSymbolsExecutor tool = at("main");
  EXPECT_EQ(tool.execute(toolCall("list_symbols", R"({"path":"Sources/App/Model.swift"})")),
            "<symbols Sources/App/Model.swift @ main> (swift; 3 of 3 symbols)\n"
            "L1-L5 struct Model - struct Model\n"
            "L2 property id - let id: Int\n"
            "L3-L4 method rename - func rename(to name: String)\n");
  // An unsupported language is a diagnostic under a normal header, not an ERROR answer. The
  // diagnostic also takes the place of the "(no symbols)" line that none.swift gets below.
  EXPECT_EQ(tool.execute(toolCall("list_symbols", R"({"path":"README.md"})")),
            "<symbols README.md @ main> (markdown; 0 of 0 symbols)\n"
            "diagnostic: unsupportedLanguage: Symbol extraction is not supported for 'README.md'.\n");
  EXPECT_EQ(tool.execute(toolCall("list_symbols", R"({"path":"none.swift"})")),
            "<symbols none.swift @ main> (swift; 0 of 0 symbols)\n(no symbols)\n");
  // Added() is on disk but not in the commit, so the count stays 1 at main. The noun follows the
  // total: "1 symbol", but "0 symbols".
  EXPECT_EQ(tool.execute(toolCall("list_symbols", R"({"path":"one.go"})")),
            "<symbols one.go @ main> (go; 1 of 1 symbol)\nL3-L4 function Parse - func Parse()\n");
  EXPECT_EQ(tool.execute(toolCall("list_symbols", R"({"path":"broken.swift"})")),
            "<symbols broken.swift @ main> (swift; 0 of 0 symbols)\n"
            "diagnostic: parseFailure: Tree-sitter reported parse errors in 'broken.swift'.\n");
}

TEST_F(ListSymbolsToolTest, capsDeclarationsByCountAndBytes) {
  ListSymbolsExecutor tool = at("main");
  const std::string many = tool.execute(toolCall("list_symbols", R"({"path":"many.swift"})"));
  EXPECT_THAT(many, StartsWith("<symbols many.swift @ main> (swift; 120 of 150 symbols)\nL1-L2 function f0xx - func f0xx()\n"));
  EXPECT_THAT(many, EndsWith("(30 more symbols truncated; cap is 120)\n"));
  // One header, 120 declarations and one footer make 122 lines; the other 150 - 120 = 30 appear
  // only as the footer's number.
  EXPECT_EQ(std::count(many.begin(), many.end(), '\n'), 122);

  // Fifty names of 1000 bytes are 50000 bytes, more than the 40960 byte budget, although 50 is
  // well below the cap of 120.
  const std::string wide = tool.execute(toolCall("list_symbols", R"({"path":"wide.swift"})"));
  EXPECT_THAT(wide, StartsWith("<symbols wide.swift @ main> (swift; 50 of 50 symbols)\n"));
  // Takes off the header and the footer, leaving the declarations that were printed. The header
  // still says 50 of 50 because it counts what passed the cap, not what fitted the bytes.
  const auto shown = std::count(wide.begin(), wide.end(), '\n') - 2;
  EXPECT_GT(shown, 0);
  EXPECT_LT(shown, 50);
  EXPECT_THAT(wide, EndsWith("(" + std::to_string(50 - shown) + " more symbols truncated; cap is 120)\n"));
  // The extra 64 bytes allow for the footer, which may come on top of the budget.
  EXPECT_LE(wide.size(), 40960U + 64U);
}

TEST_F(ListSymbolsToolTest, saysWhenOnlyADiagnosticDidNotFit) {
  // render() is called directly because a diagnostic this long is simpler to build than to provoke
  // from a source file.
  const ListSymbolsExecutor tool = at("main");
  BoundedCodeIntelligenceResult<CodeSymbolDefinition> result;
  result.items.push_back(CodeSymbolDefinition{{"a", CodeSymbolKind::function}, SourceRange::make("a.swift", 1), std::nullopt,
                                              CodeIntelligenceBackend::treeSitter(), CodeIntelligenceConfidence::high});
  // 41000 bytes exceed the 40960 byte budget on their own, so this diagnostic cannot fit, while
  // the symbol line before it does.
  result.diagnostics.push_back(CodeIntelligenceDiagnostic{CodeIntelligenceDiagnosticKind::unknown,
                                                          CodeIntelligenceDiagnosticSeverity::warning,
                                                          std::string(41000, 'm'), std::nullopt});
  // This one would fit in the space left, yet it is not printed: output stops at the first entry
  // that is too long instead of skipping it.
  result.diagnostics.push_back(CodeIntelligenceDiagnostic{CodeIntelligenceDiagnosticKind::unknown,
                                                          CodeIntelligenceDiagnosticSeverity::warning, "short",
                                                          std::nullopt});
  // No symbol is missing, so the footer gives no number of omitted symbols and names the size
  // limit instead.
  EXPECT_EQ(tool.render("a.swift", result),
            "<symbols a.swift @ main> (1 of 1 symbol)\nL1 function a\n(further symbols truncated to stay under 40 KB)\n");
}

TEST_F(ListSymbolsToolTest, answersFailures) {
  ListSymbolsExecutor tool = at("main");
  // The \t is a JSON escape inside the raw string, so the path is blank only after parsing and
  // trimming.
  EXPECT_EQ(tool.execute(toolCall("list_symbols", R"({"path":" \t "})")),
            "ERROR: Path is empty. Provide a repo-relative source file path.");
  EXPECT_EQ(tool.execute(toolCall("list_symbols", R"({"path":"/src/a.swift"})")),
            "ERROR: Absolute paths are not allowed. Provide a repo-relative path (no leading slash).");
  EXPECT_EQ(tool.execute(toolCall("list_symbols", R"({"path":"src/../a.swift"})")),
            "ERROR: Path traversal ('..') is not allowed.");
  // A directory exists under this name at main, but it is not a file whose content can be read, so
  // the answer is the same as for a missing path.
  EXPECT_EQ(tool.execute(toolCall("list_symbols", R"({"path":"Sources"})")),
            "ERROR: Could not read the file: referenceNotFound(\"main:Sources\")");
  // A single dot is not treated as traversal; it gets as far as the lookup and fails there.
  EXPECT_EQ(tool.execute(toolCall("list_symbols", R"({"path":"."})")),
            "ERROR: Could not read the file: referenceNotFound(\"main:.\")");
  EXPECT_EQ(tool.execute(toolCall("list_symbols", R"({"path":null})")),
            "ERROR: Could not parse arguments. Expected {\"path\":\"...\"}.");
  EXPECT_EQ(tool.execute(toolCall("listSymbols", R"({"path":"a"})")),
            "ERROR: Unknown tool 'listSymbols'. Expected 'list_symbols'.");
}

TEST_F(ListSymbolsToolTest, cachesByTrimmedPath) {
  ListSymbolsExecutor tool = at("main");
  const std::string first = tool.execute(toolCall("list_symbols", R"({"path":" one.go"})"));
  EXPECT_THAT(first, StartsWith("<symbols one.go @ main>"));
  EXPECT_EQ(tool.execute(toolCall("list_symbols", R"({"path":"one.go"})")), first);
  // Both spellings share one entry, so the key is the trimmed path, which is also what the header
  // shows.
  EXPECT_EQ(tool.cache().size(), 1U);
}

TEST_F(ListSymbolsToolTest, readsTheWorkingTreeFromDisk) {
  ListSymbolsExecutor tool = at("working tree");
  // The uncommitted Added() is now listed, and the header has no "@ ref" part when the content
  // comes from disk.
  EXPECT_EQ(tool.execute(toolCall("list_symbols", R"({"path":"one.go"})")),
            "<symbols one.go> (go; 2 of 2 symbols)\nL3-L4 function Parse - func Parse()\nL6-L7 function Added - func Added()\n");
  EXPECT_EQ(tool.execute(toolCall("list_symbols", R"({"path":"secret.ts"})")),
            "ERROR: Could not read the file: the path is ignored by Git (.gitignore), so it is not part of the reviewed "
            "files");
  // Here the message comes from the failed disk read, unlike the referenceNotFound that the same
  // path gives at main.
  EXPECT_THAT(tool.execute(toolCall("list_symbols", R"({"path":"Sources"})")),
              StartsWith("ERROR: Could not read the file: cannot read Sources: Is a directory"));
}

}  // namespace
}  // namespace quorvex
