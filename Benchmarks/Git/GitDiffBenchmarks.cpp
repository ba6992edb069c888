// Loading the diff of a large change (one commit touching 2,000 files and 200,000 lines) through
// GitService::diff into the domain Diff, beside `git diff` of the same range printing it (output
// discarded) and libgit2 producing the same diff with callbacks that keep nothing.
//
// The repository is made once per run with git fast-import in a temporary folder.

#include "GitKitLibgit2/GitServiceLibgit2.h"
#include "GitKitLibgit2/Libgit2Handles.h"
#include "GitKitLibgit2/Libgit2Runtime.h"
#include "TestSupport/GitRepoBuilder.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace quorvex {
namespace {

constexpr int kFiles = 2000;
constexpr int kLinesPerFile = 200;
constexpr int kChangeEvery = 4;  // 50 lines changed per file: 50 removed + 50 added

std::string lineText(int file, int line, bool changed) {
  std::string text = "    value_" + std::to_string(file) + "_" + std::to_string(line) + " = compute(" +
                     std::to_string(line * 31 % 977) + ", \"label\");";
  if (line % 10 == 0) text += "  // gr\xc3\xbc\xc3\x9f \xe2\x9c\x93";  // some non-ASCII text
  if (changed) text += " // changed";
  return text + "\n";
}

std::string fileContent(int file, bool changed) {
  std::string content;
  content.reserve(kLinesPerFile * 60);
  for (int line = 1; line <= kLinesPerFile; ++line) content += lineText(file, line, changed && line % kChangeEvery == 0);
  return content;
}

std::string fastImportStream() {
  std::string stream;
  // The base commit must be written first: the head commit's "from :1" refers to the mark that
  // base sets.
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
      // fast-import reads exactly this many bytes, so the count has to be the byte length, which
      // exceeds the character count here. The newline after the content is not counted.
      stream += "data " + std::to_string(content.size()) + "\n" + content + "\n";
    }
  };
  commit("base", "base", false, false);
  commit("head", "large change", true, true);
  return stream;
}

struct Fixture {
  Fixture() {
    repo.fastImport(fastImportStream());
    // Opening needs the repository on disk, so it follows the import.
    handle = git.open(repo.path());
  }
  GitRepoBuilder repo;
  GitServiceLibgit2 git;
  RepoHandle handle;
};

Fixture& fixture() {
  static Fixture* instance = new Fixture();  // kept for the whole run
  return *instance;
}

void BM_GitServiceDiff(benchmark::State& state) {
  Fixture& f = fixture();
  std::int64_t lines = 0;
  for (auto _ : state) {
    // The diff is built and freed within the iteration, so its destruction is timed along with the
    // load.
    Diff diff = f.git.diff(f.handle, "base", "head", 3);
    lines = 0;
    for (const auto& file : diff.files) {
      for (const auto& hunk : file.hunks) lines += static_cast<std::int64_t>(hunk.lines.size());
    }
    benchmark::DoNotOptimize(diff);
  }
  state.counters["diffLines"] = static_cast<double>(lines);
}
BENCHMARK(BM_GitServiceDiff)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GitCommandLineDiff(benchmark::State& state) {
  Fixture& f = fixture();
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    ProcessOptions options;
    options.executable = "git";
    // Three dots compare the merge base with head. As base is the parent of head, that is base
    // itself, and the range equals the one the other benchmarks use.
    options.arguments = {"-C", f.repo.path().string(), "diff", "--no-renames", "--no-color", "-U3", "base...head"};
    options.environment = f.repo.environment();
    options.onStandardOutput = [&](std::string_view chunk) {
      bytes += chunk.size();
      return true;
    };
    ProcessResult result = runProcess(options);
    if (!result.succeeded()) state.SkipWithError("git diff failed");
  }
  state.counters["outputBytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_GitCommandLineDiff)->Unit(benchmark::kMillisecond)->UseRealTime();

// libgit2 alone: the same trees and options, callbacks that only count.
void BM_Libgit2DiffForeachOnly(benchmark::State& state) {
  Fixture& f = fixture();
  ensureLibgit2Initialized();
  std::size_t lines = 0;
  for (auto _ : state) {
    // Opening the repository and resolving both trees happen in each iteration and count towards
    // its time.
    libgit2::RepositoryPtr repo = openRepositoryNoSearch(f.repo.path());
    git_object* base = nullptr;
    git_object* head = nullptr;
    // Peeling to the tree is what makes the casts to git_tree* below valid.
    git_revparse_single(&base, repo.get(), "base^{tree}");
    git_revparse_single(&head, repo.get(), "head^{tree}");
    libgit2::ObjectPtr baseTree(base);
    libgit2::ObjectPtr headTree(head);
    git_diff_options options;
    git_diff_options_init(&options, GIT_DIFF_OPTIONS_VERSION);
    git_diff* raw = nullptr;
    git_diff_tree_to_tree(&raw, repo.get(), reinterpret_cast<git_tree*>(base), reinterpret_cast<git_tree*>(head),
                          &options);
    libgit2::DiffPtr diff(raw);
    lines = 0;
    // The tree comparison above finds the changed files; their line diffs are computed during this
    // walk, so leaving it out would skip most of the work.
    git_diff_foreach(
        diff.get(), [](const git_diff_delta*, float, void*) { return 0; }, nullptr,
        [](const git_diff_delta*, const git_diff_hunk*, void*) { return 0; },
        [](const git_diff_delta*, const git_diff_hunk*, const git_diff_line*, void* payload) {
          // The payload is the address of lines. Context lines are counted too, and a nonzero
          // return would stop the walk.
          ++*static_cast<std::size_t*>(payload);
          return 0;
        },
        &lines);
  }
  state.counters["diffLines"] = static_cast<double>(lines);
}
BENCHMARK(BM_Libgit2DiffForeachOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quorvex
