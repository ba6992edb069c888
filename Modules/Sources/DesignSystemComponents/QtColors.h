// Design-system colours as Qt colours; private to the module.
#pragma once

#include "DesignSystemTokens/DynamicColor.h"

#include <QColor>

namespace quorvex {

[[nodiscard]] inline QColor toQColor(const SRGBColor& color) {
  QColor c(color.red(), color.green(), color.blue());
  c.setAlphaF(static_cast<float>(color.opacity));
  return c;
}

}  // namespace quorvex
