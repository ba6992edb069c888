// Lines per second of highlighting a 10,000-line C++ file and a 10,000-line TypeScript file: cold
// (parse, query, colour every line) and through the highlight cache (hash the text, hit the cache),
// as the diff view does for each file it shows. Also the 10,000-line TypeScript file through the
// tree-sitter C API alone (parse, iterate the same query's captures), next to the highlighter; and the
// same comparison on real code of four languages, file by file as the diff view highlights them, and
// again with the highlighter on the calling thread, as the C API is.
#include "HighlightKit/HighlightCache.h"
#include "HighlightKit/HighlightResources.h"
#include "HighlightKit/Highlighter.h"

#include <benchmark/benchmark.h>
#include <sched.h>
#include <tree_sitter/api.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" const TSLanguage* tree_sitter_typescript(void);
extern "C" const TSLanguage* tree_sitter_c(void);
extern "C" const TSLanguage* tree_sitter_cpp(void);
extern "C" const TSLanguage* tree_sitter_python(void);

namespace {

using namespace quorvex;

constexpr int kLines = 10'000;

const char* const cppUnit[] = {
    "// Accumulates weighted samples; see Sampler::flush for the reset rules.",
    "template <typename T>",
    "class Sampler%d final : public Base {",
    " public:",
    "  explicit Sampler%d(std::vector<T> values) : values_(std::move(values)) {}",
    "  /* Sum of every value times its weight. */",
    "  [[nodiscard]] double total(double weight = 1.5) const {",
    "    double sum = 0;",
    "    for (const auto& v : values_) sum += static_cast<double>(v) * weight;",
    "    if (sum > 1e6 && !values_.empty()) { throw std::runtime_error(\"overflow in sampler\"); }",
    "    return sum;",
    "  }",
    " private:",
    "  std::vector<T> values_;",
    "  int count_ = 0x%d;",
    "};",
    "",
    "static int helper%d(int a, int b) { return a < b ? a : b; }",
    "#define SAMPLER_LIMIT_%d 42",
    "",
};

const char* const tsUnit[] = {
    "// Keeps the last results per key; entries expire after the given age.",
    "export interface Entry%d<T> {",
    "  key: string;",
    "  value: T;",
    "  storedAt: number;",
    "}",
    "",
    "export class Store%d<T> extends Base implements Disposable {",
    "  private readonly entries = new Map<string, Entry%d<T>>();",
    "  constructor(private maxAge: number = 1000) { super(); }",
    "  get(key: string): T | undefined {",
    "    const entry = this.entries.get(key);",
    "    if (!entry || Date.now() - entry.storedAt > this.maxAge) return undefined;",
    "    return entry.value;",
    "  }",
    "  put = (key: string, value: T): void => { this.entries.set(key, { key, value, storedAt: Date.now() }); };",
    "}",
    "const label%d = `store ${'%d'} of ${42}`;",
    "type Keys%d = keyof Entry%d<unknown>;",
    "",
};

template <std::size_t N>
std::vector<std::string> makeLines(const char* const (&unit)[N]) {
  std::vector<std::string> lines;
  lines.reserve(kLines);
  for (int block = 0; lines.size() < static_cast<std::size_t>(kLines); ++block) {
    for (const char* pattern : unit) {
      if (lines.size() == static_cast<std::size_t>(kLines)) break;
      std::string line(pattern);
      for (auto at = line.find("%d"); at != std::string::npos; at = line.find("%d")) {
        line.replace(at, 2, std::to_string(block));
      }
      lines.push_back(std::move(line));
    }
  }
  return lines;
}

const std::vector<std::string>& linesFor(HighlighterLanguage language) {
  static const auto cpp = makeLines(cppUnit);
  static const auto ts = makeLines(tsUnit);
  return language == HighlighterLanguage::cpp ? cpp : ts;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  return text;
}

void setLinesPerSecond(benchmark::State& state, std::size_t lines) {
  state.counters["lines_per_second"] = benchmark::Counter(
      static_cast<double>(lines) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Parse, query and colour the whole file, as on a cache miss.
void BM_HighlightCold(benchmark::State& state, HighlighterLanguage language) {
  const auto& lines = linesFor(language);
  Highlighter highlighter(language);
  for (auto _ : state) {
    auto result = highlighter.highlightLines(lines, HighlightTheme::dark());
    benchmark::DoNotOptimize(result);
  }
  setLinesPerSecond(state, lines.size());
}

// The cost of a first highlight including the highlighter's creation (query compilation).
void BM_HighlightColdWithCreation(benchmark::State& state, HighlighterLanguage language) {
  const auto& lines = linesFor(language);
  for (auto _ : state) {
    Highlighter highlighter(language);
    auto result = highlighter.highlightLines(lines, HighlightTheme::dark());
    benchmark::DoNotOptimize(result);
  }
  setLinesPerSecond(state, lines.size());
}

// A file shown again: join the head lines, hash them, and hit the cache.
void BM_HighlightThroughCache(benchmark::State& state, HighlighterLanguage language) {
  const auto& lines = linesFor(language);
  Highlighter highlighter(language);
  HighlightCache cache(64);
  const HighlightTheme& theme = HighlightTheme::dark();
  {
    auto highlighted = highlighter.highlightLines(lines, theme);
    HighlightedLineMap map;
    for (std::size_t i = 0; i < highlighted.size(); ++i)
      map.emplace(static_cast<int>(i) + 1, std::move(highlighted[i]));
    cache.insert(std::move(map), {HighlightCache::sourceHash(joined(lines)), language, theme.name});
  }
  for (auto _ : state) {
    HighlightCache::Key key{HighlightCache::sourceHash(joined(lines)), language, theme.name};
    auto hit = cache.value(key);
    if (!hit) state.SkipWithError("cache miss");
    benchmark::DoNotOptimize(hit);
  }
  setLinesPerSecond(state, lines.size());
}

/// Parses the text and walks every capture of the query, as a caller of the C API alone does.
class BareTreeSitter {
 public:
  BareTreeSitter(const TSLanguage* language, const std::filesystem::path& queryPath)
      : parser_(ts_parser_new(), &ts_parser_delete), cursor_(ts_query_cursor_new(), &ts_query_cursor_delete) {
    std::ifstream in(queryPath, std::ios::binary);
    std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::uint32_t errorOffset = 0;
    TSQueryError error = TSQueryErrorNone;
    query_.reset(ts_query_new(language, source.data(), static_cast<std::uint32_t>(source.size()), &errorOffset, &error));
    if (!query_ || !ts_parser_set_language(parser_.get(), language)) {
      throw std::runtime_error("cannot load the grammar or its highlight query");
    }
  }

  /// A sum over the captures' ranges, so that nothing is optimised away. Not inlined, so that a
  /// profile (callgrind --toggle-collect) can count its instructions alone.
  [[gnu::noinline]] std::uint64_t run(const std::string& text) {
    std::unique_ptr<TSTree, decltype(&ts_tree_delete)> tree(
        ts_parser_parse_string(parser_.get(), nullptr, text.data(), static_cast<std::uint32_t>(text.size())),
        &ts_tree_delete);
    ts_query_cursor_exec(cursor_.get(), query_.get(), ts_tree_root_node(tree.get()));
    TSQueryMatch match;
    std::uint32_t captureIndex = 0;
    std::uint64_t sum = 0;
    while (ts_query_cursor_next_capture(cursor_.get(), &match, &captureIndex)) {
      const TSQueryCapture& capture = match.captures[captureIndex];
      sum += ts_node_start_byte(capture.node) + ts_node_end_byte(capture.node) + capture.index;
    }
    return sum;
  }

 private:
  std::unique_ptr<TSParser, decltype(&ts_parser_delete)> parser_;
  std::unique_ptr<TSQueryCursor, decltype(&ts_query_cursor_delete)> cursor_;
  std::unique_ptr<TSQuery, decltype(&ts_query_delete)> query_{nullptr, &ts_query_delete};
};

/// CPU time of the whole process, on whichever threads it ran: the highlighter's work runs on its
/// executor's thread while the calling thread waits.
std::chrono::nanoseconds processCPUTime() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Keeps the calling thread, and every thread it starts meanwhile, on the core it runs on now; the
// earlier set of cores comes back with the guard's end.
class OnOneCore {
 public:
  OnOneCore() : core_(sched_getcpu()) {
    CPU_ZERO(&earlier_);
    sched_getaffinity(0, sizeof earlier_, &earlier_);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core_, &one);
    sched_setaffinity(0, sizeof one, &one);
  }
  OnOneCore(const OnOneCore&) = delete;
  OnOneCore& operator=(const OnOneCore&) = delete;
  ~OnOneCore() { sched_setaffinity(0, sizeof earlier_, &earlier_); }
  [[nodiscard]] int core() const noexcept { return core_; }

 private:
  int core_;
  cpu_set_t earlier_;
};

BareTreeSitter bareTypeScript() {
  return BareTreeSitter(tree_sitter_typescript(),
                        HighlightResources::installed().highlightsQueryURL(HighlighterLanguage::typescript));
}

// The C API alone over the TypeScript file: the floor the highlighter is measured against.
void BM_TreeSitterCAPI(benchmark::State& state) {
  const std::string text = joined(linesFor(HighlighterLanguage::typescript));
  BareTreeSitter bare = bareTypeScript();
  for (auto _ : state) benchmark::DoNotOptimize(bare.run(text));
  setLinesPerSecond(state, kLines);
}

// Both on the same TypeScript file, alternating in every iteration so that both see the same load.
// speed_vs_c_api is the C API's time over the highlighter's: 1 means no cost beyond the C API.
// The C API runs on the benchmark's thread and the highlighter on its executor's; both are kept on
// one core, as on a machine whose cores run at different speeds the ratio would otherwise show
// which cores the two threads were given rather than the work.
// cpu_speed_vs_c_api is the same over process CPU time: it leaves out time spent waiting for a core,
// which on a loaded machine differs between the two threads and can outweigh the work itself.
void BM_HighlightAgainstCAPI(benchmark::State& state) {
  const auto& lines = linesFor(HighlighterLanguage::typescript);
  const std::string text = joined(lines);
  const OnOneCore pinned;  // before the highlighter starts its executor's thread
  BareTreeSitter bare = bareTypeScript();
  Highlighter highlighter(HighlighterLanguage::typescript);
  using Clock = std::chrono::steady_clock;
  Clock::duration bareTime{};
  Clock::duration highlighterTime{};
  std::chrono::nanoseconds bareCPU{};
  std::chrono::nanoseconds highlighterCPU{};
  // One untimed round of each first. A first call grows its thread's heap and the caches (the
  // highlighter's on its executor's own thread, which starts with an empty heap); a long-lived
  // highlighter pays that once, and in the three or four iterations a run makes it would count as a
  // quarter of the per-call time.
  benchmark::DoNotOptimize(bare.run(text));
  benchmark::DoNotOptimize(highlighter.highlightLines(lines, HighlightTheme::dark()));
  for (auto _ : state) {
    auto startCPU = processCPUTime();
    auto start = Clock::now();
    benchmark::DoNotOptimize(bare.run(text));
    auto middle = Clock::now();
    auto middleCPU = processCPUTime();
    auto result = highlighter.highlightLines(lines, HighlightTheme::dark());
    benchmark::DoNotOptimize(result);
    auto end = Clock::now();
    auto endCPU = processCPUTime();
    bareTime += middle - start;
    highlighterTime += end - middle;
    bareCPU += middleCPU - startCPU;
    highlighterCPU += endCPU - middleCPU;
    state.SetIterationTime(std::chrono::duration<double>(end - middle).count());
  }
  auto perIteration = [&](Clock::duration total) {
    return std::chrono::duration<double, std::milli>(total).count() / static_cast<double>(state.iterations());
  };
  state.counters["c_api_ms"] = perIteration(bareTime);
  state.counters["highlighter_ms"] = perIteration(highlighterTime);
  state.counters["speed_vs_c_api"] = perIteration(bareTime) / perIteration(highlighterTime);
  state.counters["c_api_cpu_ms"] = perIteration(bareCPU);
  state.counters["highlighter_cpu_ms"] = perIteration(highlighterCPU);
  state.counters["cpu_speed_vs_c_api"] = perIteration(bareCPU) / perIteration(highlighterCPU);
  state.counters["goal_at_least"] = 0.95;
  state.counters["core"] = pinned.core();
  state.SetLabel("speed_vs_c_api goal >= 0.95x");
}

/// Real files of one language: their lines, and their text as the C API gets it.
struct RealFile {
  std::vector<std::string> lines;
  std::string text;
};

struct RealCorpus {
  HighlighterLanguage language;
  const TSLanguage* (*grammar)();
  std::vector<std::filesystem::path> files;
};

std::vector<RealFile> readCorpus(const RealCorpus& corpus) {
  std::vector<RealFile> files;
  for (const auto& path : corpus.files) {
    std::ifstream in(path, std::ios::binary);
    if (!in) continue;
    RealFile file;
    file.text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::size_t start = 0;
    while (start <= file.text.size()) {
      std::size_t end = file.text.find('\n', start);
      if (end == std::string::npos) end = file.text.size();
      file.lines.push_back(file.text.substr(start, end - start));
      start = end + 1;
    }
    // The highlighter gets the lines joined by line feeds: the C API gets the same text.
    file.text = joined(file.lines);
    files.push_back(std::move(file));
  }
  return files;
}

std::filesystem::path npmModules() { return std::filesystem::path(QUORVEX_NPM_MODULES); }

/// Every file of the folder with the extension, largest first, up to the count.
std::vector<std::filesystem::path> largestFiles(const std::filesystem::path& folder, std::string_view extension,
                                                std::size_t count) {
  std::vector<std::filesystem::path> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.is_regular_file() && entry.path().extension() == extension) found.push_back(entry.path());
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return std::filesystem::file_size(a) > std::filesystem::file_size(b);
  });
  if (found.size() > count) found.resize(count);
  return found;
}

RealCorpus realCorpus(HighlighterLanguage language) {
  switch (language) {
    case HighlighterLanguage::typescript:
      return {language, tree_sitter_typescript, largestFiles(npmModules() / "zod/src/v4/core", ".ts", 12)};
    case HighlighterLanguage::c:
      return {language, tree_sitter_c, largestFiles(npmModules() / "tree-sitter/vendor/tree-sitter/lib/src", ".c", 12)};
    case HighlighterLanguage::cpp:
      return {language, tree_sitter_cpp,
              {npmModules() / "node-addon-api/napi-inl.h", npmModules() / "node-addon-api/napi.h",
               npmModules() / "nan/nan.h"}};
    case HighlighterLanguage::python:
      return {language, tree_sitter_python, largestFiles("/usr/lib/python3.11", ".py", 12)};
    default: throw std::invalid_argument("no real corpus for this language");
  }
}

// The highlighter against the C API over real files of the language, each file alternately through
// both, on one core; the ratio is the C API's CPU time over the highlighter's, as above. The C API is
// called on the benchmark's own thread, where a caller of it alone would call it. Each runs for
// kRealCodeSeconds: with the default half second (four to eight rounds) the ratio of one run strayed by
// up to 4 % from the next on a loaded machine.
constexpr double kRealCodeSeconds = 3.0;
void realCodeAgainstCAPI(benchmark::State& state, HighlighterLanguage language, bool sameThread) {
  const RealCorpus corpus = realCorpus(language);
  const std::vector<RealFile> files = readCorpus(corpus);
  if (files.empty()) {
    state.SkipWithError("the real files are missing: run scripts/setup");
    return;
  }
  std::size_t lineCount = 0;
  std::size_t bytes = 0;
  for (const auto& file : files) {
    lineCount += file.lines.size();
    bytes += file.text.size();
  }
  const OnOneCore pinned;
  BareTreeSitter bare(corpus.grammar(), HighlightResources::installed().highlightsQueryURL(language));
  Highlighter highlighter(language);
  // The C API is called on the calling thread, as a caller of it alone would; the highlighter's
  // hand-off to its executor counts as its cost, unless `sameThread` runs it on the calling thread too,
  // sharing the C API's heap, which shows its own work apart from the hand-off.
  const HighlightTheme& theme = HighlightTheme::dark();
  auto highlight = [&](const RealFile& file) {
    return sameThread ? highlighter.highlightLinesOnCallingThread(file.lines, theme)
                      : highlighter.highlightLines(file.lines, theme);
  };
  for (const auto& file : files) {
    benchmark::DoNotOptimize(bare.run(file.text));
    benchmark::DoNotOptimize(highlight(file));
  }
  std::chrono::nanoseconds bareCPU{};
  std::chrono::nanoseconds highlighterCPU{};
  for (auto _ : state) {
    std::chrono::nanoseconds iteration{};
    for (const auto& file : files) {
      auto start = processCPUTime();
      benchmark::DoNotOptimize(bare.run(file.text));
      auto middle = processCPUTime();
      auto result = highlight(file);
      benchmark::DoNotOptimize(result);
      auto end = processCPUTime();
      bareCPU += middle - start;
      highlighterCPU += end - middle;
      iteration += end - middle;
    }
    state.SetIterationTime(std::chrono::duration<double>(iteration).count());
  }
  auto perIteration = [&](std::chrono::nanoseconds total) {
    return std::chrono::duration<double, std::milli>(total).count() / static_cast<double>(state.iterations());
  };
  state.counters["files"] = static_cast<double>(files.size());
  state.counters["lines"] = static_cast<double>(lineCount);
  state.counters["kB"] = static_cast<double>(bytes) / 1024.0;
  state.counters["c_api_cpu_ms"] = perIteration(bareCPU);
  state.counters["highlighter_cpu_ms"] = perIteration(highlighterCPU);
  state.counters["cpu_speed_vs_c_api"] = perIteration(bareCPU) / perIteration(highlighterCPU);
  state.counters["goal_at_least"] = 0.95;
  state.counters["core"] = pinned.core();
  state.SetLabel("cpu_speed_vs_c_api goal >= 0.95x");
}

void BM_RealCodeAgainstCAPI(benchmark::State& state, HighlighterLanguage language) {
  realCodeAgainstCAPI(state, language, false);
}

// As above with the highlighter on the calling thread, as the C API is.
void BM_RealCodeOnCallingThreadAgainstCAPI(benchmark::State& state, HighlighterLanguage language) {
  realCodeAgainstCAPI(state, language, true);
}

// Real time: the highlighter and the cache do their work on their own executors.
BENCHMARK_CAPTURE(BM_HighlightCold, cpp, HighlighterLanguage::cpp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_HighlightCold, typescript, HighlighterLanguage::typescript)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_HighlightColdWithCreation, cpp, HighlighterLanguage::cpp)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_HighlightColdWithCreation, typescript, HighlighterLanguage::typescript)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_TreeSitterCAPI)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HighlightAgainstCAPI)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_RealCodeAgainstCAPI, typescript_zod, HighlighterLanguage::typescript)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(kRealCodeSeconds)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_RealCodeAgainstCAPI, c_tree_sitter, HighlighterLanguage::c)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(kRealCodeSeconds)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_RealCodeAgainstCAPI, cpp_node_addon_api, HighlighterLanguage::cpp)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(kRealCodeSeconds)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_RealCodeAgainstCAPI, python_stdlib, HighlighterLanguage::python)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(kRealCodeSeconds)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_RealCodeOnCallingThreadAgainstCAPI, typescript_zod, HighlighterLanguage::typescript)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(kRealCodeSeconds)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_RealCodeOnCallingThreadAgainstCAPI, c_tree_sitter, HighlighterLanguage::c)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(kRealCodeSeconds)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_RealCodeOnCallingThreadAgainstCAPI, cpp_node_addon_api, HighlighterLanguage::cpp)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(kRealCodeSeconds)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_RealCodeOnCallingThreadAgainstCAPI, python_stdlib, HighlighterLanguage::python)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(kRealCodeSeconds)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_HighlightThroughCache, cpp, HighlighterLanguage::cpp)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_HighlightThroughCache, typescript, HighlighterLanguage::typescript)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace
