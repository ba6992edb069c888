// Reads a text file of the working folder as lines, for callers that need post-change content that
// is not in Git yet.
#pragma once

#include "PlatformBookmarks/PathResolution.h"
#include "PlatformFoundation/Cancellation.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

/// The largest file read for a reviewer tool or an agent: a bigger one is refused before anything
/// is read.
inline constexpr std::uint64_t kMaxToolFileBytes = 64ULL << 20;

/// The lines of one file read through a descriptor, or why there are none.
struct FileLines {
  std::vector<std::string> lines;
  /// Empty when the file was read; else the reason, worded as the system's errors are ("Is a
  /// directory", "File too large: ...").
  std::string failure;
};

class FileContentReader {
 public:
  virtual ~FileContentReader() = default;

  /// The lines of the working-tree file at `path` (relative to the repository's working folder
  /// `folder`) as Git sees it: decoded as UTF-8 with invalid sequences replaced by U+FFFD, split at
  /// every line feed (a carriage return stays at the end of its line), one final empty line dropped.
  /// No link is followed: a symbolic link gives its own target text, and a path through a linked
  /// folder (or with "." or "..") is not read. Absent when the file cannot be read for any reason
  /// (missing, no permission, a folder, a FIFO or device, more than kMaxToolFileBytes); never throws
  /// otherwise. Safe to call from any thread.
  [[nodiscard]] virtual std::optional<std::vector<std::string>> lines(const std::filesystem::path& folder,
                                                                      std::string_view path) const = 0;

  /// The lines of the regular file that `file` resolved to (split as above), read through its
  /// descriptors: nothing that is not a regular file is opened, and a file of more than `maxBytes`
  /// is not read. Throws CancellationError when `token` is cancelled during the read.
  [[nodiscard]] virtual FileLines lines(const ResolvedPath& file, std::uint64_t maxBytes,
                                        const CancelToken& token) const = 0;
};

}  // namespace quorvex
