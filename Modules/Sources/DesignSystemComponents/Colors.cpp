#include "DesignSystemComponents/Colors.h"

#include <algorithm>

namespace quorvex {

QColor toQColor(SRGBColor color) {
  QColor result(color.red(), color.green(), color.blue());
  result.setAlphaF(static_cast<float>(std::clamp(color.opacity, 0.0, 1.0)));
  return result;
}

QColor toQColor(const DynamicColor& color, Appearance appearance) { return toQColor(color.resolve(appearance)); }

}  // namespace quorvex
