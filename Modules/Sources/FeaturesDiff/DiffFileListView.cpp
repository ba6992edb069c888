/*
 * Draws the file list straight onto a scroll area's viewport, with no widget per row. New groups
 * are flattened into one vector of rows whose tops are in content coordinates, and painting,
 * clicks and the query for visible files all search that vector after adding the scroll offset.
 * Rows hold indices into the stored groups, so the two must change together. A click only emits a
 * signal; the highlight moves when the selection is set from outside. Fonts and colours are
 * resolved again on each paint, so a repaint picks up the current appearance.
 */
#include "FeaturesDiff/DiffFileListView.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemComponents/OverlayScrollers.h"
#include "DesignSystemComponents/Symbols.h"
#include "DesignSystemTokens/Metrics.h"
#include "DesignSystemTokens/Palette.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollBar>

#include <algorithm>
#include <array>
#include <cmath>

namespace quorvex {

namespace {

constexpr double sectionInset = 10;
constexpr double summaryInset = 16;
constexpr double summaryTopPadding = 14;
constexpr double summaryBottomPadding = 10;
constexpr double sectionTopPadding = 8;
constexpr double sectionBottomPadding = 4;
constexpr double rowSpacing = 2;
constexpr double trailingSpacer = 4;
constexpr double stackSpacing = 8;
constexpr double minimumNameGap = 6;
constexpr double dotDiameter = 6;
constexpr double dotSpacing = 4;
constexpr double badgeSide = 14;

QFont summaryFont() { return font(Typography::size11().withWeight(FontWeight::medium)); }
QFont summaryTotalsFont() {
  return font(FontDescriptor{FontFamily::code, Typography::pointSize11, FontWeight::medium});
}
QFont groupNameFont() {
  QFont f = font(FontDescriptor{FontFamily::code, Typography::pointSize11, FontWeight::medium});
  f.setLetterSpacing(QFont::AbsoluteSpacing, 0.06);
  return f;
}
QFont fileNameFont(bool selected) {
  return font(FontDescriptor{FontFamily::ui, 12.5, selected ? FontWeight::semibold : FontWeight::medium});
}
QFont rowCountFont() { return font(FontDescriptor{FontFamily::code, 10.5, FontWeight::medium}); }
QFont badgeFont() { return font(FontDescriptor{FontFamily::code, Typography::pointSize9, FontWeight::bold}); }

Appearance appearance() { return AppearanceSource::shared().appearance(); }
QColor listInk(const DynamicColor& color) { return toQColor(color, appearance()); }

// Adds the same paddings that paintSummary takes off again, which leaves the caption exactly its
// rounded-up font height.
double summaryHeight() {
  return summaryTopPadding + std::ceil(QFontMetricsF(summaryFont()).height()) + summaryBottomPadding;
}

double textWidth(const QFont& f, const QString& text) { return QFontMetricsF(f).horizontalAdvance(text); }

}  // namespace

DiffFileListView::DiffFileListView(QWidget* parent) : QAbstractScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // paintEvent fills the whole viewport itself, so a background fill beforehand would be wasted.
  viewport()->setAutoFillBackground(false);
  overlayScrollers(viewport());
  // Gives an empty list its summary row and a valid scroll range before any groups arrive.
  rebuildRows();
}

DiffFileListView::~DiffFileListView() = default;

double DiffFileListView::idealWidth(const std::vector<DiffFileGroup>& groups) {
  // The semibold face of a selected row, so that the width is worked out for the weight a name
  // takes on when it is selected.
  const QFontMetricsF metrics(fileNameFont(true));
  // A name of printable ASCII is shaped no wider than its characters' advances with a pixel each for
  // kerning: most names of a large change cannot reach the standard width and are not shaped at all.
  std::array<double, 128> advances{};
  // -1 marks a character not measured yet; each is measured on first use and then reused for all
  // names.
  advances.fill(-1);
  const auto upperBound = [&](std::string_view name) -> std::optional<double> {
    double bound = 0;
    for (char c : name) {
      const auto code = static_cast<unsigned char>(c);
      // Control characters and the bytes of multi-byte UTF-8 have no simple bound, so such a name
      // is left to the full measurement.
      if (code < 0x20 || code > 0x7e) return std::nullopt;
      if (advances[code] < 0) advances[code] = metrics.horizontalAdvance(QChar(code));
      bound += advances[code] + 1;
    }
    return bound;
  };
  return idealFileListWidth(
      groups,
      [&](std::string_view name) {
        return metrics.horizontalAdvance(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
      },
      upperBound);
}

void DiffFileListView::setGroups(std::vector<DiffFileGroup> groups,
                                 std::unordered_map<std::string, std::vector<Comment>> findingsByFile) {
  // Compared before the move below overwrites the old groups. Findings take no part in row
  // positions, so when only they change a repaint is enough and the layout stays.
  const bool sameRows = groups == groups_;
  groups_ = std::move(groups);
  findingsByFile_ = std::move(findingsByFile);
  if (!sameRows) {
    summary_ = DiffFileListSummary::of(groups_);
    rebuildRows();
  }
  viewport()->update();
}

void DiffFileListView::setSelection(std::optional<std::string> fileId) {
  // Setting the same file again returns before the scroll, so it does not pull the list back to a
  // row the user has scrolled away from.
  if (fileId == selection_) return;
  selection_ = std::move(fileId);
  viewport()->update();
  if (!selection_) return;
  // An id without a row is still kept as the selection; there is just nothing to scroll to. If its
  // row arrives with later groups it is highlighted, but setGroups does not scroll to it.
  if (auto row = rowOfFile(*selection_)) scrollToCentre(*row);
}

QString DiffFileListView::summaryText() const { return QString::fromStdString(filesChangedText(summary_.fileCount)); }

std::optional<QRect> DiffFileListView::fileRowRect(std::string_view fileId) const {
  auto row = rowOfFile(fileId);
  if (!row) return std::nullopt;
  // In viewport coordinates and widened to whole pixels; a row scrolled out of view still gets a
  // rectangle, which then lies outside the viewport.
  return rowRect(rows_[*row]).toAlignedRect();
}

std::vector<std::string> DiffFileListView::visibleFileIds() const {
  std::vector<std::string> ids;
  const double top = offset();
  const double bottom = top + viewport()->height();
  // Partly visible rows count. A row that ends exactly at the top edge, or starts exactly at the
  // bottom edge, does not.
  for (std::size_t i = firstRowBelow(top); i < rows_.size() && rows_[i].top < bottom; ++i) {
    if (rows_[i].kind == Row::Kind::file) ids.push_back(groups_[rows_[i].group].files[rows_[i].file].id);
  }
  return ids;
}

QSize DiffFileListView::sizeHint() const { return QSize(static_cast<int>(defaultWidth), 480); }
QSize DiffFileListView::minimumSizeHint() const { return QSize(static_cast<int>(minimumWidth), 120); }

// Lays the rows from top to bottom with one running y. Tops and bottoms therefore ascend along the
// vector, which the binary search in firstRowBelow relies on. Gaps between rows belong to no row:
// 2 above each file, 8 above each group header, 4 after a group's last file.
void DiffFileListView::rebuildRows() {
  rows_.clear();
  rowByFileId_.clear();
  double y = 0;
  rows_.push_back(Row{Row::Kind::summary, 0, 0, y, summaryHeight()});
  y += rows_.back().height;
  for (std::size_t g = 0; g < groups_.size(); ++g) {
    y += sectionTopPadding;
    rows_.push_back(Row{Row::Kind::group, g, 0, y, groupHeaderHeight});
    y += groupHeaderHeight;
    for (std::size_t f = 0; f < groups_[g].files.size(); ++f) {
      y += rowSpacing;
      // The size before the push is the index the new row is about to get, so this must precede
      // the push. If an id occurred twice, the first row would keep it.
      rowByFileId_.try_emplace(groups_[g].files[f].id, rows_.size());
      rows_.push_back(Row{Row::Kind::file, g, f, y, fileRowHeight});
      y += fileRowHeight;
    }
    y += sectionBottomPadding;
  }
  contentHeight_ = y + trailingSpacer;
  updateScrollRange();
}

void DiffFileListView::updateScrollRange() {
  const int page = viewport()->height();
  QScrollBar* bar = verticalScrollBar();
  // The last value shows the end of the content at the bottom edge: a height of 1000.4 in a page
  // of 300 gives 1001 - 300 = 701. Content shorter than the page gives 0, hence no scrolling.
  bar->setRange(0, std::max(0, static_cast<int>(std::ceil(contentHeight_)) - page));
  bar->setPageStep(page);
  bar->setSingleStep(static_cast<int>(fileRowHeight));
}

void DiffFileListView::scrollToCentre(std::size_t rowIndex) {
  const Row& row = rows_[rowIndex];
  QScrollBar* bar = verticalScrollBar();
  // A row at 500 with height 30 in a viewport of 300 wants 500 + 15 - 150 = 365. Rows near either
  // end cannot be centred and are clamped to the scroll range.
  const double wanted = row.top + row.height / 2 - viewport()->height() / 2.0;
  const int target = std::clamp(static_cast<int>(std::lround(wanted)), bar->minimum(), bar->maximum());
  // Stopped before the early return as well: otherwise a running animation would carry the list on
  // to its old target even though the new one is already reached. Two animations must not drive
  // the bar at once.
  if (scrollAnimation_) scrollAnimation_->stop();
  if (target == bar->value()) return;
  auto* animation = new QPropertyAnimation(bar, "value", this);
  animation->setDuration(120);
  animation->setEasingCurve(QEasingCurve::OutCubic);
  animation->setStartValue(bar->value());
  animation->setEndValue(target);
  scrollAnimation_ = animation;
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

std::optional<std::size_t> DiffFileListView::rowOfFile(std::string_view fileId) const {
  auto at = rowByFileId_.find(std::string(fileId));
  if (at == rowByFileId_.end()) return std::nullopt;
  return at->second;
}

// Finds the first row whose bottom lies below y. For a y in a gap that is the row after the gap,
// and past the last row it is rows_.size(), so callers must check the index and, for a hit test,
// the rectangle.
std::size_t DiffFileListView::firstRowBelow(double y) const {
  auto at = std::partition_point(rows_.begin(), rows_.end(), [y](const Row& row) { return row.top + row.height <= y; });
  return static_cast<std::size_t>(at - rows_.begin());
}

double DiffFileListView::offset() const { return verticalScrollBar()->value(); }

QRectF DiffFileListView::rowRect(const Row& row) const {
  // From content to viewport coordinates: a row at 500 with the bar at 365 is drawn at 135.
  const double top = row.top - offset();
  if (row.kind == Row::Kind::summary) return QRectF(0, top, viewport()->width(), row.height);
  return QRectF(sectionInset, top, std::max(0.0, viewport()->width() - 2 * sectionInset), row.height);
}

void DiffFileListView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // The page is the viewport's height, so the range has to follow each resize.
  updateScrollRange();
}

// Nothing is shifted here; the repaint reads the bar's new value through offset() and places the
// rows from it.
void DiffFileListView::scrollContentsBy(int, int) { viewport()->update(); }

void DiffFileListView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
  const QPointF point = event->position();
  const std::size_t index = firstRowBelow(point.y() + offset());
  if (index >= rows_.size() || rows_[index].kind != Row::Kind::file) return;
  const Row& row = rows_[index];
  QPainterPath shape;
  shape.addRoundedRect(rowRect(row), 7, 7);
  // Needed because a press in the gap above a row finds that row too. The shape has the radius of
  // the selection highlight, so presses just outside its rounded corners are ignored as well.
  if (!shape.contains(point)) return;
  emit fileClicked(QString::fromStdString(groups_[row.group].files[row.file].id));
}

void DiffFileListView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.fillRect(viewport()->rect(), listInk(Palette::standard().surface));
  const double top = offset();
  const double bottom = top + viewport()->height();
  for (std::size_t i = firstRowBelow(top); i < rows_.size() && rows_[i].top < bottom; ++i) {
    const Row& row = rows_[i];
    const QRectF rect = rowRect(row);
    switch (row.kind) {
      case Row::Kind::summary:
        paintSummary(painter, rect);
        break;
      case Row::Kind::group:
        paintGroupHeader(painter, rect, groups_[row.group]);
        break;
      case Row::Kind::file:
        paintFileRow(painter, rect, groups_[row.group].files[row.file]);
        break;
    }
  }
}

void DiffFileListView::paintSummary(QPainter& painter, const QRectF& rect) const {
  const Palette& palette = Palette::standard();
  const QRectF line(rect.left() + summaryInset, rect.top() + summaryTopPadding, rect.width() - 2 * summaryInset,
                    rect.height() - summaryTopPadding - summaryBottomPadding);
  double right = line.right();
  const QFont totals = summaryTotalsFont();
  painter.setFont(totals);
  std::vector<std::pair<QString, DynamicColor>> pieces;
  if (auto text = addedCountText(summary_.added)) pieces.emplace_back(QString::fromStdString(*text), palette.success);
  if (auto text = removedCountText(summary_.removed)) pieces.emplace_back(QString::fromStdString(*text), palette.danger);
  // Laid from the right edge inwards, hence in reverse, so that the added total ends up left of
  // the removed one.
  for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
    const double width = textWidth(totals, it->first);
    painter.setPen(listInk(it->second));
    painter.drawText(QRectF(right - width, line.top(), width, line.height()), Qt::AlignRight | Qt::AlignVCenter, it->first);
    right -= width + stackSpacing;
  }
  const QFont caption = summaryFont();
  painter.setFont(caption);
  painter.setPen(listInk(palette.textTertiary));
  // The caption, a spacer of at least 8 and the totals, 8 apart.
  const double available = std::max(0.0, (pieces.empty() ? line.right() : right - 2 * stackSpacing) - line.left());
  painter.drawText(QRectF(line.left(), line.top(), available, line.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(caption).elidedText(summaryText(), Qt::ElideRight, available));
}

void DiffFileListView::paintGroupHeader(QPainter& painter, const QRectF& rect, const DiffFileGroup& group) const {
  const Palette& palette = Palette::standard();
  const QColor tertiary = listInk(palette.textTertiary);
  const double x = rect.left() + 6;
  const QRectF chevron(x, rect.center().y() - 4.5, 9, 9);
  painter.save();
  // With the origin at the chevron's centre, the quarter turn makes the right-pointing symbol
  // point down without moving it. The saved state keeps the turn away from the name drawn after
  // it.
  painter.translate(chevron.center());
  painter.rotate(90);
  const double side = symbolSide(Typography::pointSize8);
  paintSymbol(painter, QRectF(-side / 2, -side / 2, side, side), "chevron.right", tertiary, FontWeight::semibold);
  painter.restore();
  const QFont f = groupNameFont();
  const double nameLeft = chevron.right() + 6;
  const double width = std::max(0.0, rect.right() - 6 - nameLeft);
  painter.setFont(f);
  painter.setPen(tertiary);
  // Cut in the middle, so that both the start of the path and its innermost folder stay readable.
  painter.drawText(QRectF(nameLeft, rect.top(), width, rect.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(f).elidedText(QString::fromStdString(group.displayName), Qt::ElideMiddle, width));
}

void DiffFileListView::paintFileRow(QPainter& painter, const QRectF& rect, const DiffFileListEntry& file) const {
  const Palette& palette = Palette::standard();
  const bool selected = selection_ && *selection_ == file.id;
  if (selected) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(listInk(palette.selected));
    painter.drawRoundedRect(rect, 7, 7);
  }
  const double left = rect.left() + 6;
  const double right = rect.right() - 8;
  const double middle = rect.center().y();

  const DiffStatusBadge badge = statusBadge(file.status);
  const QRectF badgeRect(left, middle - badgeSide / 2, badgeSide, badgeSide);
  painter.setPen(Qt::NoPen);
  painter.setBrush(listInk(badge.fill));
  painter.drawRoundedRect(badgeRect, 3, 3);
  painter.setFont(badgeFont());
  painter.setPen(listInk(badge.ink));
  painter.drawText(badgeRect, Qt::AlignCenter, QString(QChar::fromLatin1(badge.letter)));

  // The trailing cluster: counts, then dots, laid from the right edge.
  double x = right;
  std::vector<CommentSeverity> dots;
  if (auto at = findingsByFile_.find(file.id); at != findingsByFile_.end()) dots = severityDots(at->second);
  // True once something stands in the trailing cluster; it decides whether the next piece, and
  // finally the name, needs a gap before it.
  bool any = false;
  if (!dots.empty()) {
    // Three dots take 3 * 6 + 2 * 4 = 26. The unsigned size() - 1 would wrap for an empty list,
    // which the test above rules out.
    double dotX = x - static_cast<double>(dots.size()) * dotDiameter - static_cast<double>(dots.size() - 1) * dotSpacing;
    x = dotX;
    for (CommentSeverity severity : dots) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(listInk(severityDotColor(severity)));
      painter.drawEllipse(QRectF(dotX, middle - dotDiameter / 2, dotDiameter, dotDiameter));
      dotX += dotDiameter + dotSpacing;
    }
    any = true;
  }
  const QFont counts = rowCountFont();
  painter.setFont(counts);
  std::vector<std::pair<QString, DynamicColor>> pieces;
  if (auto text = addedCountText(file.lineCounts.added)) pieces.emplace_back(QString::fromStdString(*text), palette.success);
  if (auto text = removedCountText(file.lineCounts.removed)) pieces.emplace_back(QString::fromStdString(*text), palette.danger);
  for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
    // The first piece sits flush with the right edge when there are no dots; otherwise each keeps
    // 8 from its right neighbour.
    if (any) x -= stackSpacing;
    const double width = textWidth(counts, it->first);
    painter.setPen(listInk(it->second));
    painter.drawText(QRectF(x - width, rect.top(), width, rect.height()), Qt::AlignRight | Qt::AlignVCenter, it->first);
    x -= width;
    any = true;
  }

  const double nameLeft = badgeRect.right() + stackSpacing;
  // The name ends 8 + 6 + 8 = 22 before the cluster, or 8 + 6 = 14 before the right inset when the
  // cluster is empty.
  const double nameRight = x - (any ? stackSpacing + minimumNameGap + stackSpacing : stackSpacing + minimumNameGap);
  const double nameWidth = std::max(0.0, nameRight - nameLeft);
  // The same font serves drawing and eliding, so the shortened name fits the weight it is drawn
  // in.
  const QFont name = fileNameFont(selected);
  painter.setFont(name);
  painter.setPen(listInk(selected ? palette.textPrimary : palette.textSecondary));
  painter.drawText(QRectF(nameLeft, rect.top(), nameWidth, rect.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(name).elidedText(QString::fromStdString(file.name), Qt::ElideMiddle, nameWidth));
}

}  // namespace quorvex
