// The context warning of the pre-run panel over a 400,000-line diff, for 1, 3 and 6 selected model
// reviewers: each sized reviewer renders the whole review prompt once, so the cost grows with the
// reviewers. It runs on the computation pool; this is its time on one thread.
#include "RepoDetailScreen/ReviewContextWarningBuilder.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace quorvex {
namespace {

/// `files` files of `linesPerFile` lines each: context, removed and added lines of source-like text.
Diff largeDiff(int files, int linesPerFile) {
  std::vector<DiffFile> out;
  out.reserve(static_cast<std::size_t>(files));
  for (int f = 0; f < files; ++f) {
    std::vector<DiffLine> lines;
    lines.reserve(static_cast<std::size_t>(linesPerFile));
    std::int64_t oldLine = 1;
    std::int64_t newLine = 1;
    for (int i = 0; i < linesPerFile; ++i) {
      const std::string text = "    let value" + std::to_string(i) + " = compute(input, " + std::to_string(f) + ") // note";
      switch (i % 5) {
        case 0: lines.emplace_back(DiffLine::Kind::removed, text, oldLine++, std::nullopt); break;
        case 1:
        case 2: lines.emplace_back(DiffLine::Kind::added, text, std::nullopt, newLine++); break;
        default: lines.emplace_back(DiffLine::Kind::context, text, oldLine++, newLine++); break;
      }
    }
    out.emplace_back("Sources/Module" + std::to_string(f % 40) + "/File" + std::to_string(f) + ".swift", std::nullopt,
                     std::vector<Hunk>{Hunk(1, 1, std::move(lines))}, DiffFile::Status::modified, false);
  }
  return Diff(std::move(out));
}

void BM_ContextWarningOverLargeDiff(benchmark::State& state) {
  static const Diff diff = largeDiff(1000, 400);
  const int reviewers = static_cast<int>(state.range(0));
  // One provider with six models of small windows (every one is sized and over budget), tools on for
  // half of them.
  ProviderDescriptor provider{ProviderID("openai"), "OpenAI", "", {}, std::nullopt};
  std::vector<Reviewer> selected;
  for (int i = 0; i < reviewers; ++i) {
    const std::string id = "model-" + std::to_string(i);
    provider.models.push_back(ModelInfo{id, "Model " + std::to_string(i), 32000 + 8000 * i, i % 2 == 0});
    selected.emplace_back("openai", id, VendorID("openai"));
  }
  const std::vector<ProviderDescriptor> catalogue{provider};
  std::int64_t estimate = 0;
  for (auto _ : state) {
    const auto warning = ReviewContextWarningBuilder::contextWarning(&diff, "main", "feature", selected, catalogue);
    estimate = warning ? warning->estimatedPromptTokens : 0;
    benchmark::DoNotOptimize(estimate);
  }
  state.counters["reviewers"] = reviewers;
  state.counters["estimate"] = static_cast<double>(estimate);
}
BENCHMARK(BM_ContextWarningOverLargeDiff)->Arg(1)->Arg(3)->Arg(6)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvex
