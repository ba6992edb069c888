// The tool bundle: offered definitions and their order under the switch, dispatch by exact name, the
// unknown-tool answer, activity records, and the definitions' JSON schemas.
#include "CoreReviewEngine/ReviewToolBundle.h"

#include "ToolTestSupport.h"

#include "CoreReviewTools/ReviewToolPrompt.h"
#include "PlatformFoundation/Cancellation.h"
#include "PlatformFoundation/Executors.h"
#include "PlatformFoundation/Json.h"
#include "PlatformFoundation/Text.h"
#include "TestSupport/GitRepoBuilder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quorvex {
namespace review_tool_bundle_tests {

using testing_support::LiveServices;
using testing_support::toolCall;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Keeps the order of the definitions, so comparing the result with a list checks order as well as
// content.
std::vector<std::string> names(const std::vector<ToolDef>& definitions) {
  std::vector<std::string> result;
  for (const auto& definition : definitions) result.push_back(definition.name);
  return result;
}

// The repository is built once for the suite and only read by the tests, while the services belong
// to the fixture object, which the test framework creates anew for each test.
class ReviewToolBundleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    repo_ = std::make_unique<GitRepoBuilder>();
    // Three lines with "parse" on the first and the third. The counts expected below follow from
    // this: 3 lines, 2 matches, 1 entry in src.
    repo_->commitFiles({{"src/a.ts", "export function parse() {\n}\nparse();\n"}}, "first");
  }
  static void TearDownTestSuite() { repo_.reset(); }

  // Each call makes a separate bundle over the same repository and ref, so two bundles differ only
  // in the switch. A test that looks at caches has to keep one bundle and not call this again.
  ReviewToolBundle bundle(bool codeIntelligence) {
    return ReviewToolBundle::make(repo_->path(), "main", services_.git, services_.search, RepoHandle{repo_->path()},
                                  services_.files, codeIntelligence);
  }

  static std::unique_ptr<GitRepoBuilder> repo_;
  LiveServices services_;
};

std::unique_ptr<GitRepoBuilder> ReviewToolBundleTest::repo_;

// The switch inserts its two tools after find_symbol, so grep stays last in both lists.
TEST_F(ReviewToolBundleTest, offersToolsInTheirOrderBehindTheSwitch) {
  EXPECT_EQ(names(bundle(false).toolDefinitions()),
            (std::vector<std::string>{"read_file", "list_dir", "list_symbols", "find_symbol", "grep"}));
  EXPECT_EQ(names(bundle(true).toolDefinitions()),
            (std::vector<std::string>{"read_file", "list_dir", "list_symbols", "find_symbol", "find_references",
                                      "symbol_context", "grep"}));
}

TEST_F(ReviewToolBundleTest, dispatchesByExactName) {
  const ReviewToolBundle off = bundle(false);
  // The arguments are valid, yet a tool behind the closed switch is answered like one that does
  // not exist, and the list names only what this bundle offers.
  EXPECT_EQ(off.execute(toolCall("find_references", R"({"name":"parse"})")),
            "ERROR: Unknown tool 'find_references'. Available tools: read_file, list_dir, list_symbols, find_symbol, "
            "grep.");
  // Neither letter case nor a missing underscore is forgiven: "ReadFile" and "Read_File" both
  // differ from "read_file".
  EXPECT_EQ(off.execute(toolCall("ReadFile", "{}")),
            "ERROR: Unknown tool 'ReadFile'. Available tools: read_file, list_dir, list_symbols, find_symbol, grep.");
  EXPECT_THAT(off.execute(toolCall("Read_File", "{}")), StartsWith("ERROR: Unknown tool 'Read_File'. Available tools: "));

  const ReviewToolBundle on = bundle(true);
  EXPECT_THAT(on.execute(toolCall("find_references", R"({"name":"parse"})")),
              StartsWith("<find_references name=\"parse\" @ main> (2 of 2 matches)"));
  EXPECT_THAT(on.execute(toolCall("symbol_context", R"({"name":"parse"})")), StartsWith("<symbol_context name=\"parse\""));
  EXPECT_THAT(on.execute(toolCall("read_file", R"({"path":"src/a.ts"})")), StartsWith("<src/a.ts> (3 lines)"));
  EXPECT_THAT(on.execute(toolCall("list_dir", R"({"path":"src"})")), StartsWith("<dir src @ main> (1 entries)"));
  EXPECT_THAT(on.execute(toolCall("list_symbols", R"({"path":"src/a.ts"})")), StartsWith("<symbols src/a.ts @ main>"));
  EXPECT_THAT(on.execute(toolCall("find_symbol", R"({"name":"parse"})")), StartsWith("<find_symbol name=\"parse\""));
  EXPECT_THAT(on.execute(toolCall("grep", R"({"query":"parse"})")), StartsWith("<grep q=\"parse\" @ main> (2 matches)"));
  // The end of the list shows that the two switched tools are now named, in the order they are
  // offered.
  EXPECT_THAT(on.execute(toolCall("nope", "{}")), HasSubstr("find_symbol, find_references, symbol_context, grep."));

  // Copies share the executors and so their caches.
  const ReviewToolBundle copy = on;
  EXPECT_EQ(copy.readFile.get(), on.readFile.get());
  // Exactly one read_file call was made on this bundle above, and its entry is visible through the
  // copy.
  EXPECT_EQ(copy.readFile->cache().size(), 1U);
}

// The record is built from the call and the status alone, without a bundle, so even a tool no
// bundle offers gets one.
TEST_F(ReviewToolBundleTest, describesCallsForTheActivityFeed) {
  struct Row {
    const char* name;
    const char* arguments;
    std::optional<std::string> title;
    std::optional<std::string> kind;
    std::vector<std::string> locations;
  };
  // Unreadable or non-string arguments fall back to a general title instead of failing. A name is
  // shown untrimmed, hence the two spaces before "x". A path becomes a location for the file tools
  // but not for grep, and not when it is empty or a number. An unknown tool such as "shell" lends
  // its own name to title and kind, and its path is ignored.
  const std::vector<Row> rows{
      {"find_symbol", R"({"name":"parse","path":"src/a.c"})", "Found parse", "symbol-search", {"src/a.c"}},
      {"find_symbol", "not json", "Found symbol", "symbol-search", {}},
      {"read_file", R"({"path":"src/a.ts","start_line":4})", "Read", "read", {"src/a.ts"}},
      {"grep", R"({"query":"TODO","path":"src"})", "Searched TODO", "search", {}},
      {"grep", R"({"query":""})", "Searched", "search", {}},
      {"list_dir", R"({"path":7})", "Listed", "list", {}},
      {"list_symbols", R"({"path":"a.swift"})", "Listed symbols", "symbols", {"a.swift"}},
      {"find_references", R"({"name":" x "})", "Found references to  x ", "reference-search", {}},
      {"find_references", "[]", "Found references", "reference-search", {}},
      {"symbol_context", R"({"name":"parse","path":""})", "Summarized parse", "symbol-context", {}},
      {"symbol_context", R"({"name":{"nested":"x"}})", "Summarized symbol", "symbol-context", {}},
      {"shell", R"({"path":"x"})", "shell", "shell", {}},
  };
  for (const Row& row : rows) {
    const AgentToolActivity activity =
        ReviewToolBundle::activity(ToolCall{"id-9", row.name, row.arguments}, AgentToolStatus::inProgress);
    EXPECT_EQ(activity.id, "id-9");
    EXPECT_EQ(activity.title, row.title) << row.name << " " << row.arguments;
    EXPECT_EQ(activity.kind, row.kind) << row.name;
    EXPECT_EQ(activity.status, AgentToolStatus::inProgress);
    EXPECT_FALSE(activity.failureDetail.has_value());
    // Must stop the test on a mismatch, because the loop below indexes both lists by the same
    // number.
    ASSERT_EQ(activity.locations.size(), row.locations.size()) << row.name << " " << row.arguments;
    for (std::size_t i = 0; i < row.locations.size(); ++i) {
      EXPECT_EQ(activity.locations[i].path, row.locations[i]);
      // Holds even for the read_file row, whose arguments carry a start_line of 4.
      EXPECT_FALSE(activity.locations[i].line.has_value());
    }
  }
  // Of the six members only "a" holds a string. Numbers, null, arrays, objects and booleans are
  // dropped, not converted to text.
  EXPECT_EQ(ReviewToolBundle::activityArguments(R"({"a":"x","b":1,"c":null,"d":[1],"e":{"f":"g"},"h":true})"),
            (std::map<std::string, std::string>{{"a", "x"}}));
  // Valid JSON that is not an object gives an empty map.
  EXPECT_TRUE(ReviewToolBundle::activityArguments("\"just a string\"").empty());
}

// Calls on one shared bundle from several tasks must give the same text as calls made one by one.
TEST_F(ReviewToolBundleTest, answersCallsOfOneRoundSideBySide) {
  const ReviewToolBundle tools = bundle(true);
  const std::vector<ToolCall> calls{toolCall("grep", R"({"query":"parse"})"),
                                    toolCall("find_references", R"({"name":"parse"})"),
                                    toolCall("read_file", R"({"path":"src/a.ts"})"),
                                    toolCall("find_symbol", R"({"name":"parse"})")};
  std::vector<std::string> first(calls.size());
  // A new bundle for each call, so no expected answer can come from a cache filled by another
  // call.
  for (std::size_t i = 0; i < calls.size(); ++i) first[i] = bundle(true).execute(calls[i]);
  // Four calls repeated four times give 16 answers. The vector has its full size before any task
  // starts, so each task writes to its own element and nothing is moved in memory meanwhile.
  std::vector<std::string> answers(calls.size() * 4);
  TaskGroup group;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    // The index is captured by value because the loop goes on changing it while tasks run. Answers
    // 0, 4, 8 and 12 are the same grep call, so equal calls can meet in one cache as well.
    group.spawn([&, i](const CancelToken& token) { answers[i] = tools.execute(calls[i % calls.size()], token); });
  }
  // The tasks hold references to the locals above, and the answers may be read only once all of
  // them have finished.
  group.wait();
  for (std::size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(answers[i], first[i % calls.size()]);
}

// The token is cancelled before the call starts. Cancellation has to leave as an exception and not
// as an "ERROR:" text, which would look like an ordinary answer of the tool.
TEST_F(ReviewToolBundleTest, letsCancellationThroughAndCachesNothingForIt) {
  const ReviewToolBundle tools = bundle(true);
  CancelSource source;
  source.cancel();
  EXPECT_THROW((void)tools.execute(toolCall("grep", R"({"query":"parse"})"), source.token()), CancellationError);
  EXPECT_THROW((void)tools.execute(toolCall("find_references", R"({"name":"parse"})"), source.token()),
               CancellationError);
  // A stored result of a cancelled call would be given to later calls with the same arguments.
  EXPECT_EQ(tools.grep->cache().size(), 0U);
  EXPECT_EQ(tools.findReferences->cache().size(), 0U);
}

TEST(ToolDefinitions, carryValidSchemasInTheirFixedForm) {
  // The checks below pick definitions by position: 0 read_file, 1 list_dir, 2 list_symbols, 3
  // find_symbol, 5 symbol_context, 6 grep. Keep the order when adding one.
  const std::vector<ToolDef> definitions{ReadFileTool::definition(),       ListDirTool::definition(),
                                         ListSymbolsTool::definition(),    FindSymbolTool::definition(),
                                         FindReferencesTool::definition(), SymbolContextTool::definition(),
                                         GrepTool::definition()};
  ASSERT_EQ(definitions.size(), 7U);
  for (const ToolDef& definition : definitions) {
    const Json schema = parseJson(definition.parametersJSON);
    EXPECT_EQ(schema["type"], "object") << definition.name;
    EXPECT_EQ(schema["additionalProperties"], false) << definition.name;
    // This and the next check look at the raw text, since the layout of the schema is fixed and
    // not only its meaning: no newline at the end, two spaces of indent before "required", and at
    // least one required name.
    EXPECT_NE(definition.parametersJSON.back(), '\n') << definition.name;
    EXPECT_THAT(definition.parametersJSON, HasSubstr("  \"required\": [\"")) << definition.name;
    EXPECT_EQ(definition.description.find('\n'), std::string::npos) << definition.name;
  }
  // Counts characters as a reader sees them, not bytes, so an en dash counts once. Any edit that
  // changes the length of a description needs a new number here.
  EXPECT_EQ(text::graphemeCount(definitions[3].description), 636U);  // find_symbol
  EXPECT_EQ(text::graphemeCount(definitions[2].description), 675U);  // list_symbols
  EXPECT_EQ(text::graphemeCount(definitions[5].description), 453U);  // symbol_context
  // With no newline at the end, 14 newlines mean 15 lines of schema, and 10 mean 11.
  EXPECT_EQ(std::count(definitions[3].parametersJSON.begin(), definitions[3].parametersJSON.end(), '\n'), 14);
  EXPECT_EQ(std::count(definitions[2].parametersJSON.begin(), definitions[2].parametersJSON.end(), '\n'), 10);
  EXPECT_THAT(definitions[3].parametersJSON, HasSubstr("\"description\": \"Symbol name to find. 1-128 characters.\""));
  // The range in this text is written with an en dash, while the one for find_symbol above uses a
  // plain hyphen.
  EXPECT_THAT(definitions[6].parametersJSON,
              HasSubstr("\"description\": \"Substring (or regex when `regex` is true). 1\u2013256 characters.\""));
  EXPECT_THAT(definitions[6].description, HasSubstr("Returns up to 100 matches as `<path>:<line>: <text>` lines;"));
  EXPECT_THAT(definitions[1].description, HasSubstr("(bounded by the 200-entry cap;"));
  EXPECT_THAT(definitions[1].parametersJSON,
              HasSubstr(R"("description": "Repo-relative directory path. Use \"\" or \".\" for the repo root.")"));
  const Json readFile = parseJson(definitions[0].parametersJSON);
  EXPECT_EQ(readFile["properties"]["start_line"]["minimum"], 1);
}

// The section has to agree with the bundle made with the same switch, in the number of tools,
// their names and their order.
TEST(ReviewToolPrompt, namesExactlyTheOfferedTools) {
  const std::string seven = ReviewToolPrompt::section(true);
  const std::string five = ReviewToolPrompt::section(false);
  // The lengths guard the passages not quoted below. An edit to text common to both forms moves
  // both numbers.
  EXPECT_EQ(text::graphemeCount(seven), 5067U);
  EXPECT_EQ(text::graphemeCount(five), 4157U);
  EXPECT_THAT(seven, StartsWith("\n\n## Codebase navigation and project conventions\n\nYou have seven tools"));
  EXPECT_THAT(five, StartsWith("\n\n## Codebase navigation and project conventions\n\nYou have five tools"));
  for (const std::string& section : {seven, five}) {
    EXPECT_THAT(section, ::testing::EndsWith("not \"review failed\"."));
  }
  // A tool named here but not offered would be called in vain: the bundle would answer that it is
  // unknown.
  EXPECT_EQ(five.find("find_references"), std::string::npos);
  EXPECT_EQ(five.find("symbol_context"), std::string::npos);
  EXPECT_THAT(five, HasSubstr("noise; optionally pass a repo-relative file   or directory path to narrow the search.\n\n- `grep("));
  // Where the longer form sends the reader to symbol_context or find_references, this one has to
  // name grep in their place.
  EXPECT_THAT(five, HasSubstr("**Call `grep`** and read the smallest relevant caller or test slices before making a finding."));
  EXPECT_THAT(five, HasSubstr("read the callee or helper definition, `grep` for callsites/usages, and read"));
  EXPECT_THAT(seven, HasSubstr("read the callee or helper definition, call `find_references` or `symbol_context` for "
                               "callsites/usages"));
  EXPECT_THAT(seven, HasSubstr("**Call `symbol_context` first**"));
  // The bullets, in the bundle's order.
  std::vector<std::size_t> at;
  for (const char* tool : {"- `read_file(", "- `list_dir(", "- `list_symbols(", "- `find_symbol(", "- `find_references(",
                           "- `symbol_context(", "- `grep("}) {
    at.push_back(seven.find(tool));
    // Checked before the order, because npos is the largest value: a missing last bullet would
    // still look sorted.
    ASSERT_NE(at.back(), std::string::npos) << tool;
  }
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));
}

}  // namespace
}  // namespace quorvex
