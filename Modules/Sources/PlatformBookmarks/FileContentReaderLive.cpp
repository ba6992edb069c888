#include "PlatformBookmarks/FileContentReaderLive.h"

#include "PlatformBookmarks/WorkingTreeFile.h"
#include "PlatformFoundation/PathText.h"
#include "PlatformFoundation/Text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace quorvex {

namespace {

/// The working-tree file's content as Git reads it: a link's target text, a regular file's bytes.
std::optional<std::string> workingTreeBytes(const std::filesystem::path& root, std::string_view path) {
  // The path is a file's text; the folder holds it under its bytes.
  WorkingTreeFile file = WorkingTreeFile::open(root, pathBytes(path));
  if (file.kind == WorkingTreeFile::Kind::link) return std::move(file.linkTarget);
  if (file.kind != WorkingTreeFile::Kind::regular) return std::nullopt;
  return file.read(kMaxToolFileBytes);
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
