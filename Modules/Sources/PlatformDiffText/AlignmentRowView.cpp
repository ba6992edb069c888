#include "PlatformDiffText/AlignmentRowView.h"

#include "DesignSystemComponents/Colors.h"

#include "PlatformDiffText/AlignmentRowText.h"
#include "PlatformDiffText/DiffTextStyle.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <cmath>

namespace quorvex {

bool AlignmentRowView::configure(std::int64_t rowIndex, const std::optional<AlignmentRow::Side>& side,
                                 DiffSide diffSide, DiffRenderMode renderMode, bool isSelected,
                                 const std::vector<CharacterRange>& selectedBodyRanges) {
  if (rowIndex == rowIndex_ && side == side_ && diffSide == diffSide_ && renderMode == renderMode_ &&
      isSelected == isSelected_ && selectedBodyRanges == selectedBodyRanges_) {
    return false;
  }
  if (side != side_) {
    layout_.reset();
    inkFixes_.reset();
  }
  rowIndex_ = rowIndex;
  side_ = side;
  diffSide_ = diffSide;
  renderMode_ = renderMode;
  isSelected_ = isSelected;
  selectedBodyRanges_ = selectedBodyRanges;
  isHovered_ = false;
  return true;
}

bool AlignmentRowView::setSize(QSizeF size) {
  const bool changed = size.height() != size_.height() || quantizedWidth(size.width()) != quantizedWidth(size_.width());
  size_ = size;
  return changed;
}

bool AlignmentRowView::setSelected(bool value) {
  if (value == isSelected_) return false;
  isSelected_ = value;
  return true;
}

bool AlignmentRowView::setSelectedBodyRanges(const std::vector<CharacterRange>& ranges) {
  if (ranges == selectedBodyRanges_) return false;
  selectedBodyRanges_ = ranges;
  return true;
}

bool AlignmentRowView::setHovered(bool value) {
  if (value == isHovered_) return false;
  isHovered_ = value;
  return true;
}

void AlignmentRowView::prepareForReuse() {
  rowIndex_ = -1;
  side_.reset();
  isSelected_ = false;
  isHovered_ = false;
  selectedBodyRanges_.clear();
  layout_.reset();
  inkFixes_.reset();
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

bool AlignmentRowView::layoutIsStale(const DiffTextStyle& style) const {
  return layout_ == nullptr || layoutWidth_ != textWidth() || !(layoutFont_ == style.fonts.body) ||
         layoutAppearance_ != style.appearance;
}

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
  if (side_->body.text().empty()) return 0;
  const QTextLayout& text = layout(style);
  const double x = std::clamp(point.x() - DiffTextMetrics::gutterWidth, 0.0, width);
  const double y = std::clamp(point.y() - textTop, 0.0, std::max(layoutHeight(text), 0.0));
  return quorvex::characterOffset(side_->body.text(), cursorPosition(text, QPointF(x, y)));
}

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

void AlignmentRowView::paintGutter(QPainter& painter, const DiffTextStyle& style) const {
  const double midY = size_.height() * 0.5;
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
  painter.drawText(QRectF(0, 0, right, size_.height()), Qt::AlignRight | Qt::AlignVCenter | Qt::TextDontClip,
                   QString::number(*number));
}

void AlignmentRowView::paintText(QPainter& painter, const DiffTextStyle& style) const {
  const QTextLayout& text = layout(style);
  const std::string& body = side_->body.text();
  const QPointF origin(DiffTextMetrics::gutterWidth, textTop);
  // Selection first, 1 pt beyond the glyphs on each side; intra-line marks over it; glyphs last.
  for (const auto& range : selectedBodyRanges_) {
    const UTF16Range units = utf16Range(body, range);
    for (const QRectF& r : rangeRects(text, static_cast<int>(units.offset), static_cast<int>(units.offset + units.length))) {
      painter.fillRect(QRectF(origin.x() + std::floor(r.x()) - 1, origin.y() + std::floor(r.y()), std::ceil(r.width()) + 2,
                              std::ceil(r.height())),
                       style.colors.textSelection);
    }
  }
  const bool added = side_->kind == AlignmentRow::Side::Kind::added;
  const QList<QTextLayout::FormatRange>* inkFixes = nullptr;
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
    const QColor markGround = composited(mark, row);
    const QRgb ink = style.colors.bodyText.rgba();
    if (!inkFixes_ || inkFixes_->row != row.rgba() || inkFixes_->mark != markGround.rgba() || inkFixes_->ink != ink) {
      inkFixes_ = InkFixes{row.rgba(), markGround.rgba(), ink,
                           readableInkRanges(text.formats(), static_cast<int>(text.text().size()),
                                             style.colors.bodyText, row, marks, markGround)};
    }
    inkFixes = &inkFixes_->ranges;
  }
  painter.setPen(style.colors.bodyText);
  text.draw(&painter, origin, inkFixes ? *inkFixes : QList<QTextLayout::FormatRange>());
}

}  // namespace quorvex
