// Hunks written compactly for the alignment and refinement tests.
#pragma once

#include "CoreDomain/DiffModel.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvex::fixtures {

/// Lines as " text" (context), "-text" (removed) or "+text" (added); both sides numbered from `start`.
inline Hunk hunkOf(const std::vector<std::string>& markedLines, std::int64_t start = 1) {
  std::vector<DiffLine> lines;
  std::int64_t oldLine = start;
  std::int64_t newLine = start;
  for (const auto& marked : markedLines) {
    const std::string text = marked.substr(1);
    switch (marked[0]) {
      case '-':
        lines.emplace_back(DiffLine::Kind::removed, text, oldLine++, std::nullopt);
        break;
      case '+':
        lines.emplace_back(DiffLine::Kind::added, text, std::nullopt, newLine++);
        break;
      default:
        lines.emplace_back(DiffLine::Kind::context, text, oldLine++, newLine++);
        break;
    }
  }
  return Hunk(start, start, std::move(lines));
}

}  // namespace quorvex::fixtures
