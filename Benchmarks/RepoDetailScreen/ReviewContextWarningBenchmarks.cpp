// The context warning of the pre-run panel over a 400,000-line diff, for 1, 3 and 6 selected model
// reviewers: each sized reviewer renders the whole review prompt once, so the cost grows with the
// reviewers. It runs on the computation pool; this is its time on one thread.
#include "RepoDetailScreen/ReviewContextWarningBuilder.h"

#include "LargeDiff.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace quorvex {
namespace {

using benchmarks::largeDiff;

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
