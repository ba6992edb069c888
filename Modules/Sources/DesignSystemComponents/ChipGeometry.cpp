/*
 * Measures the text once in the given font and derives the chip's full size and both inner
 * rectangles from that.
 */
#include "DesignSystemComponents/ChipGeometry.h"

#include <QFontMetricsF>

#include <algorithm>

namespace quorvex {

ChipGeometry chipGeometry(double markSide, const QString& text, const QFont& font) {
  const QFontMetricsF metrics(font);
  const double textWidth = text.isEmpty() ? 0 : metrics.horizontalAdvance(text);
  const double lineHeight = metrics.height();
  const double inner = std::max(markSide, lineHeight);
  ChipGeometry g;
  g.size = QSizeF(markSide + 4 + textWidth + 16, inner + 8);
  // Centred on the taller item: mark 12, line height 16 gives y = 4 + 2 = 6.
  g.mark = QRectF(8, 4 + (inner - markSide) / 2, markSide, markSide);
  g.text = QRectF(8 + markSide + 4, 4 + (inner - lineHeight) / 2, textWidth, lineHeight);
  return g;
}

}  // namespace quorvex
