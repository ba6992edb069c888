// The large change of the engine benchmarks timed as a user waits for it: each measurement runs in a
// fresh process of its own (no memory left over from an earlier round), beside `git diff` printing
// the same change, the phases of one round after each other so that all see the same machine load.
// Phases:
//   git diff     `git diff --no-renames` of base...head, output to /dev/null
//   diff         GitService::diff of base and head into the domain Diff, until the Diff is returned
//   diff+free    the same, and the Diff freed again
//   prepare      the review's inputs (post-change content of every file, comment anchors), the diff
//                already loaded as it is when a review starts; and its two parts:
//   contents     the post-change content alone
//   anchors      the comment anchors alone, the content already loaded
//   review       a whole single-pass review, the diff already loaded
//
//
// The rounds run with the core count pinned to each of QUORVEX_BENCH_CORES in turn (2, 4 and 8 by
// default: the first of the cores taskset gave this process; git diff and every phase's process on
// the same cores), the machine's load printed beside them. For each, the medians are printed, and
// beside git diff's: the diff's in-process time and its whole process (start to exit) as multiples
// of git diff's (goal at most 0.5x), the review's in-process time (goal at most 0.6x), each also as
// the median of the rounds' own ratios; and the diff phase's peak resident memory (VmHWM). With
// "busy" after the rounds, each pinned pass is followed by one with a busy loop on each pinned core.
//
//   EngineFreshProcessBenchmarks [rounds] [busy]   (default 5 rounds)
#include "CoreReviewEngine/PostChangeFileContent.h"
#include "LargeChange.h"
#include "PinnedCores.h"
#include "PlatformFoundation/Executors.h"
#include "PlatformFoundation/Process.h"
#include "TestSupport/GitRepoBuilder.h"
#include "TestSupport/ProcessStatus.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quorvex {
namespace {

using namespace largechange;
using Clock = std::chrono::steady_clock;

double millisecondsOf(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// This process's peak resident memory (VmHWM) in MB.
double peakResidentMegabytes() { return testing::statusMegabytes("VmHWM"); }

// One measurement in this process; prints the milliseconds (for "diff": loading, then freeing, then
// the peak resident memory in MB with the diff loaded).
int runPhase(std::string_view phase, const std::filesystem::path& folder) {
  double elapsed = 0;
  if (phase == "diff") {
    GitServiceLibgit2 git;
    const RepoHandle handle = git.open(folder);
    Diff diff;
    elapsed = millisecondsOf([&] { diff = git.diff(handle, "base", "head", 3); });
    if (diff.files.size() != kFiles) return 1;
    const double peak = peakResidentMegabytes();
    const double freeing = millisecondsOf([&] { diff = Diff(); });
    std::printf("%.1f %.1f %.1f\n", elapsed, freeing, peak);
    return 0;
  } else if (phase == "prepare") {
    const ReviewSetup setup(folder);
    const DiffReviewRunner runner = setup.runner();
    std::size_t files = 0;
    elapsed = millisecondsOf([&] { files = runner.prepareInputs(setup.review, setup.diff, setup.bookmark).fileLines->size(); });
    if (files != kFiles) return 1;
  } else if (phase == "contents") {
    const ReviewSetup setup(folder);
    std::size_t files = 0;
    elapsed = millisecondsOf([&] {
      files = PostChangeFileContent::load(setup.diff, setup.review, *setup.bookmarks, setup.bookmark, *setup.git,
                                          *setup.reader)
                  .size();
    });
    if (files != kFiles) return 1;
  } else if (phase == "anchors") {
    const ReviewSetup setup(folder);
    PostChangeLines lines = PostChangeFileContent::load(setup.diff, setup.review, *setup.bookmarks, setup.bookmark,
                                                        *setup.git, *setup.reader);
    std::size_t files = 0;
    elapsed = millisecondsOf([&] {
      files = PreparedReviewInputs::prepare(setup.diff, setup.review, std::move(lines), nullptr).commentAnchors.files.size();
    });
    if (files != kFiles) return 1;
  } else if (phase == "review") {
    const ReviewSetup setup(folder);
    const DiffReviewRunner runner = setup.runner();
    elapsed = millisecondsOf([&] { setup.runSinglePass(runner); });
  } else {
    return 2;
  }
  std::printf("%.1f\n", elapsed);
  return 0;
}

void report(const char* name, std::vector<double> times, const char* goal = "") {
  std::sort(times.begin(), times.end());
  std::printf("%-10s fastest %8.1f ms   median %8.1f ms   (%zu rounds)%s\n", name, times.front(),
              times[times.size() / 2], times.size(), goal);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Spins one loop per core this thread may run on until destroyed: those cores as busy as a build
// makes them.
class BusyLoops {
 public:
  BusyLoops() {
    const std::size_t cores = usableCoreCount();
    for (std::size_t i = 0; i < cores; ++i) {
      loops_.emplace_back([this] {
        volatile std::uint64_t spin = 0;
        while (!stop_.load(std::memory_order_relaxed)) spin = spin + 1;
      });
    }
  }
  BusyLoops(const BusyLoops&) = delete;
  BusyLoops& operator=(const BusyLoops&) = delete;
  ~BusyLoops() {
    stop_.store(true);
    for (auto& loop : loops_) loop.join();
  }
  [[nodiscard]] std::size_t count() const { return loops_.size(); }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> loops_;
};

ProcessOptions gitDiffOptions(const GitRepoBuilder& repo) {
  ProcessOptions options;
  options.executable = "/bin/sh";
  options.arguments = {"-c", "exec git -C \"$0\" diff --no-renames --no-color -U3 base...head >/dev/null",
                       repo.path().string()};
  options.environment = repo.environment();
  return options;
}

double medianRatio(const std::vector<double>& numerators, const std::vector<double>& denominators) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < numerators.size() && i < denominators.size(); ++i) {
    ratios.push_back(numerators[i] / denominators[i]);
  }
  return median(ratios);
}

int runPass(const std::string& condition, const GitRepoBuilder& repo, int rounds) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  constexpr std::array phases{"diff", "prepare", "contents", "anchors", "review"};

  const bench::LoadAverage loadBefore = bench::loadAverage();
  std::vector<double> gitDiff;
  std::vector<double> diffAndFree;
  std::vector<double> diffPeak;
  std::array<std::vector<double>, phases.size()> times;
  // Each phase's process from its start to its exit.
  std::array<std::vector<double>, phases.size()> wholeTimes;
  for (int i = 0; i < rounds; ++i) {
    const ProcessOptions gitOptions = gitDiffOptions(repo);
    bool succeeded = false;
    gitDiff.push_back(millisecondsOf([&] { succeeded = runProcess(gitOptions).succeeded(); }));
    if (!succeeded) return 1;

    for (std::size_t p = 0; p < phases.size(); ++p) {
      ProcessOptions options;
      options.executable = self;
      options.arguments = {"--phase", phases[p], repo.path().string()};
      ProcessResult result;
      wholeTimes[p].push_back(millisecondsOf([&] { result = runProcess(options); }));
      if (!result.succeeded()) {
        std::fprintf(stderr, "%s failed: %s\n", phases[p], result.standardError.c_str());
        return 1;
      }
      char* rest = nullptr;
      times[p].push_back(std::strtod(result.standardOutput.c_str(), &rest));
      if (p == 0) {
        diffAndFree.push_back(times[p].back() + std::strtod(rest, &rest));
        diffPeak.push_back(std::strtod(rest, nullptr));
      }
    }
  }
  const bench::LoadAverage loadAfter = bench::loadAverage();
  std::printf("%s, load %.1f -> %.1f:\n", condition.c_str(), loadBefore.one, loadAfter.one);
  report("git diff", gitDiff);
  report(phases[0], times[0]);
  report("diff whole", wholeTimes[0]);
  report("diff+free", diffAndFree);
  for (std::size_t p = 1; p < phases.size(); ++p) report(phases[p], times[p]);
  const std::size_t review = phases.size() - 1;
  std::printf("diff / git diff        in-process %.2fx (rounds %.2fx)   whole %.2fx (rounds %.2fx)   goal: <= 0.5x\n",
              median(times[0]) / median(gitDiff), medianRatio(times[0], gitDiff),
              median(wholeTimes[0]) / median(gitDiff), medianRatio(wholeTimes[0], gitDiff));
  std::printf("review / git diff      in-process %.2fx (rounds %.2fx)   whole %.2fx   goal: <= 0.6x in-process\n",
              median(times[review]) / median(gitDiff), medianRatio(times[review], gitDiff),
              median(wholeTimes[review]) / median(gitDiff));
  std::printf("diff peak resident memory (median)  %.1f MB\n", median(diffPeak));
  return 0;
}

int runAll(int rounds, bool busy) {
  GitRepoBuilder repo;
  repo.fastImport(fastImportStream());
  for (const std::size_t cores : bench::pinnedCoreCounts()) {
    const bench::PinnedCores pin(cores);
    if (!pin.pinned()) {
      std::printf("%zu cores: not run (this process may use %zu)\n", cores, pin.available());
      continue;
    }
    const std::string pinned = std::to_string(cores) + " cores (" + pin.cores() + ")";
    if (const int failed = runPass(pinned, repo, rounds)) return failed;
    if (!busy) continue;
    const BusyLoops loops;
    if (const int failed = runPass(pinned + ", " + std::to_string(loops.count()) + " busy loops", repo, rounds)) {
      return failed;
    }
  }
  return 0;
}

}  // namespace
}  // namespace quorvex

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--phase") return quorvex::runPhase(argv[2], argv[3]);
  const bool busy = argc >= 3 && std::string_view(argv[2]) == "busy";
  return quorvex::runAll(argc >= 2 ? std::max(1, std::atoi(argv[1])) : 5, busy);
}
