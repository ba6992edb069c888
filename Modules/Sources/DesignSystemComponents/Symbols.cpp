/*
 * Looks a symbol name up in the compiled-in table and draws its SVG icon in a single colour.
 * Drawing passes through paintSymbol, which rasterises the icon at device resolution, tints the
 * image and places it in the target; pixmaps and icons call it as well. Parsed SVGs stay in a
 * cache shared by all callers, while tinted images are made anew for each draw. Colour is
 * therefore not part of the cache key, but stroke weight is.
 */
#include "DesignSystemComponents/Symbols.h"

#include <QFile>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace quorvex {

namespace {

// Generated at configure time from SymbolTable.txt.
constexpr SymbolMapping table[] = {
#include "SymbolTable.inc"
};

// Scans the table in order, so the first of two rows with the same name wins. The result points
// into the static table and stays valid; null means no such name.
const SymbolMapping* find(std::string_view name) noexcept {
  for (const SymbolMapping& row : table) {
    if (row.name == name) {
      return &row;
    }
  }
  return nullptr;
}

/// Stroke width in the icons' 24-unit grid; the set is drawn at 2.
double strokeWidth(FontWeight weight) noexcept {
  switch (weight) {
    case FontWeight::regular:
      return 2.0;
    case FontWeight::medium:
      return 2.25;
    case FontWeight::semibold:
      return 2.5;
    case FontWeight::bold:
      return 2.75;
  }
  // Reached only by a value outside the enumerators above.
  return 2.0;
}

/// One parsed renderer per icon and weight, drawn black: tinting happens after rasterising.
QSvgRenderer* renderer(const SymbolMapping& mapping, FontWeight weight) {
  static std::map<std::pair<std::string_view, FontWeight>, std::unique_ptr<QSvgRenderer>> cache;
  // The key's string view refers to the table's static characters, so it does not dangle even when
  // `mapping` is a copy. `slot` is a reference into the map, and filling it below fills the cache,
  // which keeps ownership of the renderer.
  auto& slot = cache[{mapping.icon, weight}];
  if (!slot) {
    QFile file(QStringLiteral(":/quorvex/symbols/%1.svg")
                   .arg(QString::fromUtf8(mapping.icon.data(), static_cast<qsizetype>(mapping.icon.size()))));
    QByteArray svg;
    // If the resource cannot be opened, the data stays empty. The renderer made from it is cached
    // too and draws nothing.
    if (file.open(QIODevice::ReadOnly)) {
      svg = file.readAll();
    }
    svg.replace("currentColor", "#000000");
    // Matches only this exact attribute text, so a width spelled otherwise keeps its value. Medium
    // weight writes 2.25 in its place.
    svg.replace("stroke-width=\"2\"", QByteArray("stroke-width=\"") + QByteArray::number(strokeWidth(weight)) + "\"");
    slot = std::make_unique<QSvgRenderer>(svg);
  }
  return slot.get();
}

QImage tintedImage(const SymbolMapping& mapping, QSize pixels, const QColor& ink, FontWeight weight) {
  QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels, and the tint below relies on alpha being 0 wherever the
  // icon draws nothing.
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  renderer(mapping, weight)->render(&p, QRectF(QPointF(0, 0), QSizeF(pixels)));
  // SourceIn keeps the ink only in proportion to the alpha already drawn, so this must follow the
  // render. An edge pixel of alpha 0.5 under an ink of alpha 0.4 ends at 0.2.
  p.setCompositionMode(QPainter::CompositionMode_SourceIn);
  p.fillRect(image.rect(), ink);
  return image;
}

// Lets QIcon request any size and have the symbol drawn afresh for it instead of scaling a stored
// pixmap. It holds its own copies of mapping, ink and weight.
class SymbolIconEngine final : public QIconEngine {
 public:
  SymbolIconEngine(const SymbolMapping& mapping, QColor ink, FontWeight weight)
      : mapping_(mapping), ink_(std::move(ink)), weight_(weight) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    QColor ink = ink_;
    if (mode == QIcon::Disabled) {
      // Scales the ink's own opacity instead of replacing it: 0.5 becomes 0.2.
      ink.setAlphaF(ink.alphaF() * 0.4f);
    }
    paintSymbol(*painter, rect, mapping_.name, ink, weight_);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    QPixmap result(size);
    result.fill(Qt::transparent);
    QPainter p(&result);
    paint(&p, QRect(QPoint(0, 0), size), mode, state);
    return result;
  }
  // QIcon calls this when a shared icon has to be detached; the caller owns the new engine.
  QIconEngine* clone() const override { return new SymbolIconEngine(mapping_, ink_, weight_); }

 private:
  SymbolMapping mapping_;
  QColor ink_;
  FontWeight weight_;
};

}  // namespace

std::span<const SymbolMapping> symbolTable() noexcept { return table; }

bool hasSymbol(std::string_view name) noexcept { return find(name) != nullptr; }

QString symbolResourcePath(std::string_view name) {
  const SymbolMapping* mapping = find(name);
  if (!mapping) {
    return {};
  }
  return QStringLiteral(":/quorvex/symbols/%1.svg")
      .arg(QString::fromUtf8(mapping->icon.data(), static_cast<qsizetype>(mapping->icon.size())));
}

void paintSymbol(QPainter& painter, const QRectF& rect, std::string_view name, const QColor& ink, FontWeight weight) {
  const SymbolMapping* mapping = find(name);
  assert(mapping && "symbol name missing from SymbolTable.txt");
  if (!mapping || rect.isEmpty()) {
    return;
  }
  const double side = std::min(rect.width(), rect.height());
  // A 20 by 12 rectangle at the origin gives a square of 12 at x 4, y 0.
  const QRectF square(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
  // Rasterising in device pixels keeps the icon sharp on high-density screens: a side of 12 at
  // ratio 2 is rendered as 24 pixels and drawn into 12 logical units.
  const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  const int pixels = std::max(1, static_cast<int>(std::ceil(side * ratio)));
  painter.drawImage(square, tintedImage(*mapping, QSize(pixels, pixels), ink, weight));
}

QPixmap symbolPixmap(std::string_view name, double side, const QColor& ink, double devicePixelRatio,
                     FontWeight weight) {
  const int pixels = std::max(1, static_cast<int>(std::ceil(side * devicePixelRatio)));
  QPixmap result(pixels, pixels);
  result.fill(Qt::transparent);
  // Must precede the painter: it then works in logical units, and paintSymbol reads this same
  // ratio back from the device.
  result.setDevicePixelRatio(devicePixelRatio);
  QPainter p(&result);
  paintSymbol(p, QRectF(0, 0, side, side), name, ink, weight);
  return result;
}

QIcon symbolIcon(std::string_view name, const QColor& ink, FontWeight weight) {
  const SymbolMapping* mapping = find(name);
  assert(mapping && "symbol name missing from SymbolTable.txt");
  if (!mapping) {
    return {};
  }
  // The QIcon takes ownership of the engine.
  return QIcon(new SymbolIconEngine(*mapping, ink, weight));
}

}  // namespace quorvex
