// The rendered form of one file's diff: the flat list of line rows and comment rows the row layout
// shows, the indexes from line numbers to rows, the anchors with a gutter marker, and the scroll
// request types.
//
// All plain values; equality and hashing cover every field in declaration order. A row's `body` is
// the two-character sign prefix ("  ", "+ ", "- ") followed by the line's text, with the highlight
// colours of the line's runs; `intraLineRanges`, selection offsets and selected ranges count
// characters (extended grapheme clusters) of the body, prefix included.
//
//   const DiffRenderedItems& none = DiffRenderedItems::empty();
//   if (auto target = rendered.scrollTarget(42, DiffSide::new_)) layout.applyScrollRequest(
//       DiffScrollRequest::fresh(*target));
#pragma once

#include "CoreDomain/HunkRefiner.h"
#include "HighlightKit/HighlightedText.h"
#include "PlatformDiffText/DiffCommentInputs.h"
#include "PlatformFoundation/Uuid.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace quorvex {

enum class DiffRenderMode { unified, split };

/// Takes part only in equality and hashing of rows. Context rows before hunk i have hunkIdx −(i+1);
/// rows after the last hunk −1; lineIdx counts along the stretch.
struct AlignmentRowID {
  std::int64_t hunkIdx = 0;
  std::int64_t lineIdx = 0;
  friend bool operator==(const AlignmentRowID&, const AlignmentRowID&) = default;
};

struct AlignmentRow {
  struct Side {
    enum class Kind { context, added, removed };

    Kind kind = Kind::context;
    std::optional<std::int64_t> oldLine;
    std::optional<std::int64_t> newLine;
    /// Sign prefix plus the line's text, with highlight colours.
    AttributedText body;
    /// Changed characters of `body` (prefix included), half-open.
    std::vector<CharacterRange> intraLineRanges;
    /// A comment can be anchored on this side of this line.
    bool isAnchorable = false;
    /// The gutter of this side shows a comment marker.
    bool hasGutterMarker = false;

    friend bool operator==(const Side&, const Side&) = default;
  };

  AlignmentRowID id;
  /// The old-file column.
  std::optional<Side> left;
  /// The new-file column.
  std::optional<Side> right;

  friend bool operator==(const AlignmentRow&, const AlignmentRow&) = default;
};

struct CommentRowID {
  std::string filePath;
  std::int64_t line = 0;
  DiffSide side = DiffSide::new_;
  friend bool operator==(const CommentRowID& a, const CommentRowID& b);
};

namespace PlatformDiffText {

struct CommentRow {
  CommentRowID id;
  DiffCommentAttachmentPayload payload;
  friend bool operator==(const CommentRow&, const CommentRow&) = default;
};

/// One row of the document; the variant's index is the case (alignment 0, comment 1).
using Item = std::variant<AlignmentRow, CommentRow>;

}  // namespace PlatformDiffText

enum class DiffScrollAnchor { top, center };

struct DiffItemScrollTarget {
  std::int64_t itemIndex = 0;
  DiffScrollAnchor anchor = DiffScrollAnchor::top;
  friend bool operator==(const DiffItemScrollTarget&, const DiffItemScrollTarget&) = default;
};

/// A target wrapped with a fresh identifier, so two requests for one target are distinct values.
struct DiffScrollRequest {
  Uuid id;
  std::int64_t itemIndex = 0;
  DiffScrollAnchor anchor = DiffScrollAnchor::top;

  [[nodiscard]] static DiffScrollRequest fresh(const DiffItemScrollTarget& target);

  friend bool operator==(const DiffScrollRequest&, const DiffScrollRequest&) = default;
};

struct DiffRenderedItems {
  std::vector<PlatformDiffText::Item> items;
  /// New-file line number to the position of the first alignment item that carries it.
  std::unordered_map<std::int64_t, std::int64_t> itemIndexByNewLine;
  /// Old-file line number to the position of the first alignment item that carries it.
  std::unordered_map<std::int64_t, std::int64_t> itemIndexByOldLine;
  /// The anchors that show a comment marker; empty without comment inputs.
  DiffCommentInputs::AnchorSet markerAnchors;

  /// No items, empty maps; built once on first use (thread-safe) and shared.
  [[nodiscard]] static const DiffRenderedItems& empty();

  /// The first comment row hanging at (line, side), anchored at the top; else the line's alignment
  /// row, centred; else nothing.
  [[nodiscard]] std::optional<DiffItemScrollTarget> scrollTarget(std::int64_t line, DiffSide side) const;
  /// The position of scrollTarget alone.
  [[nodiscard]] std::optional<std::int64_t> itemIndex(std::int64_t line, DiffSide side) const;

  friend bool operator==(const DiffRenderedItems&, const DiffRenderedItems&) = default;
};

[[nodiscard]] std::size_t hashValue(const AlignmentRowID& id);
[[nodiscard]] std::size_t hashValue(const AlignmentRow::Side& side);
[[nodiscard]] std::size_t hashValue(const AlignmentRow& row);
[[nodiscard]] std::size_t hashValue(const CommentRowID& id);
[[nodiscard]] std::size_t hashValue(const PlatformDiffText::CommentRow& row);
[[nodiscard]] std::size_t hashValue(const PlatformDiffText::Item& item);

/// The alignment row of an item, or null for a comment row.
[[nodiscard]] inline const AlignmentRow* alignmentRow(const PlatformDiffText::Item& item) noexcept {
  return std::get_if<AlignmentRow>(&item);
}
/// The comment row of an item, or null for an alignment row.
[[nodiscard]] inline const PlatformDiffText::CommentRow* commentRow(const PlatformDiffText::Item& item) noexcept {
  return std::get_if<PlatformDiffText::CommentRow>(&item);
}

}  // namespace quorvex

template <>
struct std::hash<quorvex::AlignmentRow> {
  std::size_t operator()(const quorvex::AlignmentRow& v) const { return quorvex::hashValue(v); }
};
template <>
struct std::hash<quorvex::PlatformDiffText::CommentRow> {
  std::size_t operator()(const quorvex::PlatformDiffText::CommentRow& v) const { return quorvex::hashValue(v); }
};
