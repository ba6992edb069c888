/*
 * Builds the row list for a side-by-side view by walking the hunks in order and filling the gaps
 * between them from the head text. Two running counters hold the next unshown line on each side;
 * filler rows advance from them, and each hunk resets them to the line after its end. Rows inside
 * a hunk come from the aligner, which only names line indices, and a shared helper turns an index
 * into a full side.
 */
#include "PlatformDiffText/DiffAlignmentModel.h"

#include "CoreDomain/HunkAligner.h"

#include <variant>

namespace quorvex {
namespace {

using Kind = AlignmentRow::Side::Kind;

constexpr double kAlignmentThreshold = 0.4;

DiffAlignmentModel::Side filler(std::int64_t hunkIdx, std::int64_t k, std::int64_t oldLine, std::int64_t newLine,
                                const std::vector<std::string>& headLines) {
  const auto position = static_cast<std::size_t>(newLine - 1);
  return DiffAlignmentModel::Side{Kind::context, hunkIdx, k, oldLine, newLine,
                                  position < headLines.size() ? headLines[position] : std::string(), {}};
}

}  // namespace

DiffAlignmentModel::DiffAlignmentModel(const DiffFile& file, const std::vector<std::string>& headLines,
                                       const IntraLineLookup* intraLineLookup) {
  std::int64_t nextNew = 1;
  std::int64_t nextOld = 1;
  const auto ranges = [&](std::int64_t hunk, std::int64_t line) {
    return intraLineLookup != nullptr ? intraLineLookup->ranges(hunk, line) : std::vector<CharacterRange>{};
  };

  for (std::size_t h = 0; h < file.hunks.size(); ++h) {
    const Hunk& hunk = file.hunks[h];
    const auto i = static_cast<std::int64_t>(h);
    if (!headLines.empty()) {
      // If the previous hunk left the counters at new 15 and old 13 and this one starts at new 18,
      // the filler rows pair 15 with 13, 16 with 14 and 17 with 15, with k running from 0 to 2.
      for (std::int64_t n = nextNew; n < hunk.newStart; ++n) {
        const std::int64_t k = n - nextNew;
        Side side = filler(-(i + 1), k, nextOld + k, n, headLines);
        rows.push_back(Row{side, side});
      }
    }
    const auto lineSide = [&](std::int64_t index, Kind kind) {
      const DiffLine& line = hunk.lines[static_cast<std::size_t>(index)];
      Side side{kind, i, index, line.oldLine, line.newLine, line.text.str(), {}};
      // A changed line keeps only the number of its own side; a context line keeps both and gets
      // no changed spans.
      if (kind == Kind::removed) side.newLine.reset();
      if (kind == Kind::added) side.oldLine.reset();
      if (kind != Kind::context) side.intraRanges = ranges(i, index);
      return side;
    };
    for (const auto& alignmentRow : HunkAligner::align(hunk, kAlignmentThreshold).rows) {
      if (const auto* c = std::get_if<HunkAlignment::Context>(&alignmentRow)) {
        Side side = lineSide(c->lineIndex, Kind::context);
        rows.push_back(Row{side, side});
      } else if (const auto* p = std::get_if<HunkAlignment::Pair>(&alignmentRow)) {
        rows.push_back(Row{lineSide(p->removedIndex, Kind::removed), lineSide(p->addedIndex, Kind::added)});
      } else if (const auto* r = std::get_if<HunkAlignment::RemovedOnly>(&alignmentRow)) {
        rows.push_back(Row{lineSide(r->lineIndex, Kind::removed), std::nullopt});
      } else if (const auto* a = std::get_if<HunkAlignment::AddedOnly>(&alignmentRow)) {
        rows.push_back(Row{std::nullopt, lineSide(a->lineIndex, Kind::added)});
      }
    }
    // Both counters must move together, since their difference is the offset that gives later
    // filler its old numbers.
    nextNew = hunk.newStart + hunk.newSideLineCount();
    nextOld = hunk.oldStart + hunk.oldSideLineCount();
  }

  const auto headCount = static_cast<std::int64_t>(headLines.size());
  // A hunk at new start 0 with no new-side lines leaves the counter at 0, and no tail is added.
  // With no hunks at all, the counters are still 1 and the whole head text becomes context.
  if (nextNew >= 1 && headCount >= nextNew) {
    for (std::int64_t n = nextNew; n <= headCount; ++n) {
      const std::int64_t k = n - nextNew;
      Side side = filler(-1, k, nextOld + k, n, headLines);
      rows.push_back(Row{side, side});
    }
  }
}

}  // namespace quorvex
