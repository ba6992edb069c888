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
// `shareTextLayout` takes another view's layout of the same text (the two sides of a split context
// row), so that text is laid out once.
//
// `paintPicture` paints the same pixels from a picture of the row: an opaque image of the canvas with
// the row drawn on it, in a 32-bit format like the target's, at its pixel ratio and at the row's
// fraction of a pixel. The picture is made on first use (or ahead, by `renderPicture`) and dropped when anything the row draws changes: side, row, mode,
// selection, text selection, hover, size, or the style's colours, fonts or appearance. It holds the
// pixels the row's fills cover up to the end of its text; right of that the row's fills are drawn as
// the row draws them. It is used only for a raster image reached by its pixel ratio's scale and a
// translation: elsewhere the row paints directly.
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
#include "PlatformDiffText/DiffTextStyle.h"

#include <QFont>
#include <QImage>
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
  /// What a reuse or a dropped picture lets go of, for the caller to free later (outside a frame).
  struct Retired {
    std::vector<std::shared_ptr<const QTextLayout>> layouts;
    std::vector<QImage> images;
    [[nodiscard]] bool empty() const noexcept { return layouts.empty() && images.empty(); }
  };
  /// Back to the unconfigured state: row −1, no side, no selection, not hovered, no text layout, no
  /// picture; with `retired`, the layout and picture are moved there instead of freed.
  void prepareForReuse(Retired* retired = nullptr);

  /// Paints the row at the painter's origin; nothing without a side.
  void paint(QPainter& painter, const DiffTextStyle& style) const;
  /// Paints the same as `paint` over the style's canvas, from the row's picture, where the painter
  /// allows one (a raster image of a 32-bit format, reached by its pixel ratio's scale and a
  /// translation, an opaque canvas); with `make`, makes the picture when it has none for this state.
  /// False (and nothing is painted) where it cannot: the caller paints the row with `paint`.
  bool paintPicture(QPainter& painter, const DiffTextStyle& style, bool make = true);
  /// After `paint` drew the row with this painter: whether the target's pixels under the row equal
  /// its picture's (making the picture). The row layout view asks once per kind of target, since
  /// text drawn for a window may be antialiased otherwise than in an image.
  [[nodiscard]] bool pictureMatchesTarget(QPainter& painter, const DiffTextStyle& style);
  /// Makes the picture for a target of this format and pixel ratio, the row's origin `offset` device
  /// pixels (each 0 to 1) past a whole pixel, unless one is kept for this state; true when it drew one.
  /// Nothing without a side or where no picture can be used.
  bool renderPicture(const DiffTextStyle& style, QImage::Format target, qreal pixelRatio, QPointF offset);
  /// The image a painter draws into when it can take a picture: a raster image of a 32-bit format,
  /// reached by its pixel ratio's scale and a translation; else null.
  [[nodiscard]] static const QImage* pictureTarget(QPainter& painter);
  /// The format of pictures for a target's format; Format_Invalid where none is used.
  [[nodiscard]] static QImage::Format pictureFormat(QImage::Format target) noexcept;
  /// Drops the picture (the view keeps pictures only near the viewport); with `retired`, moves it
  /// there instead of freeing it.
  void dropPicture(Retired* retired = nullptr);
  /// Whether a picture is kept (a diagnostic for tests).
  [[nodiscard]] bool holdsPicture() const noexcept { return picture_.has_value(); }
  /// The bytes of the picture's pixels; 0 without one.
  [[nodiscard]] std::size_t pictureBytes() const noexcept {
    return picture_ ? static_cast<std::size_t>(picture_->image.sizeInBytes()) : 0;
  }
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
  /// The text layout kept, or null (a diagnostic for tests).
  [[nodiscard]] const QTextLayout* textLayout() const noexcept { return layout_.get(); }
  /// Lays the text out now, as the next paint would, unless the layout kept is for this style and
  /// width; true when it laid it out. Nothing without a side or a text width.
  bool shapeText(const DiffTextStyle& style);
  /// Takes the other view's text layout when it is current and was built for an equal body at this
  /// view's text width, unless this view's own is current; true when it took it.
  bool shareTextLayout(const AlignmentRowView& other, const DiffTextStyle& style);

  /// The row's rectangle in the document, kept by the row layout view beside the view.
  QRectF frame;

 private:
  [[nodiscard]] double textWidth() const noexcept;
  [[nodiscard]] bool canHavePicture(const DiffTextStyle& style) const;
  // How far from the left edge the row draws more than its fills.
  [[nodiscard]] double inkWidth(const DiffTextStyle& style) const;
  [[nodiscard]] bool pictureFits(const DiffTextStyle& style, QImage::Format format, qreal pixelRatio,
                                 QPointF offset) const;
  [[nodiscard]] bool layoutIsStale(const DiffTextStyle& style) const;
  // The target with the row's picture ready for this painter, and where it goes; null where none.
  const QImage* readyPicture(QPainter& painter, const DiffTextStyle& style, bool make, QRect& covered, QPoint& whole);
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

  // Built on first paint or hit test (or taken from another view) for the side, the font and the text
  // width it was built with; drawn and hit-tested only, never changed once built.
  mutable std::shared_ptr<const QTextLayout> layout_;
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
  // The row drawn over the canvas, with what it was drawn for beyond the row's own state (whose
  // changes drop it).
  struct Picture {
    QImage image;
    QPointF offset;
    Appearance appearance = Appearance::light;
    DiffTextColors colors;
    QFont body;
    QFont lineNumber;
    QFont addComment;
  };
  std::optional<Picture> picture_;
};

}  // namespace quorvex
