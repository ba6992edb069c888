// GitServiceLibgit2: the live GitService, reading repositories through libgit2.
//
// One instance serves the whole application. It keeps nothing between calls but the line counts of
// the commits it measured (a commit's change never changes, and measuring a large one reads and
// diffs every file it touched) and, per repository, what it read of working files (their stat data,
// blob ids and line counts), so that a status poll reads no file that did not change: every operation reopens its repository (the folder itself, parent
// folders never searched) and frees every libgit2 object before it returns. Operations run one at a time, across all repositories, on the service's own
// serial executor; the calling thread blocks until its operation has run (called from that executor,
// an operation runs inline). A diff between two trees of many files builds its patches on background
// workers as well, each with a repository handle of its own, and returns when all are done.
// changes() does not queue there: each stream has a watcher of its own.
//
//   GitServiceLibgit2 git;
//   RepoHandle repo = git.open("/home/me/src/project");
//   std::vector<CommitInfo> recent = git.commits(repo, "HEAD", std::nullopt, 20);
#pragma once

#include "GitKit/GitService.h"
#include "PlatformFoundation/Executors.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace quorvex {

class WorkingTreeCache;
class BranchListCache;
class BranchListCache;

/// Added and removed lines by commit id, as measured against the first parent; used on the service's
/// executor only.
class CommitLineCounts {
 public:
  using Counts = std::pair<std::int64_t, std::int64_t>;
  /// At most this many commits are kept; a full table starts again empty.
  static constexpr std::size_t capacity = 4096;

  [[nodiscard]] std::optional<Counts> find(const std::string& sha) const;
  void keep(const std::string& sha, Counts counts);
  [[nodiscard]] std::size_t size() const noexcept { return counts_.size(); }

 private:
  std::unordered_map<std::string, Counts> counts_;
};

class GitServiceLibgit2 final : public GitService {
 public:
  /// Runs the process-wide one-time libgit2 initialisation.
  GitServiceLibgit2();
  ~GitServiceLibgit2() override;
  GitServiceLibgit2(const GitServiceLibgit2&) = delete;
  GitServiceLibgit2& operator=(const GitServiceLibgit2&) = delete;

  [[nodiscard]] RepoHandle open(const std::filesystem::path& url) override;
  [[nodiscard]] std::vector<BranchRef> branches(const RepoHandle& repo) override;
  [[nodiscard]] Diff diff(const RepoHandle& repo, const std::string& base, const std::string& head,
                          std::int64_t contextLines) override;
  [[nodiscard]] Diff workingTreeDiff(const RepoHandle& repo, const std::string& base,
                                     std::int64_t contextLines) override;
  [[nodiscard]] std::vector<CommitInfo> commits(const RepoHandle& repo, const std::string& revision,
                                                const std::optional<std::string>& excluding,
                                                std::int64_t limit) override;
  [[nodiscard]] AdjacentCommits adjacentCommits(const RepoHandle& repo, const std::string& revision,
                                                const std::string& commitID) override;
  [[nodiscard]] Diff commitDiff(const RepoHandle& repo, const std::string& commit,
                                std::int64_t contextLines) override;
  [[nodiscard]] CommitInfo commit(const RepoHandle& repo, const std::string& revision) override;
  [[nodiscard]] WorkingTreeStatus workingTreeStatus(const RepoHandle& repo) override;
  [[nodiscard]] std::vector<std::string> fileLines(const RepoHandle& repo, const std::string& revision,
                                                   const std::string& path) override;
  [[nodiscard]] std::vector<FileLinesResult> fileLinesBatch(const RepoHandle& repo, const std::string& revision,
                                                            const std::vector<std::string>& paths) override;
  [[nodiscard]] RepoChangeStream changes(const RepoHandle& repo) override;

 private:
  CommitLineCounts lineCounts_;
  /// What the working-tree status and diffs remember of working files between calls.
  std::unique_ptr<WorkingTreeCache> workingTree_;
  /// The branches last read per folder, while nothing that decides them changed.
  std::unique_ptr<BranchListCache> branchLists_;
  // Declared last, so destroyed first: it finishes the jobs it has (a status read at the quit) while
  // the caches they use are still there.
  SerialExecutor executor_;
};

}  // namespace quorvex
