// The layout shared by the icon tag and the tone chip: a square leading mark, 4 pixels, the text,
// padded 8 pixels left and right and 4 above and below. Height is the larger of the mark and the text's
// line height, plus 8; width is mark + 4 + text width + 16 (the 4 stays when the text is empty).
#pragma once

#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>

namespace quorvex {

struct ChipGeometry {
  QSizeF size;
  QRectF mark;
  QRectF text;
};

[[nodiscard]] ChipGeometry chipGeometry(double markSide, const QString& text, const QFont& font);

}  // namespace quorvex
