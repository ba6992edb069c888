// TemporaryDirectory: a fresh folder under the system's temporary folder for one test, removed with
// everything in it when the object goes away.
//
//   TemporaryDirectory dir;
//   auto file = dir.writeFile("sub/a.txt", "bytes");   // folders are created
//   EXPECT_EQ(readFile(file), "bytes");
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quorvex {

class TemporaryDirectory {
 public:
  /// Creates "<temp>/<prefix>-XXXXXX" (mode 0700). Throws std::filesystem::filesystem_error.
  explicit TemporaryDirectory(std::string_view prefix = "quorvex-test");
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }
  /// path() / relativePath.
  [[nodiscard]] std::filesystem::path operator/(const std::filesystem::path& relativePath) const {
    return path_ / relativePath;
  }
  /// Writes bytes to path() / relativePath, creating its folders; gives the full path.
  std::filesystem::path writeFile(const std::filesystem::path& relativePath, std::string_view bytes) const;

 private:
  std::filesystem::path path_;
};

/// Writes bytes to a file (replacing it), creating its folders. Throws std::runtime_error.
void writeFile(const std::filesystem::path& path, std::string_view bytes);
/// The whole content of a file. Throws std::runtime_error when it cannot be read.
[[nodiscard]] std::string readFile(const std::filesystem::path& path);

}  // namespace quorvex
