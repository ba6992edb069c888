/*
 * Stores a folder's branch list beside a stamp of each path it depends on. find() takes the stamps
 * again and returns the list only when all of them are equal; keep() gathers the paths, stamps
 * them and stores the entry. Both use the same normalized folder text as key. No lock is taken
 * here, so calls on one cache must not overlap.
 */
#include "GitKitLibgit2/BranchListCache.h"

#include "GitKitLibgit2/WorkingTreeStamps.h"

#include <algorithm>
#include <system_error>

namespace quorvex {

namespace {

std::string branchCacheKey(const std::filesystem::path& folder) { return folder.lexically_normal().string(); }

/// Every folder under `folder` (itself included), without reading the files in them more than their
/// directory entries tell.
void branchFoldersUnder(const std::filesystem::path& folder, std::vector<std::string>& folders) {
  // Listed before the walk, so the folder is stamped even when it cannot be read or holds no
  // subfolders.
  folders.push_back(folder.string());
  std::error_code error;
  std::filesystem::recursive_directory_iterator walk(folder, std::filesystem::directory_options::none, error);
  for (; !error && walk != std::filesystem::recursive_directory_iterator(); walk.increment(error)) {
    // The entry's type comes from the directory read; a link is not followed.
    std::error_code typeError;
    if (walk->is_directory(typeError) && !walk->is_symlink(typeError)) folders.push_back(walk->path().string());
  }
}

}  // namespace

std::optional<std::vector<BranchRef>> BranchListCache::find(const std::filesystem::path& folder) {
  const auto kept = entries_.find(branchCacheKey(folder));
  if (kept == entries_.end()) return std::nullopt;
  const bool unchanged = std::all_of(kept->second.decidedBy.begin(), kept->second.decidedBy.end(),
                                     [](const auto& entry) { return fileStampAt(entry.first) == entry.second; });
  if (!unchanged) {
    entries_.erase(kept);
    return std::nullopt;
  }
  return kept->second.branches;
}

void BranchListCache::keep(const std::filesystem::path& folder, git_repository* repo,
                           const std::vector<BranchRef>& branches, std::int64_t readStartSeconds) {
  const char* gitFolder = git_repository_path(repo);
  const char* common = git_repository_commondir(repo);
  // Without both folders the deciding files cannot be named, so nothing is stored.
  if (gitFolder == nullptr || common == nullptr) return;
  // libgit2 returns both folders with a trailing slash, so names are simply appended. In a linked
  // worktree the first is that worktree's own folder, which holds its HEAD, and the second is the
  // shared one.
  std::vector<std::string> files = {(folder / ".git").string(), std::string(gitFolder) + "HEAD",
                                    std::string(common) + "packed-refs", std::string(common) + "worktrees",
                                    std::string(common) + "config", std::string(gitFolder) + "config.worktree"};
  branchFoldersUnder(std::filesystem::path(common) / "refs" / "heads", files);
  std::error_code error;
  for (std::filesystem::directory_iterator worktree(std::filesystem::path(common) / "worktrees", error);
       !error && worktree != std::filesystem::directory_iterator(); worktree.increment(error)) {
    // Switching the branch of a linked worktree rewrites this file without touching the
    // `worktrees` folder itself, so each one needs its own stamp.
    files.push_back((worktree->path() / "HEAD").string());
    files.push_back((worktree->path() / "gitdir").string());
  }
  for (const BranchRef& branch : branches) {
    if (branch.worktreePath) files.push_back((*branch.worktreePath / ".git").string());
  }
  Entry entry;
  entry.branches = branches;
  entry.decidedBy.reserve(files.size());
  for (std::string& file : files) {
    // The stamp is taken after the list was read, so a change made during the read shows a time at
    // or past its start and is refused below.
    const WorkingTreeCache::StatKey key = fileStampAt(file);
    // Changed within the second the list was read: a second change might not show in its stat data.
    if (key.mtimeSeconds + 1 >= readStartSeconds) {
      // With a read start of 100, a file stamped 99 ends here (99 + 1 >= 100), while one stamped
      // 98 passes. An entry kept earlier for the folder goes as well.
      entries_.erase(branchCacheKey(folder));
      return;
    }
    entry.decidedBy.emplace_back(std::move(file), key);
  }
  if (entries_.size() >= capacity) entries_.clear();
  entries_.insert_or_assign(branchCacheKey(folder), std::move(entry));
}

}  // namespace quorvex
