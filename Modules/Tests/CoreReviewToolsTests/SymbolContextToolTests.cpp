// symbol_context: the example over a real repository, the sections' caps and notes on built results,
// the hints, likely tests, failures and caching.
#include "CoreReviewTools/SymbolContextTool.h"

#include "ToolTestSupport.h"

#include "TestSupport/GitRepoBuilder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quorvex {
namespace symbol_context_tool_tests {

using testing_support::LiveServices;
using testing_support::ScriptedRepoSearch;
using testing_support::toolCall;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

CodeSymbolDefinition definition(const std::string& path, std::int64_t line) {
  return CodeSymbolDefinition{{"parse", CodeSymbolKind::function}, SourceRange::make(path, line, line + 2),
                              "function parse()", CodeIntelligenceBackend::treeSitter(), CodeIntelligenceConfidence::high};
}

// A plain text match as the search yields it: one line, an unknown kind and the lowest confidence,
// which the answer prints as "reference fallback".
ReferenceSearchMatch reference(const std::string& path, std::int64_t line) {
  ReferenceSearchMatch match;
  match.reference = CodeSymbolReference{{"parse", CodeSymbolKind::unknown}, SourceRange::make(path, line),
                                        CodeSymbolReferenceRole::reference, CodeIntelligenceBackend::grep(),
                                        CodeIntelligenceConfidence::fallback};
  match.preview = "parse()";
  return match;
}

// The same match after it was recognized as a definition. Such matches do not show up in the
// references section, so a result holding only these prints "(none)" there.
ReferenceSearchMatch definitionLine(const std::string& path, std::int64_t line) {
  ReferenceSearchMatch match = reference(path, line);
  match.reference.role = CodeSymbolReferenceRole::definition;
  match.reference.confidence = CodeIntelligenceConfidence::high;
  match.reference.symbol.kind = CodeSymbolKind::function;
  return match;
}

// The repository is shared by the suite and its files are laid out so that each line number in the
// expected answers can be counted from the strings below.
class SymbolContextToolTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    repo_ = std::make_unique<GitRepoBuilder>();
    std::string parser = std::string(11, '\n') + "export function parse(text: string) {\n";
    for (int i = 0; i < 34; ++i) parser += "  const step" + std::to_string(i) + " = text;\n";
    parser += "  return parse(text.slice(1));\n}\n";  // lines 12 to 48
    repo_->commitFiles({{"src/parser.ts", parser},
                        {"src/app.ts", "\n\nimport { parse } from './parser'\n" + std::string(16, '\n') +
                                           "const tree = parse(input)\n"},
                        {"src/parser.test.ts", std::string(6, '\n') + "expect(parse('')).toEqual([])\n"}},
                       "first");
  }
  static void TearDownTestSuite() { repo_.reset(); }

  // Ref and search are left to the test, so it can ask for the working tree or count the searches;
  // everything else comes from the fixture.
  SymbolContextExecutor at(const std::string& ref, const RepoSearch& search) {
    return SymbolContextExecutor(repo_->path(), ref, services_.git, search, RepoHandle{repo_->path()}, services_.files);
  }

  static std::unique_ptr<GitRepoBuilder> repo_;
  LiveServices services_;
};

std::unique_ptr<GitRepoBuilder> SymbolContextToolTest::repo_;

TEST_F(SymbolContextToolTest, summarisesDefinitionsReferencesAndTests) {
  SymbolContextExecutor tool = at("main", services_.search);
  EXPECT_EQ(tool.execute(toolCall("symbol_context", R"({"name":"parse","path":"src"})")),
            "<symbol_context name=\"parse\" in=src @ main> (planning summary; read cited slices before findings)\n"
            "definitions:\n"
            "src/parser.ts:L12-L48 function parse - function parse(text: string)\n"
            "references:\n"
            "src/app.ts:\n"
            "  L3 reference fallback - import { parse } from './parser'\n"
            "  L20 reference fallback - const tree = parse(input)\n"
            "likely tests:\n"
            "src/parser.test.ts:\n"
            "  L7 reference fallback - expect(parse('')).toEqual([])\n"
            "diagnostics:\n"
            "fallback: non-definition references are textual matches; read slices before findings\n");
}

TEST_F(SymbolContextToolTest, saysWhenNothingWasFound) {
  // With the working tree the header has no "@" part, and without a path no "in=" part. All four
  // sections are still printed, each with its own words for nothing found.
  EXPECT_EQ(at("working tree", services_.search).execute(toolCall("symbol_context", R"({"name":"absent"})")),
            "<symbol_context name=\"absent\"> (planning summary; read cited slices before findings)\n"
            "definitions:\n(no definition candidates)\n"
            "references:\n(none)\n"
            "likely tests:\n(none)\n"
            "diagnostics:\nno-match: no definitions or references found\n");
}

TEST_F(SymbolContextToolTest, capsDefinitionsAndHintsAmbiguity) {
  SymbolDefinitionSearchResult definitions;
  // One more than the cap of 8, so d0 to d7 are shown and d8 is only counted.
  for (int i = 0; i < 9; ++i) definitions.matches.push_back(definition("d" + std::to_string(i) + ".ts", 1));
  ReferenceSearchResult references;
  references.ref = "main";
  // The single match is a definition line, which leaves the references empty without raising the
  // no-match hint.
  references.matches = {definitionLine("d0.ts", 1)};
  references.totalMatches = 1;
  const std::string answer = SymbolContextExecutor::render("parse", definitions, references);
  EXPECT_THAT(answer, HasSubstr("d7.ts:L1-L3 function parse - function parse()\n"
                                "(1 more definitions truncated; cap is 8)\n"
                                "references:\n(none)\nlikely tests:\n(none)\n"));
  // The hint counts all 9 candidates, not the 8 that were printed.
  EXPECT_THAT(answer, EndsWith("diagnostics:\nambiguous: 9 definition candidates; narrow by path or read before choosing one\n"));
}

TEST_F(SymbolContextToolTest, capsReferenceGroupsAndLines) {
  ReferenceSearchResult tenFiles;
  // Ten files with five lines each reach both caps together: 8 groups of 5 make 40 references, and
  // the 10 lines of f8 and f9 are left over.
  for (int f = 0; f < 10; ++f) {
    for (int l = 1; l <= 5; ++l) tenFiles.matches.push_back(reference("src/f" + std::to_string(f) + ".c", l));
  }
  tenFiles.totalMatches = 50;
  const std::string grouped = SymbolContextExecutor::renderReferences(tenFiles.matches, 40, "");
  EXPECT_THAT(grouped, StartsWith("src/f0.c:\n  L1 reference fallback - parse()\n"));
  EXPECT_THAT(grouped, HasSubstr("src/f7.c:\n"));
  EXPECT_THAT(grouped, ::testing::Not(HasSubstr("src/f8.c")));
  EXPECT_THAT(grouped, EndsWith("(10 more references truncated; caps are 8 groups / 40 references)\n"));
  // Eight file headings, 40 references and the truncation note, each on a line of its own.
  EXPECT_EQ(std::count(grouped.begin(), grouped.end(), '\n'), 8 + 40 + 1);

  std::vector<ReferenceSearchMatch> oneFile;
  for (int l = 50; l >= 1; --l) oneFile.push_back(reference("a.c", l));
  const std::string single = SymbolContextExecutor::renderReferences(oneFile, 40, "");
  EXPECT_THAT(single, StartsWith("a.c:\n  L1 reference fallback - parse()\n  L2 "));
  EXPECT_THAT(single, HasSubstr("  L40 reference fallback - parse()\n(10 more references truncated; caps are 8 groups / 40 references)\n"));
  EXPECT_THAT(single, ::testing::Not(HasSubstr("L41")));
}

// The counters are set by hand and need not agree with the matches. The hint repeats the 20
// omitted matches as given and does not work out a number from the total of 120. A single
// definition raises no ambiguity hint.
TEST_F(SymbolContextToolTest, hintsAtTruncationAndFailures) {
  SymbolDefinitionSearchResult definitions;
  definitions.matches = {definition("a.ts", 1)};
  definitions.filesOmitted = 7;
  ReferenceSearchResult references;
  references.matches = {definitionLine("a.ts", 1)};
  references.totalMatches = 120;
  references.omittedMatches = 20;
  references.readFailures = 1;
  // A diagnostic tied to a file comes after the general hints, as path, kind and message. Its
  // severity is not printed.
  references.diagnostics.push_back(ReferenceDiagnostic{
      "notes.md", CodeIntelligenceDiagnostic{CodeIntelligenceDiagnosticKind::unsupportedLanguage,
                                             CodeIntelligenceDiagnosticSeverity::warning, "Not here.", std::nullopt}});
  EXPECT_THAT(SymbolContextExecutor::render("parse", definitions, references),
              EndsWith("references:\n(none)\nlikely tests:\n(none)\ndiagnostics:\n"
                       "definition-scan-truncated: 7 source files were not scanned\n"
                       "read-failures: some files could not be read for classification\n"
                       "reference-scan-truncated: 20 references were omitted\n"
                       "notes.md: unsupportedLanguage: Not here.\n"));
}

struct TestPathCase {
  // Becomes part of the test's name, so it has to be unique and made of letters and digits only.
  const char* name;
  const char* path;
  bool likelyTest;
};

// Needs no state of its own; it only ties the parameter type to the test.
class LikelyTests : public ::testing::TestWithParam<TestPathCase> {};

TEST_P(LikelyTests, byPath) { EXPECT_EQ(SymbolContextExecutor::isLikelyTest(GetParam().path), GetParam().likelyTest); }

// The letters "test" inside a name are not enough, as contest.c shows. A lower-case test folder
// counts when it is nested, but "test/unit.c" at the root does not.
INSTANTIATE_TEST_SUITE_P(Paths, LikelyTests,
                         ::testing::Values(TestPathCase{"swiftTestsFolder", "Tests/ParserTests.swift", true},
                                           TestPathCase{"nestedTestFolder", "src/test/util.c", true},
                                           TestPathCase{"specJs", "web/app.spec.js", true},
                                           TestPathCase{"goTest", "pkg/x_test.go", true},
                                           TestPathCase{"rootTestFolder", "test/unit.c", false},
                                           TestPathCase{"contest", "src/contest.c", false},
                                           TestPathCase{"plain", "src/app.ts", false}),
                         [](const ::testing::TestParamInfo<TestPathCase>& info) { return std::string(info.param.name); });

TEST_F(SymbolContextToolTest, answersFailuresFromTheDefinitionSearchFirstAndCaches) {
  // Without a script it passes searches on to the live service and only counts them, which makes
  // cache hits visible.
  ScriptedRepoSearch search(services_.search);
  SymbolContextExecutor tool = at("main", search);
  EXPECT_EQ(tool.execute(toolCall("symbol_context", R"({"name":"  "})")),
            "ERROR: Name is empty. Provide a non-empty symbol name.");
  EXPECT_EQ(tool.execute(toolCall("symbol_context", R"({"name":"\t"})")),
            "ERROR: Name is empty. Provide a non-empty symbol name.");
  // A blank name is refused before any text search is started.
  EXPECT_EQ(search.grepCalls, 0);
  EXPECT_EQ(tool.execute(toolCall("symbol_context", R"({"name":"x","path":"/etc"})")),
            "ERROR: Absolute paths are not allowed. Provide a repo-relative path (no leading slash).");
  EXPECT_EQ(tool.execute(toolCall("find_symbol", R"({"name":"x"})")),
            "ERROR: Unknown tool 'find_symbol'. Expected 'symbol_context'.");
  EXPECT_EQ(tool.execute(toolCall("symbol_context", R"({"name":1})")),
            "ERROR: Could not parse arguments. Expected {\"name\":\"...\"}; optional path.");
  // Five failing calls have left two entries: a failure can be cached, but not each call adds an
  // entry of its own.
  EXPECT_EQ(tool.cache().size(), 2U);
  const std::string whole = tool.execute(toolCall("symbol_context", R"({"name":"parse"})"));
  // The name is trimmed and an empty path equals a missing one, so this call finds the entry of
  // the one before and the count stays at one search.
  EXPECT_EQ(tool.execute(toolCall("symbol_context", R"({"name":" parse\n","path":""})")), whole);
  EXPECT_EQ(search.grepCalls, 1);
  // The text is the same as for the whole repository, without an "in=" part in the header, yet it
  // takes a second search.
  EXPECT_EQ(tool.execute(toolCall("symbol_context", R"({"name":"parse","path":"."})")), whole);
  EXPECT_EQ(search.grepCalls, 2);  // "." is a key of its own
}

}  // namespace
}  // namespace quorvex
