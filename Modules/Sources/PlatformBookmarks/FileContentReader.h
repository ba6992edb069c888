// Reads a text file of the working folder as lines, for callers that need post-change content that
// is not in Git yet.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvex {

class FileContentReader {
 public:
  virtual ~FileContentReader() = default;

  /// The file's lines: decoded as UTF-8 with invalid sequences replaced by U+FFFD, split at every
  /// line feed (a carriage return stays at the end of its line), one final empty line dropped.
  /// Absent when the file cannot be read for any reason (missing, no permission, a folder); never
  /// throws otherwise. Safe to call from any thread.
  [[nodiscard]] virtual std::optional<std::vector<std::string>> lines(const std::filesystem::path& file) const = 0;
};

}  // namespace quorvex
