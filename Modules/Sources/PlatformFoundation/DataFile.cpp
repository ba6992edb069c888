/*
 * Opens the file once and takes type, size and contents from that one descriptor, so renaming or
 * replacing the path afterwards cannot change which file is checked and read. The size from fstat
 * sets the first buffer, and the read loop applies the bound again because the file may still
 * grow. Refusals are built by one helper, and the descriptor closes on return and on throw alike.
 */
#include "PlatformFoundation/DataFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

namespace quorvex {
namespace {

std::string quoted(const std::filesystem::path& path) { return "\u201C" + path.string() + "\u201D"; }

// Division rounds down, so 1,572,864 bytes reads as "1 MB".
std::string sizeText(std::size_t bytes) {
  constexpr std::size_t mebibyte = 1024 * 1024;
  if (bytes >= mebibyte) return std::to_string(bytes / mebibyte) + " MB";
  if (bytes >= 1024) return std::to_string(bytes / 1024) + " KB";
  return std::to_string(bytes) + " bytes";
}

const char* typeName(mode_t mode) {
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

DataFileError refusal(DataFileError::Case kind, const std::filesystem::path& file, const std::string& what) {
  return DataFileError(kind, file,
                       "Quorvex did not read " + quoted(file) + " in its data folder: " + what +
                           ". Replace it with the file itself or remove it, then try again.");
}

// Must not be copied: both copies would close the same descriptor.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

DataFileError::DataFileError(Case kind, std::filesystem::path file, std::string text)
    : std::runtime_error(std::move(text)), kind_(kind), file_(std::move(file)) {}

std::optional<std::string> readDataFile(const std::filesystem::path& file, std::size_t maxBytes) {
  // O_NOFOLLOW covers only the last path component; links among the parent folders are still
  // followed.
  const Descriptor opened{::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC)};
  if (opened.fd < 0) {
    // Saved at once, since building the message may overwrite errno.
    const int error = errno;
    if (error == ENOENT) return std::nullopt;
    if (error == ELOOP) throw refusal(DataFileError::Case::link, file, "it is a link, which Quorvex does not follow");
    throw refusal(DataFileError::Case::unreadable, file, std::string("it cannot be opened (") + std::strerror(error) + ")");
  }
  struct stat status {};
  if (::fstat(opened.fd, &status) != 0) {
    throw refusal(DataFileError::Case::unreadable, file, std::string("it cannot be read (") + std::strerror(errno) + ")");
  }
  if (!S_ISREG(status.st_mode)) {
    throw refusal(DataFileError::Case::notRegularFile, file, std::string("it is ") + typeName(status.st_mode) +
                                                                  ", not a regular file");
  }
  const auto tooLarge = [&] {
    return refusal(DataFileError::Case::tooLarge, file,
                   "it holds more than " + sizeText(maxBytes) + ", more than such a file ever needs");
  };
  // Checked before the buffer is allocated, so a huge file costs no memory.
  if (static_cast<std::uintmax_t>(status.st_size) > maxBytes) throw tooLarge();
  // The spare byte leaves room for the read that finds the end: a 100-byte file fills 100 of 101,
  // then read returns 0 without growing the buffer.
  std::string bytes(static_cast<std::size_t>(status.st_size) + 1, '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      // Grown since fstat: read on, up to the bound.
      if (bytes.size() > maxBytes) throw tooLarge();
      // Stops one byte past the bound, which tells a full file from an oversized one: with a bound
      // of 1000, a full 601-byte buffer grows to 1001, and filling that too is refused.
      bytes.resize(std::min(bytes.size() * 2, maxBytes + 1));
    }
    const ssize_t n = ::read(opened.fd, bytes.data() + filled, bytes.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw refusal(DataFileError::Case::unreadable, file, std::string("it cannot be read (") + std::strerror(errno) + ")");
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  if (filled > maxBytes) throw tooLarge();
  bytes.resize(filled);
  return bytes;
}

}  // namespace quorvex
