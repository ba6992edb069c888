// Job throughput of the shared pool, blocking jobs against its bound, task-group fan-out and
// post-and-reply round trips through a manual main queue.
#include "PlatformFoundation/Executors.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>

namespace {

using namespace std::chrono_literals;
using quorvex::BackgroundExecutor;

// Many tiny jobs: the cost of queueing and handing over.
void BM_PostTinyJobs(benchmark::State& state) {
  const auto jobs = static_cast<std::ptrdiff_t>(state.range(0));
  for (auto _ : state) {
    std::latch done(jobs);
    for (std::ptrdiff_t i = 0; i < jobs; ++i) BackgroundExecutor::shared().post([&] { done.count_down(); });
    done.wait();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PostTinyJobs)->Arg(10'000)->UseRealTime();

// 200 jobs that each block for 5 ms (a read, a child process): wall time and threads used.
void BM_BlockingJobs(benchmark::State& state) {
  constexpr std::ptrdiff_t kJobs = 200;
  std::atomic<std::size_t> peakThreads{0};
  for (auto _ : state) {
    std::latch done(kJobs);
    for (std::ptrdiff_t i = 0; i < kJobs; ++i) {
      BackgroundExecutor::shared().post([&] {
        const std::size_t threads = BackgroundExecutor::shared().threadCount();
        for (std::size_t seen = peakThreads.load(); threads > seen && !peakThreads.compare_exchange_weak(seen, threads);) {
        }
        std::this_thread::sleep_for(5ms);
        done.count_down();
      });
    }
    done.wait();
  }
  state.counters["peakThreads"] = static_cast<double>(peakThreads.load());
}
BENCHMARK(BM_BlockingJobs)->UseRealTime()->Unit(benchmark::kMillisecond);

// A task group of 100 small children, joined.
void BM_TaskGroupFanOut(benchmark::State& state) {
  for (auto _ : state) {
    std::atomic<int> sum{0};
    quorvex::TaskGroup group;
    for (int i = 0; i < 100; ++i) group.spawn([&, i](const quorvex::CancelToken&) { sum += i; });
    group.wait();
    benchmark::DoNotOptimize(sum.load());
  }
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_TaskGroupFanOut)->UseRealTime();

// A job and its reply, 1,000 at a time, through a manual main queue.
void BM_PostAndReply(benchmark::State& state) {
  constexpr std::size_t kCalls = 1'000;
  quorvex::ManualMainQueue main;
  quorvex::CancelSource receiver;
  for (auto _ : state) {
    std::size_t replies = 0;
    for (std::size_t i = 0; i < kCalls; ++i) {
      quorvex::postAndReply(
          BackgroundExecutor::shared(), [i] { return i; }, main, receiver.token(),
          [&](quorvex::JobResult<std::size_t> result) { replies += result.hasValue() ? 1 : 0; });
    }
    while (replies < kCalls) {
      if (main.drain() == 0) std::this_thread::yield();
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCalls));
}
BENCHMARK(BM_PostAndReply)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
