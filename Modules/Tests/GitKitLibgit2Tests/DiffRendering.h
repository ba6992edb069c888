// A compact text form of diff files for comparisons with readable failure output:
//   "M path [bin]" per file, "@@ -old +new" per hunk, then "+", "-" or " " with old/new numbers and text.
#pragma once

#include "CoreDomain/DiffModel.h"

#include <string>
#include <vector>

namespace quorvex {

inline std::string renderDiffFiles(const std::vector<DiffFile>& files) {
  std::string out;
  for (const auto& file : files) {
    const char* status = "";
    switch (file.status) {
      case DiffFile::Status::added: status = "A"; break;
      case DiffFile::Status::modified: status = "M"; break;
      case DiffFile::Status::removed: status = "D"; break;
      case DiffFile::Status::renamed: status = "R"; break;
    }
    out += std::string(status) + " " + file.path + (file.oldPath ? " <- " + *file.oldPath : "") +
           (file.isBinary ? " [bin]" : "") + (file.id != file.path ? " [id " + file.id + "]" : "") + "\n";
    for (const auto& hunk : file.hunks) {
      out += "@@ -" + std::to_string(hunk.oldStart) + " +" + std::to_string(hunk.newStart) + "\n";
      for (const auto& line : hunk.lines) {
        const char* kind = "";
        switch (line.kind) {
          case DiffLine::Kind::context: kind = " "; break;
          case DiffLine::Kind::added: kind = "+"; break;
          case DiffLine::Kind::removed: kind = "-"; break;
        }
        out += std::string(kind) + (line.oldLine ? std::to_string(*line.oldLine) : "_") + "/" +
               (line.newLine ? std::to_string(*line.newLine) : "_") + " " + line.text + "\n";
      }
    }
  }
  return out;
}

}  // namespace quorvex
