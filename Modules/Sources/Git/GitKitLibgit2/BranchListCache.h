// BranchListCache: the branches last read for each repository folder, kept while none of the files
// that decide them changed, so that a library of repositories polled for their current branches
// costs what changed rather than what exists.
//
// What decides the list: the folder's `.git`, the repository's HEAD and configuration, `packed-refs`, every folder
// under `refs/heads` (git writes a branch through a lock file renamed into place, which changes its
// folder), the linked worktrees' folder, their HEAD and gitdir files, and the `.git` of each
// worktree a branch is checked out in. A list read while one of them changed within the last
// second is not kept, since its stat data might not tell a second change.
//
//   BranchListCache cache;
//   if (auto kept = cache.find(folder)) return *kept;
//   ... read the branches of `repo` ...
//   cache.keep(folder, repo, branches, readStartSeconds);
#pragma once

#include "CoreDomain/GitValues.h"
#include "GitKitLibgit2/WorkingTreeChanges.h"

#include <git2.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quorvex {

class BranchListCache {
 public:
  /// At most this many folders are kept; one more starts the table again empty.
  static constexpr std::size_t capacity = 4096;

  /// The branches kept for `folder` when nothing that decides them changed since.
  [[nodiscard]] std::optional<std::vector<BranchRef>> find(const std::filesystem::path& folder);
  /// Keeps `branches`, read from `repo` (opened at `folder`) from `readStartSeconds` on.
  void keep(const std::filesystem::path& folder, git_repository* repo, const std::vector<BranchRef>& branches,
            std::int64_t readStartSeconds);
  [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }

 private:
  struct Entry {
    std::vector<std::pair<std::string, WorkingTreeCache::StatKey>> decidedBy;
    std::vector<BranchRef> branches;
  };
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace quorvex
