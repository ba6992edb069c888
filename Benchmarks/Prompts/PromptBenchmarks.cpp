// Rendering a 400,000-line diff under the default budgets, and harvesting findings from a streamed
// answer of up to 1 MB delivered in 16-byte chunks (the streamed decoding must stay linear in the
// answer's length), and finding the last balanced object of an answer (linear too, also for a text of
// unclosed "{").
#include "CoreReviewPromptSupport/ReviewDiffRenderer.h"
#include "CoreReviewPromptSupport/ReviewJSONEnvelope.h"
#include "CoreReviewPromptSupport/ReviewJSONEnvelopeHarvestScanner.h"
#include "CoreReviewPromptSupport/ReviewJSONEnvelopeIncrementalDecoder.h"

#include "LargeDiff.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace quorvex {
namespace {

using benchmarks::largeDiff;

void BM_RenderLargeDiffUnderDefaultBudget(benchmark::State& state) {
  const int linesPerFile = static_cast<int>(state.range(0));
  const Diff diff = largeDiff(400000 / linesPerFile, linesPerFile);
  std::int64_t omitted = 0;
  for (auto _ : state) {
    const auto rendered = ReviewDiffRenderer::render(diff);
    omitted = rendered.omittedFileCount();
    benchmark::DoNotOptimize(rendered.text.data());
  }
  state.counters["files"] = static_cast<double>(diff.files.size());
  state.counters["omitted"] = static_cast<double>(omitted);
  state.counters["lines/s"] = benchmark::Counter(400000.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderLargeDiffUnderDefaultBudget)->Arg(200)->Arg(4000)->Unit(benchmark::kMillisecond);

/// An envelope of about `bytes` bytes whose findings look like a model's.
std::string longAnswer(std::size_t bytes) {
  std::string out = "{\n  \"title\": \"Streaming harvest\",\n  \"summary\": \"A long answer with many findings.\",\n  \"findings\": [\n";
  for (int i = 0; out.size() < bytes; ++i) {
    if (i > 0) out += ",\n";
    out += "    {\"kind\": \"bug\", \"path\": \"Sources/App/File" + std::to_string(i % 97) + ".swift\", \"line\": " +
           std::to_string(10 + i % 400) +
           ", \"severity\": \"warning\", \"title\": \"Handle leaks on the error path\", \"body\": \"The handle opened "
           "here is never closed when `parse` throws \\\"early\\\"; wrap it in a scope guard so every exit closes it "
           "\u2014 the retry loop makes this leak grow.\", \"impact\": \"Leaks one descriptor per failed parse.\", "
           "\"targetCode\": \"let handle = try open(path)\"}";
  }
  out += "\n  ],\n  \"readiness\": \"needsChanges\"\n}";
  return out;
}

void BM_HarvestStreamedAnswer(benchmark::State& state) {
  const std::string answer = longAnswer(static_cast<std::size_t>(state.range(0)));
  std::size_t findings = 0;
  for (auto _ : state) {
    ReviewJSONEnvelopeIncrementalDecoder decoder;
    for (std::size_t i = 0; i < answer.size(); i += 16) {
      if (!decoder.consume(std::string_view(answer).substr(i, 16))) continue;
      if (const auto& envelope = decoder.envelope(); envelope && envelope->findings) findings = envelope->findings->size();
    }
    benchmark::DoNotOptimize(findings);
  }
  state.counters["findings"] = static_cast<double>(findings);
  state.SetBytesProcessed(static_cast<std::int64_t>(answer.size()) * state.iterations());
}
BENCHMARK(BM_HarvestStreamedAnswer)->Arg(256 << 10)->Arg(512 << 10)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

void BM_HarvestScannerOnly(benchmark::State& state) {
  const std::string answer = longAnswer(1 << 20);
  for (auto _ : state) {
    ReviewJSONEnvelopeHarvestScanner scanner;
    int events = 0;
    for (std::size_t i = 0; i < answer.size(); i += 16) events += scanner.consume(std::string_view(answer).substr(i, 16)) ? 1 : 0;
    benchmark::DoNotOptimize(events);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(answer.size()) * state.iterations());
}
BENCHMARK(BM_HarvestScannerOnly)->Unit(benchmark::kMillisecond);

/// For comparison: repairing and decoding the whole buffer at every report, which grows with the
/// square of the answer's length.
void BM_HarvestByWholeRepair(benchmark::State& state) {
  const std::string answer = longAnswer(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    ReviewJSONEnvelopeHarvestScanner scanner;
    std::size_t findings = 0;
    for (std::size_t i = 0; i < answer.size(); i += 16) {
      if (!scanner.consume(std::string_view(answer).substr(i, 16))) continue;
      const auto repaired = ReviewJSONEnvelopeRepair::repair(std::string_view(answer).substr(0, std::min(answer.size(), i + 16)));
      if (!repaired) continue;
      if (const auto envelope = ReviewJSONEnvelope::decodeIfValid(*repaired); envelope && envelope->findings)
        findings = envelope->findings->size();
    }
    benchmark::DoNotOptimize(findings);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(answer.size()) * state.iterations());
}
BENCHMARK(BM_HarvestByWholeRepair)->Arg(64 << 10)->Arg(128 << 10)->Unit(benchmark::kMillisecond);

/// The last balanced object of an answer: a long answer ending in a complete envelope, and a text of
/// unclosed "{" (each one starts a scan that runs to the end of the text).
void BM_LastBalancedObjectEnvelope(benchmark::State& state) {
  const std::string answer = "Here is my review.\n" + longAnswer(1 << 20);
  for (auto _ : state) benchmark::DoNotOptimize(ReviewJSONEnvelope::lastBalancedObject(answer));
  state.SetBytesProcessed(static_cast<std::int64_t>(answer.size()) * state.iterations());
}
BENCHMARK(BM_LastBalancedObjectEnvelope)->Unit(benchmark::kMillisecond);

void BM_LastBalancedObjectUnclosedBraces(benchmark::State& state) {
  const std::string text(static_cast<std::size_t>(state.range(0)), '{');
  for (auto _ : state) benchmark::DoNotOptimize(ReviewJSONEnvelope::lastBalancedObject(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * state.iterations());
}
BENCHMARK(BM_LastBalancedObjectUnclosedBraces)->Arg(20'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvex
