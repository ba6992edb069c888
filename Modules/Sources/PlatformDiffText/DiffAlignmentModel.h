// The side-by-side rows of one file: every hunk line aligned into old/new pairs (through the hunk
// aligner at threshold 0.4), with the unchanged lines before, between and after the hunks as context
// rows taken from the file's new-side text.
//
// A pure value computed in one pass; it knows nothing of views or comments. Filler rows before hunk i
// have hunkIdx −(i+1), filler after the last hunk −1; their text comes from the head lines (empty
// past the end) and their old numbers from the running offset between the sides. With no head lines
// only the hunks' own rows appear.
//
//   DiffAlignmentModel model(file, headLines, &lookup);
//   for (const auto& row : model.rows) ...
#pragma once

#include "CoreDomain/DiffModel.h"
#include "CoreDomain/HunkRefiner.h"
#include "PlatformDiffText/DiffRenderedItems.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvex {

struct DiffAlignmentModel {
  struct Side {
    AlignmentRow::Side::Kind kind = AlignmentRow::Side::Kind::context;
    std::int64_t hunkIdx = 0;
    std::int64_t lineIdx = 0;
    std::optional<std::int64_t> oldLine;
    std::optional<std::int64_t> newLine;
    std::string text;
    /// Changed spans of `text` as the intra-line lookup gives them, untouched.
    std::vector<CharacterRange> intraRanges;
    friend bool operator==(const Side&, const Side&) = default;
  };
  struct Row {
    std::optional<Side> left;
    std::optional<Side> right;
    friend bool operator==(const Row&, const Row&) = default;
  };

  std::vector<Row> rows;

  DiffAlignmentModel() = default;
  /// `intraLineLookup` may be null (no ranges at all).
  DiffAlignmentModel(const DiffFile& file, const std::vector<std::string>& headLines,
                     const IntraLineLookup* intraLineLookup);

  friend bool operator==(const DiffAlignmentModel&, const DiffAlignmentModel&) = default;
};

}  // namespace quorvex
