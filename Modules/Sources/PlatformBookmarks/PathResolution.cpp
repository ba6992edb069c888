/*
 * Walks an absolute path one component at a time with O_PATH descriptors, putting the components
 * of each link's target back at the front of the pending list, and ends with the link-free path
 * plus descriptors of the object and its folder. After the first missing component the walk goes
 * on over text alone. Opening for reading then looks the name up again in the held folder and
 * compares device and inode with the held object, so a replacement made in between is noticed.
 * Descriptors move from step to step, and an early return closes those still held.
 */
#include "PlatformBookmarks/PathResolution.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <utility>

namespace quorvex {

namespace {

// As POSIX's SYMLOOP_MAX on Linux: a path that needs more links than this is a loop for our purpose.
constexpr int kMaxLinks = 40;

// "/a/b" becomes "/a", "/a" becomes "" (the root in this notation), and "" stays "", so ".."
// cannot climb above the root.
void dropLastComponent(std::string& path) {
  const std::size_t slash = path.rfind('/');
  path.erase(slash == std::string::npos ? 0 : slash);
}

std::string lastComponent(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// With O_PATH, O_NOFOLLOW yields a descriptor of the link itself instead of failing, which is how
// the walk gets to see links.
UniqueDescriptor openPath(int folder, const char* name, int flags = 0) {
  return UniqueDescriptor(::openat(folder, name, O_PATH | O_CLOEXEC | O_NOFOLLOW | flags));
}

/// The target of the link `link` is an O_PATH descriptor of.
std::optional<std::string> readLink(int link) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t length = ::readlinkat(link, "", target.data(), target.size());
    if (length < 0) return std::nullopt;
    // A result that fills the buffer may have been cut off, so only a shorter one is accepted;
    // otherwise 256 bytes become 512 and the link is read again.
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

}  // namespace

std::deque<std::string> pathComponents(std::string_view path) {
  std::deque<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    // Nothing between two slashes means no component: "/a//b/" gives "a" and "b".
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

UniqueDescriptor& UniqueDescriptor::operator=(UniqueDescriptor&& other) noexcept {
  // Without this test a self-move would close the descriptor and then keep its number.
  if (this != &other) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = other.release();
  }
  return *this;
}

UniqueDescriptor::~UniqueDescriptor() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

int UniqueDescriptor::release() noexcept { return std::exchange(descriptor_, -1); }

std::optional<ResolvedPath> resolvePath(std::string_view absolutePath) {
  std::deque<std::string> pending = pathComponents(absolutePath);
  std::string resolved;  // "" stands for "/"
  // While everything so far exists: `object` is what `resolved` names, `folder` the folder holding it.
  UniqueDescriptor object = openPath(AT_FDCWD, "/", O_DIRECTORY);
  UniqueDescriptor folder = openPath(AT_FDCWD, "/", O_DIRECTORY);
  if (!object.valid() || !folder.valid()) return std::nullopt;
  bool missing = false;
  int links = 0;
  while (!pending.empty()) {
    std::string part = std::move(pending.front());
    pending.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      dropLastComponent(resolved);
      if (!missing) {
        // `resolved` holds no links, so the folder's ".." is its lexical parent.
        object = std::move(folder);
        // The old folder has become the object, so its parent must be opened to complete the pair
        // again. At the root this gives "/" once more.
        folder = openPath(object.get(), "..", O_DIRECTORY);
        if (!folder.valid()) return std::nullopt;
      }
      continue;
    }
    std::string next = resolved + "/" + part;
    // A later ".." shortens the text but never ends this state: with "gone" missing,
    // "/a/gone/../b" gives the path "/a/b" without descriptors.
    if (missing) {
      resolved = std::move(next);
      continue;
    }
    UniqueDescriptor entry = openPath(object.get(), part.c_str());
    if (!entry.valid()) {
      // Only "not there" (or a file where a folder should be) lets the rest stand as written.
      if (errno != ENOENT && errno != ENOTDIR) return std::nullopt;
      missing = true;
      object = UniqueDescriptor();
      folder = UniqueDescriptor();
      resolved = std::move(next);
      continue;
    }
    struct stat info {};
    if (::fstat(entry.get(), &info) != 0) return std::nullopt;
    if (!S_ISLNK(info.st_mode)) {
      folder = std::move(object);
      object = std::move(entry);
      resolved = std::move(next);
      continue;
    }
    // Links are counted over the whole walk, so the 41st ends it even when none of them forms a
    // loop.
    if (++links > kMaxLinks) return std::nullopt;
    std::optional<std::string> target = readLink(entry.get());
    if (!target || target->empty()) return std::nullopt;
    // A relative target needs no reset, because `object` is still the folder that holds the link.
    if (target->front() == '/') {
      resolved.clear();
      object = openPath(AT_FDCWD, "/", O_DIRECTORY);
      folder = openPath(AT_FDCWD, "/", O_DIRECTORY);
      if (!object.valid() || !folder.valid()) return std::nullopt;
    }
    std::deque<std::string> targetParts = pathComponents(*target);
    // The target comes before what is left: at a link to "x/y" with "b" still pending, the list
    // becomes "x", "y", "b".
    pending.insert(pending.begin(), targetParts.begin(), targetParts.end());
  }
  ResolvedPath result;
  result.path = resolved.empty() ? std::string("/") : resolved;
  if (!missing) {
    result.folder = std::move(folder);
    result.object = std::move(object);
    result.name = lastComponent(resolved);
  }
  return result;
}

OpenedFile openRegularFile(const ResolvedPath& file) {
  if (!file.exists()) return OpenedFile{{}, ENOENT};
  struct stat expected {};
  if (::fstat(file.object.get(), &expected) != 0) return OpenedFile{{}, errno};
  if (S_ISDIR(expected.st_mode)) return OpenedFile{{}, EISDIR};
  if (!S_ISREG(expected.st_mode) || file.name.empty()) return OpenedFile{{}, EINVAL};
  // O_NONBLOCK: should the entry have become a FIFO since, the open still returns at once.
  UniqueDescriptor descriptor(
      ::openat(file.folder.get(), file.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  // With O_NOFOLLOW, ELOOP means that a link now stands under the name, so the resolved file is no
  // longer there.
  if (!descriptor.valid()) return OpenedFile{{}, errno == ELOOP ? ENOENT : errno};
  struct stat opened {};
  if (::fstat(descriptor.get(), &opened) != 0) return OpenedFile{{}, errno};
  // The held O_PATH descriptor keeps the inode from being reused, so an equal device and inode
  // mean the same file.
  if (opened.st_dev != expected.st_dev || opened.st_ino != expected.st_ino || !S_ISREG(opened.st_mode)) {
    return OpenedFile{{}, ENOENT};
  }
  return OpenedFile{std::move(descriptor), 0};
}

}  // namespace quorvex
