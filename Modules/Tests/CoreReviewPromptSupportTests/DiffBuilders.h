// Compact builders of diff values for the tests.
#pragma once

#include "CoreDomain/DiffModel.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvex::testing {

inline DiffLine ctx(std::int64_t oldLine, std::int64_t newLine, std::string text) {
  return {DiffLine::Kind::context, std::move(text), oldLine, newLine};
}
inline DiffLine add(std::int64_t newLine, std::string text) {
  return {DiffLine::Kind::added, std::move(text), std::nullopt, newLine};
}
inline DiffLine del(std::int64_t oldLine, std::string text) {
  return {DiffLine::Kind::removed, std::move(text), oldLine, std::nullopt};
}

inline DiffFile file(std::string path, std::vector<Hunk> hunks, DiffFile::Status status = DiffFile::Status::modified,
                     bool binary = false, std::optional<std::string> oldPath = std::nullopt) {
  return DiffFile(std::move(path), std::move(oldPath), std::move(hunks), status, binary);
}

/// A file with one hunk of `count` added lines of `width` characters each, starting at new line 1.
inline DiffFile addedFile(std::string path, std::int64_t count, std::size_t width = 10) {
  std::vector<DiffLine> lines;
  for (std::int64_t i = 1; i <= count; ++i) lines.push_back(add(i, std::string(width, 'x')));
  return file(std::move(path), {Hunk(0, 1, std::move(lines))}, DiffFile::Status::added);
}

}  // namespace quorvex::testing
