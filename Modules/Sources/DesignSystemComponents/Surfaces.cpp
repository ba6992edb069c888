/*
 * Paints rounded cards, grouped blocks and capsules with free functions that take the appearance
 * or finished colours from the caller. The two container widgets are thin wrappers that call these
 * functions from their paint events with the shared appearance. Each painting function saves and
 * restores the painter, so its antialiasing hint does not leak into the caller's later drawing.
 */
#include "DesignSystemComponents/Surfaces.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/Fonts.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>

namespace quorvex {

namespace {

QPainterPath roundedRect(const QRectF& rect, double radius) {
  QPainterPath path;
  // Limits the radius to half the shorter side, where the ends are fully round: 14 on a 100 by 20
  // rectangle becomes 10.
  const double r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2);
  path.addRoundedRect(rect, r, r);
  return path;
}

}  // namespace

QPen outlinePen(const QColor& color, double width) {
  // Cap, join and miter limit are all set because Qt's defaults differ: square caps, bevel joins
  // and a limit of 2.
  QPen pen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  pen.setMiterLimit(10);
  return pen;
}

void paintCardSurface(QPainter& painter, const QRectF& content, const CardSurfaceStyle& style, const Palette& palette,
                      Appearance appearance) {
  const QPainterPath path = roundedRect(content, style.radius);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(path, toQColor(style.fill.value_or(palette.surface), appearance));
  // A pen of width 0 is a cosmetic pen in Qt and still draws a one-pixel line, so "no outline" has
  // to skip the stroke.
  if (style.strokeWidth > 0) {
    painter.strokePath(path, outlinePen(toQColor(style.stroke.value_or(palette.border), appearance), style.strokeWidth));
  }
  painter.restore();
}

void paintGroupedSurface(QPainter& painter, const QRectF& content, const GroupedSurfaceStyle& style,
                         const Palette& palette, Appearance appearance) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(roundedRect(content, style.radius), toQColor(style.fill.value_or(palette.surface), appearance));
  painter.restore();
}

void paintInsetCapsule(QPainter& painter, const QRectF& bounds, const QColor& fill, const QColor& outline) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(roundedRect(bounds, bounds.height() / 2), fill);
  // Inset by half the pen width so the stroke's outer edge meets `bounds`. The radius follows the
  // smaller ring: for a height of 20 the fill uses 10 and the ring 9.5.
  const QRectF ring = bounds.adjusted(0.5, 0.5, -0.5, -0.5);
  painter.strokePath(roundedRect(ring, ring.height() / 2), outlinePen(outline, 1));
  painter.restore();
}

CardSurface::CardSurface(CardSurfaceStyle style, const Palette& palette, QWidget* parent)
    : QWidget(parent), style_(std::move(style)), palette_(palette) {}

void CardSurface::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // paintCardSurface centres the stroke on the rectangle's edge, and the widget would clip the
  // outer half. With a stroke of 2 on a widget 100 wide, the card spans 1 to 99 and the left
  // stroke covers 0 to 2.
  const double half = style_.strokeWidth / 2;
  paintCardSurface(painter, QRectF(rect()).adjusted(half, half, -half, -half), style_, palette_,
                   AppearanceSource::shared().appearance());
}

GroupedSurface::GroupedSurface(GroupedSurfaceStyle style, const Palette& palette, QWidget* parent)
    : QWidget(parent), style_(std::move(style)), palette_(palette) {}

void GroupedSurface::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintGroupedSurface(painter, QRectF(rect()), style_, palette_, AppearanceSource::shared().appearance());
}

void applySectionLabel(QWidget* widget, const Palette& palette) {
  widget->setFont(quorvex::font(Typography::size11().withWeight(FontWeight::medium)));
  // Copied so that the callback holds its own colour; the `palette` reference may end before a
  // later appearance change.
  const DynamicColor ink = palette.textTertiary;
  AppearanceSource::shared().follow(widget, [widget, ink](Appearance appearance) {
    // Starts from the widget's current palette so that the other colour roles keep their values.
    QPalette colours = widget->palette();
    colours.setColor(QPalette::WindowText, toQColor(ink, appearance));
    colours.setColor(QPalette::Text, toQColor(ink, appearance));
    widget->setPalette(colours);
  });
}

}  // namespace quorvex
