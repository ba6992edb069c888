// Throughput of lossy decoding, grapheme segmentation and canonical comparison over MB-sized texts.
#include "PlatformFoundation/Text.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace quorvex::text;

// A minimum, not an exact size: 4 << 20 is 4,194,304 bytes, and the builders append whole lines
// until they reach it. No line or multi-byte character is cut, and a text runs over by less than
// one line.
constexpr std::size_t kTextBytes = 4 << 20;

// Source code: ASCII lines with CR LF endings.
std::string asciiSource() {
  std::string text;
  while (text.size() < kTextBytes) text += "    let value = compute(items[index], options) // keep going\r\n";
  return text;
}

// Mostly ASCII with an accent, an emoji and a flag per line, as comments and strings carry them.
std::string mixedSource() {
  // Each line carries both the precomposed U+00E9 and the decomposed pair e + U+0301. The flag is
  // two code points that form one grapheme, so bytes, code points and graphemes all give different
  // counts.
  std::string text;
  while (text.size() < kTextBytes) text += "    title = \"Caf\u00e9 \U0001F600 \U0001F1EB\U0001F1F7\" // r\u00e9sum\u00e9 e\u0301\n";
  return text;
}

// Non-Latin prose: every character needs ICU.
std::string cjkProse() {
  // A line is 11 characters of three bytes each plus a newline, 34 bytes for 12 graphemes. The
  // loop stops after 123,362 lines, at 4,194,308 bytes.
  std::string text;
  while (text.size() < kTextBytes) text += "\u8fd9\u662f\u4e00\u4e2a\u6d4b\u8bd5\u3002\u6587\u5b57\u5206\u5272\n";
  return text;
}

void setBytes(benchmark::State& state, const std::string& text) {
  // Called after the timed loop, when iterations() is final. The library divides this total by the
  // measured time to get bytes per second.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_DecodeLossyASCII(benchmark::State& state) {
  const std::string text = asciiSource();
  for (auto _ : state) benchmark::DoNotOptimize(decodeUTF8Lossy(text));
  setBytes(state, text);
}
BENCHMARK(BM_DecodeLossyASCII);

void BM_DecodeLossyMixed(benchmark::State& state) {
  const std::string text = mixedSource();
  for (auto _ : state) benchmark::DoNotOptimize(decodeUTF8Lossy(text));
  setBytes(state, text);
}
BENCHMARK(BM_DecodeLossyMixed);

void BM_GraphemeCountASCII(benchmark::State& state) {
  const std::string text = asciiSource();
  for (auto _ : state) benchmark::DoNotOptimize(graphemeCount(text));
  setBytes(state, text);
}
BENCHMARK(BM_GraphemeCountASCII);

void BM_GraphemesASCII(benchmark::State& state) {
  const std::string text = asciiSource();
  for (auto _ : state) benchmark::DoNotOptimize(graphemes(text));
  setBytes(state, text);
}
BENCHMARK(BM_GraphemesASCII);

void BM_GraphemesMixed(benchmark::State& state) {
  const std::string text = mixedSource();
  for (auto _ : state) benchmark::DoNotOptimize(graphemes(text));
  setBytes(state, text);
}
BENCHMARK(BM_GraphemesMixed);

void BM_GraphemesCJK(benchmark::State& state) {
  const std::string text = cjkProse();
  for (auto _ : state) benchmark::DoNotOptimize(graphemes(text));
  setBytes(state, text);
}
BENCHMARK(BM_GraphemesCJK);

void BM_GraphemeCountMixed(benchmark::State& state) {
  const std::string text = mixedSource();
  for (auto _ : state) benchmark::DoNotOptimize(graphemeCount(text));
  setBytes(state, text);
}
BENCHMARK(BM_GraphemeCountMixed);

void BM_GraphemeCountCJK(benchmark::State& state) {
  const std::string text = cjkProse();
  for (auto _ : state) benchmark::DoNotOptimize(graphemeCount(text));
  setBytes(state, text);
}
BENCHMARK(BM_GraphemeCountCJK);

// Per-line calls, as diff rows count their own characters.
void BM_GraphemeCountPerLineMixed(benchmark::State& state) {
  // The text is built and split before the timed loop, so the figure covers the counting calls
  // alone.
  const std::string text = mixedSource();
  const auto lines = splitLines(text);
  for (auto _ : state) {
    // The sum makes every call's result count, so a single DoNotOptimize per pass keeps the
    // compiler from dropping any of them.
    std::size_t total = 0;
    for (const std::string_view line : lines) total += graphemeCount(line);
    benchmark::DoNotOptimize(total);
  }
  setBytes(state, text);
}
BENCHMARK(BM_GraphemeCountPerLineMixed);

void BM_CanonicallyEqualNFCMixed(benchmark::State& state) {
  const std::string a = mixedSource();
  std::string b = a;
  // Replaces the final newline, so both texts have the same length and differ in the last byte
  // alone. Neither a length check nor an early mismatch can settle the comparison.
  b.back() = 'x';
  for (auto _ : state) benchmark::DoNotOptimize(canonicallyEqual(a, b));
  // Counts one of the two texts, so the rate is per byte of a, not per byte read from both.
  setBytes(state, a);
}
BENCHMARK(BM_CanonicallyEqualNFCMixed);

}  // namespace
