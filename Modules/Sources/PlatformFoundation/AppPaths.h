// The application's identity and folders: bundle identifier and version from the build, the data folder
// ($XDG_DATA_HOME/<bundle id>/, standing in for Application Support/<bundle id>/) and Downloads.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex {

/// The reverse-DNS identifier fixed at build time.
[[nodiscard]] const std::string& bundleIdentifier();
/// The version fixed at build time ("0.1.0").
[[nodiscard]] const std::string& applicationVersion();

/// $XDG_DATA_HOME/<bundle id>/ (default ~/.local/share/<bundle id>/), created with mode 0700 when
/// missing; an existing one loses any access of the group and others (0755 becomes 0700). Throws
/// std::filesystem::filesystem_error when it cannot be created or made private.
[[nodiscard]] std::filesystem::path applicationDataDirectory();
/// The same for another identifier (tests, previews).
[[nodiscard]] std::filesystem::path applicationDataDirectory(const std::string& bundleId);

/// The user's Downloads folder: XDG_DOWNLOAD_DIR of user-dirs.dirs, else ~/Downloads when it exists;
/// none without either (the temporary folder is no place for a user's files: others may read it).
[[nodiscard]] std::optional<std::filesystem::path> downloadsDirectory();

/// The user's home folder ($HOME, else the password database).
[[nodiscard]] std::filesystem::path homeDirectory();

/// The folder of the running executable.
[[nodiscard]] std::filesystem::path executableDirectory();

/// Creates `directory` and every missing folder above it with mode 0700, as the XDG base directory
/// rules ask; folders that exist keep their mode. Throws std::filesystem::filesystem_error, also when
/// a part of the path is not a folder.
void createPrivateDirectories(const std::filesystem::path& directory);

/// Writes a file atomically: a temporary file beside it, fsync, rename, then fsync of the folder.
/// `mode` applies to the new file. Readers see the old or the new content, never a part; a failure
/// leaves the old file and no temporary behind. Throws std::filesystem::filesystem_error.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, unsigned mode = 0600);

/// Removes the temporary files that writeFileAtomically leaves beside `path` when the process is
/// killed in the middle of a write (".<name>.tmp-" and six characters), and nothing else. Call it only
/// while no write of `path` is under way, as at start-up. Returns how many it removed; never throws.
std::size_t removeAbandonedAtomicWrites(const std::filesystem::path& path);

}  // namespace quorvex
