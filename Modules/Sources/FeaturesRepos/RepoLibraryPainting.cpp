/*
 * Turns design roles and repository data into things Qt can draw: colours, fonts, elided text,
 * rounded fills and tiles. Colours depend on the shared appearance source, read once per call in
 * drawnColor and followed over time in followTextColor.
 */
#include "FeaturesRepos/RepoLibraryPainting.h"

#include "CoreDomain/Repo.h"
#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemComponents/Symbols.h"
#include "FeaturesRepos/RepoTileAppearance.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QWidget>

namespace quorvex {

// The result is a plain colour fixed at the time of the call, so a stored one does not follow a
// later change of appearance.
QColor drawnColor(const DynamicColor& color) { return toQColor(color, AppearanceSource::shared().appearance()); }

QFont scaleFont(double pointSize, FontWeight weight, bool monospaced) {
  return font(FontDescriptor{monospaced ? FontFamily::code : FontFamily::ui, pointSize, weight});
}

void followTextColor(QWidget* widget, const DynamicColor& color) {
  AppearanceSource::shared().follow(widget, [widget, color](Appearance appearance) {
    // Starts from the widget's present palette, so that roles other than these three keep their
    // colours.
    QPalette colours = widget->palette();
    colours.setColor(QPalette::WindowText, toQColor(color, appearance));
    colours.setColor(QPalette::ButtonText, toQColor(color, appearance));
    colours.setColor(QPalette::Text, toQColor(color, appearance));
    widget->setPalette(colours);
  });
}

void drawElidedText(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, const QColor& color,
                    Qt::Alignment alignment) {
  // Without any width there is no room even for the ellipsis.
  if (rect.width() <= 0) return;
  const QFontMetricsF metrics(font);
  painter.setFont(font);
  painter.setPen(color);
  painter.drawText(rect, static_cast<int>(alignment | Qt::TextSingleLine),
                   metrics.elidedText(text, Qt::ElideRight, rect.width()));
}

void fillRounded(QPainter& painter, const QRectF& rect, double radius, const QColor& color) {
  // A fully transparent colour would paint nothing, so the path is not built.
  if (color.alpha() == 0) return;
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  painter.fillPath(path, color);
}

RepoTile::Glyph drawableGlyph(const RepoTile::Glyph& glyph, std::string_view name) {
  // Only symbols can lack an icon here; other kinds of glyph pass through unchanged.
  if (glyph.kind == RepoTile::Glyph::Kind::symbol && !hasSymbol(glyph.value.toStdString())) {
    return resolvedTileGlyph(std::nullopt, name);
  }
  return glyph;
}

RepoTile* makeRepoTile(const Repo& repo, double size, double radius, QWidget* parent) {
  auto* tile = new RepoTile(drawableGlyph(resolvedTileGlyph(repo), repo.name), resolvedTileTint(repo), repoTileInk(),
                            size, radius, parent);
  // Clicks on the tile reach the widget beneath it.
  tile->setAttribute(Qt::WA_TransparentForMouseEvents);
  return tile;
}

}  // namespace quorvex
