/*
 * Feeds raw JSON-RPC lines to an MCPDispatcher and compares the reply text, the handshake state or
 * the thrown exception. The Dispatching fixture decodes a line, passes it to the dispatcher with
 * the current state, keeps the state that comes back and serializes the reply. One Services object
 * plays tools, resources and authorization, so a test can make it fail and read what reached it.
 * Tests beyond the handshake call initialize() first; it uses up request id 1, so their replies
 * start at id 2. The last two tests check the JSON forms and params parsing of the value types
 * without a dispatcher.
 */
#include "PlatformMCPServer/Protocol/MCPDispatcher.h"

#include "PlatformMCPServer/Protocol/MCPServerError.h"
#include "PlatformFoundation/ErrorDescription.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quorvex {
namespace mcp_dispatcher_tests {

using V = MCPJSONValue;

// Carries two descriptions of one failure, the what() text and a full RPC error, so a reply shows
// which one the dispatcher used: "bad field" with -32602, or "app error" with -32603.
class AppError : public std::runtime_error, public MCPRPCErrorConvertible {
 public:
  AppError() : std::runtime_error("app error") {}
  MCPRPCError rpcError() const override {
    // The app code is expected in the reply's data under quorvexCode, next to the field member
    // given here.
    return MCPRPCError::withAppCode(-32602, "bad field", "Quorvex_VALIDATION_FAILED", {{"field", V::string("line")}});
  }
};

/// Tools and resources that answer with what they were given, or throw what the test asks for.
class Services : public MCPToolInvoker, public MCPResourceProvider, public MCPAuthorization {
 public:
  // Runs inside a service call to throw the test's error. Empty means success, and it is tested
  // before use because calling an empty std::function throws.
  std::function<void()> fail;
  // Filled before fail runs, so a call that then throws is recorded as well.
  std::vector<MCPToolCall> calls;
  // Only listTools adds to this, so it shows nothing about calls to the other services.
  std::vector<MCPConnectionContext> contexts;

  std::vector<MCPToolDescriptor> listTools(const MCPConnectionContext& context, const CancelToken&) override {
    contexts.push_back(context);
    if (fail) fail();
    // The second tool has only a name, which shows that an absent description and schema are left
    // out of the JSON instead of written as null.
    return {{"quorvex.repo.list", {}, "List.", V::object({{"type", V::string("object")}})}, {"b"}};
  }
  MCPToolResult callTool(const MCPToolCall& call, const MCPConnectionContext&, const CancelToken&) override {
    calls.push_back(call);
    if (fail) fail();
    // The true becomes isError in the reply: a tool can report failure without throwing.
    return MCPToolResult::text("no such repo", true);
  }
  std::vector<MCPResourceListing> listResources(const MCPConnectionContext&, const CancelToken&) override {
    if (fail) fail();
    return {{"quorvex://repos", "Repositories", {}, "application/json"}};
  }
  MCPResourceContent readResource(const MCPResourceRead& read, const MCPConnectionContext&, const CancelToken&) override {
    if (fail) fail();
    // Echoes the requested URI, so the reply proves that the parsed uri reached the provider.
    return {read.uri, "application/json", "[]"};
  }
  void releaseSubscriptions(const MCPConnectionID&) noexcept override {}
  // Grants everything, so the errors the tests expect do not come from authorization.
  bool isAuthorized(const std::string&, const MCPConnectionContext&) override { return true; }
};

// GoogleTest builds a new fixture for each test, so ids, handshake state and recorded calls do not
// carry over.
class Dispatching : public ::testing::Test {
 protected:
  // Must stay declared above dispatcher, as must connection: members are initialized in
  // declaration order and the dispatcher's initializer uses both.
  std::shared_ptr<Services> services = std::make_shared<Services>();
  MCPConnectionID connection{Uuid::random()};
  // The same object is passed three times, once for each interface it implements.
  MCPDispatcher dispatcher{{"quorvex", {}, "1.0"}, MCPServerCapabilities::server(), connection, services, services, services};
  MCPHandshakeState state;
  // Advanced only by request(). Lines given straight to send() leave it alone, so notifications do
  // not shift the expected ids.
  std::int64_t nextID = 1;

  /// Sends one line's message and returns the reply line ("" for none).
  std::string send(const std::string& line) {
    auto decoded = MCPCodec::decode(line);
    // std::get throws if the line decodes to anything other than a Single, so a test line must
    // hold exactly one message.
    auto& single = std::get<MCPCodec::Single>(decoded);
    auto handled = dispatcher.handle(single.message, state);
    // Not reached when handle throws, so the fixture then keeps the state from before the message.
    state = handled.state;
    // Only the front message is returned below, so a second one would otherwise go unnoticed.
    EXPECT_LE(handled.outbound.size(), 1U);
    if (handled.outbound.empty()) return "";
    return MCPCodec::serialize(MCPCodec::outboundObject(handled.outbound.front())).value();
  }
  // Splices params in as raw JSON, so a test can send arrays, null or wrong types. An empty string
  // leaves the member out, which is a different case from "null".
  std::string request(const std::string& method, const std::string& params = "") {
    std::string line = R"({"jsonrpc":"2.0","id":)" + std::to_string(nextID++) + R"(,"method":")" + method + "\"";
    if (!params.empty()) line += R"(,"params":)" + params;
    return send(line + "}");
  }
  // Takes both handshake steps, since the gate refuses requests such as tools/list until the
  // notification arrives. The client name, version and sampling capability sent here are what
  // ServicesSeeTheAgreedContext expects.
  void initialize() {
    request("initialize", R"({"protocolVersion":"2025-03-26","clientInfo":{"name":"c"},"capabilities":{"sampling":{}}})");
    EXPECT_EQ(send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"), "");
  }
  // Writes the members in alphabetical order because replies are compared as whole strings. The
  // message is inserted unescaped, so it must not contain quotes or backslashes.
  static std::string error(std::int64_t id, std::int64_t code, const std::string& message) {
    return R"({"error":{"code":)" + std::to_string(code) + R"(,"message":")" + message + R"("},"id":)" +
           std::to_string(id) + R"(,"jsonrpc":"2.0"})";
  }
  // The json text goes in unchanged and must already be in serialized form, with sorted keys and
  // no spaces.
  static std::string result(std::int64_t id, const std::string& json) {
    return R"({"id":)" + std::to_string(id) + R"(,"jsonrpc":"2.0","result":)" + json + "}";
  }
};

TEST_F(Dispatching, GateHoldsRequestsUntilInitializedButAnswersPingsAtAnyTime) {
  const std::string notYet = "Server has not received `notifications/initialized` yet";
  EXPECT_EQ(request("ping"), result(1, "{}"));
  // A notification ahead of initialize is ignored: it gets no reply and the state stays at its
  // default.
  EXPECT_EQ(send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"), "");
  EXPECT_EQ(state, MCPHandshakeState{});
  EXPECT_NE(request("initialize", R"({"protocolVersion":"2025-03-26"})").find(R"("protocolVersion":"2025-03-26")"),
            std::string::npos);
  EXPECT_EQ(request("ping"), result(3, "{}"));
  // Initialize was accepted as id 2, but the notification is still due, so a ping passes and
  // tools/list does not.
  EXPECT_EQ(request("tools/list"), error(4, -32600, notYet));
  // A second initialize is refused while the notification is still due, with the same error as id
  // 7 gets after it.
  EXPECT_EQ(request("initialize", R"({"protocolVersion":"2025-03-26"})"),
            error(5, -32600, "initialize received after handshake completed"));
  EXPECT_EQ(send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"), "");
  EXPECT_EQ(request("ping"), result(6, "{}"));
  EXPECT_EQ(request("initialize", R"({"protocolVersion":"2025-03-26"})"),
            error(7, -32600, "initialize received after handshake completed"));
  // The refused tools/list was stopped at the gate and never reached the service.
  EXPECT_TRUE(services->contexts.empty());
}

TEST_F(Dispatching, MalformedInitializeKeepsTheGateOpenForARetry) {
  EXPECT_EQ(request("initialize", "[]"), error(1, -32602, "initialize params malformed"));
  // An error reply has no result member, so finding the word is enough to show that the retry was
  // accepted.
  EXPECT_NE(request("initialize", R"({"protocolVersion":"2024-11-05"})").find("result"), std::string::npos);
}

TEST_F(Dispatching, ServicesSeeTheAgreedContext) {
  initialize();
  EXPECT_EQ(request("tools/list"),
            result(2, R"({"tools":[{"description":"List.","inputSchema":{"type":"object"},"name":"quorvex.repo.list"},)"
                      R"({"name":"b"}]})"));
  ASSERT_EQ(services->contexts.size(), 1U);
  // In order: the connection id, the client info, the agreed version and the client capabilities.
  // The final true comes from the empty sampling object that initialize() sends.
  EXPECT_EQ(services->contexts[0],
            (MCPConnectionContext{connection, {"c"}, {"2025-03-26"}, {true}}));
}

struct RouteCase {
  // Becomes part of the test's name, so it must be unique in the table and use only characters
  // GoogleTest allows.
  const char* name;
  const char* method;
  const char* params;  // "" for none
  const char* reply;   // the reply with the request id 2
};

// Dispatching already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class Routing : public Dispatching, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(Routing, AnswersTheMethod) {
  initialize();
  EXPECT_EQ(request(GetParam().method, GetParam().params), GetParam().reply);
}

// Several cases pin an order or a distinction. Unsubscribe with null params gets -32602, but with
// a valid uri -32601, so params are checked before support. Missing, empty and mistyped tools/call
// params share one message. Tools/List is not matched to tools/list, and the error repeats the
// name as sent. The extra cursor of resources/list is accepted.
INSTANTIATE_TEST_SUITE_P(
    Methods, Routing,
    ::testing::Values(
        RouteCase{"ToolResultWithIsError", "tools/call", R"({"name":"t","arguments":{"a":1}})",
                  R"({"id":2,"jsonrpc":"2.0","result":{"content":[{"text":"no such repo","type":"text"}],"isError":true}})"},
        RouteCase{"ToolsCallEmptyParams", "tools/call", "{}",
                  R"({"error":{"code":-32602,"message":"tools/call requires {name, arguments?}"},"id":2,"jsonrpc":"2.0"})"},
        RouteCase{"ToolsCallNumericName", "tools/call", R"({"name":1})",
                  R"({"error":{"code":-32602,"message":"tools/call requires {name, arguments?}"},"id":2,"jsonrpc":"2.0"})"},
        RouteCase{"ToolsCallNoParams", "tools/call", "",
                  R"({"error":{"code":-32602,"message":"tools/call requires {name, arguments?}"},"id":2,"jsonrpc":"2.0"})"},
        RouteCase{"ResourcesList", "resources/list", R"({"cursor":"x"})",
                  R"({"id":2,"jsonrpc":"2.0","result":{"resources":[{"mimeType":"application/json","name":"Repositories","uri":"quorvex://repos"}]}})"},
        RouteCase{"ResourceTemplatesListIsEmpty", "resources/templates/list", "",
                  R"({"id":2,"jsonrpc":"2.0","result":{"resourceTemplates":[]}})"},
        RouteCase{"ResourcesRead", "resources/read", R"({"uri":"quorvex://repos"})",
                  R"({"id":2,"jsonrpc":"2.0","result":{"contents":[{"mimeType":"application/json","text":"[]","uri":"quorvex://repos"}]}})"},
        RouteCase{"ResourcesReadArrayParams", "resources/read", R"(["quorvex://repos"])",
                  R"({"error":{"code":-32602,"message":"resources/read requires {uri}"},"id":2,"jsonrpc":"2.0"})"},
        RouteCase{"ResourcesReadNumericUri", "resources/read", R"({"uri":5})",
                  R"({"error":{"code":-32602,"message":"resources/read requires {uri}"},"id":2,"jsonrpc":"2.0"})"},
        RouteCase{"SubscribeWithoutSupport", "resources/subscribe", R"({"uri":"quorvex://repos"})",
                  R"({"error":{"code":-32601,"message":"Method not found: resources/subscribe"},"id":2,"jsonrpc":"2.0"})"},
        RouteCase{"UnsubscribeWithoutSupport", "resources/unsubscribe", R"({"uri":"quorvex://repos"})",
                  R"({"error":{"code":-32601,"message":"Method not found: resources/unsubscribe"},"id":2,"jsonrpc":"2.0"})"},
        RouteCase{"UnsubscribeParamsChecked", "resources/unsubscribe", "null",
                  R"({"error":{"code":-32602,"message":"resources/unsubscribe requires {uri}"},"id":2,"jsonrpc":"2.0"})"},
        RouteCase{"UnknownMethodKeepsItsCase", "Tools/List", "",
                  R"({"error":{"code":-32601,"message":"Method not found: Tools/List"},"id":2,"jsonrpc":"2.0"})"}),
    [](const auto& info) { return std::string(info.param.name); });

// The arguments are not checked for being an object. Absent, null and array values must each reach
// the tool in distinct form.
TEST_F(Dispatching, ToolArgumentsArePassedAsSent) {
  initialize();
  request("tools/call", R"({"name":"t"})");
  request("tools/call", R"({"name":"t","arguments":null})");
  request("tools/call", R"({"name":"t","arguments":[1]})");
  ASSERT_EQ(services->calls.size(), 3U);
  // An absent member is nullopt, while the explicit null of the next call is a present null value.
  EXPECT_EQ(services->calls[0], (MCPToolCall{"t", std::nullopt}));
  EXPECT_EQ(services->calls[1], (MCPToolCall{"t", V::null()}));
  EXPECT_EQ(services->calls[2], (MCPToolCall{"t", V::array({V::integer(1)})}));
}

TEST_F(Dispatching, ConvertibleErrorsKeepTheirFormOnlyOutsideTheListMethods) {
  initialize();
  services->fail = [] { throw AppError(); };
  const std::string data = R"({"code":-32602,"data":{"field":"line","quorvexCode":"Quorvex_VALIDATION_FAILED"},"message":"bad field"})";
  // A read answers with the converted error in full: code, message and data.
  EXPECT_EQ(request("resources/read", R"({"uri":"u"})"), R"({"error":)" + data + R"(,"id":2,"jsonrpc":"2.0"})");
  // The list methods ignore the conversion and answer -32603 with the what() text.
  EXPECT_EQ(request("tools/list"), error(3, -32603, "app error"));
  EXPECT_EQ(request("resources/list"), error(4, -32603, "app error"));
  // For a read this error turns into the standard method-not-found reply. A list answers with the
  // error's own sentence, which still names resources/read because that is the name given here.
  services->fail = [] { throw MCPServerError::handlerNotInstalled("resources/read"); };
  EXPECT_EQ(request("resources/read", R"({"uri":"u"})"), error(5, -32601, "Method not found: resources/read"));
  EXPECT_EQ(request("tools/list"), error(6, -32603, "No handler installed for resources/read"));
}

// Reproduction: a tool's own failure was a JSON-RPC error, so a client never showed it to its model.
TEST_F(Dispatching, AToolsOwnFailureIsAResultWithIsErrorAndAMissingToolAnError) {
  initialize();
  // The error's JSON sits inside a text string, so callers must pass it with its quotes already
  // escaped.
  const auto failed = [](std::int64_t id, const std::string& errorJSON) {
    return result(id, R"({"content":[{"text":")" + errorJSON + R"(","type":"text"}],"isError":true})");
  };
  services->fail = [] { throw AppError(); };
  EXPECT_EQ(request("tools/call", R"({"name":"t"})"),
            failed(2, R"({\"code\":-32602,\"data\":{\"field\":\"line\",\"quorvexCode\":\"Quorvex_VALIDATION_FAILED\"},)"
                      R"(\"message\":\"bad field\"})"));
  // An exception that is not convertible is given -32603 and its what() text, and has no data
  // member.
  services->fail = [] { throw std::runtime_error("disk gone"); };
  EXPECT_EQ(request("tools/call", R"({"name":"t"})"), failed(3, R"({\"code\":-32603,\"message\":\"disk gone\"})"));
  // From here on the failures carry -32601, meaning there is no such tool or handler. Those leave
  // as JSON-RPC errors, not as results.
  services->fail = [] { throw MCPServerError::handlerNotInstalled("tools/call"); };
  EXPECT_EQ(request("tools/call", R"({"name":"t"})"), error(4, -32601, "Method not found: tools/call"));
  services->fail = [] {
    // Convertible like AppError, whose -32602 became a result above, so being convertible does not
    // decide the form by itself.
    struct Unknown : std::runtime_error, MCPRPCErrorConvertible {
      Unknown() : std::runtime_error("unknown") {}
      MCPRPCError rpcError() const override { return MCPRPCError{-32601, "Unknown tool: t", {}}; }
    };
    throw Unknown();
  };
  EXPECT_EQ(request("tools/call", R"({"name":"t"})"), error(5, -32601, "Unknown tool: t"));
}

// Reproduction: an error with a sentence of its own was answered with its case dump
// (`notARepository(/r)`, a statement "while executing `SELECT …`").
TEST_F(Dispatching, AnErrorIsAnsweredWithItsSentenceNeverItsCaseDump) {
  initialize();
  // what() and userMessage() differ on purpose, so the reply shows which was used. The type offers
  // no RPC error, hence -32603.
  struct Readable : std::runtime_error, UserReadableError {
    Readable() : std::runtime_error("notARepository(/r)") {}
    std::string userMessage() const override { return "The folder is not a repository. Add it again."; }
  };
  services->fail = [] { throw Readable(); };
  EXPECT_EQ(request("resources/read", R"({"uri":"u"})"), error(2, -32603, "The folder is not a repository. Add it again."));
  EXPECT_EQ(request("tools/list"), error(3, -32603, "The folder is not a repository. Add it again."));
  // The sentence must also replace what() where the error is packed into a tool result.
  EXPECT_EQ(request("tools/call", R"({"name":"t"})"),
            result(4, R"({"content":[{"text":"{\"code\":-32603,\"message\":\"The folder is not a repository. Add it )"
                      R"(again.\"}","type":"text"}],"isError":true})"));
}

TEST_F(Dispatching, CancellationIsNotAnswered) {
  initialize();
  services->fail = [] { throw CancellationError(); };
  // Cancellation has to pass through the code that turns other tool exceptions into isError
  // results. It leaves send() as an exception, so no reply is built.
  EXPECT_THROW(request("tools/call", R"({"name":"t"})"), CancellationError);
}

TEST_F(Dispatching, ResponsesAndOtherNotificationsProduceNothing) {
  initialize();
  const auto before = state;
  // A response with an id that no request here used is dropped without an error.
  EXPECT_EQ(send(R"({"jsonrpc":"2.0","id":99,"result":{}})"), "");
  EXPECT_EQ(send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})"), "");
  EXPECT_EQ(state, before);
}

TEST(MCPServiceValues, JsonForms) {
  auto text = [](const V& v) { return MCPCodec::serialize(v).value(); };
  // content and isError are written even at their defaults, unlike the optional members of the
  // types below.
  EXPECT_EQ(text(MCPToolResult{}.jsonValue()), R"({"content":[],"isError":false})");
  EXPECT_EQ(text(MCPToolResult::text("a/b").jsonValue()), R"({"content":[{"text":"a/b","type":"text"}],"isError":false})");
  EXPECT_EQ(text(MCPResourceContent{"u"}.jsonValue()), R"({"uri":"u"})");
  EXPECT_EQ(text(MCPResourceListing{"u", "n"}.jsonValue()), R"({"name":"n","uri":"u"})");
  EXPECT_EQ(text(MCPToolDescriptor{"n"}.jsonValue()), R"({"name":"n"})");
}

TEST(MCPServiceValues, ParamsReading) {
  // Wraps the value in an optional because absent params are passed as nullopt, a case tested
  // separately below.
  auto params = [](const char* json) { return std::optional(V::fromJson(parseJson(json))); };
  EXPECT_EQ(MCPToolCall::fromParams(params(R"({"name":"n","arguments":null})")), (MCPToolCall{"n", V::null()}));
  EXPECT_FALSE(MCPToolCall::fromParams(params(R"({"arguments":{}})")));
  EXPECT_FALSE(MCPToolCall::fromParams(std::nullopt));
  // Unknown members such as x are ignored, but a uri that is not a string makes the whole read
  // fail.
  EXPECT_EQ(MCPResourceRead::fromParams(params(R"({"uri":"u","x":1})")), (MCPResourceRead{"u"}));
  EXPECT_FALSE(MCPResourceRead::fromParams(params(R"({"uri":1})")));
  // Role names must match exactly: an unknown name, another case and an empty string give no
  // value.
  EXPECT_FALSE(enumFromName<MCPSamplingMessage::Role>("system"));
  EXPECT_FALSE(enumFromName<MCPSamplingMessage::Role>("User"));
  EXPECT_FALSE(enumFromName<MCPSamplingMessage::Role>(""));
  EXPECT_EQ(decodeJson<MCPSamplingMessage::Role>(Json("assistant")), MCPSamplingMessage::Role::assistant);
}

}  // namespace
}  // namespace quorvex
