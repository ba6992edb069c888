// The flat row lists a diff display walks for one changed file: unified rows (one per line) and
// side-by-side rows (a removed line beside the added line that replaces it, paired by HunkAligner).
// Given the file's post-change lines (head lines, element k-1 holding new line k) the unchanged
// stretches before, between and after the hunks are filled with context rows, so the whole file can
// be shown with old and new line numbers on every row; without head lines only the hunks' rows appear.
//
//   auto rows = DiffFlattening::unifiedItems(file, headLines);
//   std::optional<std::size_t> at = DiffFlattening::unifiedIndex(42, file, headLines);
//
// Hunk indices: a hunk's own rows carry its index in `hunks`; the stretch before hunk i carries
// -(i + 1); the unified stretch after the last hunk carries -(hunks.size() + 1) (unused by any stretch
// before a hunk, so identifiers stay unique), the side-by-side one -1 (its ids are unique by `seq`).
// Pure functions; any thread.
#pragma once

#include "CoreDomain/DiffModel.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvex {

/// One unified row.
struct DiffItem {
  std::int64_t hunkIdx = 0;
  /// The line's index in its hunk, or its position within a context stretch.
  std::int64_t lineIdx = 0;
  DiffLine line;

  /// "l-<hunkIdx>-<lineIdx>", e.g. "l-0-3" or "l--2-0".
  [[nodiscard]] std::string id() const;
  friend bool operator==(const DiffItem&, const DiffItem&) = default;
};

/// One side of a side-by-side row: a line (its index in the hunk, -1 for a context row taken from the
/// head lines) or nothing.
struct SideCell {
  struct Content {
    std::int64_t lineIndex = 0;
    DiffLine line;
    friend bool operator==(const Content&, const Content&) = default;
  };
  /// Absent for an empty cell.
  std::optional<Content> content;

  [[nodiscard]] static SideCell makeContent(std::int64_t lineIndex, DiffLine line) {
    return SideCell{Content{lineIndex, std::move(line)}};
  }
  [[nodiscard]] static SideCell empty() { return SideCell{}; }
  [[nodiscard]] bool isEmpty() const noexcept { return !content.has_value(); }

  friend bool operator==(const SideCell&, const SideCell&) = default;
};

enum class SideRowKind { context, change, removed, added };

/// One side-by-side row.
struct SideDiffItem {
  std::int64_t hunkIdx = 0;
  /// The row's index in the whole result.
  std::int64_t seq = 0;
  SideCell left;
  SideCell right;
  SideRowKind kind = SideRowKind::context;

  /// "sr-<hunkIdx>-<seq>", e.g. "sr--1-0".
  [[nodiscard]] std::string id() const;
  friend bool operator==(const SideDiffItem&, const SideDiffItem&) = default;
};

struct DiffFlattening {
  DiffFlattening() = delete;

  [[nodiscard]] static std::vector<DiffItem> unifiedItems(const DiffFile& file, const std::vector<std::string>& headLines);
  [[nodiscard]] static std::vector<SideDiffItem> sideBySideItems(const DiffFile& file,
                                                                 const std::vector<std::string>& headLines);
  /// The index of the first unified row whose line has this new-side number.
  [[nodiscard]] static std::optional<std::size_t> unifiedIndex(std::int64_t newLine, const DiffFile& file,
                                                               const std::vector<std::string>& headLines);
  /// The index of the first side-by-side row whose right cell holds a line with this new-side number.
  [[nodiscard]] static std::optional<std::size_t> sideBySideIndex(std::int64_t newLine, const DiffFile& file,
                                                                  const std::vector<std::string>& headLines);
};

[[nodiscard]] std::size_t hashValue(const DiffItem& value);
[[nodiscard]] std::size_t hashValue(const SideCell& value);
[[nodiscard]] std::size_t hashValue(const SideDiffItem& value);

}  // namespace quorvex

template <>
struct std::hash<quorvex::DiffItem> {
  std::size_t operator()(const quorvex::DiffItem& v) const { return quorvex::hashValue(v); }
};
template <>
struct std::hash<quorvex::SideCell> {
  std::size_t operator()(const quorvex::SideCell& v) const { return quorvex::hashValue(v); }
};
template <>
struct std::hash<quorvex::SideDiffItem> {
  std::size_t operator()(const quorvex::SideDiffItem& v) const { return quorvex::hashValue(v); }
};
