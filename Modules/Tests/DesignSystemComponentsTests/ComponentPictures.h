// Reading pixels of a component as drawn in the light appearance.
#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QWidget>

namespace quorvex::testing {

inline QImage drawn(QWidget& widget) { return widget.grab().toImage(); }

/// True when the two colours differ by at most `tolerance` in each channel (antialiasing and blending).
inline bool near(const QColor& a, const QColor& b, int tolerance = 3) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace quorvex::testing
