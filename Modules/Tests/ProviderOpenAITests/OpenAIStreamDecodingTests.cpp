/*
 * Checks how OpenAIProvider turns server payloads into chat chunks, without a network. Table tests
 * call the static decode functions on one payload at a time, the failure tests ask of single
 * events whether they report a server error, and the decoder tests feed raw event-stream bytes,
 * where state carries over from event to event. The last tests run byte streams through the chunk
 * streams and map the errors that come out. Chunks are compared as rendered text, so an expected
 * value lists them in order, separated by semicolons.
 */
#include "ProviderOpenAI/OpenAIProvider.h"
#include "ProviderOpenAI/OpenAIStreamDecoder.h"

#include "ChunkText.h"

#include <gtest/gtest.h>

namespace quorvex {
namespace open_ai_stream_decoding_tests {

using testing::describe;
using testing::drain;

// One chat-completions payload and the chunks it must give, written as describe() renders them; an
// empty string means that no chunk comes out. The name becomes part of the test name, so it must
// be unique in the table and made of letters and digits.
struct DecodeCase {
  std::string name;
  std::string payload;
  std::string chunks;

  // GoogleTest finds this by argument-dependent lookup and prints the name in failures; without it
  // a parameter would be shown as a dump of its bytes.
  friend void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }
};

class DecodeChatChunkTest : public ::testing::TestWithParam<DecodeCase> {};

// Each payload goes through both decoders. The Responses decoder gets no event name and finds no
// type at the top level of these payloads, so it has to fall back on the chat-completions reading.
TEST_P(DecodeChatChunkTest, YieldsTheChunksOfOnePayload) {
  EXPECT_EQ(describe(OpenAIProvider::decodeChatChunk(GetParam().payload)), GetParam().chunks);
  // A chat-completions payload reads the same on a Responses stream.
  EXPECT_EQ(describe(OpenAIProvider::decodeResponsesEvent(GetParam().payload, std::nullopt)), GetParam().chunks);
}

// Within a choice, reasoning comes before text and text before the finish; usage follows the
// choices. A missing total is the sum, so prompt 1 and completion 2 give 3, and a missing prompt
// is 0, so completion 7 alone gives 7; with no counts there is no usage chunk. An unreadable usage
// loses only itself, while content of the wrong type (5) loses the whole payload. Finish reasons
// are case-sensitive: "STOP" becomes other.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeChatChunkTest,
    ::testing::Values(
        DecodeCase{"EmptyContent", R"({"choices":[{"delta":{"content":""}}]})", ""},
        DecodeCase{"BlankContentIsText", R"({"choices":[{"delta":{"content":"  "}}]})", R"(text("  "))"},
        DecodeCase{"ReasoningOrder",
                   R"({"choices":[{"delta":{"reasoning_details":[{"text":"t1"},{"summary":"s2"},{"text":"","summary":"s3"},{}],)"
                   R"("reasoning_content":"rc","content":"answer"}}]})",
                   R"(thinking("t1"); thinking("s2"); thinking("s3"); thinking("rc"); text("answer"))"},
        DecodeCase{"ToolFragmentWithoutIdOrName",
                   R"({"choices":[{"delta":{"tool_calls":[{"index":1,"function":{"arguments":"{\"a\""}}]}}]})",
                   R"(toolCall(index: 1, id: "", name: nil, argumentsDelta: "{\"a\""))"},
        DecodeCase{"ToolFragmentWithoutIndexOrFunction", R"({"choices":[{"delta":{"tool_calls":[{"id":"c"}]}}]})",
                   R"(toolCall(index: 0, id: "c", name: nil, argumentsDelta: ""))"},
        DecodeCase{"FinishWithoutDelta", R"({"choices":[{"finish_reason":"tool_calls"}]})", "finish(toolCalls)"},
        DecodeCase{"FinishInCapitals", R"({"choices":[{"finish_reason":"STOP"}]})", "finish(other)"},
        DecodeCase{"FinishReasons",
                   R"({"choices":[{"finish_reason":"stop"},{"finish_reason":"length"},{"finish_reason":"content_filter"}]})",
                   "finish(stop); finish(length); finish(contentFilter)"},
        DecodeCase{"UsageOnly", R"({"choices":[],"usage":{"prompt_tokens":10,"completion_tokens":5,"total_tokens":15}})",
                   "usage(prompt: 10, completion: 5, total: 15, reasoning: nil, cachedPrompt: nil, cacheWrite: nil)"},
        DecodeCase{"FinishThenUsage",
                   R"({"choices":[{"delta":{"content":"x"},"finish_reason":"stop"}],"usage":{"prompt_tokens":1,)"
                   R"("completion_tokens":2,"total_tokens":3,"completion_tokens_details":{"reasoning_tokens":4},)"
                   R"("prompt_tokens_details":{"cached_tokens":5,"cache_write_tokens":6}}})",
                   R"(text("x"); finish(stop); usage(prompt: 1, completion: 2, total: 3, reasoning: 4, cachedPrompt: 5, cacheWrite: 6))"},
        DecodeCase{"UsageWithoutTotalKeepsThePayload",
                   R"({"choices":[{"delta":{"content":"kept"}}],"usage":{"prompt_tokens":1,"completion_tokens":2}})",
                   R"(text("kept"); usage(prompt: 1, completion: 2, total: 3, reasoning: nil, cachedPrompt: nil, cacheWrite: nil))"},
        DecodeCase{"UsageWithOnlyCompletion",
                   R"({"choices":[{"delta":{"content":"kept"}}],"usage":{"completion_tokens":7}})",
                   R"(text("kept"); usage(prompt: 0, completion: 7, total: 7, reasoning: nil, cachedPrompt: nil, cacheWrite: nil))"},
        DecodeCase{"UsageWithoutCountsIsNoUsage", R"({"choices":[{"delta":{"content":"kept"}}],"usage":{}})",
                   R"(text("kept"))"},
        DecodeCase{"UnreadableUsageCostsOnlyTheUsage",
                   R"({"choices":[{"delta":{"content":"kept"}}],"usage":{"prompt_tokens":"1","total_tokens":3}})",
                   R"(text("kept"))"},
        DecodeCase{"NullUsageIsAbsent", R"({"choices":[{"delta":{"content":"kept"}}],"usage":null})", R"(text("kept"))"},
        DecodeCase{"WrongTypeDropsThePayload", R"({"choices":[{"delta":{"content":5}}]})", ""},
        // Magistral, and Mistral models asked for reasoning, stream content as a list of parts.
        DecodeCase{"MagistralContentParts",
                   R"({"choices":[{"delta":{"content":[{"type":"thinking","thinking":[{"type":"text","text":"Let me "},)"
                   R"({"type":"text","text":"see"}]},{"type":"text","text":"{\"title\":"},{"type":"text","text":" \"T\"}"}]}}]})",
                   R"(thinking("Let me see"); text("{\"title\": \"T\"}"))"},
        DecodeCase{"MistralContentPartsWithoutText",
                   R"({"choices":[{"delta":{"content":[{"type":"thinking","thinking":"plain"},{"type":"image_url"}]}}]})",
                   R"(thinking("plain"))"},
        DecodeCase{"WholeCompletionMessage",
                   R"({"object":"chat.completion","choices":[{"index":0,"message":{"role":"assistant","content":"done",)"
                   R"("reasoning_content":"why"},"finish_reason":"stop"}]})",
                   R"(thinking("why"); text("done"); finish(stop))"},
        DecodeCase{"MistralWholeCompletionWithParts",
                   R"({"choices":[{"message":{"content":[{"type":"thinking","thinking":[{"type":"text","text":"hm"}]},)"
                   R"({"type":"text","text":"answer"}]},"finish_reason":"stop"}]})",
                   R"(thinking("hm"); text("answer"); finish(stop))"},
        DecodeCase{"OllamaReasoningField", R"({"choices":[{"delta":{"reasoning":"r","content":""}}]})", R"(thinking("r"))"},
        DecodeCase{"OpenRouterReasoningBesideItsDetailsIsReadOnce",
                   R"({"choices":[{"delta":{"reasoning":"r","reasoning_details":[{"text":"r"}]}}]})", R"(thinking("r"))"},
        DecodeCase{"NotJson", "not json", ""},
        DecodeCase{"NotAnObject", "[1,2]", ""}),
    [](const auto& info) { return info.param.name; });

struct ResponsesCase {
  std::string name;
  std::string payload;
  // The name stands in for the type only if the payload has none: PayloadTypeWins sends
  // response.created under a text-delta name and must give nothing.
  std::optional<std::string> eventName;
  std::string chunks;

  friend void PrintTo(const ResponsesCase& c, std::ostream* os) { *os << c.name; }
};

class DecodeResponsesEventTest : public ::testing::TestWithParam<ResponsesCase> {};

// Decodes each event by itself, so nothing here depends on earlier events. That is why Completed
// lists its calls in full; dropping calls already passed on is left to OpenAIStreamDecoder.
TEST_P(DecodeResponsesEventTest, YieldsTheChunksOfOneEvent) {
  EXPECT_EQ(describe(OpenAIProvider::decodeResponsesEvent(GetParam().payload, GetParam().eventName)), GetParam().chunks);
}

// A tool call takes its index from output_index, or 0 without one. In response.completed it is the
// position in output, so the calls after the message at 0 get 1 and 2. The item's id is used only
// if call_id is absent; an empty call_id gives no call, yet still makes the finish toolCalls
// rather than stop. Usage comes before the finish here, the reverse of chat completions, and its
// missing total is 100 + 20 = 120.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeResponsesEventTest,
    ::testing::Values(
        ResponsesCase{"TextDelta", R"({"type":"response.output_text.delta","delta":"Hi"})", std::nullopt, R"(text("Hi"))"},
        ResponsesCase{"EmptyDelta", R"({"type":"response.output_text.delta","delta":""})", std::nullopt, ""},
        ResponsesCase{"TypeFromEventName", R"({"delta":"Hi"})", "response.output_text.delta", R"(text("Hi"))"},
        ResponsesCase{"PayloadTypeWins", R"({"type":"response.created","delta":"Hi"})", "response.output_text.delta", ""},
        ResponsesCase{"Reasoning", R"({"type":"response.reasoning_summary_text.delta","delta":"hmm"})", std::nullopt,
                      R"(thinking("hmm"))"},
        ResponsesCase{"ItemAdded",
                      R"({"type":"response.output_item.added","output_index":2,"item":{"type":"function_call","call_id":"c1","name":"grep","arguments":""}})",
                      std::nullopt, R"(toolCall(index: 2, id: "c1", name: "grep", argumentsDelta: ""))"},
        ResponsesCase{"EmptyCallIdIsNoCall",
                      R"({"type":"response.output_item.done","item":{"type":"function_call","call_id":"","id":"fc_1"}})",
                      std::nullopt, ""},
        ResponsesCase{"IdWhenNoCallId",
                      R"({"type":"response.output_item.done","item":{"type":"function_call","id":"fc_1","arguments":"{}"}})",
                      std::nullopt, R"(toolCall(index: 0, id: "fc_1", name: nil, argumentsDelta: "{}"))"},
        ResponsesCase{"MessageItemIsNoCall", R"({"type":"response.output_item.done","item":{"type":"message","id":"m"}})",
                      std::nullopt, ""},
        ResponsesCase{"Completed",
                      R"({"type":"response.completed","response":{"output":[{"type":"message","id":"m"},)"
                      R"({"type":"function_call","call_id":"a","name":"grep","arguments":"{}"},)"
                      R"({"type":"function_call","call_id":"b","name":"read_file"}],)"
                      R"("usage":{"input_tokens":100,"output_tokens":20}}})",
                      std::nullopt,
                      R"(toolCall(index: 1, id: "a", name: "grep", argumentsDelta: "{}"); )"
                      R"(toolCall(index: 2, id: "b", name: "read_file", argumentsDelta: ""); )"
                      R"(usage(prompt: 100, completion: 20, total: 120, reasoning: nil, cachedPrompt: nil, cacheWrite: nil); finish(toolCalls))"},
        ResponsesCase{"CompletedWithoutResponse", R"({"type":"response.completed"})", std::nullopt, "finish(stop)"},
        ResponsesCase{"CompletedFunctionCallWithoutIdStillFinishesWithToolCalls",
                      R"({"type":"response.completed","response":{"output":[{"type":"function_call","call_id":""}]}})",
                      std::nullopt, "finish(toolCalls)"},
        ResponsesCase{"Failed", R"({"type":"response.failed","response":{"error":{"message":"boom"}}})", std::nullopt, ""},
        ResponsesCase{"WrongTypeAtTopLevel", R"({"type":"response.output_text.delta","delta":"x","output_index":"1"})",
                      std::nullopt, ""}),
    [](const auto& info) { return info.param.name; });

// Takes the data first because most cases have no event name. SSEEvent itself is filled with the
// name first, so the two must not be swapped here.
SSEEvent event(std::string data, std::optional<std::string> name = std::nullopt) {
  return SSEEvent{std::move(name), std::move(data), std::nullopt};
}

// The error text comes from the best source the event has: the message, then the code, then the
// raw data, and for a failed response without an error the event type. The status is 200, that of
// the stream already under way, unless the error carries a code that is a number.
TEST(StreamFailureTest, RecognisesTheServersFailureEvents) {
  EXPECT_EQ(OpenAIProvider::streamFailure(event(R"({"type":"error","code":"server_error","message":"Overloaded"})")),
            ProviderError::serverError(200, "Overloaded"));
  // With no message the code becomes the text. The payload has no type, so the event name alone
  // marks this as a failure.
  EXPECT_EQ(OpenAIProvider::streamFailure(event(R"({"code":"rate_limit"})", "error")),
            ProviderError::serverError(200, "rate_limit"));
  // Data that is not JSON is still a failure under the name error, and is passed on whole.
  EXPECT_EQ(OpenAIProvider::streamFailure(event("upstream went away", "error")),
            ProviderError::serverError(200, "upstream went away"));
  EXPECT_EQ(OpenAIProvider::streamFailure(
                event(R"({"type":"response.failed","response":{"status":"failed","error":{"code":"server_error","message":"The model failed"}}})")),
            ProviderError::serverError(200, "The model failed"));
  // A failed response must be reported even if it gives no reason.
  EXPECT_EQ(OpenAIProvider::streamFailure(event(R"({"type":"response.failed","response":{}})")),
            ProviderError::serverError(200, "response.failed"));
  // OpenRouter's mid-stream error: an error object with a numeric code beside a finishing choice.
  EXPECT_EQ(OpenAIProvider::streamFailure(event(
                R"({"id":"x","error":{"code":502,"message":"Provider disconnected"},"choices":[{"delta":{"content":""},"finish_reason":"error"}]})")),
            ProviderError::serverError(502, "Provider disconnected"));
  // The error may also be a bare string instead of an object; then it is the message itself.
  EXPECT_EQ(OpenAIProvider::streamFailure(event(R"({"error":"quota exceeded"})")),
            ProviderError::serverError(200, "quota exceeded"));
}

// Keeps the words error and failed inside an answer from being taken for a failure: the structure
// of the event counts, not its text. A null error field counts as no error.
TEST(StreamFailureTest, OrdinaryEventsAreNoFailure) {
  // None of these events has a name, which decides the last case: plain text like it, sent under
  // the name error, is a failure in the test above.
  for (const char* data : {R"({"choices":[{"delta":{"content":"the error is here"}}]})",
                           R"({"type":"response.output_text.delta","delta":"failed to compile"})",
                           R"({"type":"response.completed","response":{"error":null,"output":[]}})",
                           R"({"error":null,"choices":[]})", "an error, not json"}) {
    EXPECT_FALSE(OpenAIProvider::streamFailure(event(data)).has_value()) << data;
  }
}

// A chat stream with the irregularities a reader must cope with: text and tool arguments split
// over events, a comment line, one event closed by CRLF line ends, and a chunk after [DONE] that
// must not come out. The argument fragments {"q" and :1} join to {"q":1}.
std::string chatStreamText() {
  return "data: {\"choices\":[{\"delta\":{\"content\":\"Hel\"}}]}\n\n"
         ": keep-alive\n\n"
         "data: {\"choices\":[{\"delta\":{\"content\":\"lo\",\"tool_calls\":[{\"index\":0,\"id\":\"c1\",\"function\":{\"name\":\"grep\",\"arguments\":\"{\\\"q\\\"\"}}]}}]}\r\n\r\n"
         "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":0,\"function\":{\"arguments\":\":1}\"}}]},\"finish_reason\":\"tool_calls\"}]}\n\n"
         "data: {\"choices\":[],\"usage\":{\"prompt_tokens\":3,\"completion_tokens\":4,\"total_tokens\":7}}\n\n"
         "data: [DONE]\n\n"
         "data: {\"choices\":[{\"delta\":{\"content\":\"after done\"}}]}\n\n";
}

// What chatStreamText() must give by any route. The fragments stay separate, and the second has an
// empty id and no name because its event has none, so a consumer has to join them by index.
constexpr const char* kChatStreamChunks =
    R"(text("Hel"); text("lo"); toolCall(index: 0, id: "c1", name: "grep", argumentsDelta: "{\"q\""); )"
    R"(toolCall(index: 0, id: "", name: nil, argumentsDelta: ":1}"); finish(toolCalls); )"
    R"(usage(prompt: 3, completion: 4, total: 7, reasoning: nil, cachedPrompt: nil, cacheWrite: nil))";

// Network reads can end at any byte, also inside a key, an escape or a CRLF pair, so the decoder
// has to keep unfinished input between calls.
TEST(OpenAIStreamDecoderTest, GivesTheSameChunksHoweverTheBytesAreSplit) {
  const std::string bytes = chatStreamText();
  // One byte at a time cuts at every possible place. The full size puts the event after [DONE]
  // into the same call as [DONE], where it must be dropped too.
  for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{17}, bytes.size()}) {
    OpenAIStreamDecoder decoder(OpenAIStreamDecoder::Protocol::chatCompletions);
    std::vector<ChatChunk> chunks;
    bool more = true;
    // feed() returns false once the stream is over, and the loop stops there. substr() shortens
    // the last piece, so it does not run past the end.
    for (std::size_t at = 0; at < bytes.size() && more; at += piece) more = decoder.feed(bytes.substr(at, piece), chunks);
    EXPECT_FALSE(more) << "stops at [DONE]";
    decoder.finish(chunks);
    EXPECT_EQ(describe(chunks), kChatStreamChunks) << "pieces of " << piece;
  }
}

// A finish reason is enough to count the answer as complete, so finish() must not treat a missing
// [DONE] as a lost connection.
TEST(OpenAIStreamDecoderTest, AFinishedAnswerMayEndWithoutDone) {
  OpenAIStreamDecoder decoder(OpenAIStreamDecoder::Protocol::chatCompletions);
  std::vector<ChatChunk> chunks;
  // With no blank line after it the event is still pending here; finish() has to flush it before
  // judging whether the answer was complete.
  decoder.feed("data: {\"choices\":[{\"delta\":{\"content\":\"x\"},\"finish_reason\":\"stop\"}]}", chunks);
  EXPECT_NO_THROW(decoder.finish(chunks));  // the last event had no closing blank line
  EXPECT_EQ(describe(chunks), R"(text("x"); finish(stop))");
}

// The opposite case: text, but neither a finish reason nor [DONE]. finish() throws, and the chunks
// passed on before stay in the vector.
TEST(OpenAIStreamDecoderTest, AnAnswerCutShortIsALostConnection) {
  OpenAIStreamDecoder decoder(OpenAIStreamDecoder::Protocol::chatCompletions);
  std::vector<ChatChunk> chunks;
  decoder.feed("data: {\"choices\":[{\"delta\":{\"content\":\"partial\"}}]}\n\n", chunks);
  try {
    decoder.finish(chunks);
    FAIL() << "expected HttpError";
  } catch (const HttpError& error) {
    EXPECT_EQ(error.code(), HttpError::Code::networkConnectionLost);
  }
  EXPECT_EQ(describe(chunks), R"(text("partial"))");
}

// The failing event also holds a choice with a finish reason. The failure has to be noticed before
// that event's chunks are appended, or a finish would come out ahead of the error.
TEST(OpenAIStreamDecoderTest, AServerFailureEndsTheAnswerWithoutItsChunks) {
  OpenAIStreamDecoder decoder(OpenAIStreamDecoder::Protocol::chatCompletions);
  std::vector<ChatChunk> chunks;
  decoder.feed("data: {\"choices\":[{\"delta\":{\"content\":\"partial\"}}]}\n\n", chunks);
  EXPECT_THROW(decoder.feed("data: {\"error\":{\"message\":\"Provider disconnected\",\"code\":502},"
                            "\"choices\":[{\"finish_reason\":\"error\"}]}\n\n",
                            chunks),
               ProviderError);
  EXPECT_EQ(describe(chunks), R"(text("partial"))");
}

// A Responses stream gives the same call several times: when added, when done and again in
// response.completed. The decoder must remember calls passed with arguments, or the consumer would
// join {} twice to {}{}. The added item has empty arguments and so does not count, and the
// arguments delta gives no chunk, since the done item brings the full text.
TEST(OpenAIStreamDecoderTest, ResponsesPassACallWithArgumentsOnce) {
  OpenAIStreamDecoder decoder(OpenAIStreamDecoder::Protocol::responses);
  std::vector<ChatChunk> chunks;
  decoder.feed(
      "event: response.output_item.added\n"
      "data: {\"type\":\"response.output_item.added\",\"output_index\":0,\"item\":{\"type\":\"function_call\",\"call_id\":\"c1\",\"name\":\"grep\",\"arguments\":\"\"}}\n\n"
      "event: response.function_call_arguments.delta\n"
      "data: {\"type\":\"response.function_call_arguments.delta\",\"delta\":\"{\\\"q\"}\n\n"
      "event: response.output_item.done\n"
      "data: {\"type\":\"response.output_item.done\",\"output_index\":0,\"item\":{\"type\":\"function_call\",\"call_id\":\"c1\",\"name\":\"grep\",\"arguments\":\"{}\"}}\n\n"
      "event: response.completed\n"
      "data: {\"type\":\"response.completed\",\"response\":{\"output\":[{\"type\":\"function_call\",\"call_id\":\"c1\",\"name\":\"grep\",\"arguments\":\"{}\"}]}}\n\n",
      chunks);
  decoder.finish(chunks);
  EXPECT_EQ(describe(chunks),
            R"(toolCall(index: 0, id: "c1", name: "grep", argumentsDelta: ""); )"
            R"(toolCall(index: 0, id: "c1", name: "grep", argumentsDelta: "{}"); finish(toolCalls))");
}

// response.incomplete gives no chunk, not even a finish, but it marks the stream as ended by the
// server. finish() therefore accepts it, unlike the chat answer cut short above.
TEST(OpenAIStreamDecoderTest, AnIncompleteResponseIsTheServersOwnEnd) {
  OpenAIStreamDecoder decoder(OpenAIStreamDecoder::Protocol::responses);
  std::vector<ChatChunk> chunks;
  decoder.feed("data: {\"type\":\"response.output_text.delta\",\"delta\":\"abc\"}\n\n"
               "data: {\"type\":\"response.incomplete\",\"response\":{\"incomplete_details\":{\"reason\":\"max_output_tokens\"}}}\n\n",
               chunks);
  EXPECT_NO_THROW(decoder.finish(chunks));
  EXPECT_EQ(describe(chunks), R"(text("abc"))");
}

TEST(ChunkStreamTest, ReadsAByteStreamToDoneAndPassesItsFailureOn) {
  {
    // The test plays the transport: it holds the writing end and pushes its bytes before anyone
    // reads them.
    auto [bytes, feed] = makeChannel<std::string>();
    const std::string text = chatStreamText();
    // The first 40 bytes end just after the H of "Hel", so the first event is completed only by
    // the second push.
    feed.push(text.substr(0, 40));
    feed.push(text.substr(40));
    // Left open: the reading ends at [DONE], not at the end of the bytes.
    ChatStream chunks = OpenAIProvider::chatChunkStream(std::move(bytes));
    auto outcome = drain(chunks);
    EXPECT_EQ(outcome.text(), kChatStreamChunks);
    EXPECT_EQ(outcome.ending(), "");
    feed.finish();
  }
  {
    auto [bytes, feed] = makeChannel<std::string>();
    feed.push("data: {\"type\":\"response.output_text.delta\",\"delta\":\"a\"}\n\n");
    // The failure is queued behind a piece of data, and the chunk from that piece must be
    // delivered before the stream ends with the error.
    feed.fail(std::make_exception_ptr(HttpError(HttpError::Code::timedOut)));
    ChatStream chunks = OpenAIProvider::responsesChunkStream(std::move(bytes));
    auto outcome = drain(chunks);
    EXPECT_EQ(outcome.text(), R"(text("a"))");
    EXPECT_EQ(outcome.ending(), "HttpError(timedOut): The request timed out.");
    // The request task reports it as the provider's network error.
    EXPECT_THROW(std::rethrow_exception(OpenAIProvider::normalizedError(outcome.error)), ProviderError);
  }
}

// Cancellation and transport errors get the provider's wording, while a ProviderError and an
// unrelated exception keep their own text.
TEST(NormalizedErrorTest, MapsCancellationAndTransportErrors) {
  // An exception_ptr can be inspected only by rethrowing it. Just the text of what() is compared
  // here, not the type.
  auto mapped = [](std::exception_ptr e) -> std::string {
    try {
      std::rethrow_exception(OpenAIProvider::normalizedError(e));
    } catch (const std::exception& x) {
      return x.what();
    }
  };
  EXPECT_EQ(mapped(std::make_exception_ptr(CancellationError())), "cancelled");
  EXPECT_EQ(mapped(std::make_exception_ptr(HttpError(HttpError::Code::cannotFindHost))),
            R"(network(message: "A server with the specified hostname could not be found."))");
  EXPECT_EQ(mapped(std::make_exception_ptr(ProviderError::unauthorized())), "unauthorized");
  EXPECT_EQ(mapped(std::make_exception_ptr(std::runtime_error("other"))), "other");
}

}  // namespace
}  // namespace quorvex
