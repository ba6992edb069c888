// The file reader over POSIX reads of the whole file.
#pragma once

#include "PlatformBookmarks/FileContentReader.h"

#include <string_view>

namespace quorvex {

class FileContentReaderLive final : public FileContentReader {
 public:
  [[nodiscard]] std::optional<std::vector<std::string>> lines(const std::filesystem::path& folder,
                                                              std::string_view path) const override;
  [[nodiscard]] FileLines lines(const ResolvedPath& file, std::uint64_t maxBytes,
                                const CancelToken& token) const override;

  /// The splitting rule on its own, for bytes already in memory.
  [[nodiscard]] static std::vector<std::string> splitLines(std::string_view bytes);
};

}  // namespace quorvex
