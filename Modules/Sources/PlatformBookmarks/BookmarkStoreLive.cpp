/*
 * Turns a folder into a self-contained byte record and back. makeBookmark stores the canonical
 * path with the device and inode found there; resolve decodes the record, looks the path up again
 * and compares identities. runWithAccess builds on resolve and adds a permission check before
 * running the body. No state is kept between calls, so each use consults the file system afresh.
 */
#include "PlatformBookmarks/BookmarkStoreLive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

namespace quorvex {

namespace {

constexpr std::string_view kMagic = "QVBK";
constexpr std::uint8_t kVersion = 1;
// Everything before the path: 4 + 1 + 8 + 8 + 4 = 25 bytes.
constexpr std::size_t kHeaderSize = kMagic.size() + 1 + 8 + 8 + 4;

// An inode number is unique only within its device, so both are needed to identify a folder.
struct Identity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// The exception object is never thrown; it only joins the text, the path and the system's error
// message.
std::string describe(const char* what, const std::filesystem::path& path, int errorNumber) {
  return std::filesystem::filesystem_error(what, path, std::error_code(errorNumber, std::system_category())).what();
}

void appendInteger(BookmarkData& out, std::uint64_t value, int bytes) {
  // The lowest byte goes first whatever the host's byte order: 0x0102 in 2 bytes is written as 02
  // 01.
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Does no bounds check; decode makes sure the whole header is present first. Each byte is widened
// before the shift, as shifting an int by 32 or more is undefined.
std::uint64_t readInteger(const BookmarkData& data, std::size_t offset, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<std::uint64_t>(data[offset + i]) << (8 * i);
  return value;
}

struct Decoded {
  std::filesystem::path path;
  Identity identity;
};

Decoded decode(const BookmarkData& data) {
  // The size test comes first, so the magic is not read from data that is too short.
  if (data.size() < kHeaderSize ||
      std::string_view(reinterpret_cast<const char*>(data.data()), kMagic.size()) != kMagic) {
    throw BookmarkError::resolveFailed("bookmark data is not in a known format (" + std::to_string(data.size()) +
                                       " bytes)");
  }
  std::size_t offset = kMagic.size();
  const std::uint8_t version = data[offset++];
  if (version != kVersion) {
    throw BookmarkError::resolveFailed("bookmark data has unsupported version " + std::to_string(version));
  }
  Decoded decoded;
  decoded.identity.device = readInteger(data, offset, 8);
  offset += 8;
  decoded.identity.inode = readInteger(data, offset, 8);
  offset += 8;
  const std::uint64_t length = readInteger(data, offset, 4);
  offset += 4;
  // The subtraction cannot wrap, because the header size was checked above. A 30-byte record must
  // state a length of exactly 5.
  if (length == 0 || data.size() - offset != length) {
    throw BookmarkError::resolveFailed("bookmark data is truncated or has trailing bytes");
  }
  const std::string path(reinterpret_cast<const char*>(data.data()) + offset, length);
  // A zero byte would end the path early when it is passed to stat as a C string. front() needs a
  // non-empty string, which the length check ensures.
  if (path.front() != '/' || path.find('\0') != std::string::npos) {
    throw BookmarkError::resolveFailed("bookmark data holds no absolute path");
  }
  decoded.path = path;
  return decoded;
}

}  // namespace

BookmarkData BookmarkStoreLive::makeBookmark(const std::filesystem::path& folder) const {
  std::error_code error;
  // canonical requires the folder to exist and resolves its links, so redirecting a link later
  // does not change where the bookmark points.
  const std::filesystem::path canonical = std::filesystem::canonical(folder, error);
  if (error) {
    throw BookmarkError::createFailed(std::filesystem::filesystem_error("cannot make bookmark", folder, error).what());
  }
  struct stat info {};
  if (::stat(canonical.c_str(), &info) != 0) {
    throw BookmarkError::createFailed(describe("cannot make bookmark", canonical, errno));
  }
  const std::string& path = canonical.native();
  BookmarkData data;
  data.reserve(kHeaderSize + path.size());
  // Byte by byte: GCC 12 at -O2 takes a range insert into the reserved vector for an overflow.
  for (const char c : kMagic) data.push_back(static_cast<std::uint8_t>(c));
  data.push_back(kVersion);
  appendInteger(data, static_cast<std::uint64_t>(info.st_dev), 8);
  appendInteger(data, static_cast<std::uint64_t>(info.st_ino), 8);
  appendInteger(data, path.size(), 4);
  for (const char c : path) data.push_back(static_cast<std::uint8_t>(c));
  return data;
}

ResolvedBookmark BookmarkStoreLive::resolve(const BookmarkData& data) const {
  const Decoded decoded = decode(data);
  struct stat info {};
  if (::stat(decoded.path.c_str(), &info) != 0) {
    // The folder is gone: nothing else identifies it, so there is nothing to resolve to.
    throw BookmarkError::resolveFailed(describe("cannot resolve bookmark", decoded.path, errno));
  }
  // A different folder at the same path is still returned, only marked stale; resolve does not
  // throw for it.
  const bool sameObject = static_cast<std::uint64_t>(info.st_dev) == decoded.identity.device &&
                          static_cast<std::uint64_t>(info.st_ino) == decoded.identity.inode;
  return ResolvedBookmark{decoded.path, !sameObject};
}

void BookmarkStoreLive::runWithAccess(const BookmarkData& data, const Body& body) const {
  const ResolvedBookmark resolved = resolve(data);
  struct stat info {};
  // resolve only proves that something exists at the path. Here it must also be a directory that
  // can be listed (R_OK) and entered (X_OK).
  const bool readableDirectory = ::stat(resolved.url.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
                                 ::access(resolved.url.c_str(), R_OK | X_OK) == 0;
  if (!readableDirectory) throw BookmarkError::couldNotAccess(resolved.url);
  // Nothing to close afterwards: the check is the whole scope on this platform.
  body(resolved.url);
}

}  // namespace quorvex
