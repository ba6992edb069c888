#include "PlatformBookmarks/WorkingTreeFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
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

/// The folder `name` inside `folder`, opened without following a link; invalid when it is not one.
UniqueDescriptor openFolderAt(int folder, const std::string& name) {
  if (!isPlainComponent(name)) return UniqueDescriptor();
  UniqueDescriptor next(::openat(folder, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (!next.valid() || ::fstat(next.get(), &info) != 0 || !S_ISDIR(info.st_mode)) return UniqueDescriptor();
  return next;
}

}  // namespace

int WorkingTreeFolderChain::folderOf(std::string_view path, std::string& name) {
  name.clear();
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (!rootFolder_.valid()) {
    rootFolder_ = UniqueDescriptor(::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!rootFolder_.valid()) return -1;
  }
  // The folders are the components before the last one, empty ones skipped.
  std::size_t depth = 0;
  std::size_t start = 0;
  for (;;) {
    while (start < path.size() && path[start] == '/') ++start;
    if (start >= path.size()) return -1;
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view part = path.substr(start, end - start);
    if (end >= path.size()) {
      name.assign(part);
      break;
    }
    if (depth < chain_.size() && chain_[depth].first == part) {
      ++depth;
      start = end + 1;
      continue;
    }
    chain_.resize(depth);
    // Each folder is opened from the one before without following a link, so nothing outside the
    // working folder is reached, whatever links it holds.
    UniqueDescriptor next =
        openFolderAt(chain_.empty() ? rootFolder_.get() : chain_.back().second.get(), std::string(part));
    if (!next.valid()) return -1;
    chain_.emplace_back(std::string(part), std::move(next));
    ++depth;
    start = end + 1;
  }
  chain_.resize(depth);
  return chain_.empty() ? rootFolder_.get() : chain_.back().second.get();
}

namespace {

/// The object `name` in `folder` by its status; a regular file opened when `openRegular`.
WorkingTreeFile fileAt(int folder, const std::string& name, bool openRegular) {
  using Kind = WorkingTreeFile::Kind;
  WorkingTreeFile file;
  if (folder < 0 || !isPlainComponent(name)) return file;
  struct stat info {};
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return file;
  file.info = info;
  if (S_ISLNK(info.st_mode)) {
    std::optional<std::string> target = linkTargetAt(folder, name.c_str());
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
  file.kind = Kind::regular;
  if (!openRegular) return file;
  // O_NONBLOCK so that a FIFO swapped in since the look cannot hang the open; O_NOFOLLOW refuses a
  // link swapped in; the type is checked again on what was opened.
  UniqueDescriptor descriptor(::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!descriptor.valid()) {
    if (errno == ENOENT) return WorkingTreeFile{};
    file.kind = Kind::other;
    return file;
  }
  if (::fstat(descriptor.get(), &file.info) != 0 || !S_ISREG(file.info.st_mode)) {
    file.kind = Kind::other;
    return file;
  }
  file.descriptor = std::move(descriptor);
  return file;
}

}  // namespace

WorkingTreeFile WorkingTreeFile::open(const std::filesystem::path& root, std::string_view path) {
  WorkingTreeFolderChain folders(root);
  std::string name;
  const int folder = folders.folderOf(path, name);
  return fileAt(folder, name, true);
}

WorkingTreeFile WorkingTreeFile::look(WorkingTreeFolderChain& folders, std::string_view path) {
  std::string name;
  const int folder = folders.folderOf(path, name);
  return fileAt(folder, name, false);
}

bool WorkingTreeFile::openForReading(WorkingTreeFolderChain& folders, std::string_view path) {
  if (descriptor.valid()) return true;
  if (kind != Kind::regular) return false;
  std::string name;
  const int folder = folders.folderOf(path, name);
  WorkingTreeFile opened = fileAt(folder, name, true);
  if (opened.kind != Kind::regular) {
    kind = opened.kind == Kind::missing ? Kind::missing : Kind::other;
    return false;
  }
  info = opened.info;
  descriptor = std::move(opened.descriptor);
  return true;
}

bool WorkingTreeFile::stream(const std::function<bool(std::string_view)>& chunk) const {
  if (!descriptor.valid()) return false;
  char buffer[64 * 1024];
  for (off_t offset = 0;;) {
    const ssize_t count = ::pread(descriptor.get(), buffer, sizeof buffer, offset);
    if (count == 0) return true;
    if (count < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    offset += count;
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
    const ssize_t count = ::pread(descriptor.get(), buffer, sizeof buffer, static_cast<off_t>(bytes.size()));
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
