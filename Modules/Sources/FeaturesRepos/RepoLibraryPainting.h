// Drawing helpers shared by the repository library's widgets: palette roles in the current
// appearance, the scale's fonts, one-line elided text, rounded fills and the repository tile.
#pragma once

#include "DesignSystemComponents/RepoTile.h"
#include "DesignSystemTokens/DynamicColor.h"
#include "DesignSystemTokens/Metrics.h"
#include "DesignSystemTokens/Palette.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

#include <string_view>

class QPainter;

namespace quorvex {

struct Repo;

/// A palette colour in the appearance every window draws in now.
[[nodiscard]] QColor drawnColor(const DynamicColor& color);
/// A scale font at a size and weight; `monospaced` takes the code family.
[[nodiscard]] QFont scaleFont(double pointSize, FontWeight weight = FontWeight::regular, bool monospaced = false);

/// Keeps the widget's text colour (QPalette::WindowText and Text) at the role in the current appearance.
void followTextColor(QWidget* widget, const DynamicColor& color);

/// Draws `text` on one line in `rect`, cut at its end with an ellipsis when too long.
void drawElidedText(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, const QColor& color,
                    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);
/// Fills a rounded rectangle.
void fillRounded(QPainter& painter, const QRectF& rect, double radius, const QColor& color);

/// The tile glyph of a repository that this build can draw: a symbol without an icon falls back to the
/// name's automatic glyph.
[[nodiscard]] RepoTile::Glyph drawableGlyph(const RepoTile::Glyph& glyph, std::string_view name);
/// A tile widget for the repository at a size and corner radius.
[[nodiscard]] RepoTile* makeRepoTile(const Repo& repo, double size, double radius, QWidget* parent);

}  // namespace quorvex
