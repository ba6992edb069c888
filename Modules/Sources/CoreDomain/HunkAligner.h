// Decides which removed line of a hunk stands beside which added line.
//
// The side-by-side diff lays its rows out from the result, and the intra-line refiner refines exactly
// the pairs it returns. Alignment is a pure function of the hunk's lines (kinds and texts; the starts
// play no part): no state, no failure.
//
// A hunk is cut into change blocks: a run of removed lines and the run of added lines right after it.
// Within a block, every removed/added combination is scored by similarity (1 − Levenshtein distance
// over characters / the longer length, after trimming spaces and tabs at both ends); candidates at or
// above the threshold are picked greedily, best first, so that pairs never cross. One removed line
// facing one added line is always paired, unscored.
//
//   HunkAlignment alignment = HunkAligner::align(hunk);
//   for (const auto& row : alignment.rows)
//     if (auto* pair = std::get_if<HunkAlignment::Pair>(&row)) ...
//
// Work is quadratic in a block's size and in its lines' lengths. A block larger than the limits below
// is left unpaired (its removed lines, then its added lines, each alone); every block within them is
// aligned exactly as described.
#pragma once

#include "CoreDomain/DiffModel.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvex {

/// The rows of one aligned hunk. Every index of the hunk's lines occurs in exactly one row; context
/// lines keep their order; within a block removed and added indices both ascend, so pairs never cross.
struct HunkAlignment {
  /// A context line.
  struct Context {
    std::int64_t lineIndex = 0;
    friend bool operator==(const Context&, const Context&) = default;
  };
  /// A removed line shown beside an added line.
  struct Pair {
    std::int64_t removedIndex = 0;
    std::int64_t addedIndex = 0;
    friend bool operator==(const Pair&, const Pair&) = default;
  };
  /// A removed line with nothing beside it.
  struct RemovedOnly {
    std::int64_t lineIndex = 0;
    friend bool operator==(const RemovedOnly&, const RemovedOnly&) = default;
  };
  /// An added line with nothing beside it.
  struct AddedOnly {
    std::int64_t lineIndex = 0;
    friend bool operator==(const AddedOnly&, const AddedOnly&) = default;
  };
  /// Indices are 0-based positions in the hunk's `lines`, never file line numbers. The variant's
  /// index is the case ordinal (context 0, pair 1, removedOnly 2, addedOnly 3).
  using Row = std::variant<Context, Pair, RemovedOnly, AddedOnly>;

  std::vector<Row> rows;

  friend bool operator==(const HunkAlignment&, const HunkAlignment&) = default;
};

[[nodiscard]] std::size_t hashValue(const HunkAlignment::Row& row);
[[nodiscard]] std::size_t hashValue(const HunkAlignment& alignment);

class HunkAligner {
 public:
  HunkAligner() = delete;

  static constexpr double defaultThreshold = 0.4;

  /// A block with more removed × added combinations than this is left unpaired. Scoring is quadratic
  /// in the block: 500 × 500 lines of code align in about 15 ms (25 ms with lines of 89 characters,
  /// at both limits), while 5,000 × 5,000 would hold 25 million candidates at once.
  static constexpr std::int64_t maxBlockCombinations = 250'000;
  /// A block whose removed lines' characters times its added lines' characters exceed this (an upper
  /// bound on the distance cells of all its combinations) is left unpaired as well; it keeps a block
  /// of a few very long lines to a similar time.
  static constexpr std::int64_t maxBlockCharacterProduct = 2'000'000'000;

  /// A scored combination of one removed and one added line (indices into the hunk's lines).
  struct Candidate {
    std::int64_t r = 0;
    std::int64_t a = 0;
    double score = 0;
  };

  [[nodiscard]] static HunkAlignment align(const Hunk& hunk, double threshold = defaultThreshold);

  /// The similarity score of two texts, 0 to 1: 1.0 when their trimmed forms are canonically
  /// equivalent, else 1 − d / m over their trimmed characters.
  [[nodiscard]] static double similarity(std::string_view removed, std::string_view added);

  /// Levenshtein distance between two sequences of character numbers (insertion, deletion and
  /// substitution cost 1).
  [[nodiscard]] static std::int64_t levenshtein(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b);
};

}  // namespace quorvex

template <>
struct std::hash<quorvex::HunkAlignment> {
  std::size_t operator()(const quorvex::HunkAlignment& v) const { return quorvex::hashValue(v); }
};
