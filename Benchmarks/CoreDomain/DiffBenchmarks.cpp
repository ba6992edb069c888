// Aligning and refining hunks: a realistic hunk, blocks up to and beyond the aligner's limits, hunks of
// 2,000 changed lines in their heaviest shapes, and one-megabyte single-line changes (a few edits, and
// a total rewrite that reaches the edit limit).
#include "CoreDomain/HunkAligner.h"
#include "CoreDomain/HunkRefiner.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace quorvex {
namespace {

/// A line of source code that varies with `i`.
std::string sourceLine(std::size_t i, std::mt19937& random) {
  static const char* const names[] = {"value", "count", "items", "result", "buffer", "offset", "index", "total"};
  static const char* const calls[] = {"compute", "render", "append", "lookup", "parse", "merge"};
  std::string line(4 * (1 + random() % 3), ' ');
  line += "let ";
  line += names[random() % 8];
  line += std::to_string(i);
  line += " = ";
  line += calls[random() % 6];
  line += "(";
  line += names[random() % 8];
  line += ", ";
  line += std::to_string(random() % 1000);
  line += ") + offset";
  if (random() % 2) line += " // keep " + std::string(names[random() % 8]);
  return line;
}

/// The same line after a typical edit: one token renamed, a value changed or a call appended.
std::string editedLine(std::string line, std::mt19937& random) {
  switch (random() % 3) {
    case 0:
      if (auto at = line.find("offset"); at != std::string::npos) {
        std::string renamed = line.substr(0, at);
        renamed.append("base").append(line, at + 6);
        line = std::move(renamed);
      }
      break;
    case 1:
      if (auto at = line.find(", "); at != std::string::npos) line.insert(at + 2, 1, '7');
      break;
    default:
      line += ".clamped()";
      break;
  }
  return line;
}

/// A hunk with one block of `removed` lines followed by `added` lines; the added lines are edits of
/// the removed ones (with some lines dropped and new ones inserted).
Hunk blockHunk(std::size_t removed, std::size_t added, std::uint32_t seed = 42, std::size_t width = 0) {
  std::mt19937 random(seed);
  std::vector<std::string> before;
  before.reserve(removed);
  auto padded = [&](std::string line) {
    if (line.size() < width) line.append(width - line.size(), '.');
    return line;
  };
  for (std::size_t i = 0; i < removed; ++i) before.push_back(padded(sourceLine(i, random)));
  std::vector<DiffLine> lines;
  lines.reserve(removed + added + 2);
  lines.emplace_back(DiffLine::Kind::context, "func body() {", 1, 1);
  for (std::size_t i = 0; i < removed; ++i)
    lines.emplace_back(DiffLine::Kind::removed, before[i], static_cast<std::int64_t>(i + 2), std::nullopt);
  for (std::size_t i = 0; i < added; ++i) {
    std::string text =
        (i < removed && random() % 8 != 0) ? editedLine(before[i], random) : padded(sourceLine(i + removed, random));
    lines.emplace_back(DiffLine::Kind::added, std::move(text), std::nullopt, static_cast<std::int64_t>(i + 2));
  }
  lines.emplace_back(DiffLine::Kind::context, "}", static_cast<std::int64_t>(removed + 2),
                     static_cast<std::int64_t>(added + 2));
  return Hunk(1, 1, std::move(lines));
}

/// A realistic hunk of 200 changed lines: five blocks of 20 removed and 20 added lines between
/// context lines.
Hunk realisticHunk() {
  std::vector<DiffLine> lines;
  std::int64_t line = 1;
  for (std::uint32_t b = 0; b < 5; ++b) {
    const Hunk block = blockHunk(20, 20, 100 + b);
    for (const auto& l : block.lines) lines.emplace_back(l.kind, l.text, line, line);
    ++line;
  }
  return Hunk(1, 1, std::move(lines));
}

/// Roughly one megabyte of minified script on one line.
std::string minifiedLine(std::uint32_t seed) {
  std::mt19937 random(seed);
  std::string line;
  line.reserve(1 << 20);
  while (line.size() < (1u << 20)) {
    line += "var a";
    line += std::to_string(random() % 100000);
    line += "=function(b,c){return b.";
    line += (random() % 2) ? "map" : "filter";
    line += "(c)||";
    line += std::to_string(random() % 1000);
    line += "};";
  }
  return line;
}

Hunk singleLineHunk(std::string before, std::string after) {
  return Hunk(1, 1,
              {DiffLine(DiffLine::Kind::removed, std::move(before), 1, std::nullopt),
               DiffLine(DiffLine::Kind::added, std::move(after), std::nullopt, 1)});
}

void reportLines(benchmark::State& state, const Hunk& hunk) {
  state.counters["lines"] = static_cast<double>(hunk.lines.size());
}

void BM_AlignRealisticHunk(benchmark::State& state) {
  const Hunk hunk = realisticHunk();
  for (auto _ : state) benchmark::DoNotOptimize(HunkAligner::align(hunk));
  reportLines(state, hunk);
}
BENCHMARK(BM_AlignRealisticHunk)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_RefineRealisticHunk(benchmark::State& state) {
  const Hunk hunk = realisticHunk();
  for (auto _ : state) benchmark::DoNotOptimize(HunkRefiner::spans(hunk));
  reportLines(state, hunk);
}
BENCHMARK(BM_RefineRealisticHunk)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_LookupRealisticHunkCached(benchmark::State& state) {
  const DiffFile file("a.swift", std::nullopt, {realisticHunk()}, DiffFile::Status::modified, false);
  HunkRefiner refiner(256);
  (void)refiner.lookup(file);
  for (auto _ : state) benchmark::DoNotOptimize(refiner.lookup(file));
}
BENCHMARK(BM_LookupRealisticHunkCached)->UseRealTime()->Unit(benchmark::kMicrosecond);

/// One block of n removed against n added lines; sizes up to the combination limit (500 × 500) and
/// the 5,000 × 5,000 block beyond it.
void BM_AlignBlock(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const Hunk hunk = blockHunk(n, n);
  for (auto _ : state) benchmark::DoNotOptimize(HunkAligner::align(hunk));
  reportLines(state, hunk);
}
BENCHMARK(BM_AlignBlock)->Arg(100)->Arg(200)->Arg(300)->Arg(400)->Arg(500)->Arg(5000)->UseRealTime()->Unit(benchmark::kMillisecond);

/// The same at the limit of both the combinations and the character product: 500 × 500 lines of
/// 88 characters (44,000 characters a side).
void BM_AlignBlockWideLines(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const Hunk hunk = blockHunk(n, n, 42, 88);
  for (auto _ : state) benchmark::DoNotOptimize(HunkAligner::align(hunk));
  reportLines(state, hunk);
}
BENCHMARK(BM_AlignBlockWideLines)->Arg(500)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_RefineBlock(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const Hunk hunk = blockHunk(n, n);
  for (auto _ : state) benchmark::DoNotOptimize(HunkRefiner::spans(hunk));
  reportLines(state, hunk);
}
BENCHMARK(BM_RefineBlock)->Arg(500)->Arg(5000)->UseRealTime()->Unit(benchmark::kMillisecond);

/// What the diff view does with a hunk: align it for the side-by-side rows, then refine it from that
/// alignment. One block of n removed against n added lines.
void BM_AlignThenRefineFromTheAlignment(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const Hunk hunk = blockHunk(n, n);
  for (auto _ : state) {
    const HunkAlignment alignment = HunkAligner::align(hunk);
    benchmark::DoNotOptimize(HunkRefiner::spans(hunk, alignment));
  }
  reportLines(state, hunk);
}
BENCHMARK(BM_AlignThenRefineFromTheAlignment)->Arg(500)->UseRealTime()->Unit(benchmark::kMillisecond);

/// Hunks of 2,000 changed lines in the heaviest shapes, aligned and refined as the view does:
///  0: two blocks of 500 × 500 lines of code, each at the combination limit;
///  1: the same with lines of 89 characters, each block also at the character-product limit;
///  2: four blocks of 250 × 250;
///  3: one block of 1,000 × 1,000 (beyond the combination limit: left unpaired);
///  4: 1,000 one-against-one blocks (every pair refined, none scored);
///  5: one block of 400 against 1,600 lines (640,000 combinations: beyond the limit);
///  6: one block of 200 against 1,250 lines (250,000 combinations: at the limit) and 550 more lines
///     in one-against-one blocks.
Hunk twoThousandLineHunk(std::int64_t shape) {
  std::vector<Hunk> blocks;
  switch (shape) {
    case 0:
      blocks = {blockHunk(500, 500, 1), blockHunk(500, 500, 2)};
      break;
    case 1:
      blocks = {blockHunk(500, 500, 1, 89), blockHunk(500, 500, 2, 89)};
      break;
    case 2:
      for (std::uint32_t b = 0; b < 4; ++b) blocks.push_back(blockHunk(250, 250, 10 + b));
      break;
    case 3:
      blocks = {blockHunk(1000, 1000)};
      break;
    case 4:
      for (std::uint32_t b = 0; b < 1000; ++b) blocks.push_back(blockHunk(1, 1, 100 + b));
      break;
    case 5:
      blocks = {blockHunk(400, 1600)};
      break;
    default:
      blocks = {blockHunk(200, 1250)};
      for (std::uint32_t b = 0; b < 275; ++b) blocks.push_back(blockHunk(1, 1, 300 + b));
      break;
  }
  std::vector<DiffLine> lines;
  std::int64_t line = 1;
  for (const auto& block : blocks) {
    for (const auto& l : block.lines) lines.emplace_back(l.kind, l.text, line, line);
    ++line;
  }
  return Hunk(1, 1, std::move(lines));
}

void BM_TwoThousandChangedLines(benchmark::State& state) {
  static const char* const names[] = {"2 x 500x500",   "2 x 500x500 wide", "4 x 250x250", "1000x1000",
                                      "1000 x 1x1",    "400x1600",         "200x1250 + 275 x 1x1"};
  const Hunk hunk = twoThousandLineHunk(state.range(0));
  for (auto _ : state) {
    const HunkAlignment alignment = HunkAligner::align(hunk);
    benchmark::DoNotOptimize(HunkRefiner::spans(hunk, alignment));
  }
  state.SetLabel(names[state.range(0)]);
  reportLines(state, hunk);
}
BENCHMARK(BM_TwoThousandChangedLines)->DenseRange(0, 6)->UseRealTime()->Unit(benchmark::kMillisecond);

/// Two removed and two added lines of about n characters each; at n = 22,000 the block is just
/// within the character-product limit.
void BM_AlignLongLineBlock(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::string base;
  for (std::size_t i = 0; i < n; ++i) base.push_back(static_cast<char>('a' + (i * 7) % 26));
  std::string changed = base;
  for (std::size_t i = 0; i < n; i += 50) changed[i] = '#';
  const Hunk hunk(1, 1,
                  {DiffLine(DiffLine::Kind::removed, base, 1, std::nullopt),
                   DiffLine(DiffLine::Kind::removed, changed, 2, std::nullopt),
                   DiffLine(DiffLine::Kind::added, changed + "!", std::nullopt, 1),
                   DiffLine(DiffLine::Kind::added, base + "?", std::nullopt, 2)});
  for (auto _ : state) benchmark::DoNotOptimize(HunkAligner::align(hunk));
}
BENCHMARK(BM_AlignLongLineBlock)->Arg(1000)->Arg(5000)->Arg(10000)->Arg(22000)->Arg(25000)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_RefineMegabyteLineFewEdits(benchmark::State& state) {
  const std::string before = minifiedLine(1);
  std::string after = before;
  for (std::size_t at = 1000; at < after.size(); at += 200'000) after[at] = after[at] == 'b' ? 'c' : 'b';
  const Hunk hunk = singleLineHunk(before, after);
  for (auto _ : state) benchmark::DoNotOptimize(HunkRefiner::spans(hunk));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (before.size() + after.size())));
}
BENCHMARK(BM_RefineMegabyteLineFewEdits)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_RefineMegabyteLineRewritten(benchmark::State& state) {
  const Hunk hunk = singleLineHunk(minifiedLine(1), minifiedLine(2));
  for (auto _ : state) benchmark::DoNotOptimize(HunkRefiner::spans(hunk));
}
BENCHMARK(BM_RefineMegabyteLineRewritten)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_RefineMegabyteNonAsciiLine(benchmark::State& state) {
  std::string before;
  while (before.size() < (1u << 20)) before += "d\u00e9j\u00e0 vu, \u4e00\u4e8c\u4e09 caf\u00e9; ";
  std::string after = before;
  after.replace(after.find("vu", after.size() / 2), 2, "VU");
  const Hunk hunk = singleLineHunk(before, after);
  for (auto _ : state) benchmark::DoNotOptimize(HunkRefiner::spans(hunk));
}
BENCHMARK(BM_RefineMegabyteNonAsciiLine)->UseRealTime()->Unit(benchmark::kMillisecond);

/// A line pair whose token difference needs `edits` edits (no token in common); beyond the edit
/// limit the refiner gives up once it has searched that far.
void BM_RefineLinePairByEdits(benchmark::State& state) {
  const auto edits = static_cast<std::size_t>(state.range(0));
  std::string before;
  std::string after;
  for (std::size_t i = 0; i < edits / 4; ++i) {
    const std::string number = std::to_string(i);
    before.append("x").append(number).append(",");
    after.append("y").append(number).append(";");
  }
  for (auto _ : state) benchmark::DoNotOptimize(HunkRefiner::lineSpans(before, 0, after, 1));
}
BENCHMARK(BM_RefineLinePairByEdits)->Arg(500)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(100000)->UseRealTime()->Unit(benchmark::kMillisecond);

/// A megabyte line of one repeated token against the same with fewer repetitions: every diagonal
/// of the difference runs a long stretch of equal tokens.
void BM_RefineMegabyteRepeatedToken(benchmark::State& state) {
  std::string before;
  for (int i = 0; i < 230'000; ++i) before.append("0,");
  std::string after(before, 0, before.size() - static_cast<std::size_t>(state.range(0)) * 2);
  for (auto _ : state) benchmark::DoNotOptimize(HunkRefiner::lineSpans(before, 0, after, 1));
}
BENCHMARK(BM_RefineMegabyteRepeatedToken)->Arg(10)->Arg(500)->Arg(5000)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_AlignMegabyteLine(benchmark::State& state) {
  const Hunk hunk = singleLineHunk(minifiedLine(1), minifiedLine(2));
  for (auto _ : state) benchmark::DoNotOptimize(HunkAligner::align(hunk));
}
BENCHMARK(BM_AlignMegabyteLine)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorvex
