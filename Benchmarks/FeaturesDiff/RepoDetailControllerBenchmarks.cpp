// Opening a large change through the diff controller: the branch list and the diff (loadBranches
// with a branch route), then the first file's lines, intra-line ranges and colours; and reloading the
// same change (refresh). The change is the engine benchmarks' (LargeChangeStream.h: 2,000 files,
// 400,000 changed lines, 600,000 diff lines). The main queue is wrapped so that every job it runs is
// timed: reported are the longest job, the sum of all jobs and their count. The goal is no
// main-thread job over 16 ms. Opening also reports the process's resident memory with the change
// open after the first opening (rssMB, VmRSS) and its peak (peakRssMB, VmHWM), beside their goals:
// opening within 800 ms (the benchmark's time), resident memory within 100 MB. The memory figures
// count what earlier benchmarks of the run left, so they hold for the benchmark run alone
// (--benchmark_filter). BM_OpenMillionLineChange opens a change of as many changed lines with more
// context (2,000 files of 400 lines, every fourth changed: 1,000,000 diff lines). A third benchmark
// times what the controller does off the main thread for a reload: comparing the fresh diff with
// the shown one and freeing the replaced one.
//
// Each repository is made once per run with git fast-import in a temporary folder.

#include "LargeChangeStream.h"

#include "FeaturesDiff/RepoDetailController.h"
#include "GitKitLibgit2/GitServiceLibgit2.h"
#include "HighlightKit/HighlightCache.h"
#include "PlatformBookmarks/BookmarkStoreLive.h"
#include "PlatformBookmarks/FileContentReaderLive.h"
#include "PlatformQt/QtMainQueue.h"
#include "TestSupport/GitRepoBuilder.h"
#include "TestSupport/ProcessStatus.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <string>

namespace quorvex {
namespace {

// The million-line change: 2,000 files of 400 lines, every fourth line changed (100 removed and
// 100 added lines per file, with context between them).
namespace millionlines {

constexpr int kFiles = 2000;
constexpr int kLinesPerFile = 400;
constexpr int kChangeEvery = 4;

std::string lineText(int file, int line, bool changed) {
  std::string text = "    value_" + std::to_string(file) + "_" + std::to_string(line) + " = compute(" +
                     std::to_string(line * 31 % 977) + ", \"label\");";
  if (changed) text += " // changed";
  return text + "\n";
}

std::string fileContent(int file, bool changed) {
  std::string content;
  content.reserve(kLinesPerFile * 60);
  for (int line = 1; line <= kLinesPerFile; ++line)
    content += lineText(file, line, changed && line % kChangeEvery == 0);
  return content;
}

std::string fastImportStream() {
  std::string stream;
  auto commit = [&](const std::string& branch, const std::string& message, bool changed, bool hasParent) {
    stream += "commit refs/heads/" + branch + "\n";
    stream += hasParent ? "mark :2\n" : "mark :1\n";
    stream += "author Bench <bench@quorvex.invalid> 1700000000 +0000\n";
    stream += "committer Bench <bench@quorvex.invalid> 1700000000 +0000\n";
    stream += "data " + std::to_string(message.size()) + "\n" + message + "\n";
    if (hasParent) stream += "from :1\n";
    for (int file = 0; file < kFiles; ++file) {
      const std::string content = fileContent(file, changed);
      stream += "M 100644 inline src/module" + std::to_string(file / 100) + "/file" + std::to_string(file) + ".cpp\n";
      stream += "data " + std::to_string(content.size()) + "\n" + content + "\n";
    }
  };
  commit("base", "base", false, false);
  commit("head", "large change", true, true);
  return stream;
}

}  // namespace millionlines

QCoreApplication& app() {
  static int argc = 1;
  static char name[] = "FeaturesDiffBenchmarks";
  static char* argv[] = {name, nullptr};
  static QCoreApplication instance(argc, argv);
  return instance;
}

// The Qt main queue, timing every job it runs.
class TimingMainQueue final : public MainQueue {
 public:
  void post(Job job) override { inner_.post(timed(std::move(job))); }
  void postAfter(std::chrono::milliseconds delay, Job job) override { inner_.postAfter(delay, timed(std::move(job))); }
  [[nodiscard]] bool isMainThread() const override { return inner_.isMainThread(); }

  void reset() {
    longest_ = total_ = longestCpu_ = std::chrono::nanoseconds::zero();
    count_ = 0;
  }
  [[nodiscard]] double longestMs() const { return std::chrono::duration<double, std::milli>(longest_).count(); }
  /// The longest job in the main thread's own CPU time (without the time it was not scheduled).
  [[nodiscard]] double longestCpuMs() const { return std::chrono::duration<double, std::milli>(longestCpu_).count(); }
  [[nodiscard]] double totalMs() const { return std::chrono::duration<double, std::milli>(total_).count(); }
  [[nodiscard]] std::int64_t count() const { return count_; }

 private:
  Job timed(Job job) {
    return [this, job = std::move(job)] {
      auto start = std::chrono::steady_clock::now();
      auto cpuStart = threadCpuTime();
      job();
      auto took = std::chrono::steady_clock::now() - start;
      auto cpu = threadCpuTime() - cpuStart;
      longest_ = std::max(longest_, std::chrono::duration_cast<std::chrono::nanoseconds>(took));
      longestCpu_ = std::max(longestCpu_, cpu);
      total_ += took;
      ++count_;
    };
  }

  static std::chrono::nanoseconds threadCpuTime() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
  }

  QtMainQueue inner_;
  std::chrono::nanoseconds longest_{0};
  std::chrono::nanoseconds longestCpu_{0};
  std::chrono::nanoseconds total_{0};
  std::int64_t count_ = 0;
};

struct Fixture {
  explicit Fixture(const std::string& stream) {
    repo.fastImport(stream);
    repo.checkout("head");
  }
  GitRepoBuilder repo;
  std::shared_ptr<BookmarkStoreLive> bookmarks = std::make_shared<BookmarkStoreLive>();
  std::shared_ptr<GitServiceLibgit2> git = std::make_shared<GitServiceLibgit2>();
  std::shared_ptr<FileContentReaderLive> reader = std::make_shared<FileContentReaderLive>();
};

// Each kept for the whole run.
Fixture& fixture() {
  static Fixture* instance = new Fixture(largechange::fastImportStream());
  return *instance;
}

Fixture& millionLineFixture() {
  static Fixture* instance = new Fixture(millionlines::fastImportStream());
  return *instance;
}

// Runs the event loop until the operation's completion ran.
void await(const std::function<void(RepoDetailController::Completion)>& start) {
  QEventLoop loop;
  bool done = false;
  start([&] {
    done = true;
    loop.quit();
  });
  if (!done) loop.exec();
}

std::unique_ptr<RepoDetailController> openLargeChange(Fixture& f, TimingMainQueue& queue) {
  Repo repo(RepoID::random(), "large", f.bookmarks->makeBookmark(f.repo.path()), "base", now(), std::nullopt,
            std::nullopt);
  auto controller =
      std::make_unique<RepoDetailController>(repo, f.bookmarks, f.git, f.reader, std::make_shared<HighlightCache>(64),
                                             RepoRoute::branchAgainstBase("head", "base"), queue);
  await([&](auto done) { controller->loadBranches(done); });
  std::string first = *controller->selectedFilePath();
  await([&](auto done) { controller->prepareFile(first, HighlightTheme::light(), done); });
  return controller;
}

using testing::statusMegabytes;

void report(benchmark::State& state, const TimingMainQueue& queue, const RepoDetailController& controller) {
  state.counters["longestMainJobMs"] = queue.longestMs();
  state.counters["longestMainJobCpuMs"] = queue.longestCpuMs();
  state.counters["mainThreadTotalMs"] = queue.totalMs();
  state.counters["mainJobs"] = static_cast<double>(queue.count());
  std::int64_t lines = 0;
  for (const auto& file : controller.diff()->files) {
    auto counts = file.lineCounts();
    lines += counts.added + counts.removed;
  }
  state.counters["files"] = static_cast<double>(controller.diff()->files.size());
  state.counters["changedLines"] = static_cast<double>(lines);
}

void openAndReport(benchmark::State& state, Fixture& f) {
  app();
  TimingMainQueue queue;
  double longest = 0;
  double longestCpu = 0;
  double total = 0;
  double rss = 0;
  std::unique_ptr<RepoDetailController> controller;
  for (auto _ : state) {
    controller.reset();
    queue.reset();
    controller = openLargeChange(f, queue);
    // Later rounds would also count what the allocator keeps of the rounds before.
    if (rss == 0) rss = statusMegabytes("VmRSS");
    longest = std::max(longest, queue.longestMs());
    longestCpu = std::max(longestCpu, queue.longestCpuMs());
    total = queue.totalMs();
    if (controller->highlightedByFile().empty()) state.SkipWithError("the first file was not coloured");
  }
  report(state, queue, *controller);
  state.counters["longestMainJobMs"] = longest;
  state.counters["longestMainJobCpuMs"] = longestCpu;
  state.counters["mainThreadTotalMs"] = total;
  state.counters["rssMB"] = rss;
  state.counters["peakRssMB"] = statusMegabytes("VmHWM");
  state.SetLabel("goal: time <= 800 ms, rssMB <= 100");
}

void BM_OpenLargeChange(benchmark::State& state) { openAndReport(state, fixture()); }
BENCHMARK(BM_OpenLargeChange)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_OpenMillionLineChange(benchmark::State& state) { openAndReport(state, millionLineFixture()); }
BENCHMARK(BM_OpenMillionLineChange)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_RefreshLargeChange(benchmark::State& state) {
  app();
  Fixture& f = fixture();
  TimingMainQueue queue;
  auto controller = openLargeChange(f, queue);
  double longest = 0;
  double longestCpu = 0;
  for (auto _ : state) {
    queue.reset();
    await([&](auto done) { controller->refresh(done); });
    longest = std::max(longest, queue.longestMs());
    longestCpu = std::max(longestCpu, queue.longestCpuMs());
  }
  report(state, queue, *controller);
  state.counters["longestMainJobMs"] = longest;
  state.counters["longestMainJobCpuMs"] = longestCpu;
}
BENCHMARK(BM_RefreshLargeChange)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// What the controller keeps off the main thread: comparing a fresh diff of the change with the shown
// one, and freeing a replaced one.
void BM_LargeDiffEqualityAndRelease(benchmark::State& state) {
  Fixture& f = fixture();
  RepoHandle handle = f.git->open(f.repo.path());
  const Diff shown = f.git->diff(handle, "base", "head", 3);
  for (auto _ : state) {
    state.PauseTiming();
    auto fresh = std::make_unique<Diff>(f.git->diff(handle, "base", "head", 3));
    state.ResumeTiming();
    benchmark::DoNotOptimize(shown == *fresh);
    fresh.reset();
  }
}
BENCHMARK(BM_LargeDiffEqualityAndRelease)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace quorvex
