// Decoding a 10 MB server-sent-events answer: chat-completions deltas as an endpoint streams them,
// fed in network-sized chunks, one byte at a time, and through the stream of SSEParser::events.
#include "PlatformFoundation/Channel.h"
#include "ProviderKit/ServerSentEvents.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace quorvex;

constexpr std::size_t kStreamBytes = 10 << 20;

// Chat-completions deltas with CR LF line ends, a comment now and then and some non-ASCII text.
std::string chatCompletionsStream() {
  std::string bytes;
  std::size_t n = 0;
  while (bytes.size() < kStreamBytes) {
    if (n % 50 == 0) bytes += ": keep-alive\r\n\r\n";
    bytes += "data: {\"id\":\"chatcmpl-1\",\"object\":\"chat.completion.chunk\",\"choices\":[{\"index\":0,"
             "\"delta\":{\"content\":\"caf\xC3\xA9 token ";
    bytes += std::to_string(n++);
    bytes += "\"},\"finish_reason\":null}]}\r\n\r\n";
  }
  bytes += "data: [DONE]\r\n\r\n";
  return bytes;
}

std::size_t decodeInChunks(const std::string& bytes, std::size_t chunkSize) {
  SSEDecoder decoder;
  std::vector<SSEEvent> events;
  std::size_t count = 0;
  for (std::size_t at = 0; at < bytes.size(); at += chunkSize) {
    decoder.feed(std::string_view(bytes).substr(at, chunkSize), events);
    count += events.size();
    events.clear();
  }
  decoder.finish(events);
  return count + events.size();
}

void BM_SSEDecoder16KiBChunks(benchmark::State& state) {
  const std::string bytes = chatCompletionsStream();
  for (auto _ : state) benchmark::DoNotOptimize(decodeInChunks(bytes, 16 << 10));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_SSEDecoder16KiBChunks)->Unit(benchmark::kMillisecond);

void BM_SSEDecoderOneByteAtATime(benchmark::State& state) {
  const std::string bytes = chatCompletionsStream();
  for (auto _ : state) benchmark::DoNotOptimize(decodeInChunks(bytes, 1));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_SSEDecoderOneByteAtATime)->Unit(benchmark::kMillisecond);

// Through the event stream: a producer pushes 16 KiB chunks, the parser's task decodes them and the
// benchmark thread reads the events. The parsing runs on the task's thread, so the rate is wall time.
void BM_SSEParserEventsStream(benchmark::State& state) {
  const std::string bytes = chatCompletionsStream();
  for (auto _ : state) {
    auto input = makeChannel<std::string>();
    Stream<SSEEvent> events = SSEParser::events(std::move(input.stream));
    for (std::size_t at = 0; at < bytes.size(); at += 16 << 10) input.feed.push(bytes.substr(at, 16 << 10));
    input.feed.finish();
    std::size_t count = 0;
    while (auto event = events.next()) count += event->data.size() > 0 ? 1 : 0;
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_SSEParserEventsStream)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
