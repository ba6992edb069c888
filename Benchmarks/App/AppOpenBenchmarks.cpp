// Opening the engine's large change (2,000 files, 400,000 changed lines) in the application itself:
// the application's live composition (AppDependencies::live and the main window, over a temporary data
// folder, under the offscreen platform) with the change's repository in its library and its overview
// shown, timed from the click on the overview's branch-diff button until the file list holds every
// file and the first file's rows are placed with their syntax colours, then painted.
//
// Every run is a fresh process (this executable started again with --open-once); the repository is
// made once with git fast-import. Reported: the median time, the resident memory (VmRSS) with the
// diff open once its loading has finished (rssMB), at the timed frame (shownRssMB) and before the
// click (baselineRssMB), beside their goals and two anchors: `git diff base head` of the same
// repository, measured here (its peak resident memory, gitDiffRssMB), and meld with the same diff open
// (meldRssMB: its settled VmRSS, measured once beside this application; meld is not run here). With
// QUORVEX_APP_BENCHMARK_PHASES set, a single run (--open-once <repository>) also prints on stderr the
// click's CLOCK_MONOTONIC time (to cut a perf recording) and when each step of the opening was seen,
// with the resident memory then.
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
#include "LargeChange.h"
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

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QTimer>

#include <algorithm>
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
#include <vector>

namespace quorvex {
namespace {

constexpr const char* kBundle = "app.quorvex.app-benchmark";
constexpr const char* kOnceFlag = "--open-once";
constexpr int kRuns = 5;
// meld with this branch diff open, settled (VmRSS), as measured once beside the application.
constexpr double kMeldRssMB = 72;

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

struct OpenResult {
  double milliseconds = 0;
  double rssMB = 0;
  double shownRssMB = 0;
  double baselineRssMB = 0;
  std::size_t files = 0;
};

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
  // With QUORVEX_APP_BENCHMARK_PHASES set, when each step of the opening was first seen, on stderr.
  const bool tracePhases = std::getenv("QUORVEX_APP_BENCHMARK_PHASES") != nullptr;
  std::vector<std::pair<std::string, std::function<bool()>>> phases = {
      {"diff", [&] { return controller.diff() != nullptr; }},
      {"listed", [&] { return listedFiles(*surface->fileList()) > 0; }},
      {"fileView", [&] { return surface->singleFileView() != nullptr; }},
      {"lines", [&] { auto id = controller.selectedFilePath(); return id && controller.fileLineCache().contains(*id); }},
      {"intraLine", [&] { auto id = controller.selectedFilePath(); return id && controller.intraLineByFile().contains(*id); }},
      {"colours", [&] { auto id = controller.selectedFilePath(); return id && controller.highlightedByFile().contains(*id); }},
      {"loaded", [&] { return controller.diff() != nullptr && !controller.isLoadingDiff(); }},
  };
  if (tracePhases) {
    timespec clicked{};
    clock_gettime(CLOCK_MONOTONIC, &clicked);
    std::fprintf(stderr, "click at %ld.%09ld (CLOCK_MONOTONIC)\n", static_cast<long>(clicked.tv_sec), clicked.tv_nsec);
  }
  const bool shown = runUntil([&] {
    if (tracePhases) {
      for (auto it = phases.begin(); it != phases.end();) {
        if (it->second()) {
          std::fprintf(stderr, "%s %.1f (VmRSS %.1f MB)\n", it->first.c_str(),
                       std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
                       statusMegabytes("VmRSS"));
          it = phases.erase(it);
        } else {
          ++it;
        }
      }
    }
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
  if (!runUntil([&] { return !controller.isLoadingDiff(); })) return 11;
  runFor(kReleaseDelay + std::chrono::seconds(2));
  result.rssMB = statusMegabytes("VmRSS");
  std::printf("%.3f %.3f %.3f %.3f %zu\n", result.milliseconds, result.rssMB, result.shownRssMB,
              result.baselineRssMB, result.files);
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

// The peak resident memory of `git diff base head` in `repo`, its output thrown away; 0 when it
// could not run.
double gitDiffPeakRssMB(const std::filesystem::path& repo) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const std::string dir = repo.string();
  std::vector<std::string> args = {"git", "-C", dir, "diff", "--no-color", "base", "head"};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, "/usr/bin/git", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return 0;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 0;
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::string selfPath() {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error).string();
}

void BM_OpenLargeBranchDiffInTheApp(benchmark::State& state) {
  static Fixture fixture;  // kept for the whole run, removed at exit
  std::vector<OpenResult> results;
  auto median = [&](double OpenResult::*field) {
    std::vector<double> values;
    for (const auto& r : results) values.push_back(r.*field);
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  for (auto _ : state) {
    for (int run = 0; run < kRuns; ++run) {
      ProcessOptions options;
      options.executable = selfPath();
      options.arguments = {kOnceFlag, fixture.repo.path().string()};
      options.timeout = std::chrono::minutes(5);
      const ProcessResult child = runProcess(options);
      OpenResult result;
      std::istringstream line(child.standardOutput);
      if (!child.succeeded() || !(line >> result.milliseconds >> result.rssMB >> result.shownRssMB >> result.baselineRssMB >>
                                   result.files)) {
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
  state.counters["files"] = static_cast<double>(results.front().files);
  state.counters["gitDiffRssMB"] = gitDiffPeakRssMB(fixture.repo.path());
  state.counters["meldRssMB"] = kMeldRssMB;
  state.SetLabel("goal: time <= 800 ms, rssMB <= 100");
}
BENCHMARK(BM_OpenLargeBranchDiffInTheApp)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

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
