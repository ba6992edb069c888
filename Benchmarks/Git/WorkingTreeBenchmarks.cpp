// The working tree of a repository with 2,000 untracked files (20 lines each) and one 100 MB untracked
// log: GitService::workingTreeDiff and GitService::workingTreeStatus (the poll, run again and again
// on the unchanged folder), beside git's own `git diff HEAD` after `git add --intent-to-add .` (on a
// copy of the index, so the service's repository stays as it was; output discarded) and
// `git status --porcelain=v2 --untracked-files=all`; and the poll and git's status in turns, with
// the ratio of their times, on the unchanged tree and after a file is added, removed or saved by
// rename, in this tree and in one with 20,000 untracked files.
//
// Memory: for the service, the resident memory after the operation (rssMB) and the peak during it
// (peakRssMB: VmHWM, reset before each operation); for git, the peak resident memory of the same git
// command run once more after the timed runs (gitPeakRssMB), started from a small launcher so that the
// peak is git's own and not this process's.

#include "GitKitLibgit2/GitServiceLibgit2.h"
#include "AnchorProcess.h"
#include "PlatformFoundation/Process.h"
#include "TestSupport/GitRepoBuilder.h"
#include "TestSupport/ProcessStatus.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {
namespace {

constexpr int kUntrackedFiles = 2000;
constexpr int kLinesPerFile = 20;
constexpr std::int64_t kLogBytes = 100'000'000;
constexpr int kManyUntrackedFiles = 20000;

void makeOld(const std::filesystem::path& file) {
  std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) - std::chrono::hours(1));
}

struct WorkingTreeFixture {
  WorkingTreeFixture() {
    repo.commitFiles({{"README.md", "readme\n"}, {"src/main.cpp", "int main() {}\n"}}, "base");
    for (int file = 0; file < kUntrackedFiles; ++file) {
      std::string content;
      for (int line = 1; line <= kLinesPerFile; ++line) {
        content += "untracked file " + std::to_string(file) + " line " + std::to_string(line) + "\n";
      }
      const std::string path = "notes/dir" + std::to_string(file / 100) + "/note" + std::to_string(file) + ".txt";
      repo.write(path, content);
      makeOld(repo.path() / path);
    }
    {
      std::ofstream log(repo.path() / "build.log", std::ios::binary);
      const std::string line = "2026-12-17 12:00:00.000 INFO worker-3 request handled in 12 ms, status 200 OK\n";
      for (std::int64_t written = 0; written < kLogBytes; written += static_cast<std::int64_t>(line.size())) log << line;
    }
    makeOld(repo.path() / "build.log");
    handle = git.open(repo.path());
    // git's view once every untracked file is marked for adding, on its own copy of the index.
    std::filesystem::copy_file(repo.path() / ".git" / "index", gitIndex);
    runGit({"add", "--intent-to-add", "--", "."}, true);
  }

  std::map<std::string, std::string> gitEnvironment(bool withOwnIndex) const {
    std::map<std::string, std::string> environment = repo.environment();
    if (withOwnIndex) environment["GIT_INDEX_FILE"] = gitIndex.string();
    return environment;
  }

  std::size_t runGit(const std::vector<std::string>& arguments, bool withOwnIndex) {
    std::size_t bytes = 0;
    ProcessOptions options;
    options.executable = "git";
    options.arguments = {"-C", repo.path().string()};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.environment = gitEnvironment(withOwnIndex);
    options.onStandardOutput = [&](std::string_view chunk) {
      bytes += chunk.size();
      return true;
    };
    const ProcessResult result = runProcess(options);
    if (!result.succeeded()) throw std::runtime_error("git failed");
    return bytes;
  }

  // The git command's own peak resident memory.
  double gitPeakMegabytes(const std::vector<std::string>& arguments, bool withOwnIndex) const {
    std::vector<std::string> all = {"-C", repo.path().string()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    const bench::AnchorRun run = bench::runAnchor("git", all, gitEnvironment(withOwnIndex));
    if (!run.succeeded) throw std::runtime_error("git failed");
    return run.peakResidentMB;
  }

  GitRepoBuilder repo;
  std::filesystem::path gitIndex = repo.root() / "git-intent-to-add.index";
  GitServiceLibgit2 git;
  RepoHandle handle;
};

WorkingTreeFixture& fixture() {
  static auto* instance = new WorkingTreeFixture();  // kept for the whole run
  return *instance;
}

/// Lets VmHWM start again from the current resident memory.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void BM_ServiceWorkingTreeStatusPoll(benchmark::State& state) {
  WorkingTreeFixture& f = fixture();
  (void)f.git.workingTreeStatus(f.handle);  // the first poll reads everything once
  WorkingTreeStatus status{0, 0, 0, 0};
  double peak = 0;
  for (auto _ : state) {
    resetPeak();
    status = f.git.workingTreeStatus(f.handle);
    peak = std::max(peak, testing::statusMegabytes("VmHWM"));
    benchmark::DoNotOptimize(status);
  }
  state.counters["addedLines"] = static_cast<double>(status.addedLines);
  state.counters["rssMB"] = testing::statusMegabytes("VmRSS");
  state.counters["peakRssMB"] = peak;
}
BENCHMARK(BM_ServiceWorkingTreeStatusPoll)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ServiceWorkingTreeStatusFirstPoll(benchmark::State& state) {
  WorkingTreeFixture& f = fixture();
  WorkingTreeStatus status{0, 0, 0, 0};
  double peak = 0;
  for (auto _ : state) {
    // A service of its own each time: nothing remembered from an earlier poll.
    GitServiceLibgit2 fresh;
    resetPeak();
    status = fresh.workingTreeStatus(f.handle);
    peak = std::max(peak, testing::statusMegabytes("VmHWM"));
  }
  state.counters["addedLines"] = static_cast<double>(status.addedLines);
  state.counters["peakRssMB"] = peak;
}
BENCHMARK(BM_ServiceWorkingTreeStatusFirstPoll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_GitStatus(benchmark::State& state) {
  WorkingTreeFixture& f = fixture();
  const std::vector<std::string> arguments = {"status", "--porcelain=v2", "--untracked-files=all"};
  for (auto _ : state) f.runGit(arguments, false);
  state.counters["gitPeakRssMB"] = f.gitPeakMegabytes(arguments, false);
}
BENCHMARK(BM_GitStatus)->Unit(benchmark::kMillisecond)->UseRealTime();

// The poll and `git status --porcelain=v2 -uall` taken in turns on the same states, each iteration
// one of each, so that both see the same machine: pollMs and gitStatusMs are their means, ratio the
// poll's over git's. The states: the tree unchanged since the last poll, and just after a file was
// added, one removed, and one saved by rename (as most editors save), each change undone (and polled
// and stated once, untimed) before the next.
enum class PollState { unchanged, fileAdded, fileRemoved, savedByRename };

struct PollStateChange {
  const char* label;
  std::function<void(GitRepoBuilder&)> apply;
  std::function<void(GitRepoBuilder&)> undo;
};

PollStateChange pollStateChange(PollState which) {
  const auto saveByRename = [](GitRepoBuilder& repo, const std::string& text) {
    repo.write("notes/dir1/note100.txt.tmp", text);
    std::filesystem::rename(repo.path() / "notes/dir1/note100.txt.tmp", repo.path() / "notes/dir1/note100.txt");
  };
  switch (which) {
    case PollState::unchanged: return {"unchanged", [](GitRepoBuilder&) {}, [](GitRepoBuilder&) {}};
    case PollState::fileAdded:
      return {"file added", [](GitRepoBuilder& repo) { repo.write("notes/dir0/added.txt", "added\n"); },
              [](GitRepoBuilder& repo) { repo.remove("notes/dir0/added.txt"); }};
    case PollState::fileRemoved:
      return {"file removed", [](GitRepoBuilder& repo) { repo.remove("notes/dir0/note0.txt"); },
              [](GitRepoBuilder& repo) { repo.write("notes/dir0/note0.txt", "restored\n"); }};
    case PollState::savedByRename:
      return {"saved by rename", [=](GitRepoBuilder& repo) { saveByRename(repo, "saved once\n"); },
              [=](GitRepoBuilder& repo) { saveByRename(repo, "saved again\n"); }};
  }
  return {"unchanged", [](GitRepoBuilder&) {}, [](GitRepoBuilder&) {}};
}

template <typename Fixture>
void pollBesideGitStatus(benchmark::State& state, Fixture& f) {
  const PollStateChange change = pollStateChange(static_cast<PollState>(state.range(0)));
  state.SetLabel(change.label);
  const std::vector<std::string> status = {"status", "--porcelain=v2", "--untracked-files=all"};
  (void)f.git.workingTreeStatus(f.handle);  // the first poll reads everything once
  f.runGit(status, false);
  using Clock = std::chrono::steady_clock;
  Clock::duration poll{};
  Clock::duration gitStatus{};
  for (auto _ : state) {
    change.apply(f.repo);
    const auto start = Clock::now();
    benchmark::DoNotOptimize(f.git.workingTreeStatus(f.handle));
    const auto between = Clock::now();
    f.runGit(status, false);
    poll += between - start;
    gitStatus += Clock::now() - between;
    change.undo(f.repo);
    (void)f.git.workingTreeStatus(f.handle);
    f.runGit(status, false);
  }
  const double iterations = static_cast<double>(state.iterations());
  const auto milliseconds = [&](Clock::duration total) {
    return std::chrono::duration<double, std::milli>(total).count() / iterations;
  };
  state.counters["pollMs"] = milliseconds(poll);
  state.counters["gitStatusMs"] = milliseconds(gitStatus);
  state.counters["ratio"] = milliseconds(poll) / milliseconds(gitStatus);
}

void BM_StatusPollBesideGitStatus(benchmark::State& state) { pollBesideGitStatus(state, fixture()); }
BENCHMARK(BM_StatusPollBesideGitStatus)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0)
    ->DenseRange(0, 3);

// The same with 20,000 untracked files (in 200 folders) beside the 2,000 tracked ones.
struct ManyUntrackedFixture {
  ManyUntrackedFixture() {
    repo.commitFiles({{"README.md", "readme\n"}}, "base");
    for (int file = 0; file < 2000; ++file) {
      repo.write("notes/dir" + std::to_string(file / 100) + "/note" + std::to_string(file) + ".txt", "tracked\n");
    }
    repo.commit("tracked notes");
    for (int file = 0; file < kManyUntrackedFiles; ++file) {
      const std::string path = "untracked/dir" + std::to_string(file / 100) + "/file" + std::to_string(file) + ".txt";
      repo.write(path, "untracked file " + std::to_string(file) + "\n");
      makeOld(repo.path() / path);
    }
    handle = git.open(repo.path());
  }
  std::size_t runGit(const std::vector<std::string>& arguments, bool) {
    ProcessOptions options;
    options.executable = "git";
    options.arguments = {"-C", repo.path().string()};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.environment = repo.environment();
    options.onStandardOutput = [](std::string_view) { return true; };
    if (!runProcess(options).succeeded()) throw std::runtime_error("git failed");
    return 0;
  }
  GitRepoBuilder repo;
  GitServiceLibgit2 git;
  RepoHandle handle;
};

void BM_StatusPollBesideGitStatusManyUntracked(benchmark::State& state) {
  static auto* instance = new ManyUntrackedFixture();  // kept for the whole run
  pollBesideGitStatus(state, *instance);
}
BENCHMARK(BM_StatusPollBesideGitStatusManyUntracked)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0)
    ->DenseRange(0, 3);

void BM_ServiceWorkingTreeDiff(benchmark::State& state) {
  WorkingTreeFixture& f = fixture();
  std::size_t files = 0;
  std::int64_t lines = 0;
  double peak = 0;
  for (auto _ : state) {
    resetPeak();
    Diff diff = f.git.workingTreeDiff(f.handle, "HEAD", 3);
    peak = std::max(peak, testing::statusMegabytes("VmHWM"));
    files = diff.files.size();
    lines = 0;
    for (const auto& file : diff.files) lines += file.lineCounts().added;
    benchmark::DoNotOptimize(diff);
  }
  state.counters["files"] = static_cast<double>(files);
  state.counters["addedLines"] = static_cast<double>(lines);
  state.counters["rssMB"] = testing::statusMegabytes("VmRSS");
  state.counters["peakRssMB"] = peak;
}
BENCHMARK(BM_ServiceWorkingTreeDiff)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GitDiffAfterIntentToAdd(benchmark::State& state) {
  WorkingTreeFixture& f = fixture();
  std::size_t bytes = 0;
  const std::vector<std::string> arguments = {"diff", "--no-renames", "--no-color", "-U3", "HEAD"};
  for (auto _ : state) bytes = f.runGit(arguments, true);
  state.counters["outputBytes"] = static_cast<double>(bytes);
  state.counters["gitPeakRssMB"] = f.gitPeakMegabytes(arguments, true);
}
BENCHMARK(BM_GitDiffAfterIntentToAdd)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quorvex
