// Resolving a path one component at a time through open folder descriptors (openat with
// O_NOFOLLOW, links read and followed by hand), so that no length limit applies to the path and a
// caller reads or lists the very object that was checked rather than a path the kernel resolves
// again.
//
//   std::optional<ResolvedPath> file = resolvePath("/work/repo/src/a.ts");
//   if (file && file->exists()) { ... openRegularFile(*file) ... }
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex {

/// Owns one file descriptor; closes it when it goes.
class UniqueDescriptor {
 public:
  UniqueDescriptor() noexcept = default;
  explicit UniqueDescriptor(int descriptor) noexcept : descriptor_(descriptor) {}
  UniqueDescriptor(UniqueDescriptor&& other) noexcept : descriptor_(other.release()) {}
  UniqueDescriptor& operator=(UniqueDescriptor&& other) noexcept;
  UniqueDescriptor(const UniqueDescriptor&) = delete;
  UniqueDescriptor& operator=(const UniqueDescriptor&) = delete;
  ~UniqueDescriptor();

  [[nodiscard]] int get() const noexcept { return descriptor_; }
  [[nodiscard]] bool valid() const noexcept { return descriptor_ >= 0; }
  int release() noexcept;

 private:
  int descriptor_ = -1;
};

/// Components of a "/"-separated path, empty ones dropped.
[[nodiscard]] std::deque<std::string> pathComponents(std::string_view path);

/// Where a path really leads.
struct ResolvedPath {
  /// The standardised absolute path with every link resolved; from the first component that does
  /// not exist on, the rest stays as written (".." after it applied lexically).
  std::string path;
  /// O_PATH descriptors of the folder that holds the object and of the object itself, and the
  /// object's name in that folder ("" for "/"); all empty when the path does not exist.
  UniqueDescriptor folder;
  UniqueDescriptor object;
  std::string name;

  [[nodiscard]] bool exists() const noexcept { return object.valid(); }
};

/// The resolution of an absolute path (a relative one is taken from "/"). nullopt when a link
/// cannot be resolved (a loop, more than 40 links, an unreadable link) or a component fails for any
/// reason other than not existing (no permission, a name too long): the caller cannot know where
/// such a path leads.
[[nodiscard]] std::optional<ResolvedPath> resolvePath(std::string_view absolutePath);

/// A descriptor open for reading on the regular file `file` names, or the errno of why not: ENOENT
/// when it does not exist, EISDIR for a folder, EINVAL for anything else that is not a regular file
/// (a FIFO, a device, a socket), which is never opened. The open never blocks and never follows a
/// link; a file swapped since the resolution is refused (ENOENT).
struct OpenedFile {
  UniqueDescriptor descriptor;
  int error = 0;
};
[[nodiscard]] OpenedFile openRegularFile(const ResolvedPath& file);

}  // namespace quorvex
