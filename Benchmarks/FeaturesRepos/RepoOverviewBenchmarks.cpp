// Opening the overview page of a repository with 50,000 commits on main and 2,000 branches, on the
// offscreen platform: every job the page runs on the main queue is timed through a decorator, as are
// the page's construction and its first show (both run on the main thread), and the first paint; the
// figures are the longest main-thread stretch and their total, from construction until the page shows
// the loaded branches, status and commits. Cold opens the page with an empty overview cache, warm
// with the overview kept from the last visit (applied in the constructor). Opening the branch menu
// (building the branch tree and its 2,000 entries) is timed on its own.
//
// The repository is made once per run with git fast-import in a temporary folder, outside the
// measurement.

#include "FeaturesRepos/RepoOverviewCache.h"
#include "FeaturesRepos/RepoOverviewController.h"
#include "FeaturesRepos/RepoOverviewView.h"
#include "GitKitLibgit2/GitServiceLibgit2.h"
#include "PlatformBookmarks/BookmarkStoreLive.h"
#include "PlatformQt/QtMainQueue.h"
#include "TestSupport/GitRepoBuilder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMenu>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <memory>
#include <string>

namespace quorvex {
namespace {

constexpr int kCommits = 50'000;
constexpr int kBranches = 2'000;

QApplication& application() {
  static int argc = 1;
  static char name[] = "RepoOverviewBenchmarks";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

/// Times every job it hands on to the main queue.
class TimingMainQueue final : public MainQueue {
 public:
  explicit TimingMainQueue(MainQueue& inner) : inner_(inner) {}

  void post(Job job) override { inner_.post(timed(std::move(job))); }
  void postAfter(std::chrono::milliseconds delay, Job job) override { inner_.postAfter(delay, timed(std::move(job))); }
  [[nodiscard]] bool isMainThread() const override { return inner_.isMainThread(); }

  /// Times work run on the main thread outside a posted job (a constructor, an event).
  template <typename F>
  void measure(F&& work, const char* label = "job") {
    const auto start = std::chrono::steady_clock::now();
    work();
    record(std::chrono::steady_clock::now() - start, label);
  }

  void reset() {
    longest_ = total_ = {};
    jobs_ = 0;
  }
  [[nodiscard]] double longestMs() const { return std::chrono::duration<double, std::milli>(longest_).count(); }
  [[nodiscard]] double totalMs() const { return std::chrono::duration<double, std::milli>(total_).count(); }
  [[nodiscard]] int jobs() const { return jobs_; }

 private:
  Job timed(Job job) {
    return [this, job = std::move(job)] { measure(job); };
  }
  void record(std::chrono::steady_clock::duration d, const char* label) {
    if (std::getenv("QUORVEX_BENCH_TRACE")) {
      std::fprintf(stderr, "%s %.2f ms\n", label, std::chrono::duration<double, std::milli>(d).count());
    }
    longest_ = std::max(longest_, d);
    total_ += d;
    ++jobs_;
  }

  MainQueue& inner_;
  std::chrono::steady_clock::duration longest_{};
  std::chrono::steady_clock::duration total_{};
  int jobs_ = 0;
};

bool loaded(RepoOverviewController& c) {
  return !c.isLoading() && !c.isLoadingCommits() && c.commitsLoaded() && c.workingTreeStatus().has_value() &&
         c.commits().size() == 50;
}

std::string fastImportStream() {
  std::string stream;
  stream.reserve(std::size_t{kCommits} * 200);
  const std::int64_t newest = 1'760'000'000;
  for (int i = 0; i < kCommits; ++i) {
    const std::string message = "Change " + std::to_string(i + 1) + "\n";
    const std::string when = std::to_string(newest - std::int64_t{kCommits - i} * 600) + " +0000\n";
    const std::string content = "revision " + std::to_string(i) + "\n";
    stream += "commit refs/heads/main\nmark :" + std::to_string(i + 1) + "\n";
    stream += "author Bench <bench@quorvex.invalid> " + when;
    stream += "committer Bench <bench@quorvex.invalid> " + when;
    stream += "data " + std::to_string(message.size()) + "\n" + message;
    if (i > 0) stream += "from :" + std::to_string(i) + "\n";
    stream += "M 100644 inline src/file" + std::to_string(i % 100) + ".txt\n";
    stream += "data " + std::to_string(content.size()) + "\n" + content + "\n";
  }
  for (int b = 0; b < kBranches; ++b) {
    // Grouped names (team/area/topic) as pickers meet them, at tips spread over the history.
    const std::string name = "team" + std::to_string(b % 20) + "/area" + std::to_string(b % 7) + "/topic-" +
                             std::to_string(b);
    stream += "reset refs/heads/" + name + "\nfrom :" + std::to_string(kCommits - 1 - (b * 23) % (kCommits - 1)) +
              "\n\n";
  }
  return stream;
}

struct Fixture {
  Fixture() : queue(mainQueue()) {
    repo.fastImport(fastImportStream());
    repo.git({"reset", "-q", "--hard", "main"});
    repo.write("src/file1.txt", "changed in the working tree\n");
    record.emplace(RepoID::random(), "big", bookmarks.makeBookmark(repo.path()), "main", now(), std::nullopt,
                   std::nullopt);
    warmUp();
  }

  // The process's first page pays for loading fonts and icons once; that is timed here, apart from
  // the runs.
  void warmUp();
  double firstOpenLongestMs = 0;
  static QtMainQueue& mainQueue() {
    application();
    static auto* queue = new QtMainQueue();
    return *queue;
  }

  GitRepoBuilder repo;
  GitServiceLibgit2 git;
  BookmarkStoreLive bookmarks;
  TimingMainQueue queue;
  std::optional<Repo> record;
};

Fixture& fixture() {
  static Fixture* instance = new Fixture();  // kept for the whole run
  return *instance;
}

void Fixture::warmUp() {
  RepoOverviewCache cache(16);
  queue.reset();
  std::unique_ptr<RepoOverviewView> page;
  queue.measure([&] {
    page = std::make_unique<RepoOverviewView>(*record, bookmarks, git, cache, queue, [](const RepoRoute&) {});
    page->resize(1100, 800);
  }, "first construct");
  queue.measure([&] { page->show(); }, "first show");
  while (!loaded(page->controller())) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  queue.measure([&] {
    QImage image(page->size(), QImage::Format_ARGB32_Premultiplied);
    page->render(&image);
  }, "first loaded paint");
  firstOpenLongestMs = queue.longestMs();
  page.reset();
  QCoreApplication::processEvents();
}

void openPage(benchmark::State& state, bool warm) {
  Fixture& f = fixture();
  RepoOverviewCache cache(16);
  double longest = 0;
  double total = 0;
  double jobs = 0;
  double firstPaint = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!warm) cache.removeAll();
    if (warm && cache.count() == 0) {
      RepoOverviewView first(*f.record, f.bookmarks, f.git, cache, f.queue, [](const RepoRoute&) {});
      first.show();
      while (!loaded(first.controller())) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    f.queue.reset();
    state.ResumeTiming();

    std::unique_ptr<RepoOverviewView> page;
    f.queue.measure([&] {
      page = std::make_unique<RepoOverviewView>(*f.record, f.bookmarks, f.git, cache, f.queue, [](const RepoRoute&) {});
      page->resize(1100, 800);
    }, "construct");
    f.queue.measure([&] { page->show(); }, "show");
    QElapsedTimer paint;
    paint.start();
    f.queue.measure([&] {
      QImage image(page->size(), QImage::Format_ARGB32_Premultiplied);
      page->render(&image);
    }, "first paint");
    firstPaint = static_cast<double>(paint.nsecsElapsed()) / 1e6;
    while (!loaded(page->controller())) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    f.queue.measure([&] {
      QImage image(page->size(), QImage::Format_ARGB32_Premultiplied);
      page->render(&image);
    }, "loaded paint");

    state.PauseTiming();
    longest = std::max(longest, f.queue.longestMs());
    total += f.queue.totalMs() / static_cast<double>(state.max_iterations);
    jobs = f.queue.jobs();
    page.reset();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["longest_main_job_ms"] = longest;
  state.counters["main_jobs_total_ms"] = total;
  state.counters["main_jobs"] = jobs;
  state.counters["first_paint_ms"] = firstPaint;
  state.counters["process_first_open_longest_ms"] = f.firstOpenLongestMs;
}

void BM_OpenOverviewCold(benchmark::State& state) { openPage(state, false); }
void BM_OpenOverviewWarm(benchmark::State& state) { openPage(state, true); }

void BM_OpenBranchMenu(benchmark::State& state) {
  Fixture& f = fixture();
  RepoOverviewCache cache(16);
  RepoOverviewView page(*f.record, f.bookmarks, f.git, cache, f.queue, [](const RepoRoute&) {});
  page.show();
  while (!loaded(page.controller())) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  for (auto _ : state) {
    std::unique_ptr<QMenu> menu(page.commitsSection().makeBranchMenu(nullptr));
    benchmark::DoNotOptimize(menu->actions().size());
  }
  page.controller().stopWatching();
}

BENCHMARK(BM_OpenOverviewCold)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_OpenOverviewWarm)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_OpenBranchMenu)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
}  // namespace quorvex
