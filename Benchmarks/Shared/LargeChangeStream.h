// The engine's large change as a `git fast-import` stream: 2,000 files of 200 lines with every other
// line rewritten (200,000 removed and 200,000 added lines) between the branches "base" and "head".
#pragma once

#include <string>

namespace quorvex::largechange {

inline constexpr int kFiles = 2000;
inline constexpr int kLinesPerFile = 200;

inline std::string lineText(int file, int line, bool changed) {
  return "    value_" + std::to_string(file) + "_" + std::to_string(line) + " = compute(" +
         std::to_string(line * 31 % 977) + (changed ? ", \"changed\");\n" : ", \"label\");\n");
}

inline std::string filePath(int file) {
  return "src/module" + std::to_string(file / 100) + "/file" + std::to_string(file) + ".cpp";
}

/// Branches "base" and "head", for `git fast-import`.
inline std::string fastImportStream() {
  std::string stream;
  auto commit = [&](const std::string& branch, bool changed, bool hasParent) {
    stream += "commit refs/heads/" + branch + "\n";
    stream += hasParent ? "mark :2\n" : "mark :1\n";
    stream += "author Bench <bench@quorvex.invalid> 1700000000 +0000\n";
    stream += "committer Bench <bench@quorvex.invalid> 1700000000 +0000\n";
    stream += "data 6\nchange\n";
    if (hasParent) stream += "from :1\n";
    for (int file = 0; file < kFiles; ++file) {
      std::string content;
      for (int line = 1; line <= kLinesPerFile; ++line) content += lineText(file, line, changed && line % 2 == 0);
      stream += "M 100644 inline " + filePath(file) + "\n";
      stream += "data " + std::to_string(content.size()) + "\n" + content + "\n";
    }
  };
  commit("base", false, false);
  commit("head", true, true);
  return stream;
}

}  // namespace quorvex::largechange
