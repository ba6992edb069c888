// System symbols: the names the screens use for their symbols (such as "doc.on.doc") mapped through one
// table (SymbolTable.txt) to SVG icons of the pinned lucide-static set, compiled in as resources and
// drawn tinted in one colour.
//
// A symbol of font size s is drawn in a square of `symbolSide(s)` (1.2 × s: the icons keep a sixth of
// their box as margin, so the drawn shape is about s tall); the weight thickens the strokes. The icon
// keeps its aspect ratio and is centred in the rectangle it is given. Every name the code draws must be
// in the table; the table's test fails for a name without icon. Drawing an unknown name asserts in debug
// builds and draws nothing otherwise.
//
// Main thread only (the parsed icons are cached without a lock).
//
//   paintSymbol(painter, QRectF(0, 0, 12, 12), "arrow.turn.down.right", ink);
#pragma once

#include "DesignSystemTokens/Metrics.h"

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>

#include <span>
#include <string_view>

class QPainter;

namespace quorvex {

struct SymbolMapping {
  /// The symbol's name as the screens spell it ("arrow.turn.down.right").
  std::string_view name;
  /// The lucide icon's file name without ".svg" ("corner-down-right").
  std::string_view icon;
};

/// Every mapping, in the order of SymbolTable.txt.
[[nodiscard]] std::span<const SymbolMapping> symbolTable() noexcept;

[[nodiscard]] bool hasSymbol(std::string_view name) noexcept;

/// The resource path of the symbol's icon (":/quorvex/symbols/corner-down-right.svg"); empty for a name
/// without mapping.
[[nodiscard]] QString symbolResourcePath(std::string_view name);

/// The side of the square a symbol of this font size is drawn in.
[[nodiscard]] constexpr double symbolSide(double pointSize) noexcept { return pointSize * 1.2; }

/// Draws the symbol centred in `rect`, as large as fits, filled with `ink` (its opacity included).
void paintSymbol(QPainter& painter, const QRectF& rect, std::string_view name, const QColor& ink,
                 FontWeight weight = FontWeight::regular);

/// The symbol as a pixmap of `side` × `side` logical pixels at the device pixel ratio.
[[nodiscard]] QPixmap symbolPixmap(std::string_view name, double side, const QColor& ink, double devicePixelRatio,
                                   FontWeight weight = FontWeight::regular);

/// The symbol as an icon for actions and tool buttons, drawn in `ink` at every requested size.
[[nodiscard]] QIcon symbolIcon(std::string_view name, const QColor& ink, FontWeight weight = FontWeight::regular);

}  // namespace quorvex
