// The library's idle poll of its repositories' current branches, in a library of one repository with
// 50,000 loose branches and in one of 1,000 small repositories: as the repository list polls them
// (through a CurrentBranchCache, which asks GitService::open and GitService::branches only for a
// repository whose HEAD or refs changed; "through the cache") and, beside it, with the service asked
// for every repository ("every repository asked"). Each gives the CPU time one poll takes
// (cpuMsPerPoll) and the share of one core the poll takes when repeated at the list's refresh pause
// (coreSharePercent).

#include "GitKit/CurrentBranchCache.h"
#include "GitKitLibgit2/GitServiceLibgit2.h"
#include "TestSupport/GitRepoBuilder.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvex {
namespace {

// The repository list's pause between two refreshes of the current branches.
constexpr double kRefreshPauseMs = 3000.0;

double processCpuMs() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

/// Everything under `folder` an hour older, as a library left alone for a while is.
void settleFolder(const std::filesystem::path& folder) {
  const auto older = [](const std::filesystem::path& path) {
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) - std::chrono::hours(1));
  };
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_symlink()) older(entry.path());
  }
  older(folder);
}

struct ManyBranchesLibrary {
  ManyBranchesLibrary() {
    repo.commitFiles({{"README.md", "readme\n"}}, "base");
    const std::string head = repo.revParse("HEAD");
    std::string commands;
    for (int branch = 0; branch < 50000; ++branch) {
      commands += "create refs/heads/branch" + std::to_string(branch) + " " + head + "\n";
    }
    repo.git({"update-ref", "--no-deref", "--stdin"}, commands);
    settleFolder(repo.path());
    folders.push_back(repo.path());
  }
  GitRepoBuilder repo;
  std::vector<std::filesystem::path> folders;
};

struct ManyRepositoriesLibrary {
  ManyRepositoriesLibrary() {
    source.commitFiles({{"README.md", "readme\n"}, {"src/main.cpp", "int main() {}\n"}}, "base");
    source.branch("feature");
    for (int copy = 0; copy < 1000; ++copy) {
      const std::filesystem::path folder = source.root() / ("library") / ("repo" + std::to_string(copy));
      std::filesystem::create_directories(folder.parent_path());
      std::filesystem::copy(source.path(), folder, std::filesystem::copy_options::recursive);
      folders.push_back(folder);
    }
    settleFolder(source.root() / "library");
  }
  GitRepoBuilder source;
  std::vector<std::filesystem::path> folders;
};

template <typename Library>
void pollLibrary(benchmark::State& state, const Library& library) {
  const bool throughCache = state.range(0) != 0;
  state.SetLabel(throughCache ? "through the cache" : "every repository asked");
  GitServiceLibgit2 git;
  CurrentBranchCache cache;
  const auto poll = [&] {
    std::size_t current = 0;
    for (const std::filesystem::path& folder : library.folders) {
      const auto read = [&]() -> std::optional<std::string> {
        for (const BranchRef& branch : git.branches(git.open(folder))) {
          if (branch.isCurrent) return branch.name;
        }
        return std::nullopt;
      };
      current += (throughCache ? cache.currentBranch(folder, read) : read()) ? 1 : 0;
    }
    return current;
  };
  benchmark::DoNotOptimize(poll());  // the first poll reads every list once
  double cpuMs = 0;
  for (auto _ : state) {
    const double before = processCpuMs();
    benchmark::DoNotOptimize(poll());
    cpuMs += processCpuMs() - before;
  }
  const double perPoll = cpuMs / static_cast<double>(state.iterations());
  state.counters["cpuMsPerPoll"] = perPoll;
  state.counters["coreSharePercent"] = 100.0 * perPoll / (kRefreshPauseMs + perPoll);
}

void BM_LibraryPollFiftyThousandBranches(benchmark::State& state) {
  static const auto* library = new ManyBranchesLibrary();  // kept for the whole run
  pollLibrary(state, *library);
}
BENCHMARK(BM_LibraryPollFiftyThousandBranches)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0)->DenseRange(0, 1);

void BM_LibraryPollThousandRepositories(benchmark::State& state) {
  static const auto* library = new ManyRepositoriesLibrary();  // kept for the whole run
  pollLibrary(state, *library);
}
BENCHMARK(BM_LibraryPollThousandRepositories)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0)->DenseRange(0, 1);

}  // namespace
}  // namespace quorvex
