// Opening the engine's large change (2,000 files, 400,000 changed lines) in the application itself:
// the application's live composition (AppDependencies::live and the main window, over a temporary data
// folder, under the offscreen platform) with the change's repository in its library and its overview
// shown, timed from the click on the overview's branch-diff button until the file list holds every
// file and the first file's rows are placed with their syntax colours, then painted.
//
// Every run is a fresh process (this executable started again with --open-once), each beside a run
// of its anchor, `git diff --no-renames base...head` of the same repository (output to /dev/null),
// started from a small launcher (PeakResidentLauncher) so that git's peak resident memory is its own;
// the repository is made once with git fast-import. Reported, as medians of the runs: the opening's
// time (medianMs) beside git diff's (gitDiffMs) and their ratio (vsGitDiff, goal at most 1.0), when
// each step of the opening was first seen (phase*Ms: the diff stored, the list filled, the file view,
// its lines, intra-line ranges and colours, the loading ended), the resident memory (VmRSS) before
// the click (baselineRssMB), at the timed frame (shownRssMB) and settled once the loading has ended
// (rssMB), what the opening added (addedRssMB: settled after the click minus before) beside the diff
// text it holds (textMB, its lines' bytes with their line ends; goal addedRssMB at most 1.0x of it),
// what the diff holds of it settled (linesHeldMB: its lines, packed and where read unpacked;
// textsHeldMB: their texts' buffers, packed and where read unpacked),
// and git diff's own peak (gitDiffRssMB). The rounds run with the core count pinned to each of
// QUORVEX_BENCH_CORES (2, 4 and 8 by default; the first of the cores taskset gave this process), the
// application and git diff on the same cores, QUORVEX_APP_BENCHMARK_RUNS rounds each (default 5);
// the ratio is printed of the medians (vsGitDiff) and as the median of each round's own
// (vsGitDiffRounds), beside the machine's load (load1). Only git diff is run beside the application:
// other viewers (meld, gitk) are not run here, so no figure of theirs is printed. With QUORVEX_APP_BENCHMARK_PHASES
// set, a single run (--open-once <repository>) also prints on stderr the click's CLOCK_MONOTONIC time
// (to cut a perf recording) and each step as it is seen, with the resident memory then.
#include "App/Composition/AppDependencies.h"
#include "App/Composition/AppStartup.h"
#include "App/Windows/MainWindow.h"
#include "App/Windows/RepoDetailScreenFactory.h"
#include "App/Windows/RepoNavigationHostView.h"
#include "DesignSystemComponents/ApplicationPalette.h"
#include "FeaturesDiff/DiffFileListView.h"
#include "FeaturesDiff/DiffSurfaceView.h"
#include "FeaturesDiff/RepoDetailController.h"
#include "FeaturesDiff/SingleFileDiffView.h"
#include "FeaturesDiff/VirtualizedDiffView.h"
#include "FeaturesRepos/FolderPicker.h"
#include "FeaturesRepos/RepoCommitsOverviewSection.h"
#include "FeaturesRepos/RepoOverviewView.h"
#include "FeaturesRepos/RepoSidebarItem.h"
#include "FeaturesRepos/ReposListViewModel.h"
#include "FeaturesRepos/ReposSidebarView.h"
#include "AnchorProcess.h"
#include "LargeChange.h"
#include "PinnedCores.h"
#include "PlatformDiffText/AlignmentRowView.h"
#include "PlatformDiffText/RowLayoutView.h"
#include "PlatformFoundation/Executors.h"
#include "PlatformFoundation/Memory.h"
#include "PlatformFoundation/Process.h"
#include "PlatformFoundation/ThreadChecks.h"
#include "PlatformQt/QtMainQueue.h"
#include "RepoDetailScreen/RepoDetailScreenModel.h"
#include "RepoDetailScreen/RepoDetailView.h"
#include "TestSupport/GitRepoBuilder.h"
#include "TestSupport/ProcessStatus.h"
#include "TestSupport/TemporaryDirectory.h"

#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace quorvex {
namespace {

constexpr const char* kBundle = "app.quorvex.app-benchmark";
constexpr const char* kOnceFlag = "--open-once";
constexpr int kDefaultRuns = 5;

int runsPerCoreCount() {
  const char* given = std::getenv("QUORVEX_APP_BENCHMARK_RUNS");
  const int runs = given != nullptr ? std::atoi(given) : kDefaultRuns;
  return runs > 0 ? runs : kDefaultRuns;
}

using testing::statusMegabytes;

class NoFolderPicker final : public FolderPicker {
 public:
  std::optional<std::filesystem::path> pickFolder(QWidget*) override { return std::nullopt; }
};

// Runs the event loop until `done` holds or `limit` passed; a timer wakes the loop now and then so
// that a state reached without a further event is seen.
bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(120)) {
  QTimer wake;
  wake.start(5);
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// Runs the event loop for `duration`, so that what is under way meanwhile can end.
void runFor(std::chrono::steady_clock::duration duration) {
  const auto end = std::chrono::steady_clock::now() + duration;
  runUntil([&] { return std::chrono::steady_clock::now() > end; });
}

std::size_t listedFiles(const DiffFileListView& list) {
  std::size_t count = 0;
  for (const auto& group : list.groups()) count += group.files.size();
  return count;
}

// A row of the first file placed in the viewport whose text carries a highlight colour.
bool colouredRowPlaced(const SingleFileDiffView& file) {
  if (file.diffText() == nullptr || file.renderPending()) return false;
  const RowLayoutView& layout = file.diffText()->layoutView();
  const auto count = static_cast<std::int64_t>(layout.items().items.size());
  for (std::int64_t i = 0; i < count; ++i) {
    for (DiffSide side : {DiffSide::old, DiffSide::new_}) {
      const AlignmentRowView* row = layout.lineViewAt(i, side);
      if (row == nullptr || !row->side()) continue;
      const auto& runs = row->side()->body.runs();
      if (std::any_of(runs.begin(), runs.end(), [](const auto& run) { return run.highlightForegroundColor.has_value(); }))
        return true;
    }
  }
  return false;
}

// The steps of the opening, in the order they are printed.
constexpr std::array<const char*, 7> kPhases{"diff", "listed", "fileView", "lines", "intraLine", "colours", "loaded"};

struct OpenResult {
  double milliseconds = 0;
  double rssMB = 0;
  double shownRssMB = 0;
  double baselineRssMB = 0;
  std::size_t files = 0;
  double textMB = 0;
  // What the diff holds: its lines and their texts' buffers.
  double linesHeldMB = 0;
  double textsHeldMB = 0;
  // When each of kPhases was first seen, after the click; -1 when it was not.
  std::array<double, kPhases.size()> phaseMs{};
  double gitDiffMs = 0;
  double gitDiffRssMB = 0;
};

// What the diff holds in memory: its lines (packed, and unpacked where read) and their texts' buffers
// (each once), in MiB. Counting the texts reads every line: the lines are counted first.
std::pair<double, double> heldMegabytes(const Diff& diff) {
  std::size_t lines = 0;
  std::size_t texts = 0;
  for (const auto& file : diff.files) {
    for (const auto& hunk : file.hunks) lines += hunk.lines.memory();
  }
  for (const auto& file : diff.files) {
    const DiffLineText* counted = nullptr;
    for (const auto& hunk : file.hunks) {
      for (const auto& line : hunk.lines) {
        if (line.text.empty() || (counted != nullptr && counted->sharesBufferWith(line.text))) continue;
        texts += line.text.bufferMemory();
        counted = &line.text;
      }
    }
  }
  return {static_cast<double>(lines) / (1024.0 * 1024.0), static_cast<double>(texts) / (1024.0 * 1024.0)};
}

// The bytes of the diff's line texts with one line end each.
double diffTextMegabytes(const Diff& diff) {
  std::size_t bytes = 0;
  for (const auto& file : diff.files) {
    for (const auto& hunk : file.hunks) {
      for (const auto& line : hunk.lines) bytes += line.text.size() + 1;
    }
  }
  return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

/// One opening in this process: the application over a fresh data folder, the repository at `repoPath`
/// in its library, its overview shown; the click on the branch diff and the wait for the coloured file.
int openOnce(const std::filesystem::path& repoPath) {
  // As the application's main starts.
  limitAllocatorArenas();
  TemporaryDirectory dataHome("app-benchmark");
  for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
    setenv(name, dataHome.path().string().c_str(), 1);
  }
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int argc = 1;
  char name[] = "AppBenchmarks";
  char* argv[] = {name, nullptr};
  QApplication application(argc, argv);
  applyApplicationAppearance();

  std::optional<AppDependencies> dependencies;
  dependencies.emplace(AppDependencies::live(kBundle));
  markMainThread();
  QtMainQueue& mainQueue = QtMainQueue::shared();
  NoFolderPicker picker;
  const std::function<void()> openSettings = [] {};
  auto window = std::make_unique<MainWindow>(*dependencies, mainQueue, picker, openSettings,
                                             repoDetailScreenFactory(openSettings));
  window->resize(1280, 800);
  window->show();
  if (!QTest::qWaitForWindowExposed(window.get())) return 3;

  const Repo repo(RepoID::random(), "Large change", dependencies->bookmarks->makeBookmark(repoPath), "base", now(),
                  std::nullopt, std::nullopt);
  BackgroundExecutor::shared().submit([&] { dependencies->reposRepo->insert(repo); }).get();
  if (!runUntil([&] { return window->sidebar()->item(repo.id) != nullptr; })) return 4;
  QTest::mouseClick(window->sidebar()->item(repo.id), Qt::LeftButton);
  if (window->host() == nullptr) return 5;
  RepoOverviewView* overview = window->host()->overview();
  if (!runUntil([&] { return overview->commitsSection().showsBranchDiffButton(); })) return 6;
  auto* button = overview->commitsSection().findChild<QAbstractButton*>(QStringLiteral("showBranchDiff"));
  if (button == nullptr) return 7;
  // What the overview still does once its button shows (its cross-fade, late loads) ends first.
  runFor(std::chrono::seconds(1));
  QApplication::sendPostedEvents();
  window->repaint();

  OpenResult result;
  result.baselineRssMB = statusMegabytes("VmRSS");
  const auto start = std::chrono::steady_clock::now();
  QTest::mouseClick(button, Qt::LeftButton);
  auto* detail = qobject_cast<RepoDetailView*>(window->host()->detailScreen());
  if (detail == nullptr) return 8;
  DiffSurfaceView* surface = detail->diffSurface();
  if (surface == nullptr) return 9;
  RepoDetailController& controller = detail->screenModel().controller();
  // When each step of the opening was first seen; with QUORVEX_APP_BENCHMARK_PHASES set, also on stderr.
  const bool tracePhases = std::getenv("QUORVEX_APP_BENCHMARK_PHASES") != nullptr;
  auto selectedIn = [&](const auto& table) {
    auto id = controller.selectedFilePath();
    return id && table.contains(*id);
  };
  const std::array<std::function<bool()>, kPhases.size()> reached = {
      [&] { return controller.diff() != nullptr; },
      [&] { return listedFiles(*surface->fileList()) > 0; },
      [&] { return surface->singleFileView() != nullptr; },
      [&] { return selectedIn(controller.fileLineCache()); },
      [&] { return selectedIn(controller.intraLineByFile()); },
      [&] { return selectedIn(controller.highlightedByFile()); },
      [&] { return controller.diff() != nullptr && !controller.isLoadingDiff(); },
  };
  result.phaseMs.fill(-1);
  auto notePhases = [&] {
    for (std::size_t i = 0; i < kPhases.size(); ++i) {
      if (result.phaseMs[i] >= 0 || !reached[i]()) continue;
      result.phaseMs[i] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      if (tracePhases)
        std::fprintf(stderr, "%s %.1f (VmRSS %.1f MB)\n", kPhases[i], result.phaseMs[i], statusMegabytes("VmRSS"));
    }
  };
  if (tracePhases) {
    timespec clicked{};
    clock_gettime(CLOCK_MONOTONIC, &clicked);
    std::fprintf(stderr, "click at %ld.%09ld (CLOCK_MONOTONIC)\n", static_cast<long>(clicked.tv_sec), clicked.tv_nsec);
  }
  const bool shown = runUntil([&] {
    notePhases();
    return listedFiles(*surface->fileList()) == static_cast<std::size_t>(largechange::kFiles) &&
           surface->singleFileView() != nullptr && colouredRowPlaced(*surface->singleFileView());
  });
  if (!shown) return 10;
  if (tracePhases) {
    std::fprintf(stderr, "shown %.1f\n",
                 std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  // The frame that shows it.
  QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  window->repaint();
  const auto took = std::chrono::steady_clock::now() - start;
  result.milliseconds = std::chrono::duration<double, std::milli>(took).count();
  result.shownRssMB = statusMegabytes("VmRSS");
  result.files = listedFiles(*surface->fileList());
  // The memory while the diff stays open: once its loading has finished and the work it started
  // (the first file's colours and marks, giving back what the loading freed, kReleaseDelay later) has
  // had time to end.
  if (!runUntil([&] {
        notePhases();
        return !controller.isLoadingDiff();
      }))
    return 11;
  runFor(kReleaseDelay + std::chrono::seconds(2));
  result.rssMB = statusMegabytes("VmRSS");
  std::tie(result.linesHeldMB, result.textsHeldMB) = heldMegabytes(*controller.diff());
  result.textMB = diffTextMegabytes(*controller.diff());
  std::printf("%.3f %.3f %.3f %.3f %zu %.3f %.3f %.3f", result.milliseconds, result.rssMB, result.shownRssMB,
              result.baselineRssMB, result.files, result.textMB, result.linesHeldMB, result.textsHeldMB);
  for (double phase : result.phaseMs) std::printf(" %.3f", phase);
  std::printf("\n");
  std::fflush(stdout);
  // The process ends here: what a quit would tear down says nothing about the opening. Its data
  // folder goes first, as nothing else would remove it.
  std::error_code error;
  std::filesystem::remove_all(dataHome.path(), error);
  std::_Exit(0);
}

struct Fixture {
  Fixture() {
    repo.fastImport(largechange::fastImportStream());
    repo.checkout("head");
  }
  GitRepoBuilder repo;
};

// git diff of the opened change, as the engine's benchmarks run it.
bench::AnchorRun gitDiff(const GitRepoBuilder& repo) {
  return bench::runAnchor("git", {"-C", repo.path().string(), "diff", "--no-renames", "--no-color", "-U3", "base...head"},
                          repo.environment());
}

std::string selfPath() {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error).string();
}

void BM_OpenLargeBranchDiffInTheApp(benchmark::State& state) {
  static Fixture fixture;  // kept for the whole run, removed at exit
  std::vector<OpenResult> results;
  auto medianOf = [&](const std::function<double(const OpenResult&)>& value) {
    std::vector<double> values;
    for (const auto& r : results) values.push_back(value(r));
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  auto median = [&](double OpenResult::*field) { return medianOf([field](const OpenResult& r) { return r.*field; }); };
  const auto cores = static_cast<std::size_t>(state.range(0));
  const bench::PinnedCores pin(cores);
  if (!pin.pinned()) {
    state.SkipWithError(("needs " + std::to_string(cores) + " cores to pin to; this process may use " +
                         std::to_string(pin.available()))
                            .c_str());
    return;
  }
  const bench::LoadAverage loadBefore = bench::loadAverage();
  const int runs = runsPerCoreCount();
  for (auto _ : state) {
    for (int run = 0; run < runs; ++run) {
      ProcessOptions options;
      options.executable = selfPath();
      options.arguments = {kOnceFlag, fixture.repo.path().string()};
      options.timeout = std::chrono::minutes(5);
      const bench::AnchorRun git = gitDiff(fixture.repo);
      if (!git.succeeded) {
        state.SkipWithError("git diff of the large change failed");
        return;
      }
      const ProcessResult child = runProcess(options);
      OpenResult result;
      result.gitDiffMs = git.milliseconds;
      result.gitDiffRssMB = git.peakResidentMB;
      std::istringstream line(child.standardOutput);
      line >> result.milliseconds >> result.rssMB >> result.shownRssMB >> result.baselineRssMB >> result.files >>
          result.textMB >> result.linesHeldMB >> result.textsHeldMB;
      for (double& phase : result.phaseMs) line >> phase;
      if (!child.succeeded() || !line) {
        state.SkipWithError(("the opening failed (exit " + std::to_string(child.exitCode.value_or(-1)) +
                             "): " + child.standardError.substr(0, 2000))
                                .c_str());
        return;
      }
      results.push_back(result);
    }
    state.SetIterationTime(median(&OpenResult::milliseconds) / 1000.0);
  }
  state.counters["medianMs"] = median(&OpenResult::milliseconds);
  state.counters["minMs"] = std::min_element(results.begin(), results.end(), [](auto& a, auto& b) {
                              return a.milliseconds < b.milliseconds;
                            })->milliseconds;
  state.counters["maxMs"] = std::max_element(results.begin(), results.end(), [](auto& a, auto& b) {
                              return a.milliseconds < b.milliseconds;
                            })->milliseconds;
  state.counters["runs"] = static_cast<double>(results.size());
  state.counters["rssMB"] = median(&OpenResult::rssMB);
  state.counters["shownRssMB"] = median(&OpenResult::shownRssMB);
  state.counters["baselineRssMB"] = median(&OpenResult::baselineRssMB);
  state.counters["addedRssMB"] = medianOf([](const OpenResult& r) { return r.rssMB - r.baselineRssMB; });
  state.counters["textMB"] = median(&OpenResult::textMB);
  state.counters["addedVsText"] = state.counters["addedRssMB"] / state.counters["textMB"];
  state.counters["linesHeldMB"] = median(&OpenResult::linesHeldMB);
  state.counters["textsHeldMB"] = median(&OpenResult::textsHeldMB);
  for (std::size_t i = 0; i < kPhases.size(); ++i) {
    std::string name = kPhases[i];
    name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    state.counters["phase" + name + "Ms"] = medianOf([i](const OpenResult& r) { return r.phaseMs[i]; });
  }
  state.counters["files"] = static_cast<double>(results.front().files);
  state.counters["gitDiffMs"] = median(&OpenResult::gitDiffMs);
  state.counters["vsGitDiff"] = state.counters["medianMs"] / state.counters["gitDiffMs"];
  state.counters["gitDiffRssMB"] = median(&OpenResult::gitDiffRssMB);
  state.counters["vsGitDiffRounds"] = medianOf([](const OpenResult& r) { return r.milliseconds / r.gitDiffMs; });
  state.counters["cores"] = static_cast<double>(cores);
  state.counters["load1"] = (loadBefore.one + bench::loadAverage().one) / 2;
  state.SetLabel("cores " + pin.cores() + "; goal: vsGitDiff <= 1.0, addedVsText <= 1.0, rssMB <= 100; " +
                 "anchor run: git diff only (meld and gitk not run)");
}
BENCHMARK(BM_OpenLargeBranchDiffInTheApp)
    ->ArgName("cores")
    ->Apply([](benchmark::internal::Benchmark* b) {
      for (std::size_t cores : bench::pinnedCoreCounts()) b->Arg(static_cast<std::int64_t>(cores));
    })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();

}  // namespace
}  // namespace quorvex

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], quorvex::kOnceFlag) == 0) return quorvex::openOnce(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
