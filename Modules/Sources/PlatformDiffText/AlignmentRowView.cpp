/*
 * Keeps what one side of a diff row needs to be drawn again cheaply and paints it. The state
 * arrives through configure, setSize and the setters. Painting, hit testing and picture making all
 * reach the text through layout(), which rebuilds it when the width, font or appearance differs
 * from what it was built for. Changes to the row's own state drop the picture at once, while
 * changes of style or target are found by pictureFits when the picture is next wanted. A picture
 * is produced by running paint into an image, so both ways of drawing share the same code.
 */
#include "PlatformDiffText/AlignmentRowView.h"

#include "DesignSystemComponents/Colors.h"

#include "PlatformDiffText/AlignmentRowText.h"
#include "PlatformDiffText/DiffTextStyle.h"

#include <QFontMetricsF>
#include <QPaintEngine>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <cmath>

namespace quorvex {

bool AlignmentRowView::configure(std::int64_t rowIndex, const std::optional<AlignmentRow::Side>& side,
                                 DiffSide diffSide, DiffRenderMode renderMode, bool isSelected,
                                 const std::vector<CharacterRange>& selectedBodyRanges) {
  // Hover is not part of this comparison, so configuring again with equal values leaves a hovered
  // row hovered.
  if (rowIndex == rowIndex_ && side == side_ && diffSide == diffSide_ && renderMode == renderMode_ &&
      isSelected == isSelected_ && selectedBodyRanges == selectedBodyRanges_) {
    return false;
  }
  // The layout and the readable inks depend on the side's text, runs and intra-line ranges. A new
  // row index, mode or selection alone keeps them, which saves laying the text out again.
  if (side != side_) {
    layout_.reset();
    inkFixes_.reset();
  }
  picture_.reset();
  rowIndex_ = rowIndex;
  side_ = side;
  diffSide_ = diffSide;
  renderMode_ = renderMode;
  isSelected_ = isSelected;
  selectedBodyRanges_ = selectedBodyRanges;
  isHovered_ = false;
  return true;
}

// The layout is left alone here: layoutIsStale notices a new quantised width at the next use. A
// width change within one step returns false but still drops the picture.
bool AlignmentRowView::setSize(QSizeF size) {
  const bool changed = size.height() != size_.height() || quantizedWidth(size.width()) != quantizedWidth(size_.width());
  // Fills span the exact size, so any other size draws other pixels.
  if (size != size_) picture_.reset();
  size_ = size;
  return changed;
}

bool AlignmentRowView::setSelected(bool value) {
  if (value == isSelected_) return false;
  isSelected_ = value;
  picture_.reset();
  return true;
}

bool AlignmentRowView::setSelectedBodyRanges(const std::vector<CharacterRange>& ranges) {
  if (ranges == selectedBodyRanges_) return false;
  selectedBodyRanges_ = ranges;
  picture_.reset();
  return true;
}

bool AlignmentRowView::setHovered(bool value) {
  if (value == isHovered_) return false;
  isHovered_ = value;
  picture_.reset();
  return true;
}

// Moving the image out leaves the optional engaged with an empty image, so the reset is needed
// before holdsPicture turns false.
void AlignmentRowView::dropPicture(Retired* retired) {
  if (retired != nullptr && picture_) retired->images.push_back(std::move(picture_->image));
  picture_.reset();
}

void AlignmentRowView::prepareForReuse(Retired* retired) {
  // The layout may be shared with another view, so this hands over one reference; the text is
  // freed when the last holder lets go.
  if (retired != nullptr && layout_ != nullptr) retired->layouts.push_back(std::move(layout_));
  dropPicture(retired);
  // No row index of zero or more equals this, so the next configure for a real row takes its
  // values even if all the others match. The size, diff side and mode keep their old values until
  // they are set again.
  rowIndex_ = -1;
  side_.reset();
  isSelected_ = false;
  isHovered_ = false;
  selectedBodyRanges_.clear();
  layout_.reset();
  inkFixes_.reset();
  picture_.reset();
  frame = QRectF();
}

double AlignmentRowView::textWidth() const noexcept { return textColumnWidth(size_.width()); }

QRectF AlignmentRowView::textColumnRect() const {
  return QRectF(DiffTextMetrics::gutterWidth, 0, textWidth(), size_.height());
}

QRectF AlignmentRowView::addCommentAffordanceRect() const {
  const Rect r = quorvex::addCommentAffordanceRect(size_.height());
  return QRectF(r.x, r.y, r.width, r.height);
}

bool AlignmentRowView::shapeText(const DiffTextStyle& style) {
  if (!side_ || !(textWidth() > 0) || !layoutIsStale(style)) return false;
  (void)layout(style);
  return true;
}

bool AlignmentRowView::shareTextLayout(const AlignmentRowView& other, const DiffTextStyle& style) {
  // Both layouts are tested against the same style, so the font and appearance agree once the
  // other's is current; only the width and body remain to compare. The body comes last because
  // comparing whole texts costs the most.
  if (!side_ || !other.side_ || other.layout_ == nullptr || layout_ == other.layout_ || !layoutIsStale(style) ||
      other.layoutIsStale(style) || other.layoutWidth_ != textWidth() || !(other.side_->body == side_->body)) {
    return false;
  }
  layout_ = other.layout_;
  layoutWidth_ = other.layoutWidth_;
  layoutFont_ = other.layoutFont_;
  layoutAppearance_ = other.layoutAppearance_;
  // The inks were worked out from the runs of the layout just replaced, so they are made again at
  // the next paint.
  inkFixes_.reset();
  return true;
}

bool AlignmentRowView::layoutIsStale(const DiffTextStyle& style) const {
  // Widths are compared exactly because textWidth is quantised: sizes within one step give the
  // same number.
  return layout_ == nullptr || layoutWidth_ != textWidth() || !(layoutFont_ == style.fonts.body) ||
         layoutAppearance_ != style.appearance;
}

// Needs a side and a text width above 0, which each caller checks first. The reference holds only
// until the layout is rebuilt, replaced or dropped.
const QTextLayout& AlignmentRowView::layout(const DiffTextStyle& style) const {
  const double width = textWidth();
  if (layoutIsStale(style)) {
    // Syntax colours follow the appearance at once, before a highlight in the new theme lands.
    layout_ = rowTextLayout(drawnText(side_->body, style.appearance), style.fonts.body, width);
    layoutWidth_ = width;
    layoutFont_ = style.fonts.body;
    layoutAppearance_ = style.appearance;
  }
  return *layout_;
}

std::optional<std::int64_t> AlignmentRowView::characterOffset(QPointF point, const DiffTextStyle& style) const {
  const double width = textWidth();
  if (!side_ || !(width > 0)) return std::nullopt;
  // Answered before layout(), so a hit on an empty line lays nothing out.
  if (side_->body.text().empty()) return 0;
  const QTextLayout& text = layout(style);
  // Moves the point into layout coordinates. With the 54 pt gutter, x 60 becomes 6, and x 10,
  // inside the gutter, becomes 0, the start of the line.
  const double x = std::clamp(point.x() - DiffTextMetrics::gutterWidth, 0.0, width);
  // std::clamp is undefined when its upper bound is below its lower one, hence the inner maximum
  // with 0.
  const double y = std::clamp(point.y() - textTop, 0.0, std::max(layoutHeight(text), 0.0));
  return quorvex::characterOffset(drawnBodyBytes(side_->body.text()), cursorPosition(text, QPointF(x, y)));
}

// The order is the stacking order: kind fill, selection tint, gutter, text. paintPicture repeats
// the first two for the pixels right of its image, so a change to the fills must be made in both
// places.
void AlignmentRowView::paint(QPainter& painter, const DiffTextStyle& style) const {
  if (!side_) return;
  const QRectF bounds(QPointF(0, 0), size_);
  switch (side_->kind) {
    case AlignmentRow::Side::Kind::added: painter.fillRect(bounds, style.colors.addedRow); break;
    case AlignmentRow::Side::Kind::removed: painter.fillRect(bounds, style.colors.removedRow); break;
    case AlignmentRow::Side::Kind::context: break;
  }
  if (isSelected_) painter.fillRect(bounds, style.colors.selectedRowTint);
  paintGutter(painter, style);
  if (textWidth() > 0 && size_.height() > 0) paintText(painter, style);
}

namespace {

// Where a painter puts a row: its origin in device pixels, split into whole pixels and the fraction
// the picture is drawn with, and the pixels its fills cover (edges rounded to the nearest pixel).
struct DevicePlace {
  QPointF whole;
  QPointF offset;
  QRect covered;
};

// For example, an origin at x 10.6 and a 100 pt width at ratio 2 give whole 10, offset 0.6, and
// covered pixels 11 to 210: 10.6 rounds to 11, and 210.6 to 211, less one because QRect's right
// edge is inclusive.
DevicePlace devicePlace(const QPainter& painter, QSizeF size, qreal ratio) {
  const QTransform toDevice = painter.deviceTransform();
  const QPointF origin(toDevice.dx(), toDevice.dy());
  const QPointF whole(std::floor(origin.x()), std::floor(origin.y()));
  const QSizeF pixels = size * ratio;
  // Rows that meet at one coordinate round it alike, so their covered pixels neither overlap nor
  // leave a gap. Halves go up for negative places too, as for a row scrolled partly off the top.
  const auto edge = [](double v) { return static_cast<int>(std::floor(v + 0.5)); };
  return DevicePlace{whole, origin - whole,
                     QRect(QPoint(edge(origin.x()), edge(origin.y())),
                           QPoint(edge(origin.x() + pixels.width()) - 1, edge(origin.y() + pixels.height()) - 1))};
}

}  // namespace

const QImage* AlignmentRowView::pictureTarget(QPainter& painter) {
  QPaintEngine* engine = painter.paintEngine();
  if (engine == nullptr || engine->type() != QPaintEngine::Raster) return nullptr;
  QPaintDevice* device = engine->paintDevice();
  // The cast below is valid only for a QImage, which this device type establishes.
  if (device == nullptr || device->devType() != QInternal::Image) return nullptr;
  const auto* image = static_cast<const QImage*>(device);
  if (pictureFormat(image->format()) == QImage::Format_Invalid) return nullptr;
  const qreal ratio = image->devicePixelRatio();
  const QTransform transform = painter.deviceTransform();
  // The transform types are ordered, so this refuses rotation, shear and projection. The scale
  // must be the pixel ratio itself: at ratio 2, a painter zoomed by a further 1.5 has m11 3 and is
  // refused.
  if (transform.type() > QTransform::TxScale || transform.m11() != ratio || transform.m22() != ratio) return nullptr;
  return image;
}

QImage::Format AlignmentRowView::pictureFormat(QImage::Format target) noexcept {
  // Formats of the same byte layout, whose opaque pixels a copy between them keeps.
  switch (target) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32_Premultiplied: return QImage::Format_ARGB32_Premultiplied;
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888_Premultiplied: return QImage::Format_RGBA8888_Premultiplied;
    // Straight-alpha ARGB32 is among the formats that end here; the invalid format makes
    // pictureTarget return null, and the row is painted directly.
    default: return QImage::Format_Invalid;
  }
}

bool AlignmentRowView::canHavePicture(const DiffTextStyle& style) const {
  // The picture is copied over the target as an opaque block, which a translucent canvas could not
  // provide.
  return side_ && style.colors.canvas.alpha() == 255 && size_.width() > 0 && size_.height() > 0;
}

bool AlignmentRowView::pictureFits(const DiffTextStyle& style, QImage::Format format, qreal pixelRatio,
                                   QPointF offset) const {
  // Compares only what lies outside the view. The row's own state needs no check, because each
  // setter drops the picture when it changes.
  return picture_ && picture_->image.format() == format && picture_->image.devicePixelRatio() == pixelRatio &&
         picture_->offset == offset && picture_->appearance == style.appearance && picture_->colors == style.colors &&
         picture_->body == style.fonts.body && picture_->lineNumber == style.fonts.lineNumber &&
         picture_->addComment == style.fonts.addComment;
}

bool AlignmentRowView::renderPicture(const DiffTextStyle& style, QImage::Format target, qreal pixelRatio,
                                     QPointF offset) {
  const QImage::Format format = pictureFormat(target);
  // False also means that a fitting picture already exists, so a caller that must tell this from
  // failure asks pictureFits first, as readyPicture does.
  if (format == QImage::Format_Invalid || !canHavePicture(style) || pictureFits(style, format, pixelRatio, offset)) {
    return false;
  }
  // Text taller than the row draws beyond it, which a picture of the row would cut off.
  if (!side_->body.text().empty() && textWidth() > 0 && textTop + layoutHeight(layout(style)) > size_.height()) {
    return false;
  }
  // The picture ends where the ink does: right of the text only fills remain, which paintPicture
  // draws as the row does (nothing on a context row).
  const QSizeF pixels = QSizeF(std::min(inkWidth(style), size_.width()), size_.height()) * pixelRatio;
  // The fraction is added before rounding up, so the last partly covered pixel is kept: an ink
  // width of 70.3 pt at ratio 2 with offset 0.6 is 141.2, hence 142 pixels.
  const QSize extent(static_cast<int>(std::ceil(offset.x() + pixels.width())),
                     static_cast<int>(std::ceil(offset.y() + pixels.height())));
  QImage image(extent, format);
  // Allocation can fail for a large row; the caller then paints without a picture.
  if (image.isNull()) return false;
  image.setDevicePixelRatio(pixelRatio);
  {
    // The painter lives in its own block so that it has ended before the image is moved into the
    // picture.
    QPainter painter(&image);
    // A new QImage holds undefined pixels, so the whole extent is filled, before the translation,
    // to include the strip left free by the fraction.
    painter.fillRect(QRectF(QPointF(0, 0), QSizeF(extent) / pixelRatio), style.colors.canvas);
    // The offset is in device pixels while this painter works in points, hence the division.
    painter.translate(offset / pixelRatio);
    paint(painter, style);
  }
  picture_ = Picture{std::move(image), offset, style.appearance, style.colors, style.fonts.body,
                     style.fonts.lineNumber, style.fonts.addComment};
  return true;
}

const QImage* AlignmentRowView::readyPicture(QPainter& painter, const DiffTextStyle& style, bool make, QRect& covered,
                                             QPoint& whole) {
  const QImage* target = canHavePicture(style) ? pictureTarget(painter) : nullptr;
  if (target == nullptr) return nullptr;
  const qreal ratio = target->devicePixelRatio();
  const DevicePlace place = devicePlace(painter, size_, ratio);
  // A true result from this whole step guarantees that picture_ is set and fits. covered and whole
  // are written only then, and callers may read them only when the result is not null.
  if (!pictureFits(style, pictureFormat(target->format()), ratio, place.offset) &&
      (!make || !renderPicture(style, target->format(), ratio, place.offset))) {
    return nullptr;
  }
  covered = place.covered;
  whole = place.whole.toPoint();
  return target;
}

bool AlignmentRowView::paintPicture(QPainter& painter, const DiffTextStyle& style, bool make) {
  QRect covered;
  QPoint whole;
  if (readyPicture(painter, style, make, covered, whole) == nullptr) return false;
  // Copied in device pixels, so no rounding of the painter's places moves it.
  const QTransform toDevice = painter.deviceTransform();
  painter.save();
  // The device transform is the world transform followed by the painter's remaining mapping.
  // Putting the inverse of the whole in front cancels both, so coordinates below are device
  // pixels.
  painter.setWorldTransform(toDevice.inverted() * painter.worldTransform());
  // Rounding in the inversion can miss the identity. Nothing is painted then, and the caller falls
  // back to paint.
  const bool exact = painter.deviceTransform().isIdentity();
  if (exact) {
    // The first column not taken from the picture. With whole 10, a picture 142 pixels wide and
    // covered 11 to 210, cut is 152: columns 11 to 151 come from picture columns 1 to 141, and 152
    // to 210 are filled.
    const int cut = std::min(whole.x() + picture_->image.width(), covered.right() + 1);
    const QRect copied(QPoint(covered.left(), covered.top()), QPoint(cut - 1, covered.bottom()));
    painter.drawImage(QRectF(copied), picture_->image, QRectF(copied.translated(-whole)));
    const QRect rest(QPoint(cut, covered.top()), covered.bottomRight());
    // Empty when the picture reaches the row's right edge. Otherwise these fills blend with what
    // the target already holds, so the canvas must have been painted there before.
    if (!rest.isEmpty()) {
      switch (side_->kind) {
        case AlignmentRow::Side::Kind::added: painter.fillRect(rest, style.colors.addedRow); break;
        case AlignmentRow::Side::Kind::removed: painter.fillRect(rest, style.colors.removedRow); break;
        case AlignmentRow::Side::Kind::context: break;
      }
      if (isSelected_) painter.fillRect(rest, style.colors.selectedRowTint);
    }
  }
  painter.restore();
  return exact;
}

double AlignmentRowView::inkWidth(const DiffTextStyle& style) const {
  // An empty body draws nothing beyond the gutter, so its picture ends there. Otherwise, a widest
  // line of 100 pt in a font 16 pt high gives 54 + 100 + 32 = 186 pt, which renderPicture limits
  // to the row's width.
  double width = DiffTextMetrics::gutterWidth;
  if (!side_->body.text().empty() && textWidth() > 0) {
    const QTextLayout& text = layout(style);
    double lines = 0;
    for (int i = 0; i < text.lineCount(); ++i) lines = std::max(lines, text.lineAt(i).naturalTextWidth());
    // Selections and marks may cover spaces past the glyphs.
    const std::string_view body = drawnBodyBytes(side_->body.text());
    for (const auto* ranges : {&selectedBodyRanges_, &side_->intraLineRanges}) {
      for (const auto& range : *ranges) {
        const UTF16Range units = utf16Range(body, range);
        for (const QRectF& r : rangeRects(text, static_cast<int>(units.offset), static_cast<int>(units.offset + units.length))) {
          lines = std::max(lines, r.right());
        }
      }
    }
    // Glyphs may reach past their advance, and the selection 1 pt past its range: two ems cover both.
    width += lines + 2 * QFontMetricsF(style.fonts.body).height();
  }
  return width;
}

bool AlignmentRowView::pictureMatchesTarget(QPainter& painter, const DiffTextStyle& style) {
  QRect covered;
  QPoint whole;
  const QImage* target = readyPicture(painter, style, true, covered, whole);
  // A row partly outside the target cannot be compared in full, so false here does not prove that
  // the pixels differ.
  if (target == nullptr || covered.isEmpty() || !target->rect().contains(covered)) return false;
  // The picture's pixels (the text and the gutter); the fills right of it are plain fills.
  const QRect compared = covered.intersected(QRect(whole, picture_->image.size()));
  const QImage::Format format = picture_->image.format();
  // Both sides are brought to one format because QImage compares formats as well as pixels, and an
  // RGB32 target would otherwise differ from its premultiplied picture.
  const QImage drawn = target->copy(compared).convertToFormat(format);
  const QImage pictured = picture_->image.copy(compared.translated(-whole)).convertToFormat(format);
  return drawn == pictured;
}

void AlignmentRowView::paintGutter(QPainter& painter, const DiffTextStyle& style) const {
  const double midY = size_.height() * 0.5;
  // The marker takes precedence, so a row with a comment shows no "+" on hover. The save and
  // restore keep antialiasing and the brush from reaching the later drawing.
  if (side_->hasGutterMarker) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(style.colors.gutterMarker);
    painter.drawEllipse(QRectF(8, midY - 4, 8, 8));
    painter.restore();
  } else if (isHovered_ && side_->isAnchorable) {
    painter.setFont(style.fonts.addComment);
    painter.setPen(style.colors.addComment);
    painter.drawText(addCommentAffordanceRect(), Qt::AlignCenter | Qt::TextDontClip, QStringLiteral("+"));
  }
  const auto number = displayedLineNumber(*side_, diffSide_, renderMode_);
  if (!number) return;
  painter.setFont(style.fonts.lineNumber);
  painter.setPen(style.colors.lineNumber);
  // Right edge 4 pt inside the number box (24 to 50); wide numbers grow to the left.
  const double right = DiffTextMetrics::commentAffordanceWidth + DiffTextMetrics::lineNumberWidth - DiffTextMetrics::gutterInset;
  // With the box ending at 50, right is 46. The rectangle starts at 0 to leave room for long
  // numbers.
  painter.drawText(QRectF(0, 0, right, size_.height()), Qt::AlignRight | Qt::AlignVCenter | Qt::TextDontClip,
                   QString::number(*number));
}

void AlignmentRowView::paintText(QPainter& painter, const DiffTextStyle& style) const {
  const QTextLayout& text = layout(style);
  const std::string_view body = drawnBodyBytes(side_->body.text());
  const QPointF origin(DiffTextMetrics::gutterWidth, textTop);
  // Selection first, 1 pt beyond the glyphs on each side; intra-line marks over it; glyphs last.
  for (const auto& range : selectedBodyRanges_) {
    const UTF16Range units = utf16Range(body, range);
    for (const QRectF& r : rangeRects(text, static_cast<int>(units.offset), static_cast<int>(units.offset + units.length))) {
      // Rounded outwards to whole points: a range at x 10.3, 20.5 wide, is filled from 9 to 32,
      // measured from the text column.
      painter.fillRect(QRectF(origin.x() + std::floor(r.x()) - 1, origin.y() + std::floor(r.y()), std::ceil(r.width()) + 2,
                              std::ceil(r.height())),
                       style.colors.textSelection);
    }
  }
  const bool added = side_->kind == AlignmentRow::Side::Kind::added;
  const QList<QTextLayout::FormatRange>* inkFixes = nullptr;
  // Context rows get neither marks nor ink changes, even if their side carries intra-line ranges.
  if (added || side_->kind == AlignmentRow::Side::Kind::removed) {
    const QColor& mark = added ? style.colors.addedIntraLine : style.colors.removedIntraLine;
    std::vector<UTF16Range> marks;
    marks.reserve(side_->intraLineRanges.size());
    for (const auto& range : side_->intraLineRanges) {
      const UTF16Range units = marks.emplace_back(utf16Range(body, range));
      for (const QRectF& r : rangeRects(text, static_cast<int>(units.offset), static_cast<int>(units.offset + units.length))) {
        painter.fillRect(r.translated(origin), mark);
      }
    }
    // Syntax colours are chosen for the canvas; on a row's fill or an intra-line mark the few that
    // would not read are drawn just lighter (dark) or darker (light).
    const QColor row = composited(added ? style.colors.addedRow : style.colors.removedRow, style.colors.canvas);
    // Composited in painting order, mark over row fill over canvas, to get the colour actually
    // behind the marked glyphs.
    const QColor markGround = composited(mark, row);
    const QRgb ink = style.colors.bodyText.rgba();
    // Only colours form the key. The runs and marks are covered by the resets in configure and
    // shareTextLayout, so new code that replaces either must reset inkFixes_ too.
    if (!inkFixes_ || inkFixes_->row != row.rgba() || inkFixes_->mark != markGround.rgba() || inkFixes_->ink != ink) {
      inkFixes_ = InkFixes{row.rgba(), markGround.rgba(), ink,
                           readableInkRanges(text.formats(), static_cast<int>(text.text().size()),
                                             style.colors.bodyText, row, marks, markGround)};
    }
    inkFixes = &inkFixes_->ranges;
  }
  painter.setPen(style.colors.bodyText);
  // The overrides go in as QTextLayout selections, laid over the layout's own formats for this
  // draw only, so a shared layout stays unchanged for the other view.
  text.draw(&painter, origin, inkFixes ? *inkFixes : QList<QTextLayout::FormatRange>());
}

}  // namespace quorvex
