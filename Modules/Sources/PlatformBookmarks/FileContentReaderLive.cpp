#include "PlatformBookmarks/FileContentReaderLive.h"

#include "PlatformFoundation/PathText.h"
#include "PlatformFoundation/Text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <utility>

namespace quorvex {

namespace {

bool isPlainName(const std::string& part) { return part != "." && part != ".."; }

/// The bytes of the regular file `name` in the folder `folder` is a descriptor of, at most `maxBytes`
/// of them; nothing for a link, anything that is not a regular file, or a larger file.
std::optional<std::string> readRegularFileAt(int folder, const char* name, std::uint64_t maxBytes) {
  // O_NONBLOCK so that a FIFO swapped in cannot hang the open; O_NOFOLLOW refuses a link.
  const UniqueDescriptor descriptor(::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!descriptor.valid()) return std::nullopt;
  struct stat info {};
  if (::fstat(descriptor.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (static_cast<std::uint64_t>(info.st_size) > maxBytes) return std::nullopt;
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t count = ::read(descriptor.get(), buffer, sizeof buffer);
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    // A file that grows while it is read is held to the same limit.
    if (bytes.size() + static_cast<std::size_t>(count) > maxBytes) return std::nullopt;
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
  return bytes;
}

/// The target text of the link `name` in `folder`.
std::optional<std::string> linkTextAt(int folder, const char* name) {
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

/// The working-tree file's content as Git reads it: a link's target text, a regular file's bytes.
std::optional<std::string> workingTreeBytes(const std::filesystem::path& root, std::string_view path) {
  // The path is a file's text; the folder holds it under its bytes.
  const std::deque<std::string> parts = pathComponents(pathBytes(path));
  if (parts.empty()) return std::nullopt;
  UniqueDescriptor folder(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return std::nullopt;
  // Each folder is opened from the one before without following a link, so nothing outside the
  // working folder is reached, whatever links it holds.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (!isPlainName(parts[i])) return std::nullopt;
    UniqueDescriptor next(::openat(folder.get(), parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!next.valid() || ::fstat(next.get(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
    folder = std::move(next);
  }
  const std::string& name = parts.back();
  if (!isPlainName(name)) return std::nullopt;
  struct stat info {};
  if (::fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  if (S_ISLNK(info.st_mode)) return linkTextAt(folder.get(), name.c_str());
  if (!S_ISREG(info.st_mode)) return std::nullopt;
  return readRegularFileAt(folder.get(), name.c_str(), kMaxToolFileBytes);
}

}  // namespace

FileLines FileContentReaderLive::lines(const ResolvedPath& file, std::uint64_t maxBytes,
                                       const CancelToken& token) const {
  OpenedFile opened = openRegularFile(file);
  if (!opened.descriptor.valid()) {
    return FileLines{{}, opened.error == EINVAL ? std::string("Not a regular file") : std::strerror(opened.error)};
  }
  struct stat info {};
  if (::fstat(opened.descriptor.get(), &info) != 0) return FileLines{{}, std::strerror(errno)};
  const auto tooLarge = [maxBytes] {
    return FileLines{{}, "File too large: above the limit of " + std::to_string(maxBytes) + " bytes for one read"};
  };
  if (static_cast<std::uint64_t>(info.st_size) > maxBytes) return tooLarge();
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[64 * 1024];
  for (;;) {
    token.throwIfCancelled();
    const ssize_t count = ::read(opened.descriptor.get(), buffer, sizeof buffer);
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      return FileLines{{}, std::strerror(errno)};
    }
    // A file that grows while it is read is held to the same limit.
    if (bytes.size() + static_cast<std::size_t>(count) > maxBytes) return tooLarge();
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
  return FileLines{splitLines(bytes), {}};
}

std::vector<std::string> FileContentReaderLive::splitLines(std::string_view bytes) {
  const std::string text = text::decodeUTF8Lossy(bytes);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  // Only the one empty element after a final line feed (or of an empty file) goes.
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

std::optional<std::vector<std::string>> FileContentReaderLive::lines(const std::filesystem::path& folder,
                                                                     std::string_view path) const {
  const std::optional<std::string> bytes = workingTreeBytes(folder, path);
  if (!bytes) return std::nullopt;
  return splitLines(*bytes);
}

}  // namespace quorvex
