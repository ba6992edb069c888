/*
 * Paints a filled rounded square with a symbol or initials centred on it. The constructor fixes
 * the widget to the rounded-up side while painting uses the exact size. Tint and ink are resolved
 * against the current appearance at each paint, so a repaint is enough to follow a change of
 * appearance.
 */
#include "DesignSystemComponents/RepoTile.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemComponents/Symbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace quorvex {

QString repoTileInitials(const QString& name) {
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty()) {
    return QStringLiteral("?");
  }
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, trimmed);
  qsizetype end = 0;
  // Steps over at most two grapheme clusters, so an accented letter or emoji made of several code
  // units is not cut in half. For "q" the first step gives 1, the second returns -1 and end stays
  // 1.
  for (int taken = 0; taken < 2; ++taken) {
    const qsizetype next = finder.toNextBoundary();
    if (next < 0) {
      break;
    }
    end = next;
  }
  return trimmed.left(end).toUpper();
}

RepoTile::RepoTile(Glyph glyph, DynamicColor tint, DynamicColor ink, double size, double radius, QWidget* parent)
    : QWidget(parent), glyph_(std::move(glyph)), tint_(tint), ink_(ink), size_(size), radius_(radius) {
  setFixedSize(sizeHint());
}

QSize RepoTile::sizeHint() const {
  const int side = static_cast<int>(std::ceil(size_));
  return {side, side};
}

void RepoTile::paintEvent(QPaintEvent*) {
  const Appearance appearance = AppearanceSource::shared().appearance();
  const QRectF tile(0, 0, size_, size_);
  const QColor ink = toQColor(ink_, appearance);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  // The radius is held to half the side: 20 on a tile of 32 becomes 16, which draws a circle.
  const double r = std::clamp(radius_, 0.0, size_ / 2);
  path.addRoundedRect(tile, r, r);
  painter.fillPath(path, toQColor(tint_, appearance));
  switch (glyph_.kind) {
    case Glyph::Kind::text:
      painter.setFont(quorvex::font(FontDescriptor{FontFamily::ui, letterSize(size_), FontWeight::semibold}));
      painter.setPen(ink);
      painter.drawText(tile, Qt::AlignCenter | Qt::TextDontClip, repoTileInitials(glyph_.value));
      break;
    case Glyph::Kind::symbol: {
      const double side = symbolSide(symbolSize(size_));
      paintSymbol(painter, QRectF((size_ - side) / 2, (size_ - side) / 2, side, side), glyph_.value.toStdString(), ink,
                  FontWeight::semibold);
      break;
    }
  }
}

}  // namespace quorvex
