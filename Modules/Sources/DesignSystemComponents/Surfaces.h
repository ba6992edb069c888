// The shared surface treatments: a filled and outlined rounded card, a filled rounded block without
// outline, the inset capsule of tags and chips, and the caption style of section headings; painting
// functions plus the container widgets screens put their content on.
//
// Rounded shapes use circular corners (Qt has no continuous corner curve). Outlines are solid, flat caps,
// miter joins, miter limit 10. Colours left unset take the palette's defaults: `surface` for fills,
// `border` for outlines.
//
//   paintCardSurface(painter, rect, CardSurfaceStyle{8, std::nullopt, std::nullopt, 1}, palette, appearance);
//   auto* card = new CardSurface(CardSurfaceStyle{8, palette.cardBackground, std::nullopt, 1});
//   card->setLayout(rows);
#pragma once

#include "DesignSystemTokens/DynamicColor.h"
#include "DesignSystemTokens/Palette.h"

#include <QColor>
#include <QRectF>
#include <QWidget>

#include <optional>

class QPainter;
class QPen;

namespace quorvex {

struct CardSurfaceStyle {
  double radius = 8;
  /// Absent: palette `surface`.
  std::optional<DynamicColor> fill;
  /// Absent: palette `border`.
  std::optional<DynamicColor> stroke;
  double strokeWidth = 1;
};

struct GroupedSurfaceStyle {
  double radius = 14;
  /// Absent: palette `surface`.
  std::optional<DynamicColor> fill;
};

/// The outline pen of every component: solid, flat caps, miter joins, miter limit 10.
[[nodiscard]] QPen outlinePen(const QColor& color, double width);

/// Fills the rounded `content` rectangle and strokes its outline centred on the edge, so half the
/// stroke lies outside `content`.
void paintCardSurface(QPainter& painter, const QRectF& content, const CardSurfaceStyle& style, const Palette& palette,
                      Appearance appearance);

/// Fills the rounded `content` rectangle; nothing outside it.
void paintGroupedSurface(QPainter& painter, const QRectF& content, const GroupedSurfaceStyle& style,
                         const Palette& palette, Appearance appearance);

/// A capsule (fully rounded ends) filling `bounds`, with a 1-pixel outline drawn inside it.
void paintInsetCapsule(QPainter& painter, const QRectF& bounds, const QColor& fill, const QColor& outline);

/// A container painting a card behind its content. The widget cannot paint outside itself, so the card's
/// outline runs half a stroke inside the widget's edge: the card fills the whole widget.
class CardSurface : public QWidget {
 public:
  explicit CardSurface(CardSurfaceStyle style = {}, const Palette& palette = Palette::standard(),
                       QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  CardSurfaceStyle style_;
  Palette palette_;
};

/// A container painting a grouped block behind its content.
class GroupedSurface : public QWidget {
 public:
  explicit GroupedSurface(GroupedSurfaceStyle style = {}, const Palette& palette = Palette::standard(),
                          QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  GroupedSurfaceStyle style_;
  Palette palette_;
};

/// Gives `widget` and every text inside it the section caption style: `Typography.size11` medium in
/// palette `textTertiary`, following the appearance while the widget lives. The text keeps its case.
void applySectionLabel(QWidget* widget, const Palette& palette = Palette::standard());

}  // namespace quorvex
