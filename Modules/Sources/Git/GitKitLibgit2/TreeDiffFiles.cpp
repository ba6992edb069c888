#include "GitKitLibgit2/TreeDiffFiles.h"

#include "GitKit/GitError.h"
#include "GitKitLibgit2/DiffBuildState.h"
#include "GitKitLibgit2/Libgit2Handles.h"
#include "GitKitLibgit2/Libgit2Runtime.h"
#include "GitKitLibgit2/WorkingTreeRuleFiles.h"
#include "PlatformFoundation/Executors.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <optional>
#include <string_view>
#include <system_error>
#include <string>
#include <thread>
#include <utility>

namespace quorvex {
namespace {

using namespace libgit2;

using PatchPtr = Owned<git_patch, git_patch_free>;

// Below this many files per worker, fewer workers (or the calling thread alone) are quicker.
constexpr std::size_t kFilesPerWorker = 64;
// Every repository handle of a process reads a pack through the same libgit2 pack object and its
// locks; past four workers they wait on each other more than they gain.
constexpr std::size_t kMaxWorkers = 4;
// Workers take runs of files from a shared counter, many short runs each, so that they finish close
// together however the file sizes differ.
constexpr std::size_t kRunsPerWorker = 16;
// Each run diffs the trees again for its paths: a run shorter than this costs more than it evens out.
constexpr std::size_t kMinFilesPerRun = 16;

DiffPtr treeDiff(git_repository* repo, git_tree* oldTree, git_tree* newTree, const git_diff_options& options) {
  clearLibgit2Error();
  git_diff* raw = nullptr;
  if (git_diff_tree_to_tree(&raw, repo, oldTree, newTree, &options) != 0) {
    git_diff_free(raw);
    throw GitError::diffFailed(libgit2ErrorOr("git_diff_tree_to_tree failed"));
  }
  return DiffPtr(raw);
}

const char* deltaPath(const git_diff_delta& delta) {
  return delta.new_file.path != nullptr ? delta.new_file.path : delta.old_file.path;
}

/// The file of one delta, as git_diff_foreach reports it; absent for a delta it skips.
std::optional<DiffFile> patchFile(git_diff* diff, std::size_t index) {
  clearLibgit2Error();
  git_patch* raw = nullptr;
  if (git_patch_from_diff(&raw, diff, index) != 0) {
    throw GitError::diffFailed(libgit2ErrorOr("git_patch_from_diff failed"));
  }
  if (raw == nullptr) return std::nullopt;
  const PatchPtr patch(raw);
  DiffBuildState state;
  state.fileStarted(*git_patch_get_delta(patch.get()));
  const std::size_t hunks = git_patch_num_hunks(patch.get());
  for (std::size_t h = 0; h < hunks; ++h) {
    const git_diff_hunk* hunk = nullptr;
    std::size_t lines = 0;
    if (git_patch_get_hunk(&hunk, &lines, patch.get(), h) != 0) {
      throw GitError::diffFailed(libgit2ErrorOr("git_patch_get_hunk failed"));
    }
    state.hunkStarted(*hunk);
    for (std::size_t l = 0; l < lines; ++l) {
      const git_diff_line* line = nullptr;
      if (git_patch_get_line_in_hunk(&line, patch.get(), h, l) != 0) {
        throw GitError::diffFailed(libgit2ErrorOr("git_patch_get_line_in_hunk failed"));
      }
      state.lineReceived(*line);
    }
  }
  std::vector<DiffFile> files = state.finish();
  return std::move(files.front());
}

/// The shared work of one diff: the files of each run of deltas, filled by whichever worker takes it.
struct Work {
  const git_oid* oldTree = nullptr;
  const git_oid* newTree = nullptr;
  const git_diff_options* options = nullptr;
  /// The path of every delta, in delta order.
  std::vector<std::string> paths;
  std::size_t runLength = 1;
  std::vector<std::vector<DiffFile>> runs;
  std::atomic<std::size_t> next{0};
};

/// One worker: its own repository and trees, and for each run it takes a diff limited to the run's
/// paths, collected by DiffBuildState as the whole diff would be. Should such a diff not list exactly
/// the run's files (a path that also names a folder on the other side, paths compared without case),
/// the run's patches are taken from the whole diff instead.
void runWorker(Work& work, git_repository* repo) {
  TreePtr trees[2];
  const git_oid* ids[2] = {work.oldTree, work.newTree};
  for (int i = 0; i < 2; ++i) {
    if (ids[i] == nullptr) continue;
    git_tree* raw = nullptr;
    if (git_tree_lookup(&raw, repo, ids[i]) != 0) throw GitError::diffFailed(libgit2ErrorOr("git_tree_lookup failed"));
    trees[i].reset(raw);
  }
  DiffPtr whole;
  std::vector<char*> pathspec;
  for (;;) {
    const std::size_t run = work.next.fetch_add(1);
    if (run >= work.runs.size()) return;
    const std::size_t first = run * work.runLength;
    const std::size_t end = std::min(first + work.runLength, work.paths.size());
    pathspec.clear();
    for (std::size_t i = first; i < end; ++i) pathspec.push_back(work.paths[i].data());
    git_diff_options options = *work.options;
    options.flags |= GIT_DIFF_DISABLE_PATHSPEC_MATCH;
    options.pathspec = git_strarray{pathspec.data(), pathspec.size()};
    const DiffPtr limited = treeDiff(repo, trees[0].get(), trees[1].get(), options);
    bool exact = git_diff_num_deltas(limited.get()) == end - first;
    for (std::size_t i = 0; exact && i < end - first; ++i) {
      exact = work.paths[first + i] == deltaPath(*git_diff_get_delta(limited.get(), i));
    }
    if (exact) {
      work.runs[run] = DiffBuildState::files(limited.get());
      continue;
    }
    if (!whole) whole = treeDiff(repo, trees[0].get(), trees[1].get(), *work.options);
    for (std::size_t i = first; i < end; ++i) {
      if (std::optional<DiffFile> file = patchFile(whole.get(), i)) work.runs[run].push_back(std::move(*file));
    }
  }
}

/// Whether the patches of `diff` come out the same when made through a handle without the working
/// tree: libgit2 looks each file's diff driver up in the attribute files, and with a working tree it
/// also resolves the file's folder there (a real path per file, the kernel walking every component)
/// and reads each folder's `.gitattributes`. Without a working tree it skips exactly those: the
/// same answers when no folder holds a `.gitattributes` (checked by `rules`), no path of the diff is
/// a folder in the working tree (a folder-only pattern would match it there), and the index holds
/// none (without a working tree its root file may not define macros).
bool patchesNeedNoWorkingTree(git_repository* repo, const WorkingTreeRuleFiles& rules, git_diff* diff) {
  if (rules.root().empty() || rules.foundAttributeFiles()) return false;
  git_index* index = nullptr;
  if (git_repository_index(&index, repo) != 0) {
    clearLibgit2Error();
    return false;
  }
  const IndexPtr owned(index);
  const std::string_view name = ".gitattributes";
  const std::size_t entries = git_index_entrycount(index);
  for (std::size_t i = 0; i < entries; ++i) {
    const std::string_view path(git_index_get_byindex(index, i)->path);
    if (path.ends_with(name) && (path.size() == name.size() || path[path.size() - name.size() - 1] == '/'))
      return false;
  }
  const std::size_t deltas = git_diff_num_deltas(diff);
  for (std::size_t i = 0; i < deltas; ++i) {
    const git_diff_delta* delta = git_diff_get_delta(diff, i);
    for (const char* path : {delta->old_file.path, delta->new_file.path}) {
      std::error_code error;
      if (path != nullptr && std::filesystem::is_directory(rules.root() / path, error)) return false;
    }
  }
  return true;
}

}  // namespace

std::vector<DiffFile> treeDiffFiles(git_repository* repo, const std::filesystem::path& folder, git_tree* oldTree,
                                    git_tree* newTree, const git_diff_options& options) {
  const DiffPtr diff = treeDiff(repo, oldTree, newTree, options);
  const std::size_t deltas = git_diff_num_deltas(diff.get());
  // Each patch takes its path's diff driver from the working tree's attribute files.
  WorkingTreeRuleFiles rules(repo);
  rules.checkAttributesOf(diff.get());
  const std::size_t workers =
      std::min({deltas / kFilesPerWorker, kMaxWorkers, usableCoreCount()});
  if (workers <= 1) return DiffBuildState::files(diff.get());
  // Where the working tree cannot change a patch, the runs are made through handles without it.
  const char* gitFolder = git_repository_path(repo);
  const bool withoutWorkingTree = gitFolder != nullptr && patchesNeedNoWorkingTree(repo, rules, diff.get());
  const std::filesystem::path gitDir = withoutWorkingTree ? std::filesystem::path(gitFolder) : folder;
  // A handle that cannot be opened without the working tree is opened with it: its patches are the same.
  auto openOwn = [&] {
    RepositoryPtr own = withoutWorkingTree ? openRepositoryWithoutWorkingTree(gitDir) : nullptr;
    return own ? std::move(own) : openRepositoryNoSearch(folder);
  };

  Work work;
  work.oldTree = oldTree != nullptr ? git_tree_id(oldTree) : nullptr;
  work.newTree = newTree != nullptr ? git_tree_id(newTree) : nullptr;
  work.options = &options;
  work.paths.reserve(deltas);
  for (std::size_t i = 0; i < deltas; ++i) work.paths.emplace_back(deltaPath(*git_diff_get_delta(diff.get(), i)));
  const std::size_t runs = workers * kRunsPerWorker;
  work.runLength = std::max((deltas + runs - 1) / runs, kMinFilesPerRun);
  work.runs.resize((deltas + work.runLength - 1) / work.runLength);
  {
    TaskGroup group;
    for (std::size_t w = 1; w < workers; ++w) {
      group.spawn([&](const CancelToken&) {
        RepositoryPtr own = openOwn();
        if (!own) throw GitError::diffFailed(libgit2ErrorOr("git_repository_open failed"));
        try {
          runWorker(work, own.get());
        } catch (...) {
          work.next.store(work.runs.size());  // the others stop at their next run
          throw;
        }
      });
    }
    // The calling thread works too, through the repository it already has (or one without the
    // working tree, as the others).
    const RepositoryPtr callerOwn = withoutWorkingTree ? openRepositoryWithoutWorkingTree(gitDir) : nullptr;
    std::exception_ptr error;
    try {
      runWorker(work, callerOwn ? callerOwn.get() : repo);
    } catch (...) {
      work.next.store(work.runs.size());
      error = std::current_exception();
    }
    group.wait();
    if (error) std::rethrow_exception(error);
  }
  std::vector<DiffFile> files;
  files.reserve(deltas);
  for (std::vector<DiffFile>& run : work.runs) {
    for (DiffFile& file : run) files.push_back(std::move(file));
  }
  return files;
}

}  // namespace quorvex
