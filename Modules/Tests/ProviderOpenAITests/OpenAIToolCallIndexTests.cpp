// Tool-call fragments streamed without "index", as some servers send them: calls are told apart by
// their ids, a fragment without an id continues the call before it.
#include "ProviderOpenAI/OpenAIStreamDecoder.h"

#include "ChunkText.h"

#include <gtest/gtest.h>

namespace quorvex {
namespace open_ai_tool_call_index_tests {

using testing::describe;

std::string chatEvent(const std::string& toolCalls) {
  return "data: {\"choices\":[{\"delta\":{\"tool_calls\":[" + toolCalls + "]}}]}\n\n";
}

struct IndexCase {
  const char* name;
  std::vector<std::string> events;
  std::string chunks;

  friend void PrintTo(const IndexCase& c, std::ostream* os) { *os << c.name; }
};

class ToolCallIndexTest : public ::testing::TestWithParam<IndexCase> {};

TEST_P(ToolCallIndexTest, NumbersEachCallOfTheAnswer) {
  OpenAIStreamDecoder decoder(OpenAIStreamDecoder::Protocol::chatCompletions);
  std::vector<ChatChunk> chunks;
  for (const auto& event : GetParam().events) decoder.feed(event, chunks);
  decoder.feed("data: {\"choices\":[{\"finish_reason\":\"tool_calls\"}]}\n\ndata: [DONE]\n\n", chunks);
  decoder.finish(chunks);
  EXPECT_EQ(describe(chunks), GetParam().chunks + "; finish(toolCalls)");
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ToolCallIndexTest,
    ::testing::Values(
        IndexCase{"WholeCallsWithoutIndex",
                  {chatEvent(R"({"id":"a","function":{"name":"grep","arguments":"{\"q\":1}"}})"),
                   chatEvent(R"({"id":"b","function":{"name":"read_file","arguments":"{\"path\":\"x\"}"}})")},
                  R"(toolCall(index: 0, id: "a", name: "grep", argumentsDelta: "{\"q\":1}"); )"
                  R"(toolCall(index: 1, id: "b", name: "read_file", argumentsDelta: "{\"path\":\"x\"}"))"},
        IndexCase{"FragmentsWithoutIdContinueTheirCall",
                  {chatEvent(R"({"id":"a","function":{"name":"grep","arguments":"{\"q\""}})"),
                   chatEvent(R"({"function":{"arguments":":1}"}})"),
                   chatEvent(R"({"id":"b","function":{"name":"list_dir","arguments":""}})"),
                   chatEvent(R"({"function":{"arguments":"{}"}})")},
                  R"(toolCall(index: 0, id: "a", name: "grep", argumentsDelta: "{\"q\""); )"
                  R"(toolCall(index: 0, id: "", name: nil, argumentsDelta: ":1}"); )"
                  R"(toolCall(index: 1, id: "b", name: "list_dir", argumentsDelta: ""); )"
                  R"(toolCall(index: 1, id: "", name: nil, argumentsDelta: "{}"))"},
        IndexCase{"ARepeatedIdJoinsItsCall",
                  {chatEvent(R"({"id":"a","function":{"name":"grep","arguments":"{"}})"),
                   chatEvent(R"({"id":"b","function":{"name":"grep","arguments":"{}"}})"),
                   chatEvent(R"({"id":"a","function":{"arguments":"}"}})")},
                  R"(toolCall(index: 0, id: "a", name: "grep", argumentsDelta: "{"); )"
                  R"(toolCall(index: 1, id: "b", name: "grep", argumentsDelta: "{}"); )"
                  R"(toolCall(index: 0, id: "a", name: nil, argumentsDelta: "}"))"},
        IndexCase{"AnIdAfterAFragmentWithoutOneCompletesThatCall",
                  {chatEvent(R"({"function":{"name":"grep"}})"), chatEvent(R"({"id":"a","function":{"arguments":"{}"}})")},
                  R"(toolCall(index: 0, id: "", name: "grep", argumentsDelta: ""); )"
                  R"(toolCall(index: 0, id: "a", name: nil, argumentsDelta: "{}"))"},
        IndexCase{"GivenIndexesAreKept",
                  {chatEvent(R"({"index":0,"id":"a","function":{"name":"grep","arguments":""}},)"
                             R"({"index":1,"id":"b","function":{"name":"grep","arguments":""}})"),
                   chatEvent(R"({"index":1,"function":{"arguments":"{}"}})")},
                  R"(toolCall(index: 0, id: "a", name: "grep", argumentsDelta: ""); )"
                  R"(toolCall(index: 1, id: "b", name: "grep", argumentsDelta: ""); )"
                  R"(toolCall(index: 1, id: "", name: nil, argumentsDelta: "{}"))"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace open_ai_tool_call_index_tests
}  // namespace quorvex
