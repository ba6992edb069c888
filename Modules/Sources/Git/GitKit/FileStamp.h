#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace quorvex {

/// The stat data that tells a file changed (all zero for a missing file).
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint32_t mode = 0;
  std::int64_t size = 0;
  std::int64_t mtimeSeconds = 0;
  std::int64_t mtimeNanoseconds = 0;
  std::int64_t ctimeSeconds = 0;
  std::int64_t ctimeNanoseconds = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

inline FileStamp fileStampOf(const struct stat& info) {
  return FileStamp{static_cast<std::uint64_t>(info.st_dev),        static_cast<std::uint64_t>(info.st_ino),
                   static_cast<std::uint32_t>(info.st_mode),       static_cast<std::int64_t>(info.st_size),
                   static_cast<std::int64_t>(info.st_mtim.tv_sec), static_cast<std::int64_t>(info.st_mtim.tv_nsec),
                   static_cast<std::int64_t>(info.st_ctim.tv_sec), static_cast<std::int64_t>(info.st_ctim.tv_nsec)};
}

/// The stamp of the file at `path`, following links; all zero when it cannot be stat'ed.
inline FileStamp fileStampAt(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};
  return fileStampOf(info);
}

}  // namespace quorvex
