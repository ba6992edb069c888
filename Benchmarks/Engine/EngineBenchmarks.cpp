// A whole single-pass review of a 400,000-line change (2,000 files of 200 lines, every other line
// rewritten: 200,000 removed and 200,000 added lines) by a scripted model that answers at once with
// 50 findings: status writes, post-change content of every file read from Git, comment anchors,
// prompt building, the streamed answer decoded and its findings anchored and stored in a migrated
// in-memory SQLite database, then title, summary and status.
//
// The repository is made once per run with git fast-import in a temporary folder. The same work in a
// fresh process, as a user waits for it: EngineFreshProcessBenchmarks.

#include "LargeChange.h"
#include "TestSupport/GitRepoBuilder.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace quorvex {
namespace {

using namespace largechange;

struct Fixture {
  static GitRepoBuilder& imported(GitRepoBuilder& repo) {
    repo.fastImport(fastImportStream());
    return repo;
  }
  GitRepoBuilder repo;
  ReviewSetup setup{imported(repo).path()};
};

Fixture& fixture() {
  static Fixture* instance = new Fixture();  // kept for the whole run
  return *instance;
}

void BM_SinglePassReview(benchmark::State& state) {
  const ReviewSetup& f = fixture().setup;
  std::int64_t changed = 0;
  for (const auto& file : f.diff.files) changed += file.lineCounts().added + file.lineCounts().removed;
  const DiffReviewRunner runner = f.runner();
  for (auto _ : state) f.runSinglePass(runner);
  state.counters["changed_lines"] = static_cast<double>(changed);
  state.counters["comments"] = static_cast<double>(f.comments->comments(f.review.id).size());
  state.counters["goal_ms"] = 800;
  state.SetLabel("goal <= 0.8 s per review");
}
BENCHMARK(BM_SinglePassReview)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Its two halves: the inputs (post-change content of every file, anchors) and the provider pass
// (prompt, streamed decoding, storing).
void BM_PrepareInputs(benchmark::State& state) {
  const ReviewSetup& f = fixture().setup;
  const DiffReviewRunner runner = f.runner();
  for (auto _ : state) benchmark::DoNotOptimize(runner.prepareInputs(f.review, f.diff, f.bookmark));
}
BENCHMARK(BM_PrepareInputs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ProviderPass(benchmark::State& state) {
  const ReviewSetup& f = fixture().setup;
  const DiffReviewRunner runner = f.runner();
  const PreparedReviewInputs inputs = runner.prepareInputs(f.review, f.diff, f.bookmark);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        runner.runProviderPass(f.review, f.diff, inputs, {.provider = f.provider, .model = "instant-model"}, {}));
  }
}
BENCHMARK(BM_ProviderPass)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace quorvex
