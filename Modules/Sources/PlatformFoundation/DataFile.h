// Reading a file of the data folder (the settings, the external agents, adapter markers, the logs)
// without trusting what sits under its name: it is opened without blocking (a named pipe there would
// hold the reader in open(2) for ever) and without following a link (one to a device would be read
// without end), must be a regular file, and may hold at most a bound of bytes. Anything else is
// refused with a sentence that names the file and what is wrong with it.
//
//   try {
//     if (auto text = readDataFile(folder / "settings.json", kMaxDataFileBytes)) parse(*text);
//   } catch (const DataFileError& error) {
//     report(error.what());
//   }
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace quorvex {

/// The most a JSON or state file of the data folder may hold.
inline constexpr std::size_t kMaxDataFileBytes = std::size_t{16} * 1024 * 1024;

/// A data file that is there but was not read. what() is the user's sentence, naming the file.
class DataFileError : public std::runtime_error {
 public:
  enum class Case { link, notRegularFile, tooLarge, unreadable };

  DataFileError(Case kind, std::filesystem::path file, std::string text);
  [[nodiscard]] Case kind() const noexcept { return kind_; }
  [[nodiscard]] const std::filesystem::path& file() const noexcept { return file_; }

 private:
  Case kind_;
  std::filesystem::path file_;
};

/// The file's bytes; nullopt when nothing has that name. Never blocks on what the name points to and
/// never reads more than `maxBytes` (a file that grows past them while read is refused too). Throws
/// DataFileError for a link, anything other than a regular file, a file past `maxBytes`, or a
/// failed open or read.
[[nodiscard]] std::optional<std::string> readDataFile(const std::filesystem::path& file,
                                                      std::size_t maxBytes = kMaxDataFileBytes);

}  // namespace quorvex
