/*
 * Checks the JSON that leaves for the chat completions and the responses endpoints, and the
 * decisions that shape it: where cache breakpoints go, which models may have them, and how tool
 * schemas are converted. One request filled with awkward values is sent through both body
 * builders, so the two expected texts can be read side by side. Bodies are mostly compared as
 * written text, which makes key order and number spelling part of what is checked. No request is
 * sent.
 */
#include "ProviderOpenAI/OpenAIProvider.h"

#include <gtest/gtest.h>

namespace quorvex {
namespace open_ai_request_bodies_tests {

// Sets role and content only, so tool calls, name and call id keep their defaults.
ChatMessage message(ChatRole role, std::string content) { return ChatMessage{.role = role, .content = std::move(content)}; }

std::string json(const Json& value) { return writeJson(value); }

// Index 0 is blank and is passed over, so the system breakpoint is 1. Of the user texts at 2 and 3
// the later one is taken, and the search stops at the assistant message at 4, even though that is
// empty; "c" at 5 is therefore never considered. The result is {1, 3}.
TEST(PromptCachingTest, BreakpointsAreTheFirstLeadingSystemTextAndTheLastUserTextBeforeAnyReply) {
  const std::vector<ChatMessage> conversation{
      message(ChatRole::system, " \n"), message(ChatRole::system, "rules"), message(ChatRole::user, "a"),
      message(ChatRole::user, "b"),     message(ChatRole::assistant, ""),   message(ChatRole::user, "c")};
  EXPECT_EQ(OpenAIProvider::cacheBreakpointIndices(conversation, true), (std::set<std::size_t>{1, 3}));
  EXPECT_TRUE(OpenAIProvider::cacheBreakpointIndices(conversation, false).empty());

  // A system message after a user message is not a leading one and gets no breakpoint. The blank
  // user text at index 2 is skipped, which leaves index 0.
  const std::vector<ChatMessage> lateSystem{message(ChatRole::user, "a"), message(ChatRole::system, "late"),
                                            message(ChatRole::user, "  ")};
  EXPECT_EQ(OpenAIProvider::cacheBreakpointIndices(lateSystem, true), (std::set<std::size_t>{0}));

  // The reply comes first, so there is no user text before it to mark.
  const std::vector<ChatMessage> startsWithReply{message(ChatRole::assistant, "x"), message(ChatRole::user, "y")};
  EXPECT_TRUE(OpenAIProvider::cacheBreakpointIndices(startsWithReply, true).empty());
  EXPECT_TRUE(OpenAIProvider::cacheBreakpointIndices({}, true).empty());
}

// Eligibility depends on the host and the model id together, so each case carries both.
struct CachingCase {
  std::string name;
  std::string base;
  std::string model;
  bool eligible;

  friend void PrintTo(const CachingCase& c, std::ostream* os) { *os << c.name; }
};

class CachingEligibilityTest : public ::testing::TestWithParam<CachingCase> {};

TEST_P(CachingEligibilityTest, OnlyOpenRouterModelsOfTheListedFamilies) {
  EXPECT_EQ(OpenAIProvider::supportsPromptCaching(GetParam().base, GetParam().model), GetParam().eligible);
}

// The id is normalised before matching, so case, blanks and leading tildes do not matter. Gemini
// and Anthropic ids match by their beginning, while the DeepSeek entry must match completely:
// "-exp" at the end makes it fail. In the combining-mark case the bytes do begin with
// "anthropic/", but the mark joins the slash into one visible character, so the id does not count
// as having that prefix. On any other host the same kind of id is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, CachingEligibilityTest,
    ::testing::Values(CachingCase{"Anthropic", "https://openrouter.ai/api/v1", "anthropic/claude-sonnet-4", true},
                      CachingCase{"NormalisedId", "https://openrouter.ai/api/v1", " ~~Anthropic/Claude-X\n", true},
                      CachingCase{"Gemini", "https://www.openrouter.ai", "google/gemini-3-pro", true},
                      CachingCase{"GemmaIsNotGemini", "https://openrouter.ai", "google/gemma-4", false},
                      CachingCase{"DeepSeekExact", "https://openrouter.ai", "deepseek/deepseek-v3.2", true},
                      CachingCase{"DeepSeekLonger", "https://openrouter.ai", "deepseek/deepseek-v3.2-exp", false},
                      CachingCase{"CombiningMarkAfterSlash", "https://openrouter.ai", "anthropic/\xCC\x81x", false},
                      CachingCase{"OfficialHost", "https://api.openai.com/v1", "anthropic/claude", false},
                      CachingCase{"SelfHosted", "http://127.0.0.1:8080", "anthropic/claude", false}),
    [](const auto& info) { return info.param.name; });

// Blanks go first and tildes after them, otherwise the leading blanks would shield the tildes. A
// lone "~" leaves an empty id, and a tilde inside the id is kept.
TEST(PromptCachingTest, NormalisedModelIdIsTrimmedLowercasedWithoutLeadingTildes) {
  EXPECT_EQ(OpenAIProvider::normalizedModelID("  ~~OpenAI/GPT-5 \n"), "openai/gpt-5");
  EXPECT_EQ(OpenAIProvider::normalizedModelID("~"), "");
  EXPECT_EQ(OpenAIProvider::normalizedModelID("a~b"), "a~b");
}

TEST(PromptCachingTest, TheFailureCacheIsSharedByCopiesOfAProvider) {
  // The session can be null because this test sends no request.
  OpenAIProvider provider("k", "https://openrouter.ai", nullptr);
  OpenAIProvider copy = provider;
  copy.promptCachingFailures()->insert("anthropic/x");
  EXPECT_TRUE(provider.promptCachingFailures()->contains("anthropic/x"));
  // A provider built separately with the same arguments starts with its own cache, so the sharing
  // comes from copying and not from a global set.
  EXPECT_FALSE(OpenAIProvider("k", "https://openrouter.ai", nullptr).promptCachingFailures()->contains("anthropic/x"));
}

// The request behind three tests, so a change here alters the expected text of both endpoints. It
// holds the edge cases on purpose: a model id that is not normalised, an empty assistant message
// with two calls, a tool result without a call id, and a schema that is not valid JSON.
ChatRequest fullRequest() {
  ChatRequest request;
  request.model = "~Anthropic/Claude";
  request.messages = {message(ChatRole::system, "sys"), message(ChatRole::user, "diff"),
                      ChatMessage{.role = ChatRole::assistant,
                                  .content = "",
                                  .toolCalls = std::vector<ToolCall>{{"c1", "grep", R"({"q":"x"})"},
                                                                     {"c2", "read_file", "{}"}}},
                      ChatMessage{.role = ChatRole::tool, .content = "", .name = "grep", .toolCallId = "c1"},
                      ChatMessage{.role = ChatRole::tool, .content = "orphan"}};
  request.temperature = 0.5;
  request.maxTokens = 1000;
  // Present but empty, which is not the same as unset: the chat body sends "stop":[] for it.
  request.stop = std::vector<std::string>{};
  request.toolDefs = std::vector<ToolDef>{{"grep", "Search", R"({"type":"object","n":2.0,"f":2.5,"b":true})"},
                                          {"broken", "Bad schema", "{"}};
  request.responseFormat = ResponseFormat::jsonObject;
  request.reasoningEffort = ReasoningEffort::high;
  return request;
}

// The model id is sent as the caller wrote it, since normalising serves only the matching.
// Messages with a breakpoint change from a plain string to a list of content blocks, because
// cache_control needs a block to sit on; the others stay strings. In the schema 2.0 is written as
// 2 and the keys come out sorted, and the broken schema becomes {} so that its tool is still
// offered.
TEST(RequestBodiesTest, ChatBodyForAnOpenRouterHostWithCaching) {
  const auto body = OpenAIProvider::makeChatRequestBody(fullRequest(), true, true, false);
  EXPECT_EQ(json(body.toJson()),
            R"({"model":"~Anthropic/Claude","messages":[)"
            R"({"role":"system","content":[{"type":"text","text":"sys","cache_control":{"type":"ephemeral"}}]},)"
            R"({"role":"user","content":[{"type":"text","text":"diff","cache_control":{"type":"ephemeral"}}]},)"
            R"({"role":"assistant","content":"","tool_calls":[{"id":"c1","type":"function","function":{"name":"grep","arguments":"{\"q\":\"x\"}"}},)"
            R"({"id":"c2","type":"function","function":{"name":"read_file","arguments":"{}"}}]},)"
            R"({"role":"tool","content":"","name":"grep","tool_call_id":"c1"},)"
            R"({"role":"tool","content":"orphan"}],)"
            R"("temperature":0.5,"max_tokens":1000,"stop":[],"stream":true,"response_format":{"type":"json_object"},)"
            R"("tools":[{"type":"function","function":{"name":"grep","description":"Search","parameters":{"b":true,"f":2.5,"n":2,"type":"object"}}},)"
            R"({"type":"function","function":{"name":"broken","description":"Bad schema","parameters":{}}}],)"
            R"("tool_choice":"auto","reasoning":{"effort":"high"}})");
}

// Here reasoning is the flat reasoning_effort string instead of an object, and stream_options asks
// for usage. The empty tool list leaves out both tools and tool_choice, and the unset temperature
// and token limit leave no keys behind.
TEST(RequestBodiesTest, ChatBodyForAnyOtherHostAsksForUsageAndSendsReasoningEffort) {
  ChatRequest request;
  request.model = "gpt-5";
  request.messages = {message(ChatRole::user, "hi")};
  request.toolDefs = std::vector<ToolDef>{};
  request.reasoningEffort = ReasoningEffort::low;
  request.responseFormat = ResponseFormat::text;
  const auto body = OpenAIProvider::makeChatRequestBody(request, false, false, true);
  EXPECT_EQ(json(body.toJson()),
            R"({"model":"gpt-5","messages":[{"role":"user","content":"hi"}],"stream":true,)"
            R"("stream_options":{"include_usage":true},"response_format":{"type":"text"},"reasoning_effort":"low"})");
}

// Messages do not map one to one. The system role becomes developer, and the empty assistant
// message disappears while its two calls become items of their own. The tool result with a call id
// turns into function_call_output, but the orphan has no id to refer to and is sent as a user
// message. The stop list has no key in this body.
TEST(RequestBodiesTest, ResponsesBodyConvertsMessagesToInputItems) {
  const auto body = OpenAIProvider::makeResponsesRequestBody(fullRequest(), true);
  EXPECT_EQ(json(body.toJson()),
            R"({"model":"~Anthropic/Claude","input":[)"
            R"({"type":"message","role":"developer","content":[{"type":"input_text","text":"sys","cache_control":{"type":"ephemeral"}}]},)"
            R"({"type":"message","role":"user","content":[{"type":"input_text","text":"diff","cache_control":{"type":"ephemeral"}}]},)"
            R"({"type":"function_call","call_id":"c1","name":"grep","arguments":"{\"q\":\"x\"}"},)"
            R"({"type":"function_call","call_id":"c2","name":"read_file","arguments":"{}"},)"
            R"({"type":"function_call_output","call_id":"c1","output":""},)"
            R"({"type":"message","role":"user","content":"orphan"}],)"
            R"("temperature":0.5,"max_output_tokens":1000,"stream":true,"text":{"format":{"type":"json_object"}},)"
            R"("tools":[{"type":"function","name":"grep","description":"Search","parameters":{"b":true,"f":2.5,"n":2,"type":"object"}},)"
            R"({"type":"function","name":"broken","description":"Bad schema","parameters":{}}],)"
            R"("tool_choice":"auto","parallel_tool_calls":true,"reasoning":{"effort":"high","summary":"auto"}})");
}

TEST(RequestBodiesTest, DisabledCachingAndEmptyToolsSendPlainContentAndNoTools) {
  ChatRequest request = fullRequest();
  request.toolDefs = std::vector<ToolDef>{};
  request.promptCachingPolicy = PromptCachingPolicy::disabled;
  const Json chat = OpenAIProvider::makeChatRequestBody(request, true, false, false).toJson();
  // Without a breakpoint the content is a plain string again, not a list with one block.
  EXPECT_EQ(chat["messages"][0]["content"], "sys");
  EXPECT_FALSE(chat.contains("tools"));
  EXPECT_FALSE(chat.contains("tool_choice"));
  const Json responses = OpenAIProvider::makeResponsesRequestBody(request, false).toJson();
  EXPECT_EQ(responses["input"][0]["content"], "sys");
  // parallel_tool_calls goes together with the tools and must vanish with them.
  EXPECT_FALSE(responses.contains("parallel_tool_calls"));
}

// The schema text as a tool definition carries it, and the JSON it is sent as.
struct SchemaCase {
  std::string name;
  std::string text;
  std::string expected;

  friend void PrintTo(const SchemaCase& c, std::ostream* os) { *os << c.name; }
};

class ToolParametersTest : public ::testing::TestWithParam<SchemaCase> {};

TEST_P(ToolParametersTest, ParsesTheSchemaTextOrFallsBackToAnEmptyObject) {
  EXPECT_EQ(json(OpenAIProvider::toolParameters(GetParam().text).toJson()), GetParam().expected);
}

// Any valid JSON value passes through, even a bare number or null; only text that does not parse
// falls back to {}.
INSTANTIATE_TEST_SUITE_P(Cases, ToolParametersTest,
                         ::testing::Values(SchemaCase{"LoneBrace", "{", "{}"}, SchemaCase{"Number", "5", "5"},
                                           SchemaCase{"True", "true", "true"}, SchemaCase{"WholeDouble", "2.0", "2"},
                                           SchemaCase{"Fraction", "2.5", "2.5"}, SchemaCase{"Null", "null", "null"},
                                           SchemaCase{"HugeStaysDouble", "1e20", "1e+20"},
                                           SchemaCase{"Nested", R"({"a":[1,"x",{"b":null}]})", R"({"a":[1,"x",{"b":null}]})"}),
                         [](const auto& info) { return info.param.name; });

// The written text cannot always show which kind of number is stored, so the kind is checked
// directly. Being whole is not enough: 1e20 and 18446744073709551615 both lie above
// 9223372036854775807, the largest signed 64-bit integer, and stay doubles.
TEST(ToolParametersTest, NumbersBecomeIntegersOnlyWhenWhole) {
  EXPECT_EQ(OpenAIProvider::toolParameters("2.0").kind(), JSONValue::Kind::integer);
  EXPECT_EQ(OpenAIProvider::toolParameters("2.5").kind(), JSONValue::Kind::double_);
  EXPECT_EQ(OpenAIProvider::toolParameters("1e20").kind(), JSONValue::Kind::double_);
  EXPECT_EQ(OpenAIProvider::toolParameters("18446744073709551615").kind(), JSONValue::Kind::double_);
  EXPECT_EQ(OpenAIProvider::toolParameters("-3").kind(), JSONValue::Kind::integer);
}

}  // namespace
}  // namespace quorvex
