// One object of a working folder, opened the way Git reads it and without ever blocking: the folders
// on its path are opened one from the other without following a link, a regular file is opened
// non-blocking without following a link and its type checked again on the open descriptor, a link
// gives its own target text, and nothing else (a FIFO, a socket, a device) is ever opened.
//
//   WorkingTreeFile file = WorkingTreeFile::open(root, "src/a.txt");
//   if (file.kind == WorkingTreeFile::Kind::regular) { auto bytes = file.read(limit); ... }
#pragma once

#include "PlatformBookmarks/PathResolution.h"

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex {

struct WorkingTreeFile {
  enum class Kind { missing, regular, link, folder, other };

  Kind kind = Kind::missing;
  /// The object's own status (of the open descriptor for a regular file); zeroed when missing.
  struct stat info {};
  /// Open for reading on a regular file; invalid otherwise.
  UniqueDescriptor descriptor;
  /// A link's target text.
  std::string linkTarget;

  /// The object at `path` ("/"-separated, relative to the working folder `root`). A path with "."
  /// or ".." components, or through a link or a non-folder, is missing.
  [[nodiscard]] static WorkingTreeFile open(const std::filesystem::path& root, std::string_view path);

  /// The regular file's bytes from where the descriptor stands, or nothing when it cannot be read
  /// or holds more than `maxBytes` (also when it grows past them while it is read).
  [[nodiscard]] std::optional<std::string> read(std::uint64_t maxBytes) const;
  /// Hands the regular file's bytes to `chunk` in pieces as they are read, holding none of them,
  /// until it returns false; false when a read fails.
  bool stream(const std::function<bool(std::string_view)>& chunk) const;
};

}  // namespace quorvex
