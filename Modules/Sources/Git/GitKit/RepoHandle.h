// A repository opened through GitService::open: just the folder it was opened from.
//
// A handle holds no open resource; every operation of the Git service and of the repository search
// reopens the repository from `url`, so a handle can be kept, copied and compared freely.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>

namespace quorvex {

struct RepoHandle {
  /// The repository's working folder, exactly as it was given to GitService::open.
  std::filesystem::path url;

  friend bool operator==(const RepoHandle&, const RepoHandle&) = default;
};

}  // namespace quorvex

template <>
struct std::hash<quorvex::RepoHandle> {
  std::size_t operator()(const quorvex::RepoHandle& handle) const {
    return std::filesystem::hash_value(handle.url);
  }
};
