/*
 * Finds the item to scroll to for a file line and computes the hashes of rows. A lookup tries
 * comment rows first and the line indexes second, and its target can then be wrapped as a request.
 * Hashes are built bottom up: sides feed their row, ids and payloads feed comment rows, and an
 * item starts from its variant case.
 */
#include "PlatformDiffText/DiffRenderedItems.h"

#include "PlatformFoundation/ValueHashing.h"

namespace quorvex {

// The path is compared by textEqual and hashed by addText below; the two must keep agreeing, since
// equal ids have to hash alike.
bool operator==(const CommentRowID& a, const CommentRowID& b) {
  return textEqual(a.filePath, b.filePath) && a.line == b.line && a.side == b.side;
}

DiffScrollRequest DiffScrollRequest::fresh(const DiffItemScrollTarget& target) {
  return DiffScrollRequest{Uuid::random(), target.itemIndex, target.anchor};
}

const DiffRenderedItems& DiffRenderedItems::empty() {
  static const DiffRenderedItems none;
  return none;
}

std::optional<DiffItemScrollTarget> DiffRenderedItems::scrollTarget(std::int64_t line, DiffSide side) const {
  // Scans in item order, so the first of several matching comment rows wins. The payload's line
  // and side decide, not the row's id.
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto* row = commentRow(items[i]);
    if (row != nullptr && row->payload.line == line && row->payload.side == side) {
      return DiffItemScrollTarget{static_cast<std::int64_t>(i), DiffScrollAnchor::top};
    }
  }
  const auto& index = side == DiffSide::new_ ? itemIndexByNewLine : itemIndexByOldLine;
  if (auto found = index.find(line); found != index.end()) {
    return DiffItemScrollTarget{found->second, DiffScrollAnchor::center};
  }
  return std::nullopt;
}

std::optional<std::int64_t> DiffRenderedItems::itemIndex(std::int64_t line, DiffSide side) const {
  if (auto target = scrollTarget(line, side)) return target->itemIndex;
  return std::nullopt;
}

std::size_t hashValue(const AlignmentRowID& id) { return Hasher().add(id.hunkIdx).add(id.lineIdx).finish(); }

std::size_t hashValue(const AlignmentRow::Side& side) {
  Hasher h;
  h.add(static_cast<int>(side.kind)).add(side.oldLine).add(side.newLine).add(side.body);
  // The count goes in before the ranges, so lists of different length feed different sequences.
  h.add(side.intraLineRanges.size());
  for (const auto& r : side.intraLineRanges) h.addRaw(hashValue(r));
  return h.add(side.isAnchorable).add(side.hasGutterMarker).finish();
}

std::size_t hashValue(const AlignmentRow& row) {
  Hasher h;
  h.addRaw(hashValue(row.id));
  for (const auto* side : {&row.left, &row.right}) {
    // The presence flag keeps a left-only row apart from a right-only row holding the same side.
    h.add(side->has_value());
    if (*side) h.addRaw(hashValue(**side));
  }
  return h.finish();
}

std::size_t hashValue(const CommentRowID& id) {
  return Hasher().addText(id.filePath).add(id.line).addRaw(hashValue(id.side)).finish();
}

std::size_t hashValue(const PlatformDiffText::CommentRow& row) {
  return Hasher().addRaw(hashValue(row.id)).addRaw(hashValue(row.payload)).finish();
}

std::size_t hashValue(const PlatformDiffText::Item& item) {
  Hasher h;
  h.add(item.index());
  if (const auto* row = alignmentRow(item)) return h.addRaw(hashValue(*row)).finish();
  return h.addRaw(hashValue(*commentRow(item))).finish();
}

}  // namespace quorvex
