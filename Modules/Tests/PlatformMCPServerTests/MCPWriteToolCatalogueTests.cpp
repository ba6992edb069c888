// The tool catalogue, dispatch by name, the error forms, the result texts and the shared argument
// checks of the review tools.
#include "MCPWriteTestSupport.h"

#include "PlatformMCPServer/Protocol/MCPDispatcher.h"
#include "PlatformMCPServer/Protocol/MCPMessages.h"
#include "PlatformMCPServer/Write/MCPWriteArguments.h"
#include "PlatformMCPServer/Write/MCPWriteError.h"
#include "PlatformMCPServer/Write/MCPWriteResults.h"
#include "PlatformMCPServer/Write/MCPWriteToolCatalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvex::testing {
namespace mcp_write_tool_catalogue_tests {

using V = MCPJSONValue;

// Sorting the keys makes the text independent of the order in which the members were added, so it
// can be compared with a literal.
std::string sorted(const MCPJSONValue& value) { return writeJson(value.toJson(), {.sortKeys = true}); }

// --- Catalogue -------------------------------------------------------------------------------------

struct SchemaCase {
  std::string name;
  // The input schema as compact JSON with sorted keys, the form sorted() gives.
  std::string schema;
};

// The number in the pair is the tool's position in the catalogue, so the suite pins the order of
// the tools as well as their content.
class CatalogueSchema : public ::testing::TestWithParam<std::pair<std::size_t, SchemaCase>> {};

TEST_P(CatalogueSchema, NameAndSchemaAreExact) {
  const auto& [index, expected] = GetParam();
  const auto& catalogue = mcpWriteToolCatalogue();
  // Fatal on purpose: a shorter catalogue would make the indexing below read past its end. A new
  // tool means changing this count, the one in the dispatcher test and the table of cases.
  ASSERT_EQ(catalogue.size(), 9U);
  const MCPToolDescriptor& tool = catalogue[index];
  EXPECT_EQ(tool.name, expected.name);
  EXPECT_FALSE(tool.title.has_value());
  // The optionals are dereferenced right after these assertions, so a missing one has to stop the
  // test here.
  ASSERT_TRUE(tool.description.has_value());
  EXPECT_FALSE(tool.description->empty());
  ASSERT_TRUE(tool.inputSchema.has_value());
  // Object keys are sorted on both sides, but arrays keep the catalogue's own order: "required" of
  // the start tool reads repoId, base, head, which is not alphabetical, and reordering it fails
  // the test.
  EXPECT_EQ(sorted(*tool.inputSchema), expected.schema);
}

const std::string kString = R"({"type":"string"})";

// The index also names the test, so a failure in Tool6 concerns the entry at position 6,
// quorvex.comment.append. The schemas are split over several raw literals that the compiler joins,
// so no separator may be added or lost at a seam.
INSTANTIATE_TEST_SUITE_P(
    Tools, CatalogueSchema,
    ::testing::Values(
        std::pair<std::size_t, SchemaCase>{0, {"quorvex.repo.list", R"({"properties":{},"type":"object"})"}},
        std::pair<std::size_t, SchemaCase>{1, {"quorvex.reviewers.list", R"({"properties":{},"type":"object"})"}},
        std::pair<std::size_t, SchemaCase>{
            2,
            {"quorvex.review.start",
             R"({"properties":{"agentId":{"type":"string"},"base":{"type":"string"},"head":{"type":"string"},)"
             R"("intent":{"type":"string"},"model":{"type":"string"},"prompt":{"type":"string"},)"
             R"("providerId":{"type":"string"},"repoId":{"type":"string"},)"
             R"("reviewerMode":{"enum":["apiKey","sampling","agent","external"],"type":"string"},)"
             R"("title":{"type":"string"}},"required":["repoId","base","head"],"type":"object"})"}},
        std::pair<std::size_t, SchemaCase>{
            3,
            {"quorvex.review.diff",
             R"({"properties":{"filePath":{"type":"string"},"filePaths":{"items":{"type":"string"},"type":"array"},)"
             R"("includeAllFiles":{"type":"boolean"},"reviewId":{"type":"string"}},"required":["reviewId"],)"
             R"("type":"object"})"}},
        std::pair<std::size_t, SchemaCase>{
            4,
            {"quorvex.review.results",
             R"({"properties":{"reviewId":{"type":"string"}},"required":["reviewId"],"type":"object"})"}},
        std::pair<std::size_t, SchemaCase>{
            5,
            {"quorvex.review.cancel",
             R"({"properties":{"reviewId":{"type":"string"}},"required":["reviewId"],"type":"object"})"}},
        std::pair<std::size_t, SchemaCase>{
            6,
            {"quorvex.comment.append",
             R"({"properties":{"body":{"type":"string"},)"
             R"("kind":{"enum":["bug","nit","question","explanation","proposal","counterpoint","refinement",)"
             R"("agreement"],"type":"string"},"line":{"type":"integer"},"parentCommentId":{"type":"string"},)"
             R"("path":{"type":"string"},"reviewId":{"type":"string"},)"
             R"("severity":{"enum":["info","suggestion","warning","error"],"type":"string"},)"
             R"("title":{"type":"string"}},"required":["reviewId","severity","body"],"type":"object"})"}},
        std::pair<std::size_t, SchemaCase>{
            7,
            {"quorvex.annotation.append",
             R"({"properties":{"body":{"type":"string"},"label":{"type":"string"},"reviewId":{"type":"string"},)"
             R"("section":{"type":"string"},"title":{"type":"string"}},)"
             R"("required":["reviewId","label","title","body"],"type":"object"})"}},
        std::pair<std::size_t, SchemaCase>{
            8,
            {"quorvex.review.finalize",
             R"({"properties":{"model":{"type":"string"},"reviewId":{"type":"string"},"summary":{"type":"string"},)"
             R"("title":{"type":"string"}},"required":["reviewId"],"type":"object"})"}}),
    [](const auto& info) { return "Tool" + std::to_string(info.param.first); });

// Clients read these texts, so short ones are compared whole and long ones by landmarks. For the
// start tool the landmarks are backed by a count of line breaks and a total size, which means that
// even a one-letter edit elsewhere that changes the length has to be matched here.
TEST(WriteToolCatalogue, DescriptionsKeepTheirExactText) {
  const auto& catalogue = mcpWriteToolCatalogue();
  EXPECT_EQ(*catalogue[0].description, "List repos visible through the configured MCP repo scope.");
  EXPECT_EQ(*catalogue[5].description, "Cancel an in-flight review regardless of how it was launched.");
  // Line breaks and the runs of spaces that align the mode list are part of the text.
  const std::string& start = *catalogue[2].description;
  // Pins the blank line between two paragraphs: both line breaks have to survive in the literal.
  EXPECT_NE(start.find("launcher side.\n\nResource/tool workflow:"), std::string::npos);
  EXPECT_NE(start.find("\n  - 'apiKey'   - Server-driven provider review."), std::string::npos);
  EXPECT_NE(start.find("\n  - 'agent'    - Server-driven ACP agent review."), std::string::npos);
  // Together with the size below this catches a lost or added line that the three searches above
  // would not notice.
  EXPECT_EQ(std::count(start.begin(), start.end(), '\n'), 10);
  EXPECT_EQ(start.size(), 2588U);
  // The two ends are checked separately, so a change in the middle of this description passes.
  EXPECT_TRUE(catalogue[8].description->starts_with("Mark an agent-driven (reviewerMode='external') review complete."));
  EXPECT_TRUE(catalogue[8].description->ends_with("An explicit empty string is treated the same as omitting."));
}

// Two steps: the invoker must hand out the catalogue unchanged, and one descriptor must serialise
// without a "title" member, since an absent title is left out and not written as null.
TEST_F(WriteToolsTest, ListToolsAnswersTheCatalogueAsTheDispatcherWritesIt) {
  auto tools = invoker->listTools(context, CancelToken());
  ASSERT_EQ(tools, mcpWriteToolCatalogue());
  EXPECT_EQ(sorted(tools[0].jsonValue()),
            R"({"description":"List repos visible through the configured MCP repo scope.",)"
            R"("inputSchema":{"properties":{},"type":"object"},"name":"quorvex.repo.list"})");
}

// --- Dispatch ---------------------------------------------------------------------------------------

/// The invoker behind a connection's dispatcher: what a client reads on the wire.
// Reproduction: a tool's own failure was a JSON-RPC error, which a client does not show its model.
TEST_F(WriteToolsTest, ThroughTheDispatcherAToolsFailureIsAnErrorResultAndAnUnknownToolAnError) {
  MCPDispatcher dispatcher({"quorvex", {}, "1.0"}, MCPServerCapabilities::server(), context.connectionID, invoker,
                           resources, scope);
  // Carried from message to message by `send`. The dispatcher returns the next state instead of
  // keeping it, so without the assignment in the lambda each request would be handled as if no
  // handshake had taken place.
  MCPHandshakeState state;
  auto send = [&](const std::string& line) {
    auto decoded = MCPCodec::decode(line);
    auto handled = dispatcher.handle(std::get<MCPCodec::Single>(decoded).message, state);
    state = handled.state;
    // A message that gets no answer yields an empty text. Otherwise the first outbound message is
    // the one returned, and any further ones are dropped.
    if (handled.outbound.empty()) return std::string();
    return MCPCodec::serialize(MCPCodec::outboundObject(handled.outbound.front())).value();
  };
  // The handshake has two parts, the initialize request and the initialized notification, and both
  // have to precede the tool calls. Their answers are not checked here, so a handshake that breaks
  // shows up as a failure of the first tool call below.
  send(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26",)"
       R"("clientInfo":{"name":"c"},"capabilities":{}}})");
  send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");

  // An explicit null is not the same as leaving the arguments out: null is refused here, and the
  // later call to the same tool without the member succeeds.
  auto reply = decodeJsonText<Json>(send(
      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"quorvex.reviewers.list","arguments":null}})"));
  EXPECT_FALSE(reply.contains("error"));
  // The error object travels as a JSON text inside the result's content, which is why its quotes
  // are escaped once more. The numeric code and the data are kept inside that text.
  EXPECT_EQ(writeJson(reply["result"], {.sortKeys = true}),
            R"({"content":[{"text":"{\"code\":-32602,\"data\":{\"field\":\"arguments\",)"
            R"(\"quorvexCode\":\"Quorvex_VALIDATION_FAILED\"},\"message\":\"tool arguments must be a JSON object\"}",)"
            R"("type":"text"}],"isError":true})");

  // The id "x" is not a UUID, yet the answer is the same "not found" as for an unknown review,
  // with the text the client sent.
  reply = decodeJsonText<Json>(send(
      R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"quorvex.review.results","arguments":{"reviewId":"x"}}})"));
  EXPECT_EQ(reply["result"]["isError"], true);
  // Parsed a second time because the text field itself holds JSON.
  EXPECT_EQ(parseJson(reply["result"]["content"][0]["text"].get<std::string>())["message"], "Review not found: x");

  // A name that matches no tool fails the request itself: the answer has "error" and no "result",
  // the reverse of the two failures above.
  reply = decodeJsonText<Json>(
      send(R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"quorvex.nope","arguments":{}}})"));
  EXPECT_FALSE(reply.contains("result"));
  EXPECT_EQ(writeJson(reply["error"], {.sortKeys = true}),
            R"({"code":-32601,"data":{"quorvexCode":"Quorvex_VALIDATION_FAILED"},"message":"Unknown tool: quorvex.nope"})");

  reply = decodeJsonText<Json>(
      send(R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"quorvex.reviewers.list"}})"));
  EXPECT_EQ(writeJson(reply["result"], {.sortKeys = true}),
            R"({"content":[{"text":"{\"agents\":[],\"apiProviders\":[],\"sampling\":{\"available\":false,)"
            R"(\"model\":\"mcp-sampling\",\"reviewerMode\":\"sampling\"}}","type":"text"}],"isError":false})");

  reply = decodeJsonText<Json>(send(R"({"jsonrpc":"2.0","id":4,"method":"tools/list"})"));
  ASSERT_EQ(reply["result"]["tools"].size(), 9U);
  EXPECT_EQ(reply["result"]["tools"][8]["name"], "quorvex.review.finalize");
  // Checks on the wire what the catalogue test checks in memory: no title means no key, not a
  // null.
  EXPECT_FALSE(reply["result"]["tools"][8].contains("title"));
}

class UnknownToolName : public WriteToolsTest, public ::testing::WithParamInterface<std::string> {};

// The name must come back unaltered. It is spliced into the expected JSON as it stands, so a new
// case must not contain quotes, backslashes or control characters.
TEST_P(UnknownToolName, FailsWithTheNameAsReceived) {
  auto thrown = error(GetParam(), "{}");
  EXPECT_EQ(rpcErrorText(thrown.rpc), R"({"code":-32601,"data":{"quorvexCode":"Quorvex_VALIDATION_FAILED"},)"
                                      R"("message":"Unknown tool: )" +
                                          GetParam() + R"("})");
}

// Each name is near a real one: another letter case, a trailing blank, nothing at all, the prefix
// left off, and a suffix added. Together they show that lookup neither trims, folds case nor
// matches by prefix. The tests are numbered because names with dots, blanks or no characters are
// not valid test names.
INSTANTIATE_TEST_SUITE_P(Names, UnknownToolName,
                         ::testing::Values("quorvex.Review.start", "quorvex.review.start ", "", "review.start",
                                           "quorvex.repo.list.extra"),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

// --- Error forms ------------------------------------------------------------------------------------

struct ErrorCase {
  std::string name;
  MCPWriteError error;
  // The whole error as rpcErrorText writes it, keys sorted, so an unexpected extra member fails as
  // surely as a missing one.
  std::string json;
};

class WriteErrorForm : public ::testing::TestWithParam<ErrorCase> {};

// Goes straight to the error type without running a tool, so a failure here points to the
// conversion and not to the tool that throws.
TEST_P(WriteErrorForm, IsTheExactJSONRPCError) {
  EXPECT_EQ(rpcErrorText(GetParam().error.rpcError()), GetParam().json);
}

// Several errors share a number and are told apart by quorvexCode: -32602 covers both a bad
// argument and an unknown review, and -32600 covers an unauthorised repository, an unconfigured
// provider and the review limit. A launcher failure carries its message and no data at all, so a
// client has to cope with that member being absent.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteErrorForm,
    ::testing::Values(
        ErrorCase{"Validation", MCPWriteError::validation("arguments", "tool arguments must be a JSON object"),
                  R"({"code":-32602,"data":{"field":"arguments","quorvexCode":"Quorvex_VALIDATION_FAILED"},)"
                  R"("message":"tool arguments must be a JSON object"})"},
        ErrorCase{"UnknownToolEmpty", MCPWriteError::unknownTool(""),
                  R"({"code":-32601,"data":{"quorvexCode":"Quorvex_VALIDATION_FAILED"},"message":"Unknown tool: "})"},
        ErrorCase{"ReviewNotFoundKeepsText", MCPWriteError::reviewNotFound("not-a-uuid"),
                  R"({"code":-32602,"data":{"quorvexCode":"Quorvex_REVIEW_NOT_FOUND"},)"
                  R"("message":"Review not found: not-a-uuid"})"},
        ErrorCase{"RepoNotAuthorized", MCPWriteError::repoNotAuthorized("abc"),
                  R"({"code":-32600,"data":{"quorvexCode":"Quorvex_REPO_NOT_AUTHORIZED"},)"
                  R"("message":"Repo not authorized for this client: abc"})"},
        ErrorCase{"ProviderUnconfigured", MCPWriteError::providerUnconfigured("No configured API provider found."),
                  R"({"code":-32600,"data":{"quorvexCode":"Quorvex_PROVIDER_UNCONFIGURED"},)"
                  R"("message":"No configured API provider found."})"},
        ErrorCase{"LauncherFailedHasNoData", MCPWriteError::launcherFailed("disk I/O error"),
                  R"({"code":-32603,"message":"disk I/O error"})"},
        ErrorCase{"ReviewLimitHasItsOwnCode", MCPWriteError::reviewLimit("Quorvex already runs 8 reviews."),
                  R"({"code":-32600,"data":{"quorvexCode":"Quorvex_REVIEW_LIMIT"},)"
                  R"("message":"Quorvex already runs 8 reviews."})"}),
    [](const auto& info) { return info.param.name; });

// --- Result texts -----------------------------------------------------------------------------------

struct ResultCase {
  std::string name;
  // A function instead of a finished text, so that the encoding runs inside the test and an
  // exception is reported against that case. It also lets different result types share one table.
  std::function<std::string()> encode;
  std::string json;
};

class ResultText : public ::testing::TestWithParam<ResultCase> {};

// Compared as text and not as parsed JSON, because key order and escaping are part of what is
// pinned.
TEST_P(ResultText, IsByteExact) { EXPECT_EQ(GetParam().encode(), GetParam().json); }

// Passed to the results as plain text, so it has to come out in the same upper case as written
// here.
const std::string kID = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";

// The cases fix four rules of the encoder: keys are sorted, a slash is written as \/, an absent
// optional is left out, and an empty list is written as []. So "check src/a.c" becomes "check
// src\/a.c", and a start result without a prompt has reviewId as its one member.
INSTANTIATE_TEST_SUITE_P(
    Results, ResultText,
    ::testing::Values(
        ResultCase{"StartWithoutPrompt", [] { return encodeToolResult(ReviewStartResult{kID}); },
                   R"({"reviewId":")" + kID + R"("})"},
        ResultCase{"StartWithPromptEscapesSlashes",
                   [] { return encodeToolResult(ReviewStartResult{kID, "check src/a.c"}); },
                   R"({"prompt":"check src\/a.c","reviewId":")" + kID + R"("})"},
        ResultCase{"Cancel", [] { return encodeToolResult(ReviewCancelResult{true}); }, R"({"cancelled":true})"},
        ResultCase{"Comment", [] { return encodeToolResult(CommentAppendResult{kID}); },
                   R"({"commentId":")" + kID + R"("})"},
        ResultCase{"Annotation", [] { return encodeToolResult(AnnotationAppendResult{kID}); },
                   R"({"annotationId":")" + kID + R"("})"},
        ResultCase{"Finalize", [] { return encodeToolResult(ReviewFinalizeResult{kID, true}); },
                   R"({"finalized":true,"reviewId":")" + kID + R"("})"},
        ResultCase{"ReviewersEmpty",
                   [] { return encodeToolResult(ReviewerListResult{{}, {}, {"sampling", false, "mcp-sampling"}}); },
                   R"({"agents":[],"apiProviders":[],"sampling":{"available":false,"model":"mcp-sampling",)"
                   R"("reviewerMode":"sampling"}})"},
        ResultCase{"Reviewers",
                   [] {
                     // The two providers differ in what they leave out. The second has no models
                     // and no base URL: its models still appear as [], while baseURL disappears
                     // altogether. The order of the providers is kept, although the keys within
                     // each are sorted.
                     return encodeToolResult(ReviewerListResult{
                         {{"openai", "OpenAI", {"gpt-5", "gpt-5-mini"}, "https://api.openai.com/v1", true},
                          {"local", "Local", {}, std::nullopt, false}},
                         {{"acp/opencode", "opencode"}},
                         {"sampling", true, "mcp-sampling"}});
                   },
                   R"({"agents":[{"agentId":"acp\/opencode","displayName":"opencode"}],"apiProviders":[)"
                   R"({"baseURL":"https:\/\/api.openai.com\/v1","displayName":"OpenAI","hasAPIKey":true,)"
                   R"("models":["gpt-5","gpt-5-mini"],"providerId":"openai"},)"
                   R"({"displayName":"Local","hasAPIKey":false,"models":[],"providerId":"local"}],)"
                   R"("sampling":{"available":true,"model":"mcp-sampling","reviewerMode":"sampling"}})"},
        ResultCase{"RepoListEmpty", [] { return encodeToolResult(RepoListResult{}); }, R"({"repos":[]})"},
        ResultCase{"RepoList",
                   [] { return encodeToolResult(RepoListResult{{{kID, "q/x", "main"}, {kID, "b", "trunk"}}}); },
                   R"({"repos":[{"defaultBranch":"main","id":")" + kID + R"(","name":"q\/x"},)" +
                       R"({"defaultBranch":"trunk","id":")" + kID + R"(","name":"b"}]})"},
        ResultCase{"JSONValueSortedAtEveryDepth",
                   [] {
                     // The members are given as z before a, and b before a one level down, so the
                     // expected text shows sorting at both depths. The floating 2.0 is written as
                     // 2, without a fraction.
                     return encodeToolResult(V::object(
                         {{"z", V::array({V::object({{"b", V::integer(1)}, {"a", V::string("/")}})})},
                          {"a", V::floating(2.0)}}));
                   },
                   R"({"a":2,"z":[{"a":"\/","b":1}]})"}),
    [](const auto& info) { return info.param.name; });

// Decoding is strict about required members and their types but tolerates an absent optional:
// {"reviewId":"A"} reads as a start result without a prompt.
TEST(WriteResults, ReadBackRequiresTheirMembers) {
  EXPECT_EQ(decodeJsonText<ReviewStartResult>(R"({"reviewId":"A"})"), (ReviewStartResult{"A"}));
  EXPECT_EQ(decodeJsonText<ReviewerListResult>(
                R"({"agents":[],"apiProviders":[],)"
                R"("sampling":{"available":true,"model":"m","reviewerMode":"sampling"}})"),
            (ReviewerListResult{{}, {}, {"sampling", true, "m"}}));
  // The three failures are a missing "finalized", a string where a boolean belongs, and a missing
  // "defaultBranch" inside a list element, so strictness is shown to reach nested objects too.
  EXPECT_THROW((void)decodeJsonText<ReviewFinalizeResult>(R"({"reviewId":"A"})"), JsonError);
  EXPECT_THROW((void)decodeJsonText<ReviewCancelResult>(R"({"cancelled":"yes"})"), JsonError);
  EXPECT_THROW((void)decodeJsonText<RepoListResult>(R"({"repos":[{"id":"A","name":"n"}]})"), JsonError);
}

// JSON has no way to write infinity, so the encoder must fail with its own error type instead of
// producing a text that a client could not parse.
TEST(WriteResults, AnUnwritableNumberIsTheEncodingFailure) {
  EXPECT_THROW((void)encodeToolResult(V::object({{"x", V::floating(std::numeric_limits<double>::infinity())}})),
               MCPWriteJSONError);
}

// --- Shared checks ----------------------------------------------------------------------------------

enum class Check { requiredString, requiredInteger, optionalNonEmptyString, optionalTrimmedString, stringArray };

// One call of one argument check. With `message` unset the check must succeed, and `result` may
// then still be unset, which means that an optional argument was read as absent.
struct CheckCase {
  std::string name;
  Check check;
  // Used both to read the argument and as the field expected in the error.
  std::string key;
  std::string arguments;  ///< the arguments object
  std::optional<std::string> result;  ///< the value read, written as JSON; nullopt: none
  std::optional<std::string> message;  ///< set when the check fails
};

class SharedCheck : public ::testing::TestWithParam<CheckCase> {};

// Brings the differently typed checks to one comparable form, JSON text or none. The table's
// arguments first pass through MCPToolArguments::object, so each case has to supply a JSON object
// for the check under test to be reached.
std::optional<std::string> runCheck(const CheckCase& c) {
  auto args = MCPToolArguments::object(MCPJSONValue::fromJson(parseJson(c.arguments)));
  // Quoting keeps blanks visible in failure output and separates an empty string, written as "",
  // from no value.
  auto quoted = [](const std::optional<std::string>& s) -> std::optional<std::string> {
    if (!s) return std::nullopt;
    return writeJson(Json(*s));
  };
  switch (c.check) {
    case Check::requiredString:
      return quoted(args.requiredString(c.key));
    case Check::requiredInteger:
      // Decimal digits are also the JSON form of an integer, so no quoting step is needed: 12.0
      // comes out as 12.
      return std::to_string(args.requiredInteger(c.key));
    case Check::optionalNonEmptyString:
      return quoted(args.optionalNonEmptyString(c.key));
    case Check::optionalTrimmedString:
      return quoted(args.optionalTrimmedString(c.key));
    case Check::stringArray: {
      Json out = Json::array();
      // The value found is dereferenced at once, so a case of this kind must contain its key. The
      // absent list is therefore not among the cases.
      for (const auto& s : nonEmptyStringArray(*args.find(c.key), c.key)) out.push_back(s);
      return writeJson(out);
    }
  }
  // Each enumerator returns inside the switch; this line gives the function a value on the path
  // after it.
  return std::nullopt;
}

TEST_P(SharedCheck, ReadsOrFailsWithItsMessage) {
  const CheckCase& c = GetParam();
  // The presence of a message decides which half of the test applies, so a case that should fail
  // must not leave it unset.
  if (!c.message) {
    EXPECT_EQ(runCheck(c), c.result);
    return;
  }
  try {
    auto value = runCheck(c);
    // Getting here means that the check accepted a bad argument, and the value it read is printed
    // to show how it was understood.
    ADD_FAILURE() << "read " << value.value_or("none");
  } catch (const MCPWriteError& e) {
    // Compares the entire error, field included. For a bad list element the field stays the bare
    // key: ["a",""] reports filePaths as the field, and filePaths[1] appears in the message alone.
    // An exception of another type is not caught and fails the test.
    EXPECT_EQ(e, MCPWriteError::validation(c.key, *c.message));
  }
}

// The cases mark where the checks disagree. Two blanks satisfy requiredString but count as none
// once trimmed. Null is "missing" for a required argument, yet an error of its own for an optional
// one, where an absent key is fine. For integers, 12.0 is accepted as 12 and 12.5 is refused;
// 9223372036854775808 is one more than the largest int64 value, so it is refused instead of
// wrapping to a negative number.
INSTANTIATE_TEST_SUITE_P(
    Cases, SharedCheck,
    ::testing::Values(
        CheckCase{"StringOfBlanksIsPresent", Check::requiredString, "k", R"({"k":"  "})", R"("  ")", {}},
        CheckCase{"EmptyStringIsMissing", Check::requiredString, "k", R"({"k":""})", {}, "missing required field: k"},
        CheckCase{"NullStringIsMissing", Check::requiredString, "k", R"({"k":null})", {}, "missing required field: k"},
        CheckCase{"NumberIsNoString", Check::requiredString, "k", R"({"k":5})", {}, "missing required field: k"},
        CheckCase{"AbsentString", Check::requiredString, "k", R"({})", {}, "missing required field: k"},
        CheckCase{"Integer", Check::requiredInteger, "line", R"({"line":12})", "12", {}},
        CheckCase{"WholeDouble", Check::requiredInteger, "line", R"({"line":12.0})", "12", {}},
        CheckCase{"NegativeInteger", Check::requiredInteger, "line", R"({"line":-3})", "-3", {}},
        CheckCase{"Fraction", Check::requiredInteger, "line", R"({"line":12.5})", {},
                  "missing or non-integer field: line"},
        CheckCase{"DigitsString", Check::requiredInteger, "line", R"({"line":"12"})", {},
                  "missing or non-integer field: line"},
        CheckCase{"NullInteger", Check::requiredInteger, "line", R"({"line":null})", {},
                  "missing or non-integer field: line"},
        CheckCase{"BeyondInt64", Check::requiredInteger, "line", R"({"line":1e300})", {},
                  "missing or non-integer field: line"},
        CheckCase{"TwoToThe63", Check::requiredInteger, "line", R"({"line":9223372036854775808})", {},
                  "missing or non-integer field: line"},
        CheckCase{"BooleanIsNoInteger", Check::requiredInteger, "line", R"({"line":true})", {},
                  "missing or non-integer field: line"},
        CheckCase{"OptionalAbsent", Check::optionalNonEmptyString, "providerId", R"({})", {}, {}},
        CheckCase{"OptionalPresent", Check::optionalNonEmptyString, "providerId", R"({"providerId":" p "})",
                  R"(" p ")", {}},
        CheckCase{"OptionalEmpty", Check::optionalNonEmptyString, "providerId", R"({"providerId":""})", {},
                  "providerId must be a non-empty string"},
        CheckCase{"OptionalNull", Check::optionalNonEmptyString, "providerId", R"({"providerId":null})", {},
                  "providerId must be a non-empty string"},
        CheckCase{"TrimmedInner", Check::optionalTrimmedString, "prompt", R"({"prompt":"  check locking \n"})",
                  R"("check locking")", {}},
        CheckCase{"TrimmedBlanksAreNone", Check::optionalTrimmedString, "prompt", R"({"prompt":" \t\n "})", {}, {}},
        CheckCase{"TrimmedAbsent", Check::optionalTrimmedString, "prompt", R"({})", {}, {}},
        CheckCase{"TrimmedNumber", Check::optionalTrimmedString, "prompt", R"({"prompt":3})", {},
                  "prompt must be a string"},
        CheckCase{"TrimmedNull", Check::optionalTrimmedString, "prompt", R"({"prompt":null})", {},
                  "prompt must be a string"},
        CheckCase{"ArrayKeepsOrderAndDuplicates", Check::stringArray, "filePaths",
                  R"({"filePaths":["b","a","b"]})", R"(["b","a","b"])", {}},
        CheckCase{"ArraySecondEmpty", Check::stringArray, "filePaths", R"({"filePaths":["a",""]})", {},
                  "filePaths[1] must be a non-empty string"},
        CheckCase{"ArrayNumber", Check::stringArray, "filePaths", R"({"filePaths":[3]})", {},
                  "filePaths[0] must be a non-empty string"},
        CheckCase{"ArrayEmpty", Check::stringArray, "filePaths", R"({"filePaths":[]})", {},
                  "filePaths must not be empty"},
        CheckCase{"ArrayString", Check::stringArray, "filePaths", R"({"filePaths":"a"})", {},
                  "filePaths must be an array"}),
    [](const auto& info) { return info.param.name; });

// --- Argument checks of every tool, in their order -----------------------------------------------------

struct ArgumentCase {
  // Becomes the test's name, so it has to be unique in the list and made of letters, digits or
  // underscores.
  std::string name;
  std::string tool;
  std::optional<std::string> arguments;  ///< nullopt: none sent
  // The field reported in the error's data. It is not always the name of an argument: "arguments"
  // stands for the whole object, and "reviewer" for the clash between providerId and agentId.
  std::string field;
  // Spliced into the expected JSON unescaped, so it must not contain double quotes or backslashes;
  // the single quotes in the mode messages are fine.
  std::string message;
};

class ToolArgumentCheck : public WriteToolsTest, public ::testing::WithParamInterface<ArgumentCase> {};

// Arguments have to be checked completely before anything is looked up or started. Otherwise a
// malformed call could launch a review, or answer with an authorisation or not-found error that
// hides the real mistake.
TEST_P(ToolArgumentCheck, FailsBeforeAnyServiceIsAsked) {
  const ArgumentCase& c = GetParam();
  auto thrown = error(c.tool, c.arguments);
  // Stops here for an ordinary exception, because error() would wrap it as an internal error and
  // the comparison below would then hide its cause; the description is printed instead.
  ASSERT_TRUE(thrown.convertible) << thrown.description;
  EXPECT_EQ(rpcErrorText(thrown.rpc), R"({"code":-32602,"data":{"field":")" + c.field +
                                          R"(","quorvexCode":"Quorvex_VALIDATION_FAILED"},"message":")" +
                                          c.message + R"("})");
  EXPECT_TRUE(scope->asked.empty());
  EXPECT_TRUE(lookup->asked.empty());
  EXPECT_TRUE(launcher->launches.empty());
  EXPECT_TRUE(resources->reads.empty());
  // Reviewer options count their calls instead of storing them, as they take no argument worth
  // keeping.
  EXPECT_EQ(options->calls, 0);
}

// The members without the enclosing braces, so a case can append its own: "{" + kStart +
// ",\"prompt\":3}" forms a complete object. All three required arguments are valid here, which
// leaves the appended member as the cause of the failure.
const std::string kStart = R"("repoId":"R","base":"main","head":"feature")";
// Includes its JSON quotes, so it can follow "reviewId": directly. The id is well formed, which
// keeps the id itself from being the reason a diff case fails.
const std::string kUUID = "\"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\"";
const std::string kNotObject = "tool arguments must be a JSON object";

// Built by a function because part of the list is generated by a loop over the tools.
std::vector<ArgumentCase> argumentCases() {
  // Cases with two mistakes pin the order of the checks. Two ids with the mode "nonsense" report
  // the clash of ids, not the mode; mode agent with a providerId and no agentId reports the
  // provider, not the missing agent; a wrong severity is reported before the unknown review. A
  // null filePath beside includeAllFiles counts as supplied. The reviewer list has just two wrong
  // shapes here because it accepts a call without arguments.
  std::vector<ArgumentCase> cases = {
      {"ReviewersNull", "quorvex.reviewers.list", "null", "arguments", kNotObject},
      {"ReviewersArray", "quorvex.reviewers.list", "[]", "arguments", kNotObject},
      {"StartMissingRepo", "quorvex.review.start", R"({"base":"a","head":"b"})", "repoId",
       "missing required field: repoId"},
      {"StartEmptyBase", "quorvex.review.start", R"({"repoId":"R","base":"","head":"b"})", "base",
       "missing required field: base"},
      {"StartMissingHead", "quorvex.review.start", R"({"repoId":"R","base":"a"})", "head",
       "missing required field: head"},
      {"StartPromptNumber", "quorvex.review.start", "{" + kStart + R"(,"prompt":3})", "prompt",
       "prompt must be a string"},
      {"StartIntentNull", "quorvex.review.start", "{" + kStart + R"(,"intent":null})", "intent",
       "intent must be a string"},
      {"StartPromptConflict", "quorvex.review.start", "{" + kStart + R"(,"prompt":"a","intent":"b"})", "prompt",
       "prompt and intent cannot both be supplied with different values"},
      {"StartProviderEmpty", "quorvex.review.start", "{" + kStart + R"(,"providerId":""})", "providerId",
       "providerId must be a non-empty string"},
      {"StartAgentNumber", "quorvex.review.start", "{" + kStart + R"(,"agentId":1})", "agentId",
       "agentId must be a non-empty string"},
      {"StartBothIdsBeforeMode", "quorvex.review.start",
       "{" + kStart + R"(,"providerId":"p","agentId":"acp/x","reviewerMode":"nonsense"})", "reviewer",
       "providerId and agentId cannot be combined"},
      {"StartModeCapital", "quorvex.review.start", "{" + kStart + R"(,"reviewerMode":"ApiKey"})", "reviewerMode",
       "reviewerMode must be 'apiKey', 'sampling', 'agent', or 'external'"},
      // A mode of another type is refused, not taken as absent (which would start an external review).
      {"StartModeObject", "quorvex.review.start", "{" + kStart + R"(,"reviewerMode":{"mode":"agent"}})",
       "reviewerMode", "reviewerMode must be a string: 'apiKey', 'sampling', 'agent', or 'external'"},
      {"StartModeBoolean", "quorvex.review.start", "{" + kStart + R"(,"reviewerMode":true})", "reviewerMode",
       "reviewerMode must be a string: 'apiKey', 'sampling', 'agent', or 'external'"},
      {"StartModeNull", "quorvex.review.start", "{" + kStart + R"(,"reviewerMode":null})", "reviewerMode",
       "reviewerMode must be a string: 'apiKey', 'sampling', 'agent', or 'external'"},
      {"StartApiKeyWithAgent", "quorvex.review.start", "{" + kStart + R"(,"reviewerMode":"apiKey","agentId":"a"})",
       "agentId", "agentId requires reviewerMode 'agent'"},
      {"StartAgentWithProvider", "quorvex.review.start",
       "{" + kStart + R"(,"reviewerMode":"agent","providerId":"p"})", "providerId",
       "providerId requires reviewerMode 'apiKey'"},
      {"StartAgentWithoutId", "quorvex.review.start", "{" + kStart + R"(,"reviewerMode":"agent"})", "agentId",
       "agentId is required when reviewerMode is 'agent'"},
      {"StartSamplingWithProvider", "quorvex.review.start",
       "{" + kStart + R"(,"reviewerMode":"sampling","providerId":"p"})", "reviewerMode",
       "providerId and agentId are only valid with reviewerMode 'apiKey' or 'agent'"},
      {"StartExternalWithAgent", "quorvex.review.start",
       "{" + kStart + R"(,"reviewerMode":"external","agentId":"acp/x"})", "reviewerMode",
       "providerId and agentId are only valid with reviewerMode 'apiKey' or 'agent'"},
      {"DiffMissingId", "quorvex.review.diff", R"({"filePath":"a"})", "reviewId", "missing required field: reviewId"},
      {"DiffAllWithNullPath", "quorvex.review.diff",
       R"({"reviewId":)" + kUUID + R"(,"includeAllFiles":true,"filePath":null})", "includeAllFiles",
       "includeAllFiles cannot be combined with filePath or filePaths"},
      {"DiffAllWithPaths", "quorvex.review.diff",
       R"({"reviewId":)" + kUUID + R"(,"includeAllFiles":true,"filePaths":["a"]})", "includeAllFiles",
       "includeAllFiles cannot be combined with filePath or filePaths"},
      {"DiffPathsWithPath", "quorvex.review.diff",
       R"({"reviewId":)" + kUUID + R"(,"filePaths":["a"],"filePath":"a"})", "filePaths",
       "filePaths cannot be combined with filePath"},
      {"DiffPathsEmpty", "quorvex.review.diff", R"({"reviewId":)" + kUUID + R"(,"filePaths":[]})", "filePaths",
       "filePaths must not be empty"},
      {"DiffPathsNumber", "quorvex.review.diff", R"({"reviewId":)" + kUUID + R"(,"filePaths":[1]})", "filePaths",
       "filePaths[0] must be a non-empty string"},
      {"DiffPathsString", "quorvex.review.diff", R"({"reviewId":)" + kUUID + R"(,"filePaths":"a"})", "filePaths",
       "filePaths must be an array"},
      {"DiffPathEmpty", "quorvex.review.diff", R"({"reviewId":)" + kUUID + R"(,"filePath":""})", "filePath",
       "filePath must be a non-empty string when provided"},
      {"DiffPathNumber", "quorvex.review.diff", R"({"reviewId":)" + kUUID + R"(,"filePath":4})", "filePath",
       "filePath must be a non-empty string when provided"},
      {"ResultsMissingId", "quorvex.review.results", "{}", "reviewId", "missing required field: reviewId"},
      {"CancelEmptyObject", "quorvex.review.cancel", "{}", "reviewId", "missing required field: reviewId"},
      {"CommentMissingSeverity", "quorvex.comment.append", R"({"reviewId":"x","body":"b"})", "severity",
       "missing required field: severity"},
      {"CommentMissingBody", "quorvex.comment.append", R"({"reviewId":"x","severity":"info"})", "body",
       "missing required field: body"},
      {"CommentSeverityCapitalBeforeReview", "quorvex.comment.append",
       R"({"reviewId":"unknown","severity":"Warning","body":"b"})", "severity",
       "severity must be one of info|suggestion|warning|error"},
      {"AnnotationMissingLabel", "quorvex.annotation.append", R"({"reviewId":"x","title":"t","body":"b"})", "label",
       "missing required field: label"},
      {"AnnotationMissingTitle", "quorvex.annotation.append", R"({"reviewId":"x","label":"l","body":"b"})", "title",
       "missing required field: title"},
      {"AnnotationEmptyBody", "quorvex.annotation.append", R"({"reviewId":"x","label":"l","title":"t","body":""})",
       "body", "missing required field: body"},
      {"FinalizeIdNumber", "quorvex.review.finalize", R"({"reviewId":7})", "reviewId",
       "missing required field: reviewId"},
  };
  // Seven tools accept only an object: none, null, an array, a string, a number and a boolean fail.
  for (const char* tool : {"quorvex.review.start", "quorvex.review.diff", "quorvex.review.results",
                           "quorvex.review.cancel", "quorvex.comment.append", "quorvex.annotation.append",
                           "quorvex.review.finalize"}) {
    // Test names cannot contain dots, so the prefix of eight characters is cut off and the
    // remaining dots are removed: quorvex.review.start becomes review.start, then reviewstart, and
    // its first case is called reviewstartNone.
    std::string base = std::string(tool).substr(std::string("quorvex.").size());
    std::erase(base, '.');
    // Kept apart from the list below because no arguments at all is an absent optional, whereas
    // "null" is a JSON value that was sent. Both have to end in the same error.
    cases.push_back({base + "None", tool, std::nullopt, "arguments", kNotObject});
    for (const auto& [label, json] : std::vector<std::pair<std::string, std::string>>{
             {"Null", "null"}, {"Array", "[]"}, {"String", "\"x\""}, {"Number", "1"}, {"Boolean", "true"}}) {
      // With the case above this makes six per tool, 42 for the seven tools. The label completes
      // the name, as in reviewcancelBoolean, and keeps it distinct from the handwritten names.
      cases.push_back({base + label, tool, json, "arguments", kNotObject});
    }
  }
  return cases;
}

// ValuesIn takes the list made at run time, which a fixed Values(...) could not do for the
// generated part. A duplicate name would be rejected by the test framework, so new labels have to
// stay unique.
INSTANTIATE_TEST_SUITE_P(Cases, ToolArgumentCheck, ::testing::ValuesIn(argumentCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quorvex::testing
