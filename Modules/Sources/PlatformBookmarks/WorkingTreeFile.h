// One object of a working folder, opened the way Git reads it and without ever blocking: the folders
// on its path are opened one from the other without following a link, a regular file is opened
// non-blocking without following a link and its type checked again on the open descriptor, a link
// gives its own target text, and nothing else (a FIFO, a socket, a device) is ever opened.
//
//   WorkingTreeFile file = WorkingTreeFile::open(root, "src/a.txt");
//   if (file.kind == WorkingTreeFile::Kind::regular) { auto bytes = file.read(limit); ... }
//
// Many files looked at in path order share the opening of their folders through a
// WorkingTreeFolderChain, and a file only looked at (its status, to tell whether it changed) is opened
// only once it is to be read:
//
//   WorkingTreeFolderChain folders(root);
//   WorkingTreeFile file = WorkingTreeFile::look(folders, "src/a.txt");
//   if (changed(file.info) && file.openForReading(folders, "src/a.txt")) { auto bytes = file.read(limit); ... }
#pragma once

#include "PlatformBookmarks/PathResolution.h"

#include <sys/stat.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quorvex {

/// The folders of the last path looked up, open, so that the next path in the same folders opens
/// none of them again. Holds as many descriptors as the path has folders.
class WorkingTreeFolderChain {
 public:
  explicit WorkingTreeFolderChain(std::filesystem::path root) : root_(std::move(root)) {}

  [[nodiscard]] const std::filesystem::path& root() const noexcept { return root_; }
  /// The open folder that holds the last component of the "/"-separated `path` (each folder opened
  /// from the one before without following a link), with that component in `name`; -1 when a folder
  /// is missing, not a folder, or "." or "..", or the path is empty.
  [[nodiscard]] int folderOf(std::string_view path, std::string& name);

 private:
  std::filesystem::path root_;
  UniqueDescriptor rootFolder_;
  /// The open folders below the root, outermost first, with their names.
  std::deque<std::pair<std::string, UniqueDescriptor>> chain_;
};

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
  /// The object at `path` as open() finds it, through `folders`, but a regular file is not opened:
  /// `info` is its status by name, and openForReading() opens it.
  [[nodiscard]] static WorkingTreeFile look(WorkingTreeFolderChain& folders, std::string_view path);
  /// Opens the regular file look() found at `path`, as open() does, and takes the status of what
  /// was opened; true when the descriptor is open. False (the kind then `other`, or `missing` when
  /// it went) when it is no longer a regular file or cannot be opened.
  bool openForReading(WorkingTreeFolderChain& folders, std::string_view path);

  /// The regular file's bytes from its start, or nothing when it cannot be read or holds more than
  /// `maxBytes` (also when it grows past them while it is read).
  [[nodiscard]] std::optional<std::string> read(std::uint64_t maxBytes) const;
  /// Hands the regular file's bytes from its start to `chunk` in pieces as they are read, holding
  /// none of them, until it returns false; false when a read fails.
  bool stream(const std::function<bool(std::string_view)>& chunk) const;
};

}  // namespace quorvex
