// The shared measures of the diff text surface and the small pure rules around them: width
// quantisation, the gutter's zones, the text column, the line number a side shows, and the
// conversions between character offsets (grapheme clusters of a row's body) and the UTF-16 units of
// a toolkit's text layout.
//
// Lengths are points (1 pt = 1 device-independent pixel), y grows downwards, a row's origin is its
// top left corner. Every part of the surface quantises widths by `quantizedWidth`, so measured and
// drawn wrapping agree.
#pragma once

#include "CoreDomain/HunkRefiner.h"
#include "CoreDomain/UserComment.h"
#include "PlatformDiffText/DiffRenderedItems.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvex {

struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  [[nodiscard]] double maxX() const noexcept { return x + width; }
  [[nodiscard]] double maxY() const noexcept { return y + height; }
  [[nodiscard]] bool contains(Point p) const noexcept { return p.x >= x && p.x < maxX() && p.y >= y && p.y < maxY(); }
  friend bool operator==(const Rect&, const Rect&) = default;
};

/// A UTF-16 range of a toolkit string: offset and length in code units.
struct UTF16Range {
  std::int64_t offset = 0;
  std::int64_t length = 0;
  friend bool operator==(const UTF16Range&, const UTF16Range&) = default;
};

namespace DiffTextMetrics {
/// The step of width quantisation.
inline constexpr double widthQuantum = 4;
/// The text column starts this far from a row's left edge.
inline constexpr double gutterWidth = 54;
/// Clicks left of this on an anchorable side add a comment; the line-number box starts here.
inline constexpr double commentAffordanceWidth = 24;
inline constexpr double lineNumberWidth = 26;
inline constexpr double gutterInset = 4;
/// Rows are laid out this far above and below the viewport.
inline constexpr double overscan = 400;
/// Between the two columns of split mode.
inline constexpr double splitDivider = 1;
/// Height changes up to this are ignored.
inline constexpr double heightTolerance = 0.5;
/// Line rows: vertical padding added to the text height; comment rows: the estimate before measuring.
inline constexpr double verticalPadding = 4;
inline constexpr double commentRowEstimate = 80;
/// Drawn sizes of the row text, the line numbers and the "+" glyph (code, code, UI family).
inline constexpr double bodyFontSize = 13;
inline constexpr double lineNumberFontSize = 11;
inline constexpr double addCommentGlyphSize = 13;
/// The most bytes of a row's body that are laid out, drawn, measured and hit-tested: a longer line
/// (a minified bundle, a data file) shows its first characters within this bound and a note of what
/// is left out, so that a line of any length is laid out in a frame's time.
inline constexpr std::size_t maxDrawnBodyBytes = 10'000;
}  // namespace DiffTextMetrics

/// floor(w × 0.25) × 4 for w > 0, else 0 (also for a width that is not a number).
[[nodiscard]] double quantizedWidth(double width) noexcept;
/// The text column's width in a row of the given width: the quantised width less the gutter, at
/// least 0.
[[nodiscard]] double textColumnWidth(double rowWidth) noexcept;
/// The rectangle of the add-comment "+" in a row of the given height: (4, midY − 7, 16, 14).
[[nodiscard]] Rect addCommentAffordanceRect(double rowHeight) noexcept;
/// The number a row view shows in its gutter: in split mode the side's old number in the old column
/// and its new number in the new column; in unified mode the new number, else the old one.
[[nodiscard]] std::optional<std::int64_t> displayedLineNumber(const AlignmentRow::Side& side, DiffSide column,
                                                              DiffRenderMode mode) noexcept;

/// The part of a body that is drawn: the whole text when it has at most `maxDrawnBodyBytes` bytes,
/// else its longest prefix of whole characters (grapheme clusters) within that many bytes. Character
/// offsets within it are those of the whole text.
[[nodiscard]] std::string_view drawnBodyBytes(std::string_view utf8);

/// A character range of a text (clamped into its characters, empty when the bounds cross) as UTF-16.
[[nodiscard]] UTF16Range utf16Range(std::string_view utf8, CharacterRange range);
/// The number of characters of a text that begin before a UTF-16 position.
[[nodiscard]] std::int64_t characterOffset(std::string_view utf8, std::int64_t utf16Position);

}  // namespace quorvex
