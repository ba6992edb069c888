#include "PlatformBookmarks/WorkingTreeFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <utility>

namespace quorvex {

namespace {

bool isPlainComponent(const std::string& part) { return part != "." && part != ".."; }

/// The target text of the link `name` in `folder`.
std::optional<std::string> linkTargetAt(int folder, const char* name) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t length = ::readlinkat(folder, name, target.data(), target.size());
    if (length < 0) return std::nullopt;
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

}  // namespace

WorkingTreeFile WorkingTreeFile::open(const std::filesystem::path& root, std::string_view path) {
  WorkingTreeFile file;
  const std::deque<std::string> parts = pathComponents(path);
  if (parts.empty()) return file;
  UniqueDescriptor folder(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return file;
  // Each folder is opened from the one before without following a link, so nothing outside the
  // working folder is reached, whatever links it holds.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (!isPlainComponent(parts[i])) return file;
    UniqueDescriptor next(::openat(folder.get(), parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!next.valid() || ::fstat(next.get(), &info) != 0 || !S_ISDIR(info.st_mode)) return file;
    folder = std::move(next);
  }
  const std::string& name = parts.back();
  if (!isPlainComponent(name)) return file;
  struct stat info {};
  if (::fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return file;
  file.info = info;
  if (S_ISLNK(info.st_mode)) {
    std::optional<std::string> target = linkTargetAt(folder.get(), name.c_str());
    if (!target) return WorkingTreeFile{};
    file.kind = Kind::link;
    file.linkTarget = std::move(*target);
    return file;
  }
  if (S_ISDIR(info.st_mode)) {
    file.kind = Kind::folder;
    return file;
  }
  if (!S_ISREG(info.st_mode)) {
    file.kind = Kind::other;
    return file;
  }
  // O_NONBLOCK so that a FIFO swapped in since the look cannot hang the open; O_NOFOLLOW refuses a
  // link swapped in; the type is checked again on what was opened.
  UniqueDescriptor descriptor(::openat(folder.get(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!descriptor.valid()) {
    if (errno == ENOENT) return WorkingTreeFile{};
    file.kind = Kind::other;
    return file;
  }
  if (::fstat(descriptor.get(), &file.info) != 0 || !S_ISREG(file.info.st_mode)) {
    file.kind = Kind::other;
    return file;
  }
  file.kind = Kind::regular;
  file.descriptor = std::move(descriptor);
  return file;
}

bool WorkingTreeFile::stream(const std::function<bool(std::string_view)>& chunk) const {
  if (!descriptor.valid()) return false;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t count = ::read(descriptor.get(), buffer, sizeof buffer);
    if (count == 0) return true;
    if (count < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (!chunk(std::string_view(buffer, static_cast<std::size_t>(count)))) return true;
  }
}

std::optional<std::string> WorkingTreeFile::read(std::uint64_t maxBytes) const {
  if (!descriptor.valid()) return std::nullopt;
  if (static_cast<std::uint64_t>(info.st_size) > maxBytes) return std::nullopt;
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t count = ::read(descriptor.get(), buffer, sizeof buffer);
    if (count == 0) return bytes;
    if (count < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    // A file that grows while it is read is held to the same limit.
    if (bytes.size() + static_cast<std::size_t>(count) > maxBytes) return std::nullopt;
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
}

}  // namespace quorvex
