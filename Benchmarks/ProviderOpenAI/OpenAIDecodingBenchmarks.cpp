// Decoding a 10 MB streamed answer the way the provider does while it arrives: the server-sent-events
// parser and the payload decoder of the protocol, fed in network-sized pieces. The streams are made
// here: chat-completions deltas (text, reasoning, tool-call fragments, a usage payload at the end) and
// Responses events (text and reasoning deltas, function-call items, the completed event).
#include "PlatformFoundation/Channel.h"
#include "ProviderOpenAI/OpenAIProvider.h"
#include "ProviderOpenAI/OpenAIStreamDecoder.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace quorvex;

constexpr std::size_t kStreamBytes = 10 << 20;
constexpr std::size_t kPiece = 16 << 10;

// `wordy` puts the word "error" into every text delta: those payloads take the second parse that
// looks for a server failure, the worst case for a review that talks about errors.
std::string chatCompletionsStream(bool wordy) {
  std::string bytes;
  std::size_t n = 0;
  while (bytes.size() < kStreamBytes) {
    const std::string number = std::to_string(n);
    if (n % 10 == 0) {
      bytes += "data: {\"id\":\"gen-1\",\"object\":\"chat.completion.chunk\",\"choices\":[{\"index\":0,\"delta\":"
               "{\"reasoning_content\":\"weighing option " + number + "\"}}]}\n\n";
    } else if (n % 25 == 0) {
      bytes += "data: {\"id\":\"gen-1\",\"object\":\"chat.completion.chunk\",\"choices\":[{\"index\":0,\"delta\":"
               "{\"tool_calls\":[{\"index\":0,\"function\":{\"arguments\":\"{\\\"path\\\":\\\"src/" + number +
               ".swift\\\"}\"}}]}}]}\n\n";
    } else {
      bytes += "data: {\"id\":\"gen-1\",\"object\":\"chat.completion.chunk\",\"created\":1765000000,\"model\":\"x\","
               "\"choices\":[{\"index\":0,\"delta\":{\"content\":\"";
      bytes += wordy ? "this error token " : "caf\xC3\xA9 token ";
      bytes += number + "\"},\"finish_reason\":null}]}\n\n";
    }
    ++n;
  }
  bytes += "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}]}\n\n";
  bytes += "data: {\"choices\":[],\"usage\":{\"prompt_tokens\":100,\"completion_tokens\":50,\"total_tokens\":150}}\n\n";
  bytes += "data: [DONE]\n\n";
  return bytes;
}

std::string responsesStream() {
  std::string bytes;
  std::size_t n = 0;
  while (bytes.size() < kStreamBytes) {
    const std::string number = std::to_string(n);
    if (n % 10 == 0) {
      bytes += "event: response.reasoning_summary_text.delta\ndata: {\"type\":\"response.reasoning_summary_text.delta\","
               "\"item_id\":\"rs_1\",\"output_index\":0,\"delta\":\"weighing " + number + "\",\"sequence_number\":" +
               number + "}\n\n";
    } else if (n % 500 == 0) {
      bytes += "event: response.output_item.done\ndata: {\"type\":\"response.output_item.done\",\"output_index\":1,"
               "\"item\":{\"type\":\"function_call\",\"id\":\"fc_" + number + "\",\"call_id\":\"call_" + number +
               "\",\"name\":\"read_file\",\"arguments\":\"{\\\"path\\\":\\\"a.swift\\\"}\"}}\n\n";
    } else {
      bytes += "event: response.output_text.delta\ndata: {\"type\":\"response.output_text.delta\",\"item_id\":\"msg_1\","
               "\"output_index\":1,\"content_index\":0,\"delta\":\"caf\xC3\xA9 token " + number +
               "\",\"sequence_number\":" + number + "}\n\n";
    }
    ++n;
  }
  bytes += "event: response.completed\ndata: {\"type\":\"response.completed\",\"response\":{\"output\":[],"
           "\"usage\":{\"input_tokens\":100,\"output_tokens\":50}}}\n\n";
  return bytes;
}

std::size_t decode(const std::string& bytes, OpenAIStreamDecoder::Protocol protocol) {
  OpenAIStreamDecoder decoder(protocol);
  std::vector<ChatChunk> chunks;
  std::size_t count = 0;
  for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
    const bool more = decoder.feed(std::string_view(bytes).substr(at, kPiece), chunks);
    count += chunks.size();
    chunks.clear();
    if (!more) break;
  }
  decoder.finish(chunks);
  return count + chunks.size();
}

void BM_ChatCompletionsDecoding(benchmark::State& state) {
  const std::string bytes = chatCompletionsStream(false);
  for (auto _ : state) benchmark::DoNotOptimize(decode(bytes, OpenAIStreamDecoder::Protocol::chatCompletions));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ChatCompletionsDecoding)->Unit(benchmark::kMillisecond);

void BM_ChatCompletionsDecodingEveryDeltaSaysError(benchmark::State& state) {
  const std::string bytes = chatCompletionsStream(true);
  for (auto _ : state) benchmark::DoNotOptimize(decode(bytes, OpenAIStreamDecoder::Protocol::chatCompletions));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ChatCompletionsDecodingEveryDeltaSaysError)->Unit(benchmark::kMillisecond);

void BM_ResponsesDecoding(benchmark::State& state) {
  const std::string bytes = responsesStream();
  for (auto _ : state) benchmark::DoNotOptimize(decode(bytes, OpenAIStreamDecoder::Protocol::responses));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ResponsesDecoding)->Unit(benchmark::kMillisecond);

// Through the chunk stream: a producer pushes 16 KiB pieces, the stream's task decodes them, and the
// benchmark thread reads the chunks. The decoding runs on the task's thread, so the rate is wall time.
void BM_ChatChunkStream(benchmark::State& state) {
  const std::string bytes = chatCompletionsStream(false);
  for (auto _ : state) {
    auto input = makeChannel<std::string>();
    ChatStream chunks = OpenAIProvider::chatChunkStream(std::move(input.stream));
    for (std::size_t at = 0; at < bytes.size(); at += kPiece) input.feed.push(bytes.substr(at, kPiece));
    input.feed.finish();
    std::size_t count = 0;
    while (auto chunk = chunks.next()) ++count;
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ChatChunkStream)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
