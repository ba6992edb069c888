/*
 * Draws a clickable row with a dashed plus tile and, when expanded, a label beside it. Setters and
 * hover events only change a flag and ask for a repaint; positions are worked out afresh on each
 * paint. Collapsing also updates the geometry, because it alone changes the size hint.
 */
#include "FeaturesRepos/AddRepoRow.h"

#include "DesignSystemComponents/Symbols.h"
#include "DesignSystemTokens/Palette.h"
#include "FeaturesRepos/RepoLibraryPainting.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace quorvex {

AddRepoRow::AddRepoRow(bool isCollapsed, bool isDisabled, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), collapsed_(isCollapsed), disabled_(isDisabled), onTap_(std::move(onTap)) {
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::NoFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void AddRepoRow::setCollapsed(bool collapsed) {
  if (collapsed == collapsed_) return;
  collapsed_ = collapsed;
  updateGeometry();
  update();
}

void AddRepoRow::setDisabled(bool disabled) {
  if (disabled == disabled_) return;
  disabled_ = disabled;
  update();
}

// The 16 extra points leave 8 on each side of the tile, matching the left edge used when painting.
QSize AddRepoRow::sizeHint() const {
  const int side = static_cast<int>(tileSize() + 16);
  return collapsed_ ? QSize(side, side) : QSize(220, side);
}

QSize AddRepoRow::minimumSizeHint() const {
  const int side = static_cast<int>(tileSize() + 16);
  return {side, side};
}

// Collapsed, the highlight is a centred square of 52: in a row 72 wide it starts at x = 10.
QRectF AddRepoRow::highlightRect() const {
  if (!collapsed_) return QRectF(rect());
  return QRectF((width() - 52) / 2.0, (height() - 52) / 2.0, 52, 52);
}

void AddRepoRow::paintEvent(QPaintEvent*) {
  const Palette& palette = Palette::standard();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Drawn before the opacity is lowered, so the highlight keeps its full strength while the tile,
  // plus and label of a disabled row fade to half.
  if (hovered_) fillRounded(painter, highlightRect(), 14, drawnColor(palette.surfaceMuted));
  if (disabled_) painter.setOpacity(0.5);

  const double side = tileSize();
  const double left = collapsed_ ? (width() - side) / 2 : 8;
  const QRectF tile(left, (height() - side) / 2, side, side);
  QPen dashed(drawnColor(palette.border), 1);
  dashed.setDashPattern({4, 3});
  painter.setPen(dashed);
  painter.setBrush(Qt::NoBrush);
  // The inset of half a point keeps the one-point pen, which is centred on its path, inside the
  // tile's bounds.
  painter.drawRoundedRect(tile.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
  const double plus = symbolSide(collapsed_ ? 14 : 18);
  paintSymbol(painter, QRectF(tile.center().x() - plus / 2, tile.center().y() - plus / 2, plus, plus), "plus",
              drawnColor(palette.textTertiary));

  if (!collapsed_) {
    const QFont font = scaleFont(13, FontWeight::semibold);
    // With a tile of 40 in a row of 220, the tile ends at 48, the text starts at 60 and has 220 -
    // 8 - 60 = 152 before it is elided.
    const double textLeft = tile.right() + 12;
    drawElidedText(painter, QRectF(textLeft, 0, width() - 8 - textLeft, height()), QStringLiteral("Add repo"), font,
                   drawnColor(palette.textPrimary));
  }
}

void AddRepoRow::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void AddRepoRow::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

void AddRepoRow::mouseReleaseEvent(QMouseEvent* event) {
  // Qt sends the release to the widget that was pressed even if the pointer has left it, so the
  // position is tested: dragging off the row cancels the tap.
  if (disabled_ || event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
  if (onTap_) onTap_();
}

}  // namespace quorvex
