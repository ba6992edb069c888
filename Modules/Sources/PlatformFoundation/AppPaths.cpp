// The application's identity and folders, following the XDG base directory and user-dirs rules.
#include "PlatformFoundation/AppPaths.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

namespace quorvex {

namespace {

std::filesystem::filesystem_error systemError(const std::string& what, const std::filesystem::path& path, int error) {
  return std::filesystem::filesystem_error(what, path, std::error_code(error, std::system_category()));
}

/// An environment variable that is set, not empty and an absolute path; the XDG rules say relative
/// values are invalid and to be ignored.
std::optional<std::filesystem::path> absoluteEnvironmentPath(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value != '/') return std::nullopt;
  return std::filesystem::path(value);
}

/// Lexically normal and without a trailing "/", so that "$HOME/" names the home folder itself.
std::filesystem::path normalised(const std::filesystem::path& path) {
  std::filesystem::path normal = path.lexically_normal();
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

bool isDirectory(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

/// The value of `XDG_DOWNLOAD_DIR="..."` in a user-dirs.dirs file: "$HOME/..." or an absolute path,
/// shell-quoted. nullopt when missing or in another form.
std::optional<std::filesystem::path> userDirsDownloadDirectory(const std::filesystem::path& file,
                                                              const std::filesystem::path& home) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  constexpr std::string_view prefix = "XDG_DOWNLOAD_DIR=\"";
  std::optional<std::filesystem::path> found;
  std::string line;
  while (std::getline(in, line)) {
    std::string_view rest(line);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    if (!rest.starts_with(prefix)) continue;
    rest.remove_prefix(prefix.size());
    std::string value;
    bool closed = false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
      if (rest[i] == '\\' && i + 1 < rest.size()) {
        value += rest[++i];
      } else if (rest[i] == '"') {
        closed = true;
        break;
      } else {
        value += rest[i];
      }
    }
    if (!closed) continue;
    constexpr std::string_view homeVariable = "$HOME";
    std::optional<std::filesystem::path> path;
    if (value == homeVariable) {
      path = home;
    } else if (value.starts_with("$HOME/")) {
      path = home / value.substr(homeVariable.size() + 1);
    } else if (value.starts_with('/')) {
      path = std::filesystem::path(value);
    }
    // The shell reads the file top to bottom, so the last assignment wins.
    if (path) found = normalised(*path);
  }
  return found;
}

}  // namespace

const std::string& bundleIdentifier() {
  static const std::string identifier = QUORVEX_BUNDLE_ID;
  return identifier;
}

const std::string& applicationVersion() {
  static const std::string version = QUORVEX_VERSION;
  return version;
}

std::filesystem::path homeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return std::filesystem::path(home);
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* result = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
      result->pw_dir != nullptr && *result->pw_dir != '\0')
    return std::filesystem::path(result->pw_dir);
  return std::filesystem::temp_directory_path();
}

void createPrivateDirectories(const std::filesystem::path& directory) {
  std::filesystem::path current;
  for (const auto& part : directory.lexically_normal()) {
    current /= part;
    if (part.empty() || part == "/" || part == "." || part == "..") continue;
    if (::mkdir(current.c_str(), 0700) == 0) {
      // mkdir applies the umask; a umask such as 0277 would leave the folder unusable.
      if (::chmod(current.c_str(), 0700) != 0) throw systemError("cannot set folder mode", current, errno);
      continue;
    }
    const int error = errno;
    if (error != EEXIST) throw systemError("cannot create folder", current, error);
    if (!isDirectory(current)) throw systemError("cannot create folder", current, ENOTDIR);
  }
}

std::filesystem::path applicationDataDirectory() { return applicationDataDirectory(bundleIdentifier()); }

std::filesystem::path applicationDataDirectory(const std::string& bundleId) {
  std::filesystem::path base = absoluteEnvironmentPath("XDG_DATA_HOME").value_or(homeDirectory() / ".local" / "share");
  std::filesystem::path directory = base / bundleId;
  createPrivateDirectories(directory);
  // The folders above are the user's; this one holds the reviews and is kept to its owner, also when
  // an earlier version or the user made it readable by others. A link put in its place leads to a
  // folder that is not ours (a shared or system folder, say): it is used as it is, its mode left alone,
  // as is a folder of another owner.
  // Opened without following a link, so the mode read and changed is the folder's own.
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error == ELOOP || error == ENOTDIR) return directory;  // a link
    throw systemError("cannot read folder mode", directory, error);
  }
  struct stat status {};
  int error = ::fstat(fd, &status) != 0 ? errno : 0;
  if (error != 0) {
    ::close(fd);
    throw systemError("cannot read folder mode", directory, error);
  }
  if (status.st_uid == ::geteuid() && (status.st_mode & 077) != 0 && ::fchmod(fd, status.st_mode & 07700) != 0) {
    error = errno;
  }
  ::close(fd);
  if (error != 0) throw systemError("cannot make folder private", directory, error);
  return directory;
}

std::optional<std::filesystem::path> downloadsDirectory() {
  const std::filesystem::path home = homeDirectory();
  const std::filesystem::path config = absoluteEnvironmentPath("XDG_CONFIG_HOME").value_or(home / ".config");
  // A Downloads entry pointing at the home folder itself means the user switched it off.
  if (auto configured = userDirsDownloadDirectory(config / "user-dirs.dirs", home);
      configured && *configured != normalised(home) && isDirectory(*configured))
    return *configured;
  if (std::filesystem::path fallback = home / "Downloads"; isDirectory(fallback)) return fallback;
  return std::nullopt;
}

std::filesystem::path executableDirectory() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, unsigned mode) {
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  // Built with append: GCC 12 at -O3 reports a false -Wrestrict for "." + name + suffix.
  std::string name = ".";
  name.append(path.filename().string()).append(".tmp-XXXXXX");
  std::string pattern = (folder / name).string();
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) throw systemError("cannot create temporary file", path, errno);
  const std::filesystem::path temporary(pattern);

  auto fail = [&](const char* what, int error, bool open) {
    if (open) ::close(fd);
    ::unlink(temporary.c_str());
    throw systemError(what, path, error);
  };

  if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) fail("cannot set file mode", errno, true);
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot write file", errno, true);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) fail("cannot sync file", errno, true);
  if (::close(fd) != 0) fail("cannot write file", errno, false);
  if (::rename(temporary.c_str(), path.c_str()) != 0) fail("cannot replace file", errno, false);

  // The rename is durable only once the folder's entry is on disk too.
  const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) throw systemError("cannot open folder", folder, errno);
  const int syncResult = ::fsync(folderFd);
  const int syncError = errno;
  ::close(folderFd);
  if (syncResult != 0 && syncError != EINVAL) throw systemError("cannot sync folder", folder, syncError);
}

std::size_t removeAbandonedAtomicWrites(const std::filesystem::path& path) {
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  // The name writeFileAtomically gives its temporary file, mkostemp's six characters aside.
  const std::string prefix = "." + path.filename().string() + ".tmp-";
  constexpr std::size_t uniqueLength = 6;
  std::size_t removed = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() != prefix.size() + uniqueLength || !name.starts_with(prefix)) continue;
    const std::string_view unique = std::string_view(name).substr(prefix.size());
    if (!std::all_of(unique.begin(), unique.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }))
      continue;
    std::error_code typeError;
    if (!it->is_regular_file(typeError) || it->is_symlink(typeError)) continue;
    std::error_code removeError;
    if (std::filesystem::remove(it->path(), removeError)) ++removed;
  }
  return removed;
}

}  // namespace quorvex
