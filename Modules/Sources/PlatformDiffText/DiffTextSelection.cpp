/*
 * Turns a selection's two endpoints into character ranges per row and column, and those ranges
 * into plain text. The text is built from the same range map, so both cover the same characters.
 * Comment rows, and rows without a body in the selected column, contribute nothing. Nothing is
 * cached: each call works from the items passed in, so a map's row indexes hold only for that item
 * list.
 */
#include "PlatformDiffText/DiffTextSelection.h"

#include "PlatformFoundation/Text.h"
#include "PlatformFoundation/ValueHashing.h"

#include <algorithm>

namespace quorvex {
namespace {

const AlignmentRow::Side* sideOf(const AlignmentRow& row, DiffSide side) {
  const auto& value = side == DiffSide::new_ ? row.right : row.left;
  return value ? &*value : nullptr;
}

}  // namespace

// Orders by row, then old before new. Equal keys give false both ways, as std::sort requires of
// its comparison.
bool DiffTextSelection::Key::precedes(const Key& a, const Key& b) noexcept {
  if (a.rowIndex != b.rowIndex) return a.rowIndex < b.rowIndex;
  return a.side == DiffSide::old && b.side == DiffSide::new_;
}

std::size_t DiffTextSelection::KeyHash::operator()(const Key& key) const {
  return Hasher().add(key.rowIndex).addRaw(hashValue(key.side)).finish();
}

std::optional<DiffSide> DiffTextSelection::side(const AlignmentRow& row, const Pane& pane, DiffRenderMode mode) {
  switch (mode) {
    case DiffRenderMode::split: return pane.splitSide;
    case DiffRenderMode::unified:
      if (pane.isSplit()) return std::nullopt;
      // A unified row holding both sides would resolve to the old one, because left is tested
      // first.
      if (row.left) return DiffSide::old;
      if (row.right) return DiffSide::new_;
      return std::nullopt;
  }
  return std::nullopt;
}

DiffTextSelection::RangesMap DiffTextSelection::ranges(const std::vector<PlatformDiffText::Item>& items,
                                                       DiffRenderMode mode) const {
  RangesMap map;
  // This is the only guard before anchor, extent and pane are dereferenced, so isActive must imply
  // that all three are set.
  if (!isActive() || items.empty()) return map;
  const Endpoint& a = *anchor;
  const Endpoint& e = *extent;
  const Endpoint& start = a.rowIndex <= e.rowIndex ? a : e;
  const Endpoint& end = a.rowIndex <= e.rowIndex ? e : a;
  const auto last = static_cast<std::int64_t>(items.size()) - 1;
  // Endpoints may lie outside the list: rows 2 to 9 over five items become 2 to 4, which keeps the
  // indexing below in bounds.
  const std::int64_t firstRow = std::clamp(start.rowIndex, std::int64_t{0}, last);
  const std::int64_t lastRow = std::clamp(end.rowIndex, std::int64_t{0}, last);
  // These two serve only the single-row case, where a backward drag from 9 to 3 must still give
  // 3..9. Across several rows each offset stays with its own endpoint.
  const std::int64_t smaller = std::min(a.characterOffset, e.characterOffset);
  const std::int64_t larger = std::max(a.characterOffset, e.characterOffset);

  for (std::int64_t r = firstRow; r <= lastRow; ++r) {
    const auto* row = alignmentRow(items[static_cast<std::size_t>(r)]);
    if (row == nullptr) continue;
    const auto column = side(*row, *pane, mode);
    if (!column) continue;
    const auto* body = sideOf(*row, *column);
    if (body == nullptr) continue;
    const auto c = static_cast<std::int64_t>(text::graphemeCount(body->body.text()));
    if (c == 0) continue;
    // Rows between the ends keep this full range. From row 1 offset 4 to row 3 offset 2, with ten
    // characters per row, the ranges are 4..10, 0..10 and 0..2.
    CharacterRange range{0, c};
    if (firstRow == lastRow) {
      range.lowerBound = std::min(std::max(smaller, std::int64_t{0}), c);
      range.upperBound = std::max(range.lowerBound, std::min(larger, c));
    } else if (r == firstRow) {
      range.lowerBound = std::min(std::max(start.characterOffset, std::int64_t{0}), c);
    } else if (r == lastRow) {
      range.upperBound = std::min(std::max(end.characterOffset, std::int64_t{0}), c);
    }
    // An empty range gets no key, so a selection that ends at offset 0 of its last row leaves that
    // row out.
    if (range.lowerBound < range.upperBound) map.emplace(Key{r, *column}, std::vector<CharacterRange>{range});
  }
  return map;
}

std::string DiffTextSelection::selectedText(const std::vector<PlatformDiffText::Item>& items,
                                            DiffRenderMode mode) const {
  const RangesMap map = ranges(items, mode);
  if (map.empty()) return {};
  std::vector<Key> keys;
  keys.reserve(map.size());
  for (const auto& entry : map) keys.push_back(entry.first);
  // Sorting the keys puts the output in row order, whatever order the map iterates in.
  std::sort(keys.begin(), keys.end(), Key::precedes);

  std::string out;
  bool first = true;
  for (const Key& key : keys) {
    const auto* row = alignmentRow(items[static_cast<std::size_t>(key.rowIndex)]);
    if (row == nullptr) continue;
    const auto* body = sideOf(*row, key.side);
    if (body == nullptr) continue;
    const std::string& t = body->body.text();
    const auto clusters = text::graphemes(t);
    const auto byteAt = [&](std::int64_t index) {
      return static_cast<std::size_t>(index) < clusters.size() ? clusters[static_cast<std::size_t>(index)].offset
                                                               : t.size();
    };
    // Copied because the map is const and the pieces are sorted in place.
    auto pieces = map.at(key);
    std::sort(pieces.begin(), pieces.end(),
              [](const CharacterRange& x, const CharacterRange& y) { return x.lowerBound < y.lowerBound; });
    std::string line;
    for (const auto& range : pieces) {
      const std::size_t from = byteAt(range.lowerBound);
      // Offsets count the sign prefix, so a range starting at 0 brings it into the text. The
      // subtraction is unsigned and relies on ranges yielding lower bounds below upper ones.
      line.append(t, from, byteAt(range.upperBound) - from);
    }
    if (line.empty()) continue;
    // The break goes before each line but the first, so the text has no trailing newline.
    if (!first) out += '\n';
    out += line;
    first = false;
  }
  return out;
}

}  // namespace quorvex
