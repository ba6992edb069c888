/*
 * Turns one changed file into a flat list of rows, unified or side by side. Both forms hand three
 * callbacks to `walk`, which goes through the hunks in order, fills the gaps from the head lines
 * and tracks the old and new line numbers. The index lookups build the same list again and search
 * it, so an index fits a list made from equal arguments.
 */
#include "CoreReviewEngine/DiffFlattening.h"

#include "CoreDomain/HunkAligner.h"
#include "PlatformFoundation/ValueHashing.h"

#include <utility>
#include <variant>

namespace quorvex {

namespace {

// The context lines of one unchanged stretch: new lines [from, to] with old numbers following `oldFrom`.
std::vector<DiffLine> stretch(std::int64_t from, std::int64_t to, std::int64_t oldFrom,
                              const std::vector<std::string>& headLines) {
  // Old and new numbers advance together: from 9, to 11 and oldFrom 8 pair old 8, 9, 10 with new
  // 9, 10, 11. A line past the end of `headLines` keeps its numbers and gets an empty text.
  std::vector<DiffLine> lines;
  for (std::int64_t n = from; n <= to; ++n) {
    std::string textOfLine =
        n - 1 < static_cast<std::int64_t>(headLines.size()) ? headLines[static_cast<std::size_t>(n - 1)] : std::string();
    lines.emplace_back(DiffLine::Kind::context, std::move(textOfLine), oldFrom + (n - from), n);
  }
  return lines;
}

// Walks the file: calls `before(i, lines)` with the stretch before hunk i (possibly empty), `hunk(i)`
// for each hunk, then `after(lines)` with the trailing stretch.
template <typename Before, typename OnHunk, typename After>
void walk(const DiffFile& file, const std::vector<std::string>& headLines, Before before, OnHunk onHunk, After after) {
  // The next line of each side not yet shown. After a hunk at old 5 and new 5 with 3 old-side and
  // 4 new-side lines these are 8 and 9, so the shift carries into the next stretch.
  std::int64_t nextNew = 1;
  std::int64_t nextOld = 1;
  const auto headCount = static_cast<std::int64_t>(headLines.size());
  for (std::size_t i = 0; i < file.hunks.size(); ++i) {
    const Hunk& hunk = file.hunks[i];
    // `before` is not called when the hunk starts where the previous one ended, nor without head
    // lines; its index argument tells which hunk follows.
    if (!headLines.empty() && nextNew < hunk.newStart) {
      before(static_cast<std::int64_t>(i), stretch(nextNew, hunk.newStart - 1, nextOld, headLines));
    }
    onHunk(static_cast<std::int64_t>(i));
    nextNew = hunk.newStart + hunk.newSideLineCount();
    nextOld = hunk.oldStart + hunk.oldSideLineCount();
  }
  // Without head lines headCount is 0 and nothing follows. A last hunk with newStart 0 and no
  // new-side lines leaves nextNew at 0, which is no line number, so the first test skips it. A
  // file without hunks comes out whole here, with equal old and new numbers.
  if (nextNew >= 1 && headCount >= nextNew) after(stretch(nextNew, headCount, nextOld, headLines));
}

}  // namespace

std::string DiffItem::id() const { return "l-" + std::to_string(hunkIdx) + "-" + std::to_string(lineIdx); }

std::string SideDiffItem::id() const { return "sr-" + std::to_string(hunkIdx) + "-" + std::to_string(seq); }

std::vector<DiffItem> DiffFlattening::unifiedItems(const DiffFile& file, const std::vector<std::string>& headLines) {
  std::vector<DiffItem> items;
  auto addStretch = [&](std::int64_t hunkIdx, std::vector<DiffLine> lines) {
    for (std::size_t k = 0; k < lines.size(); ++k)
      items.push_back(DiffItem{hunkIdx, static_cast<std::int64_t>(k), std::move(lines[k])});
  };
  walk(
      file, headLines, [&](std::int64_t i, std::vector<DiffLine> lines) { addStretch(-(i + 1), std::move(lines)); },
      [&](std::int64_t i) {
        const Hunk& hunk = file.hunks[static_cast<std::size_t>(i)];
        for (std::size_t j = 0; j < hunk.lines.size(); ++j)
          items.push_back(DiffItem{i, static_cast<std::int64_t>(j), hunk.lines[j]});
      },
      [&](std::vector<DiffLine> lines) {
        // With two hunks the stretches carry -1, -2 and here -3. lineIdx restarts at 0 in each
        // stretch, so a second -1 would repeat the id "l--1-0".
        addStretch(-(static_cast<std::int64_t>(file.hunks.size()) + 1), std::move(lines));
      });
  return items;
}

std::vector<SideDiffItem> DiffFlattening::sideBySideItems(const DiffFile& file,
                                                          const std::vector<std::string>& headLines) {
  std::vector<SideDiffItem> rows;
  auto add = [&](std::int64_t hunkIdx, SideCell left, SideCell right, SideRowKind kind) {
    // The size is read before the push, so seq equals the row's own index.
    rows.push_back(SideDiffItem{hunkIdx, static_cast<std::int64_t>(rows.size()), std::move(left), std::move(right), kind});
  };
  auto addStretch = [&](std::int64_t hunkIdx, std::vector<DiffLine> lines) {
    for (auto& line : lines) {
      // The same cell goes to both sides, so left and right each carry both line numbers.
      auto cell = SideCell::makeContent(-1, std::move(line));
      add(hunkIdx, cell, cell, SideRowKind::context);
    }
  };
  walk(
      file, headLines, [&](std::int64_t i, std::vector<DiffLine> lines) { addStretch(-(i + 1), std::move(lines)); },
      [&](std::int64_t i) {
        const Hunk& hunk = file.hunks[static_cast<std::size_t>(i)];
        auto line = [&](std::int64_t k) { return SideCell::makeContent(k, hunk.lines[static_cast<std::size_t>(k)]); };
        for (const auto& row : HunkAligner::align(hunk, 0.4).rows) {
          if (const auto* c = std::get_if<HunkAlignment::Context>(&row)) {
            auto cell = line(c->lineIndex);
            add(i, cell, cell, SideRowKind::context);
          } else if (const auto* p = std::get_if<HunkAlignment::Pair>(&row)) {
            add(i, line(p->removedIndex), line(p->addedIndex), SideRowKind::change);
          } else if (const auto* r = std::get_if<HunkAlignment::RemovedOnly>(&row)) {
            add(i, line(r->lineIndex), SideCell::empty(), SideRowKind::removed);
          } else if (const auto* a = std::get_if<HunkAlignment::AddedOnly>(&row)) {
            add(i, SideCell::empty(), line(a->lineIndex), SideRowKind::added);
          }
        }
      },
      [&](std::vector<DiffLine> lines) { addStretch(-1, std::move(lines)); });
  return rows;
}

std::optional<std::size_t> DiffFlattening::unifiedIndex(std::int64_t newLine, const DiffFile& file,
                                                        const std::vector<std::string>& headLines) {
  // Flattens the whole file on each call; for several lookups, build the rows once and search
  // those.
  auto items = unifiedItems(file, headLines);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].line.newLine == newLine) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> DiffFlattening::sideBySideIndex(std::int64_t newLine, const DiffFile& file,
                                                           const std::vector<std::string>& headLines) {
  auto rows = sideBySideItems(file, headLines);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& right = rows[i].right.content;
    if (right && right->line.newLine == newLine) return i;
  }
  return std::nullopt;
}

std::size_t hashValue(const DiffItem& value) {
  return Hasher().add(value.hunkIdx).add(value.lineIdx).add(value.line).finish();
}

std::size_t hashValue(const SideCell& value) {
  Hasher h;
  // The flag goes in first, so an empty cell still feeds the hash something.
  h.addRaw(value.content ? 1U : 0U);
  if (value.content) h.add(value.content->lineIndex).add(value.content->line);
  return h.finish();
}

std::size_t hashValue(const SideDiffItem& value) {
  return Hasher().add(value.hunkIdx).add(value.seq).add(value.left).add(value.right).add(value.kind).finish();
}

}  // namespace quorvex
