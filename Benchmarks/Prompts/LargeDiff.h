// A large diff for the benchmarks that render review prompts: many files of source-like lines.
#pragma once

#include "CoreDomain/DiffModel.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvex::benchmarks {

/// `files` files of `linesPerFile` lines each: context, removed and added lines of source-like text.
inline Diff largeDiff(int files, int linesPerFile) {
  std::vector<DiffFile> out;
  out.reserve(static_cast<std::size_t>(files));
  for (int f = 0; f < files; ++f) {
    std::vector<DiffLine> lines;
    lines.reserve(static_cast<std::size_t>(linesPerFile));
    std::int64_t oldLine = 1;
    std::int64_t newLine = 1;
    for (int i = 0; i < linesPerFile; ++i) {
      const std::string text = "    let value" + std::to_string(i) + " = compute(input, " + std::to_string(f) + ") // note";
      switch (i % 5) {
        case 0: lines.emplace_back(DiffLine::Kind::removed, text, oldLine++, std::nullopt); break;
        case 1:
        case 2: lines.emplace_back(DiffLine::Kind::added, text, std::nullopt, newLine++); break;
        default: lines.emplace_back(DiffLine::Kind::context, text, oldLine++, newLine++); break;
      }
    }
    out.emplace_back("Sources/Module" + std::to_string(f % 40) + "/File" + std::to_string(f) + ".swift", std::nullopt,
                     std::vector<Hunk>{Hunk(1, 1, std::move(lines))}, DiffFile::Status::modified, false);
  }
  return Diff(std::move(out));
}

}  // namespace quorvex::benchmarks
