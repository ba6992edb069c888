// The few lines of code a comment is about, taken from a diff: a window around the commented lines on
// one side of one file, from the file's hunks and, on the new side, from the file's post-change text
// where no hunk covers a line.
//
// The window is the commented lines; a single line gets two lines of context on each side. Every line
// of the window that is known is shown as it is, blank ones included. Pure; never fails.
//
//   auto lines = DiffSnippet::lines("src/a.cpp", DiffSide::new_, 10, 10, &diff, headLines);   // 8…12
#pragma once

#include "CoreDomain/DiffModel.h"
#include "CoreDomain/UserComment.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

/// One line of a code snippet.
struct SnippetLine {
  /// The line's number on the snippet's side; also its identity.
  std::int64_t number = 0;
  /// The line's text, without line break.
  std::string text;
  /// True for the commented lines.
  bool isAnchor = false;

  /// Texts compare by canonical equivalence.
  friend bool operator==(const SnippetLine& a, const SnippetLine& b);
};

[[nodiscard]] std::size_t hashValue(const SnippetLine& line);

namespace DiffSnippet {

/// The snippet of the first file of `diff` whose path is `filePath` (paths compared as texts are
/// everywhere, by canonical equivalence), between `first` and `last` (first not greater than last) on
/// `side`, in ascending line order. `postChangeLines` (index 0 holding line 1; may be empty) fills in
/// new-side lines that no hunk covers. Empty without a diff or without such a file.
[[nodiscard]] std::vector<SnippetLine> lines(std::string_view filePath, DiffSide side, std::int64_t first,
                                             std::int64_t last, const Diff* diff,
                                             const std::vector<std::string>& postChangeLines);

/// The same for a file already chosen (of two files sharing a path, the caller picks the one its side
/// belongs to).
[[nodiscard]] std::vector<SnippetLine> lines(const DiffFile& file, DiffSide side, std::int64_t first,
                                             std::int64_t last, const std::vector<std::string>& postChangeLines);

}  // namespace DiffSnippet

}  // namespace quorvex

template <>
struct std::hash<quorvex::SnippetLine> {
  std::size_t operator()(const quorvex::SnippetLine& v) const { return quorvex::hashValue(v); }
};
