// The provider against a scripted OpenAI-compatible server on 127.0.0.1. Named hosts (openrouter.ai,
// api.openai.com) are sent to the local server through the session's resolve overrides, so the host
// rules are exercised as they are for real endpoints.
#include "ProviderOpenAI/OpenAIProvider.h"

#include "ChunkText.h"
#include "TestSupport/Gzip.h"
#include "TestSupport/ScriptedHttpServer.h"

#include <gtest/gtest.h>

namespace quorvex {
namespace open_ai_streaming_tests {

using namespace std::chrono_literals;
using testing::drain;
using testing::RecordedRequest;
using testing::ScriptedHttpServer;
using testing::ScriptedResponse;

// Tests compare this with the Authorization header and search error texts for it.
constexpr const char* kKey = "sk-test-0123456789";

// Gives each test its own local server, a session that reaches it under several host names, and
// helpers for building a provider. A test queues responses, starts a stream or a listing, drains
// it and then looks at what the server recorded. Responses are used in the order in which they
// were queued, so each one stands for one expected request.
class OpenAIStreamingTest : public ::testing::Test {
 protected:
  // A loaded machine can pause a large answer for seconds: only the stall tests shorten the idle limit.
  OpenAIStreamingTest() { useIdleTimeout(120s); }

  // Builds a new session with the given limit. A provider gets the session that is current when
  // provider() is called, so a test that changes the limit must do so before it creates one.
  void useIdleTimeout(std::chrono::seconds idle) {
    HttpSession::Configuration configuration;
    configuration.maximumIdleTimeout = idle;
    const std::string port = std::to_string(server.port());
    // Entries have the form host:port:address. The port is part of the entry, so the base URLs
    // below have to name the server's port too.
    configuration.resolveOverrides = {"openrouter.ai:" + port + ":127.0.0.1", "api.openai.com:" + port + ":127.0.0.1"};
    session = std::make_shared<const HttpSession>(configuration);
  }

  // The provider chooses its rules by host name. Under this one a request starts at /responses,
  // may fall back to chat completions, and a rate limit leads to a request for key information.
  std::string openRouterBase() const { return "http://openrouter.ai:" + std::to_string(server.port()) + "/api/v1"; }
  std::string openAIBase() const { return "http://api.openai.com:" + std::to_string(server.port()) + "/v1"; }
  // This host has no rules of its own, so requests go straight to chat completions.
  std::string localBase() const { return server.url("/v1"); }

  // Makes a new provider at each call. A test about what a provider remembers has to keep one and
  // use it twice.
  OpenAIProvider provider(const std::string& base) const { return OpenAIProvider(kKey, base, session); }

  // at() throws if there were fewer requests, so a test should assert requestCount() first to fail
  // with a clear message.
  Json sentBody(std::size_t index) const { return parseJson(server.requests().at(index).body); }

  // Declared before the session, so it is created first and destroyed after the fixture has let go
  // of the session. The constructor body already needs its port.
  ScriptedHttpServer server;
  std::shared_ptr<const HttpSession> session;
};

// A system and a user message are enough to show how roles are sent: the system text stays a
// message for chat completions and becomes a developer item for Responses.
ChatRequest simpleRequest(std::string model = "gpt-5") {
  ChatRequest request;
  request.model = std::move(model);
  request.messages = {ChatMessage{.role = ChatRole::system, .content = "You review code."},
                      ChatMessage{.role = ChatRole::user, .content = "the diff"}};
  return request;
}

// The empty line ends the event; without it the data of the next event would be joined to this
// one.
std::string chatEvent(const std::string& json) { return "data: " + json + "\n\n"; }

// Follows a chat answer all the way: bytes arrive in awkward pieces, chunks come out in order, and
// the request that caused them is checked afterwards.
TEST_F(OpenAIStreamingTest, StreamsChatCompletionsSplitAcrossWrites) {
  // Kept apart from the list so that it can be cut after 25 bytes, which is inside the key
  // "delta".
  const std::string tool =
      chatEvent(R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"call_1","function":{"name":"grep","arguments":"{\"pattern\":"}}]}}]})");
  // The content "Looks" is cut between "Lo" and "oks", and the two newlines that close that event
  // arrive in different writes.
  server.enqueue(ScriptedResponse::sse(
      {"data: {\"choices\":[{\"delta\":{\"role\":\"assistant\",\"content\":\"Lo", "oks\"}}]}\n", "\n",
       tool.substr(0, 25), tool.substr(25),
       chatEvent(R"({"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"arguments":"\"x\"}"}}]},"finish_reason":"tool_calls"}]})"),
       chatEvent(R"({"choices":[],"usage":{"prompt_tokens":12,"completion_tokens":3,"total_tokens":15,"prompt_tokens_details":{"cached_tokens":8}}})"),
       "data: [DONE]\n\n"},
      5ms));

  ChatStream stream = provider(localBase()).stream(simpleRequest());
  auto outcome = drain(stream);
  EXPECT_EQ(outcome.ending(), "");
  EXPECT_EQ(outcome.text(),
            R"(text("Looks"); toolCall(index: 0, id: "call_1", name: "grep", argumentsDelta: "{\"pattern\":"); )"
            R"(toolCall(index: 0, id: "", name: nil, argumentsDelta: "\"x\"}"); finish(toolCalls); )"
            R"(usage(prompt: 12, completion: 3, total: 15, reasoning: nil, cachedPrompt: 8, cacheWrite: nil))")
      << "the first delta's content is split across writes: " << outcome.text();

  ASSERT_EQ(server.requestCount(), 1U);
  const RecordedRequest sent = server.requests()[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.target, "/v1/chat/completions");
  EXPECT_EQ(sent.header("Content-Type"), "application/json");
  EXPECT_EQ(sent.header("Accept"), "text/event-stream");
  EXPECT_EQ(sent.header("Authorization"), std::string("Bearer ") + kKey);
  const Json body = sentBody(0);
  // Without this option a server that follows the OpenAI protocol sends no usage in a stream.
  EXPECT_EQ(body["stream_options"], Json::parse(R"({"include_usage":true})"));
  EXPECT_EQ(body["messages"][0]["content"], "You review code.");
}

// The base URL alone decides the protocol here, and with it the request body and the event types.
// The call appears twice in the result, once empty and once with arguments; the copy in
// response.completed is dropped.
TEST_F(OpenAIStreamingTest, StreamsTheResponsesAPIOnTheOfficialHost) {
  server.enqueue(ScriptedResponse::sse({
      "event: response.created\ndata: {\"type\":\"response.created\",\"response\":{\"id\":\"r\"}}\n\n",
      "event: response.reasoning_summary_text.delta\ndata: {\"type\":\"response.reasoning_summary_text.delta\",\"delta\":\"Think\"}\n\n",
      "event: response.output_text.delta\ndata: {\"type\":\"response.output_text.delta\",\"delta\":\"Hi\"}\n\n",
      "event: response.output_item.added\ndata: {\"type\":\"response.output_item.added\",\"output_index\":1,"
      "\"item\":{\"type\":\"function_call\",\"call_id\":\"c1\",\"name\":\"read_file\",\"arguments\":\"\"}}\n\n",
      "event: response.output_item.done\ndata: {\"type\":\"response.output_item.done\",\"output_index\":1,"
      "\"item\":{\"type\":\"function_call\",\"call_id\":\"c1\",\"name\":\"read_file\",\"arguments\":\"{\\\"path\\\":\\\"a\\\"}\"}}\n\n",
      "event: response.completed\ndata: {\"type\":\"response.completed\",\"response\":{\"output\":[{\"type\":\"message\"},"
      "{\"type\":\"function_call\",\"call_id\":\"c1\",\"name\":\"read_file\",\"arguments\":\"{\\\"path\\\":\\\"a\\\"}\"}],"
      "\"usage\":{\"input_tokens\":50,\"output_tokens\":5,\"output_tokens_details\":{\"reasoning_tokens\":2}}}}\n\n",
  }));

  ChatRequest request = simpleRequest();
  request.reasoningEffort = ReasoningEffort::medium;
  ChatStream stream = provider(openAIBase()).stream(request);
  auto outcome = drain(stream);
  EXPECT_EQ(outcome.ending(), "");
  EXPECT_EQ(outcome.text(),
            R"(thinking("Think"); text("Hi"); toolCall(index: 1, id: "c1", name: "read_file", argumentsDelta: ""); )"
            R"(toolCall(index: 1, id: "c1", name: "read_file", argumentsDelta: "{\"path\":\"a\"}"); )"
            R"(usage(prompt: 50, completion: 5, total: 55, reasoning: 2, cachedPrompt: nil, cacheWrite: nil); finish(toolCalls))");
  ASSERT_EQ(server.requestCount(), 1U);
  EXPECT_EQ(server.requests()[0].target, "/v1/responses");
  const Json body = sentBody(0);
  // Responses takes its messages in input, and the system message goes there under another role.
  EXPECT_EQ(body["input"][0]["role"], "developer");
  // The effort is sent as an object that also asks for a summary.
  EXPECT_EQ(body["reasoning"], Json::parse(R"({"effort":"medium","summary":"auto"})"));
}

// The consumer must see nothing of the first attempt: the 404 leads to a second request at the
// other endpoint, and the stream ends normally.
TEST_F(OpenAIStreamingTest, FallsBackOnceFromResponsesToChatCompletionsOnA404) {
  server.enqueue(ScriptedResponse::json(404, R"({"error":{"message":"Not found"}})"));
  server.enqueue(ScriptedResponse::sse({chatEvent(R"({"choices":[{"delta":{"content":"ok"},"finish_reason":"stop"}]})")}));
  ChatRequest request = simpleRequest("openai/gpt-5");
  request.reasoningEffort = ReasoningEffort::low;
  ChatStream stream = provider(openRouterBase()).stream(request);
  auto outcome = drain(stream);
  EXPECT_EQ(outcome.ending(), "");
  EXPECT_EQ(outcome.text(), R"(text("ok"); finish(stop))");

  ASSERT_EQ(server.requestCount(), 2U);
  EXPECT_EQ(server.requests()[0].target, "/api/v1/responses");
  EXPECT_EQ(server.requests()[1].target, "/api/v1/chat/completions");
  // The fallback is not the same body sent again. It has to be rebuilt for chat completions, with
  // messages in place of input.
  const Json chat = sentBody(1);
  EXPECT_TRUE(chat.contains("messages"));
  EXPECT_FALSE(chat.contains("stream_options"));  // never asked of OpenRouter
  // OpenRouter takes the effort as a reasoning object in chat completions too, whereas the local
  // server gets reasoning_effort.
  EXPECT_EQ(chat["reasoning"], Json::parse(R"({"effort":"low"})"));
  EXPECT_FALSE(chat.contains("reasoning_effort"));
}

// There is no further endpoint to try from here, so the 404 is final. An HTML body suggests a
// wrong base URL, and the error says so instead of quoting the page.
TEST_F(OpenAIStreamingTest, A404FromChatCompletionsIsMappedNotRetried) {
  server.enqueue(ScriptedResponse::body(404, "<!DOCTYPE html><html><body>Not Found</body></html>",
                                        {{"Content-Type", "text/html"}}));
  ChatStream stream = provider(localBase()).stream(simpleRequest());
  auto outcome = drain(stream);
  EXPECT_EQ(outcome.providerError(),
            ProviderError::invalidResponse("HTTP 404 from provider endpoint. Check the provider Base URL; received "
                                           "HTML instead of an API response."));
  EXPECT_EQ(server.requestCount(), 1U);
}

// Unlike the 404 above, a 502 keeps its status in a server error, so an outage is not reported as
// a wrong address.
TEST_F(OpenAIStreamingTest, AnHTMLServerErrorPageIsAServerError) {
  server.enqueue(ScriptedResponse::body(502, "<html><body>Bad Gateway</body></html>"));
  ChatStream stream = provider(localBase()).stream(simpleRequest());
  // The page itself is no message for the user.
  EXPECT_EQ(drain(stream).providerError(),
            ProviderError::serverError(502, "The provider answered with a web page instead of an API response."));
}

// Each rejection names one parameter, and the provider sends the request again without it. Three
// rejections and the answer make four requests, and the consumer sees only the answer.
TEST_F(OpenAIStreamingTest, ResendsWithoutEachRejectedParameterWithinTheBudget) {
  server.enqueue(ScriptedResponse::json(400, R"({"error":{"message":"unsupported","param":"temperature"}})"));
  // The rejections differ in form on purpose: the name may stand in error.param or in a top-level
  // param, and the status may be 400 or 422.
  server.enqueue(ScriptedResponse::json(400, R"({"error":{"param":"reasoning_effort"}})"));
  // The name is a path into an object, and the whole stream_options goes, not just the member
  // named.
  server.enqueue(ScriptedResponse::json(422, R"({"param":"stream_options.include_usage"})"));
  server.enqueue(ScriptedResponse::sse({chatEvent(R"({"choices":[{"finish_reason":"stop"}]})")}));

  ChatRequest request = simpleRequest();
  request.temperature = 0.3;
  request.reasoningEffort = ReasoningEffort::high;
  ChatStream stream = provider(localBase()).stream(request);
  auto outcome = drain(stream);
  EXPECT_EQ(outcome.ending(), "");
  EXPECT_EQ(outcome.text(), "finish(stop)");

  ASSERT_EQ(server.requestCount(), 4U);
  // Each parameter is present in the request that was refused and gone from the next one, so the
  // removals happen one at a time and not all after the first refusal.
  EXPECT_TRUE(sentBody(0).contains("temperature"));
  EXPECT_FALSE(sentBody(1).contains("temperature"));
  EXPECT_TRUE(sentBody(1).contains("reasoning_effort"));
  EXPECT_FALSE(sentBody(2).contains("reasoning_effort"));
  EXPECT_TRUE(sentBody(2).contains("stream_options"));
  EXPECT_FALSE(sentBody(3).contains("stream_options"));
}

// Rules out an endless resend: a parameter already removed cannot be removed again, so the same
// rejection a second time must end the stream after two requests.
TEST_F(OpenAIStreamingTest, ARejectionLeftAfterTheResendsIsMapped) {
  server.enqueue(ScriptedResponse::json(400, R"({"param":"temperature"})"));
  server.enqueue(ScriptedResponse::json(400, R"({"param":"temperature"})"));
  ChatRequest request = simpleRequest();
  request.temperature = 1.0;
  ChatStream stream = provider(localBase()).stream(request);
  // The second rejection names a parameter the request no longer has.
  EXPECT_EQ(drain(stream).providerError(), ProviderError::invalidResponse(R"(HTTP 400: {"param":"temperature"})"));
  EXPECT_EQ(server.requestCount(), 2U);
}

// A Claude model on OpenRouter gets cache breakpoints, which need content as a list of parts.
// After a rejection the request goes out with plain string content, and the model is remembered so
// that later streams skip the failing attempt.
TEST_F(OpenAIStreamingTest, ACacheControlRejectionIsResentOnceAndRememberedForTheModel) {
  // The part of this path that matters is the last one. Its first part, input, is not something
  // the request could do without.
  const std::string rejection = R"({"error":{"param":"input[0].content[0].cache_control"}})";
  server.enqueue(ScriptedResponse::json(400, rejection));
  server.enqueue(ScriptedResponse::sse({"data: {\"type\":\"response.completed\"}\n\n"}));
  // Kept for both streams, because the second depends on what the first has learnt.
  const OpenAIProvider openRouter = provider(openRouterBase());
  ChatStream first = openRouter.stream(simpleRequest("anthropic/claude-sonnet-4"));
  auto outcome = drain(first);
  EXPECT_EQ(outcome.ending(), "");
  EXPECT_EQ(outcome.text(), "finish(stop)");
  ASSERT_EQ(server.requestCount(), 2U);
  // The shape of content tells the two requests apart: an array can carry a breakpoint, a plain
  // string cannot.
  EXPECT_TRUE(sentBody(0)["input"][0]["content"].is_array());
  EXPECT_TRUE(sentBody(1)["input"][0]["content"].is_string());

  // A later stream of the same provider starts without breakpoints; a second rejection is mapped.
  server.enqueue(ScriptedResponse::json(400, rejection));
  // The tilde and the capitals differ from the first name, yet both must lead to the same
  // remembered entry. Otherwise this request would carry breakpoints again.
  ChatStream second = openRouter.stream(simpleRequest("~Anthropic/Claude-Sonnet-4"));
  EXPECT_EQ(drain(second).providerError().kind(), ProviderError::Case::invalidResponse);
  ASSERT_EQ(server.requestCount(), 3U);
  EXPECT_TRUE(sentBody(2)["input"][0]["content"].is_string());
}

// On a 429 the provider makes a second request, for the limits of the key, and puts the answer
// into the error. The rate-limited request itself is not sent again.
TEST_F(OpenAIStreamingTest, ARateLimitFromOpenRouterCarriesTheKeyInformation) {
  server.enqueue(ScriptedResponse::json(429, R"({"error":{"message":"Rate limit exceeded"}})", {{"Retry-After", "7"}}));
  server.enqueue(ScriptedResponse::json(200, R"({"data":{"limit":10,"limit_remaining":0,"usage":10.5,"is_free_tier":true,"limit_reset":"daily"}})"));
  ChatStream stream = provider(openRouterBase()).stream(simpleRequest("openai/gpt-5"));
  const ProviderError error = drain(stream).providerError();
  // The expected values follow the fields of the key answer. The remaining limit of 0 is a real
  // value and must not be taken for a missing one.
  ProviderRateLimitDetails details;
  details.limit = 10;
  details.limitRemaining = 0;
  details.usage = 10.5;
  details.isFreeTier = true;
  details.limitReset = "daily";
  // The header text "7" becomes a wait of 7.0 seconds.
  EXPECT_EQ(error, ProviderError::rateLimited(7.0, details));

  ASSERT_EQ(server.requestCount(), 2U);
  const RecordedRequest key = server.requests()[1];
  EXPECT_EQ(key.method, "GET");
  EXPECT_EQ(key.target, "/api/v1/key");
  EXPECT_EQ(key.header("Accept"), "application/json");
  EXPECT_EQ(key.header("Authorization"), std::string("Bearer ") + kKey);
}

// Failing to learn more must not hide the rate limit itself: the error stays rateLimited, with
// both of its parts empty.
TEST_F(OpenAIStreamingTest, ARateLimitWithoutUsableKeyInformationHasNoDetails) {
  // A Retry-After that is no real wait gives none.
  server.enqueue(ScriptedResponse::json(429, "{}", {{"Retry-After", "-5"}}));
  // The text "ten" is no number, so no details are taken from this answer. The request for them is
  // still made, hence two in total.
  server.enqueue(ScriptedResponse::json(200, R"({"data":{"limit":"ten"}})"));
  ChatStream fromOpenRouter = provider(openRouterBase()).stream(simpleRequest());
  EXPECT_EQ(drain(fromOpenRouter).providerError(), ProviderError::rateLimited(std::nullopt, std::nullopt));
  EXPECT_EQ(server.requestCount(), 2U);

  // The usual C++ number parsers accept inf, so a check for negative waits alone would let it
  // through.
  server.enqueue(ScriptedResponse::json(429, "{}", {{"Retry-After", "inf"}}));
  ChatStream elsewhere = provider(localBase()).stream(simpleRequest());
  EXPECT_EQ(drain(elsewhere).providerError(), ProviderError::rateLimited(std::nullopt, std::nullopt));
  EXPECT_EQ(server.requestCount(), 3U);  // no key-information request off OpenRouter
}

// The status 200 was sent before the failure, so the error can be found only in the stream. Text
// that came earlier stays delivered, and the error ends the stream in place of a finish.
TEST_F(OpenAIStreamingTest, ServerFailuresInsideA200StreamEndItWithAnError) {
  server.enqueue(ScriptedResponse::sse({
      "event: response.output_text.delta\ndata: {\"type\":\"response.output_text.delta\",\"delta\":\"par\"}\n\n",
      "event: error\ndata: {\"type\":\"error\",\"code\":\"server_error\",\"message\":\"The server had an error\"}\n\n",
  }));
  ChatStream responses = provider(openAIBase()).stream(simpleRequest());
  auto outcome = drain(responses);
  EXPECT_EQ(outcome.text(), R"(text("par"))");
  EXPECT_EQ(outcome.providerError(), ProviderError::serverError(200, "The server had an error"));

  // Here the failure is the very first event, with its message nested in the response.
  server.enqueue(ScriptedResponse::sse({
      "data: {\"type\":\"response.failed\",\"response\":{\"status\":\"failed\",\"error\":{\"code\":\"server_error\",\"message\":\"Model crashed\"}}}\n\n",
  }));
  ChatStream failed = provider(openAIBase()).stream(simpleRequest());
  EXPECT_EQ(drain(failed).providerError(), ProviderError::serverError(200, "Model crashed"));

  // In this chat stream the numeric code 502 replaces the 200, and the choice beside the error
  // must give no finish chunk.
  server.enqueue(ScriptedResponse::sse({
      chatEvent(R"({"choices":[{"delta":{"content":"half"}}]})"),
      chatEvent(R"({"error":{"code":502,"message":"Provider disconnected"},"choices":[{"delta":{"content":""},"finish_reason":"error"}]})"),
  }));
  ChatStream chat = provider(localBase()).stream(simpleRequest());
  outcome = drain(chat);
  EXPECT_EQ(outcome.text(), R"(text("half"))");
  EXPECT_EQ(outcome.providerError(), ProviderError::serverError(502, "Provider disconnected"));
}

// Servers that answer a streamed request with one JSON body and status 200: the completion of a server
// that ignores "stream": true is the answer; an error object is the server's failure, in its words.
struct PlainBodyCase {
  const char* name;
  ScriptedResponse response;
  std::string chunks;
  // Without a value the stream has to end cleanly.
  std::optional<ProviderError> error;

  friend void PrintTo(const PlainBodyCase& c, std::ostream* os) { *os << c.name; }
};

// WithParamInterface is used instead of TestWithParam because the fixture already derives from
// testing::Test, and a second Test base would be ambiguous.
class OpenAIPlainBodyTest : public OpenAIStreamingTest, public ::testing::WithParamInterface<PlainBodyCase> {};

// The request is an ordinary streamed one. The provider has to recognise from the response that
// the body is no event stream and read it as a whole.
TEST_P(OpenAIPlainBodyTest, IsReadAsTheAnswerOrTheServersFailure) {
  server.enqueue(GetParam().response);
  ChatStream stream = provider(localBase()).stream(simpleRequest());
  auto outcome = drain(stream);
  EXPECT_EQ(outcome.text(), GetParam().chunks);
  if (GetParam().error) {
    EXPECT_EQ(outcome.providerError(), *GetParam().error);
  } else {
    EXPECT_EQ(outcome.ending(), "");
  }
}

// A whole completion is read like a chunk, with message in place of delta, so thinking comes
// before text and usage last. Whitespace around the JSON must not keep it from being recognised.
// The code "400" counts as a status although it is a string; without a code the status stays 200.
// The last case needs the R"J( delimiter because its text contains a parenthesis followed by a
// quote, which would end a plain raw string.
INSTANTIATE_TEST_SUITE_P(
    Servers, OpenAIPlainBodyTest,
    ::testing::Values(
        PlainBodyCase{"ServerIgnoringStreamTrue",
                      ScriptedResponse::json(200, R"({"id":"cmpl-1","object":"chat.completion","model":"m","choices":[)"
                                                  R"({"index":0,"message":{"role":"assistant","content":"{\"title\":\"T\"}"},)"
                                                  R"("finish_reason":"stop"}],"usage":{"prompt_tokens":9,"completion_tokens":4,"total_tokens":13}})"),
                      R"(text("{\"title\":\"T\"}"); finish(stop); usage(prompt: 9, completion: 4, total: 13, reasoning: nil, cachedPrompt: nil, cacheWrite: nil))",
                      std::nullopt},
        PlainBodyCase{"vLLMIgnoringStreamTrueWithReasoning",
                      ScriptedResponse::json(200, "\n  " R"({"object":"chat.completion","choices":[{"message":{"content":"ok",)"
                                                  R"("reasoning_content":"thought"},"finish_reason":"stop"}]})" "\n"),
                      R"(thinking("thought"); text("ok"); finish(stop))", std::nullopt},
        PlainBodyCase{"MagistralNotStreamed",
                      ScriptedResponse::json(200, R"({"object":"chat.completion","choices":[{"message":{"content":[)"
                                                  R"({"type":"thinking","thinking":[{"type":"text","text":"hm"}]},{"type":"text","text":"ok"}]},)"
                                                  R"("finish_reason":"stop"}]})"),
                      R"(thinking("hm"); text("ok"); finish(stop))", std::nullopt},
        PlainBodyCase{"LiteLLMErrorObject",
                      ScriptedResponse::json(200, R"({"error":{"message":"litellm.BadRequestError: model m is not mapped",)"
                                                  R"("type":"invalid_request_error","param":null,"code":"400"}})"),
                      "", ProviderError::serverError(400, "litellm.BadRequestError: model m is not mapped")},
        PlainBodyCase{"LMStudioUnexpectedEndpoint",
                      ScriptedResponse::json(200, R"J({"error":"Unexpected endpoint or method. (POST /v1/chat/completions)"})J"),
                      "", ProviderError::serverError(200, "Unexpected endpoint or method. (POST /v1/chat/completions)")}),
    [](const auto& info) { return std::string(info.param.name); });

// Whether an answer is complete is decided by its content, not by how the connection closed. The
// four cases combine partial and complete answers with broken and clean endings.
TEST_F(OpenAIStreamingTest, AStreamCutOffByTheNetworkIsANetworkError) {
  auto cut = ScriptedResponse::sse({chatEvent(R"({"choices":[{"delta":{"content":"partial"}}]})")});
  // The break comes after the event, so its text must still be delivered ahead of the error.
  cut.ending = ScriptedResponse::Ending::cutOff;
  server.enqueue(cut);
  ChatStream stream = provider(localBase()).stream(simpleRequest());
  auto outcome = drain(stream);
  EXPECT_EQ(outcome.text(), R"(text("partial"))");
  EXPECT_EQ(outcome.providerError(), ProviderError::network("The network connection was lost."));

  // Closed cleanly, but before the answer finished: no finish chunk and no [DONE].
  auto closed = ScriptedResponse::sse({chatEvent(R"({"choices":[{"delta":{"content":"partial"}}]})")});
  // When the body is delimited by the close of the connection, that close is a valid end in HTTP.
  // The transport sees no error, so the decoder has to notice that the answer is unfinished.
  closed.framing = ScriptedResponse::Framing::closeDelimited;
  server.enqueue(closed);
  ChatStream early = provider(localBase()).stream(simpleRequest());
  EXPECT_EQ(drain(early).providerError(), ProviderError::network("The network connection was lost."));

  // A finished answer may end without [DONE].
  server.enqueue(ScriptedResponse::sse({chatEvent(R"({"choices":[{"delta":{"content":"x"},"finish_reason":"stop"}]})")}));
  ChatStream finished = provider(localBase()).stream(simpleRequest());
  EXPECT_EQ(drain(finished).ending(), "");

  // A connection that breaks once the Responses answer is complete has lost nothing.
  auto completedThenCut = ScriptedResponse::sse({"data: {\"type\":\"response.output_text.delta\",\"delta\":\"all\"}\n\n",
                                                 "data: {\"type\":\"response.completed\"}\n\n"});
  completedThenCut.ending = ScriptedResponse::Ending::cutOff;
  server.enqueue(completedThenCut);
  ChatStream complete = provider(openAIBase()).stream(simpleRequest());
  auto completeOutcome = drain(complete);
  EXPECT_EQ(completeOutcome.ending(), "");
  EXPECT_EQ(completeOutcome.text(), R"(text("all"); finish(stop))");
}

// What a hostile or broken server sends is read only up to a limit, counted as decoded: an error body
// to its first MiB, a streamed line to 16 MiB, a model list to 32 MiB. A small gzip body that inflates
// past the limit is held to it too.
constexpr std::size_t kMiB = std::size_t{1} << 20;

// The Content-Encoding header makes the client inflate the body, so a limit is tested against the
// decoded size rather than the bytes on the wire.
ScriptedResponse gzipBody(int status, const std::string& body) {
  return ScriptedResponse::body(status, testing::gzipped(body), {{"Content-Encoding", "gzip"}});
}

// The kept part is quoted by its first characters on one line.
TEST_F(OpenAIStreamingTest, AnErrorBodyIsKeptToItsFirstBytesAndQuotedByItsStart) {
  // Longer than the 1 MiB that is kept, with a start that can be recognised in the quote.
  const std::string text = "upstream failed: " + std::string(2 * kMiB, 'x');
  // The quote has excerptCharacters characters in all: one fewer from the text, then an ellipsis
  // in the last place. It comes from the start of the body, so the three streams below must end
  // with the same error whatever the full length was.
  const ProviderError expected =
      ProviderError::serverError(503, text.substr(0, OpenAIProvider::excerptCharacters - 1) + "\u2026");
  // Exactly 1 MiB, the largest body that is kept whole.
  server.enqueue(ScriptedResponse::body(503, text.substr(0, kMiB)));
  ChatStream atLimit = provider(localBase()).stream(simpleRequest());
  EXPECT_EQ(drain(atLimit).providerError(), expected);

  server.enqueue(ScriptedResponse::body(503, text));
  ChatStream plain = provider(localBase()).stream(simpleRequest());
  EXPECT_EQ(drain(plain).providerError(), expected);

  // A little over 32 MiB once inflated, but small on the wire.
  server.enqueue(gzipBody(503, text + std::string(30 * kMiB, 'x')));
  ChatStream inflated = provider(localBase()).stream(simpleRequest());
  EXPECT_EQ(drain(inflated).providerError(), expected);

  // The model list treats an error body by the same rule, but throws instead of ending a stream.
  server.enqueue(ScriptedResponse::body(502, text));
  try {
    (void)provider(localBase()).listModels({});
    FAIL() << "expected ProviderError";
  } catch (const ProviderError& error) {
    // The quote is the same, but expected was built for status 503 and this response is a 502.
    EXPECT_EQ(error, expected.message() ? ProviderError::serverError(502, *expected.message()) : expected);
  }

  // The kept part still drives the resend rules.
  server.enqueue(ScriptedResponse::json(400, R"({"error":{"param":"temperature"}})" + std::string(2 * kMiB, ' ')));
  server.enqueue(ScriptedResponse::sse({chatEvent(R"({"choices":[{"finish_reason":"stop"}]})")}));
  ChatRequest request = simpleRequest();
  request.temperature = 0.3;
  ChatStream resent = provider(localBase()).stream(request);
  EXPECT_EQ(drain(resent).ending(), "");
  // Four error bodies, the padded rejection and its resend make six requests; the resend is the
  // one at index 5.
  ASSERT_EQ(server.requestCount(), 6U);
  EXPECT_FALSE(sentBody(5).contains("temperature"));
}

// The limit applies to a single line, and a line of exactly that length is still accepted.
TEST_F(OpenAIStreamingTest, AStreamedLineLongerThan16MiBEndsTheStream) {
  const std::size_t limit = SSEDecoder::defaultMaximumLineBytes;
  const std::string before = chatEvent(R"({"choices":[{"delta":{"content":"before"}}]})");
  const std::string after = chatEvent(R"({"choices":[{"delta":{"content":"after"},"finish_reason":"stop"}]})");
  // The colon and limit - 1 fillers make exactly limit bytes; the newline is not counted. As a
  // comment the line gives no chunk, so only its length matters.
  const std::string longestComment = ":" + std::string(limit - 1, 'x') + "\n";

  server.enqueue(ScriptedResponse::sse({before, longestComment, after}));
  ChatStream atLimit = provider(localBase()).stream(simpleRequest());
  auto outcome = drain(atLimit);
  EXPECT_EQ(outcome.ending(), "");
  EXPECT_EQ(outcome.text(), R"(text("before"); text("after"); finish(stop))");

  const ProviderError refused = ProviderError::invalidResponse("Server-sent event line longer than 16 MiB");
  // One more byte in front passes the limit. The text before this line is still delivered, and the
  // text after it must not come out.
  server.enqueue(ScriptedResponse::sse({before, "x" + longestComment, after}));
  ChatStream pastLimit = provider(localBase()).stream(simpleRequest());
  outcome = drain(pastLimit);
  EXPECT_EQ(outcome.text(), R"(text("before"))");
  EXPECT_EQ(outcome.providerError(), refused);

  // A comment line of about four times the limit, 64 MiB, compresses to very little, so the length
  // has to be counted after inflating.
  ScriptedResponse inflated = gzipBody(200, before + ":" + std::string(4 * limit, 'x') + "\n" + after);
  // gzipBody() sets only the encoding, so the stream type is added here.
  inflated.headers.emplace_back("Content-Type", "text/event-stream");
  server.enqueue(inflated);
  ChatStream bomb = provider(localBase()).stream(simpleRequest());
  outcome = drain(bomb);
  EXPECT_EQ(outcome.text(), R"(text("before"))");
  EXPECT_EQ(outcome.providerError(), refused);
}

TEST_F(OpenAIStreamingTest, AModelListLongerThan32MiBIsRefused) {
  const std::string list = R"({"data":[{"id":"m"}]})";
  // JSON allows spaces after the value, so a list of one model can be filled up to exactly the
  // limit without a change to its content.
  const std::string longest = list + std::string(OpenAIProvider::maximumModelListBytes - list.size(), ' ');
  server.enqueue(ScriptedResponse::json(200, longest));
  const auto models = provider(localBase()).listModels({});
  ASSERT_EQ(models.size(), 1U);
  EXPECT_EQ(models[0].id, "m");

  const ProviderError refused = ProviderError::invalidResponse("Model list larger than 32 MiB");
  // The first body is one byte too long as sent; the second reaches 32 + 8 = 40 MiB only when
  // inflated.
  for (const ScriptedResponse& tooLong :
       {ScriptedResponse::json(200, longest + " "), gzipBody(200, longest + std::string(8 * kMiB, ' '))}) {
    server.enqueue(tooLong);
    try {
      (void)provider(localBase()).listModels({});
      FAIL() << "expected ProviderError";
    } catch (const ProviderError& error) {
      EXPECT_EQ(error, refused);
    }
  }
}

// The server sends one event and then goes quiet without closing. The idle limit has to end the
// wait, and the text received before is kept.
TEST_F(OpenAIStreamingTest, AStalledServerHitsTheIdleTimeout) {
  // Far above the wait for the head and the first event on a loaded machine, which must not reach it,
  // and far below the request's own 180 s limit, which the bound on the whole wait tells apart.
  useIdleTimeout(5s);
  auto stalled = ScriptedResponse::sse({chatEvent(R"({"choices":[{"delta":{"content":"slow"}}]})")});
  stalled.ending = ScriptedResponse::Ending::stall;
  server.enqueue(stalled);
  // Taken before the stream starts, so that the bound at the end covers the whole wait.
  const auto started = std::chrono::steady_clock::now();
  ChatStream stream = provider(localBase()).stream(simpleRequest());
  auto outcome = drain(stream);
  EXPECT_EQ(outcome.text(), R"(text("slow"))");
  EXPECT_EQ(outcome.providerError(), ProviderError::network("The request timed out."));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 60s) << "the idle limit, not the request's 180 s";
}

// A consumer that has lost interest just destroys its stream, and this has to close the
// connection. The stalled answer does not end by itself, so the disconnect shows that the client
// let go.
TEST_F(OpenAIStreamingTest, TerminatingTheStreamMidAnswerStopsTheRequest) {
  auto stalled = ScriptedResponse::sse({chatEvent(R"({"choices":[{"delta":{"content":"first"}}]})")});
  stalled.ending = ScriptedResponse::Ending::stall;
  server.enqueue(stalled);
  {
    ChatStream stream = provider(localBase()).stream(simpleRequest());
    // Reading one chunk first makes sure that the answer is under way when the stream is
    // destroyed.
    auto first = stream.next();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->fragment(), "first");
  }  // destroyed: the consumer has gone
  // The server notices the closed connection in its own time, so the test waits for the count
  // instead of reading it once.
  EXPECT_TRUE(server.waitUntil([](const auto& s) { return s.clientDisconnects() == 1; }));
  EXPECT_EQ(server.requestCount(), 1U);
}

// Cancels at an earlier point, before the response head has come, when there is no data that could
// wake the reader.
TEST_F(OpenAIStreamingTest, CancellingWhileWaitingForTheAnswerStopsTheRequest) {
  ScriptedResponse silent;
  silent.stallBeforeHead = true;
  server.enqueue(silent);
  ChatStream stream = provider(localBase()).stream(simpleRequest());
  // Without this wait the cancel could come before the request had reached the server, and the
  // test would cover a different case.
  ASSERT_TRUE(server.waitUntil([](const auto& s) { return s.requestCount() == 1; }));
  stream.cancel();
  EXPECT_TRUE(server.waitUntil([](const auto& s) { return s.clientDisconnects() == 1; }));
  // Leaves time for an unwanted resend to arrive; a count read at once could miss it.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(server.requestCount(), 1U);
}

// Cancelling must also reach the second request, which the provider makes by itself after the 429.
TEST_F(OpenAIStreamingTest, CancellingWhileTheKeyInformationLoadsStopsIt) {
  server.enqueue(ScriptedResponse::json(429, "{}"));
  ScriptedResponse silentKey;
  silentKey.stallBeforeHead = true;
  server.enqueue(silentKey);
  ChatStream stream = provider(openRouterBase()).stream(simpleRequest());
  // Two requests mean that the first has been answered and the one for the key information is now
  // hanging.
  ASSERT_TRUE(server.waitUntil([](const auto& s) { return s.requestCount() == 2; }));
  EXPECT_EQ(server.requests()[1].target, "/api/v1/key");
  stream.cancel();
  EXPECT_TRUE(server.waitUntil([](const auto& s) { return s.clientDisconnects() == 1; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(server.requestCount(), 2U);
}

// A server may quote the key in its error text, and that text is passed on in the error.
TEST_F(OpenAIStreamingTest, TheAPIKeyNeverAppearsInAnError) {
  server.enqueue(ScriptedResponse::json(400, std::string(R"({"error":"Incorrect API key provided: )") + kKey + "\"}"));
  ChatStream stream = provider(localBase()).stream(simpleRequest());
  const ProviderError error = drain(stream).providerError();
  EXPECT_EQ(std::string(error.what()).find(kKey), std::string::npos);
  // Shows that the key was replaced within the message, not that the whole message was lost.
  EXPECT_NE(error.message()->find("[redacted]"), std::string::npos);
}

// A line break in the key would end the Authorization header and turn the rest into a header of
// its own. The key is refused locally, with the same error as one the server rejects, and no
// request goes out.
TEST_F(OpenAIStreamingTest, AKeyWithALineBreakIsRefusedBeforeAnythingIsSent) {
  ChatStream stream = OpenAIProvider("sk-abc\r\nX-Evil: 1", localBase(), session).stream(simpleRequest());
  EXPECT_EQ(drain(stream).providerError(), ProviderError::unauthorized());
  EXPECT_EQ(server.requestCount(), 0U);
}

// A file URL must fail as a network error and not be opened. The stream reports this when it is
// drained, whereas listModels() throws it directly.
TEST_F(OpenAIStreamingTest, AFileBaseURLIsNeverRead) {
  ChatStream stream = OpenAIProvider(kKey, "file:///etc", session).stream(simpleRequest());
  EXPECT_EQ(drain(stream).providerError(), ProviderError::network("unsupported URL"));
  EXPECT_THROW((void)OpenAIProvider(kKey, "file:///etc", session).listModels({}), ProviderError);
}

TEST_F(OpenAIStreamingTest, ListsModelsWithOneGet) {
  server.enqueue(ScriptedResponse::json(200, R"({"data":[{"id":"b","context_length":8},{"id":"a","name":"Model A"}]})"));
  const auto models = provider(localBase()).listModels({});
  ASSERT_EQ(models.size(), 2U);
  // The order is not that of the response, where b came first.
  EXPECT_EQ(models[0].id, "a");
  EXPECT_EQ(models[0].displayName, "Model A");
  EXPECT_EQ(models[1].contextWindow, 8);
  const RecordedRequest sent = server.requests().at(0);
  EXPECT_EQ(sent.method, "GET");
  EXPECT_EQ(sent.target, "/v1/models");
  EXPECT_EQ(sent.header("Accept"), "application/json");
  EXPECT_EQ(sent.header("Authorization"), std::string("Bearer ") + kKey);

  // A page with status 200 that is no model list gives an empty list, not an error.
  server.enqueue(ScriptedResponse::body(200, "<html>login</html>"));
  EXPECT_TRUE(provider(localBase()).listModels({}).empty());
}

// A refused listing is mapped by its status, as a stream is, but does not ask for key information:
// two refusals make two requests, although the second is a 429 from OpenRouter.
TEST_F(OpenAIStreamingTest, ARefusedModelListIsMappedWithoutAKeyRequest) {
  server.enqueue(ScriptedResponse::json(401, R"({"error":{"message":"bad key"}})"));
  try {
    (void)provider(openRouterBase()).listModels({});
    FAIL() << "expected ProviderError";
  } catch (const ProviderError& error) {
    EXPECT_EQ(error, ProviderError::unauthorized());
  }
  server.enqueue(ScriptedResponse::json(429, "{}"));
  EXPECT_THROW((void)provider(openRouterBase()).listModels({}), ProviderError);
  EXPECT_EQ(server.requestCount(), 2U);
  EXPECT_EQ(server.requests()[0].target, "/api/v1/models");
}

// The token is cancelled beforehand, so the listing must check it before it connects. The caller
// gets a ProviderError and need not catch a separate cancellation type.
TEST_F(OpenAIStreamingTest, AListingCancelledBeforeItStartsIsProviderCancelled) {
  CancelSource source;
  source.cancel();
  try {
    (void)provider(localBase()).listModels(source.token());
    FAIL() << "expected ProviderError";
  } catch (const ProviderError& error) {
    EXPECT_EQ(error, ProviderError::cancelled());
  }
  EXPECT_EQ(server.requestCount(), 0U);
}

}  // namespace
}  // namespace quorvex
