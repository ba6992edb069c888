// CurrentBranchCache: the checked-out branch of each repository folder, read again only when a file
// that decides it changed: the folder's ".git" entry, the repository's HEAD, its packed-refs and the
// loose ref HEAD names. A check of an unchanged repository is a few stat calls on the calling
// thread; nothing is opened and no Git service is asked.
//
//   CurrentBranchCache cache;
//   std::optional<std::string> branch = cache.currentBranch(folder, [&] { return readWithGit(folder); });
//
// A folder whose ".git" entry is neither a folder nor a "gitdir:" file is read every time. A read
// whose files changed within the second it started is not kept: their stat data might not tell a
// change made in the same second. Safe to use from several threads.
#pragma once

#include "GitKit/FileStamp.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quorvex {

class CurrentBranchCache {
 public:
  /// The branch HEAD is on (none when detached or unreadable) as `read` last gave it for `folder`
  /// while the files that decide it are unchanged; else `read` is called (outside any lock) and its
  /// answer kept. What `read` throws goes to the caller and nothing is kept.
  [[nodiscard]] std::optional<std::string> currentBranch(const std::filesystem::path& folder,
                                                         const std::function<std::optional<std::string>()>& read);
  /// Forgets every folder not in `folders`.
  void keepOnly(const std::vector<std::filesystem::path>& folders);
  /// How many folders are kept.
  [[nodiscard]] std::size_t size() const;

  using Stamp = FileStamp;

 private:
  struct Entry {
    std::vector<std::pair<std::string, Stamp>> decidedBy;
    std::optional<std::string> branch;
  };

  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace quorvex
