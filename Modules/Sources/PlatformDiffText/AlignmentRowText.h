// A row side's body in the toolkit's text system: the drawn string with its syntax colours, its
// QTextLayout wrapped at a text column width, the height that layout needs, the rectangles of a
// character range, and the character offset at a point.
//
// Drawing, measuring and hit testing all build their layout here, so they agree on wrapping and on
// how much of a long line they lay out (at most `DiffTextMetrics::maxDrawnBodyBytes` of it): lines
// wrap at word boundaries (anywhere inside an over-long word) at the quantised text column width, tabs
// stop every four characters, and each line is as high as the font's ascent, descent and leading.
// Positions of the toolkit are UTF-16 code units; character offsets (grapheme clusters of the body)
// are converted at this boundary only.
//
//   auto layout = rowTextLayout(drawnText(side.body), font, textWidth);
//   layout->draw(&painter, QPointF(DiffTextMetrics::gutterWidth, 0));
#pragma once

#include "DesignSystemTokens/DynamicColor.h"
#include "HighlightKit/HighlightedText.h"
#include "PlatformDiffText/DiffRenderedItems.h"
#include "PlatformDiffText/DiffTextGeometry.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QString>
#include <QTextLayout>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace quorvex {

/// What a body draws: its characters, and the runs that carry a highlight colour as foreground formats
/// (runs without one keep the painter's pen, the body text colour).
struct DrawnText {
  QString string;
  QList<QTextLayout::FormatRange> formats;
  /// The UTF-16 units of `string` that are the body's: all of them, or, for a body longer than
  /// `DiffTextMetrics::maxDrawnBodyBytes`, those of its drawn part, followed by the note of what is
  /// left out.
  qsizetype shownLength = 0;
};

/// What a shortened body shows after its drawn part: how many of its bytes are left out and where
/// to read them.
[[nodiscard]] QString shortenedLineNote(std::size_t hiddenBytes);

[[nodiscard]] DrawnText drawnText(const AttributedText& body);
/// The same, with colours of the other appearance's built-in highlight theme drawn in this
/// appearance's colour for the same capture, so rows coloured before an appearance change read at once.
[[nodiscard]] DrawnText drawnText(const AttributedText& body, Appearance appearance);

/// A syntax colour as the built-in theme of `appearance` draws it: a colour of the other built-in
/// theme becomes this theme's colour of the same capture (where two captures share a colour there,
/// the first by name); any other colour is kept.
[[nodiscard]] HighlightColor syntaxColorFor(const HighlightColor& color, Appearance appearance);

/// Foreground overrides for the runs of a drawn text whose ink would not read on what is behind them:
/// `ink` is the pen of runs without a colour, `marks` (UTF-16 ranges) lie on `markBackground` and the
/// rest on `background` (both opaque). Each override is the run's ink made just readable; runs that
/// read get none.
[[nodiscard]] QList<QTextLayout::FormatRange> readableInkRanges(const QList<QTextLayout::FormatRange>& formats,
                                                                int length, const QColor& ink,
                                                                const QColor& background,
                                                                const std::vector<UTF16Range>& marks,
                                                                const QColor& markBackground);

/// The laid-out text at a text width (greater than 0); line 0 starts at y 0. The sign and the
/// indentation after it never end a line of their own.
[[nodiscard]] std::unique_ptr<QTextLayout> rowTextLayout(const DrawnText& text, const QFont& font, double textWidth);

/// The height of all lines of a layout.
[[nodiscard]] double layoutHeight(const QTextLayout& layout);

/// The rectangles (layout coordinates) covering the UTF-16 range [start, end), one per line it
/// touches.
[[nodiscard]] std::vector<QRectF> rangeRects(const QTextLayout& layout, int start, int end);

/// The UTF-16 position nearest to a point of the layout: y is clamped into the lines, x picks the
/// closer side of the character under it.
[[nodiscard]] int cursorPosition(const QTextLayout& layout, QPointF point);

/// The drawn height of a side's body wrapped at a text width: the measurement cache's callback.
class SideTextMeasurer {
 public:
  explicit SideTextMeasurer(const QFont& font);
  [[nodiscard]] double operator()(const AlignmentRow::Side& side, double textWidth) const;
  [[nodiscard]] const QFont& font() const noexcept { return font_; }

 private:
  QFont font_;
  // In a fixed-pitch font a line of printable ASCII that fits the width is one line high, which is
  // known without laying it out.
  bool fixedPitch_ = false;
  double advance_ = 0;
  double lineHeight_ = 0;
};

/// The character offset in a side's body at a point of its text column (the row layout's hit test);
/// 0 for an empty body, none without a text width.
[[nodiscard]] std::optional<std::int64_t> sideCharacterOffset(const AlignmentRow::Side& side, const QFont& font,
                                                              double textWidth, Point local);

}  // namespace quorvex
