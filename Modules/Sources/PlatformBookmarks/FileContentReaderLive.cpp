#include "PlatformBookmarks/FileContentReaderLive.h"

#include "PlatformFoundation/Text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace quorvex {

namespace {

/// Closes the descriptor on every path out.
struct FileDescriptor {
  int fd = -1;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

std::optional<std::string> readWholeFile(const std::filesystem::path& file) {
  // O_NONBLOCK so that opening a FIFO cannot hang; only regular files are read (a FIFO or a device
  // such as /dev/zero could block or never end). It has no effect on reads of regular files.
  FileDescriptor descriptor{::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (descriptor.fd < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(descriptor.fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::string bytes;
  if (info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t count = ::read(descriptor.fd, buffer, sizeof buffer);
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
  return bytes;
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

std::optional<std::vector<std::string>> FileContentReaderLive::lines(const std::filesystem::path& file) const {
  const std::optional<std::string> bytes = readWholeFile(file);
  if (!bytes) return std::nullopt;
  return splitLines(*bytes);
}

}  // namespace quorvex
