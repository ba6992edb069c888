// Reading 10 MB of an agent's standard output the way the connection does while it arrives: the frame
// buffer, one JSON decode per line, classification and the session update reader, fed in pipe-sized
// pieces. A second case sends one 8 MB line in small pieces, where a splitter that rescans its buffer
// on every piece would turn quadratic.
#include "ProviderACP/ACPMessages.h"
#include "ProviderACP/ACPWire.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace quorvex;

constexpr std::size_t kStreamBytes = 10 << 20;

std::string updateStream() {
  std::string bytes;
  for (std::size_t n = 0; bytes.size() < kStreamBytes; ++n) {
    const auto number = std::to_string(n);
    if (n % 5 == 0) {
      bytes += R"({"jsonrpc":"2.0","method":"session/update","params":{"sessionId":"s","update":{"sessionUpdate":)"
               R"("tool_call_update","toolCallId":"t)" + number +
               R"(","status":"in_progress","locations":[{"path":"src/file)" + number + R"(.cpp","line":12}]}}})" "\n";
    } else {
      bytes += R"({"jsonrpc":"2.0","method":"session/update","params":{"sessionId":"s","update":{"sessionUpdate":)"
               R"("agent_message_chunk","content":{"type":"text","text":"The change in hunk )" + number +
               R"( keeps the invariant, but the caller still assumes the old order."}}}})" "\n";
    }
  }
  return bytes;
}

void BM_AgentOutputToSessionUpdates(benchmark::State& state) {
  const auto stream = updateStream();
  const auto piece = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    ACPFrameBuffer buffer;
    std::size_t updates = 0;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      buffer.append(std::string_view(stream).substr(at, piece));
      for (const auto& frame : buffer.drainFrames()) {
        auto message = ACPInbound::classify(ACPJSONValue::parse(frame));
        const auto* note = message ? std::get_if<ACPNotification>(&message->message) : nullptr;
        if (note && note->params && ACPSessionUpdate::parse(*note->params)) ++updates;
      }
    }
    benchmark::DoNotOptimize(updates);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_AgentOutputToSessionUpdates)->Arg(4 << 10)->Arg(64 << 10)->Unit(benchmark::kMillisecond);

void BM_OneLongLineInSmallPieces(benchmark::State& state) {
  const std::string line(8 << 20, 'x');
  constexpr std::size_t piece = 4 << 10;
  for (auto _ : state) {
    ACPFrameBuffer buffer;
    std::size_t frames = 0;
    for (std::size_t at = 0; at < line.size(); at += piece) {
      buffer.append(std::string_view(line).substr(at, piece));
      frames += buffer.drainFrames().size();
    }
    buffer.append("\n");
    frames += buffer.drainFrames().size();
    benchmark::DoNotOptimize(frames);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_OneLongLineInSmallPieces)->Unit(benchmark::kMillisecond);

}  // namespace
