/*
 * Picks the lines around a range of one diff side for display as a snippet. The overload taking a
 * Diff finds the file and passes on to the one taking a DiffFile, which gathers text by line
 * number from the hunks, fills gaps from the post-change text, and returns the lines in ascending
 * order.
 */
#include "ReviewPresentation/DiffSnippet.h"

#include "PlatformFoundation/Text.h"
#include "PlatformFoundation/ValueHashing.h"

#include <algorithm>
#include <map>

namespace quorvex {

bool operator==(const SnippetLine& a, const SnippetLine& b) {
  return a.number == b.number && textEqual(a.text, b.text) && a.isAnchor == b.isAnchor;
}

// Must treat texts as equal wherever operator== does, or equal lines would hash differently.
std::size_t hashValue(const SnippetLine& line) {
  Hasher h;
  h.add(line.number).addText(line.text).add(line.isAnchor);
  return h.finish();
}

namespace DiffSnippet {

std::vector<SnippetLine> lines(std::string_view filePath, DiffSide side, std::int64_t first, std::int64_t last,
                               const Diff* diff, const std::vector<std::string>& postChangeLines) {
  if (diff == nullptr) return {};
  const auto file = std::find_if(diff->files.begin(), diff->files.end(), [&](const DiffFile& candidate) {
    return candidate.path == filePath || text::canonicallyEqual(candidate.path, filePath);
  });
  if (file == diff->files.end()) return {};
  return lines(*file, side, first, last, postChangeLines);
}

std::vector<SnippetLine> lines(const DiffFile& file, DiffSide side, std::int64_t first, std::int64_t last,
                               const std::vector<std::string>& postChangeLines) {
  // A single line gets two lines of context on each side: 10 to 10 becomes 8 to 12. A longer range
  // is taken as it is, and first above last yields nothing.
  const std::int64_t windowStart = first == last ? first - 2 : first;
  const std::int64_t windowEnd = first == last ? last + 2 : last;
  const auto inWindow = [&](std::int64_t n) { return n >= windowStart && n <= windowEnd; };

  // Only numbers inside the window can be kept, so only those are collected; the first text met for a
  // number wins.
  std::map<std::int64_t, std::string_view> candidates;
  for (const auto& hunk : file.hunks) {
    for (const auto& line : hunk.lines) {
      const bool onSide = side == DiffSide::new_ ? line.kind != DiffLine::Kind::removed && line.newLine
                                                 : line.kind != DiffLine::Kind::added && line.oldLine;
      if (!onSide) continue;
      const std::int64_t number = side == DiffSide::new_ ? *line.newLine : *line.oldLine;
      if (inWindow(number)) candidates.try_emplace(number, line.text);
    }
  }
  // The post-change text tells only the new side's lines.
  if (side == DiffSide::new_ && !postChangeLines.empty() && windowEnd >= 1) {
    const auto available = static_cast<std::int64_t>(postChangeLines.size());
    // Line numbers start at 1 and the vector at 0. With 5 lines and a window of 3 to 7, this reads
    // 3 to 5; try_emplace leaves hunk text in place.
    for (std::int64_t n = std::max<std::int64_t>(windowStart, 1); n <= std::min(windowEnd, available); ++n) {
      candidates.try_emplace(n, postChangeLines[static_cast<std::size_t>(n - 1)]);
    }
  }

  std::vector<SnippetLine> result;
  result.reserve(candidates.size());
  for (const auto& [number, text] : candidates) {
    // Context lines fall outside first to last, so they are not anchors.
    result.push_back(SnippetLine{number, std::string(text), number >= first && number <= last});
  }
  return result;
}

}  // namespace DiffSnippet

}  // namespace quorvex
