// One side of one line row of the diff document, as the row layout view paints it: the row background
// of added and removed lines, the whole-row selection tint, the gutter (line number, comment marker
// dot or the add-comment "+" on hover) and the text with syntax colours, intra-line marks and the text
// selection, starting 54 pt from the row's left edge.
//
// Not a widget: the row layout view keeps one AlignmentRowView per visible row side, taken from a pool
// and configured for its row; it paints them all into its viewport. A view keeps the text layout of
// its side while it stays configured for the same side at the same quantised width, so a scroll
// repaints without laying text out again; `prepareForReuse` drops it. `shapeText` lays it out ahead of
// the first paint (the row layout view does so in idle time for rows about to scroll in).
//
// Coordinates are the row's own: origin at its top left, y downwards. Main thread only.
//
//   AlignmentRowView& v = pool.dequeue();
//   if (v.configure(i, row.right, DiffSide::new_, mode, selected, ranges)) repaint(i);
//   v.setSize(QSizeF(width, height));
//   v.paint(painter, style);
#pragma once

#include "DesignSystemTokens/DynamicColor.h"
#include "PlatformDiffText/DiffRenderedItems.h"
#include "PlatformDiffText/DiffTextGeometry.h"

#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTextLayout>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace quorvex {

struct DiffTextStyle;

class AlignmentRowView {
 public:
  /// The text's first line sits this far below the row's top: half the row's vertical padding, so a
  /// one-line row's text is centred like its line number.
  static constexpr double textTop = DiffTextMetrics::verticalPadding * 0.5;

  AlignmentRowView() = default;
  AlignmentRowView(const AlignmentRowView&) = delete;
  AlignmentRowView& operator=(const AlignmentRowView&) = delete;

  /// Takes the row's state; false (and nothing changes) when every value equals the current one.
  /// Otherwise it also clears the hover state.
  bool configure(std::int64_t rowIndex, const std::optional<AlignmentRow::Side>& side, DiffSide diffSide,
                 DiffRenderMode renderMode, bool isSelected, const std::vector<CharacterRange>& selectedBodyRanges);
  /// True when the drawing changes: a new height, or a width in another 4 pt step.
  bool setSize(QSizeF size);
  /// Each true when the value changed.
  bool setSelected(bool value);
  bool setSelectedBodyRanges(const std::vector<CharacterRange>& ranges);
  bool setHovered(bool value);
  /// Back to the unconfigured state: row −1, no side, no selection, not hovered, no text layout.
  void prepareForReuse();

  /// Paints the row at the painter's origin; nothing without a side.
  void paint(QPainter& painter, const DiffTextStyle& style) const;
  /// The character offset of the body at a point of the row; none without a side or a text column,
  /// 0 for an empty body.
  [[nodiscard]] std::optional<std::int64_t> characterOffset(QPointF point, const DiffTextStyle& style) const;
  /// The text column's rectangle (x 54, the quantised text width, the row's height).
  [[nodiscard]] QRectF textColumnRect() const;
  /// Where the "+" is drawn: (4, midY − 7, 16, 14).
  [[nodiscard]] QRectF addCommentAffordanceRect() const;

  [[nodiscard]] std::int64_t rowIndex() const noexcept { return rowIndex_; }
  [[nodiscard]] DiffSide diffSide() const noexcept { return diffSide_; }
  [[nodiscard]] DiffRenderMode renderMode() const noexcept { return renderMode_; }
  [[nodiscard]] const std::optional<AlignmentRow::Side>& side() const noexcept { return side_; }
  [[nodiscard]] bool isSelected() const noexcept { return isSelected_; }
  [[nodiscard]] bool isHovered() const noexcept { return isHovered_; }
  [[nodiscard]] const std::vector<CharacterRange>& selectedBodyRanges() const noexcept { return selectedBodyRanges_; }
  [[nodiscard]] QSizeF size() const noexcept { return size_; }
  /// Whether the text layout is currently kept (a diagnostic for tests).
  [[nodiscard]] bool holdsTextLayout() const noexcept { return layout_ != nullptr; }
  /// Lays the text out now, as the next paint would, unless the layout kept is for this style and
  /// width; true when it laid it out. Nothing without a side or a text width.
  bool shapeText(const DiffTextStyle& style);

  /// The row's rectangle in the document, kept by the row layout view beside the view.
  QRectF frame;

 private:
  [[nodiscard]] double textWidth() const noexcept;
  [[nodiscard]] bool layoutIsStale(const DiffTextStyle& style) const;
  const QTextLayout& layout(const DiffTextStyle& style) const;
  void paintGutter(QPainter& painter, const DiffTextStyle& style) const;
  void paintText(QPainter& painter, const DiffTextStyle& style) const;

  std::int64_t rowIndex_ = -1;
  DiffSide diffSide_ = DiffSide::new_;
  DiffRenderMode renderMode_ = DiffRenderMode::split;
  bool isSelected_ = false;
  std::optional<AlignmentRow::Side> side_;
  bool isHovered_ = false;
  std::vector<CharacterRange> selectedBodyRanges_;
  QSizeF size_;

  // Built on first paint or hit test for the side, the font and the text width it was built with.
  mutable std::unique_ptr<QTextLayout> layout_;
  mutable double layoutWidth_ = 0;
  mutable QFont layoutFont_;
  mutable Appearance layoutAppearance_ = Appearance::light;
  // The readable inks of the side's runs on its fill and marks, for the colours they were made for.
  struct InkFixes {
    QRgb row = 0;
    QRgb mark = 0;
    QRgb ink = 0;
    QList<QTextLayout::FormatRange> ranges;
  };
  mutable std::optional<InkFixes> inkFixes_;
};

}  // namespace quorvex
