#include "DesignSystemComponents/IconBadge.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/Surfaces.h"
#include "DesignSystemComponents/Symbols.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quorvex {
namespace {

// The outline and a pixel of room inside it.
constexpr double insetForSmallBadges = 2;

}  // namespace

IconBadge::IconBadge(std::string systemImage, double size, double radius, const Palette& palette, QWidget* parent)
    : QWidget(parent), systemImage_(std::move(systemImage)), size_(size), radius_(radius), palette_(palette) {
  setFixedSize(sizeHint());
}

QSize IconBadge::sizeHint() const {
  const int side = static_cast<int>(std::ceil(size_));
  return {side, side};
}

void IconBadge::paintEvent(QPaintEvent*) {
  const Appearance appearance = AppearanceSource::shared().appearance();
  QPainter painter(this);
  // The outline runs half a pixel inside the widget so it is not clipped.
  paintCardSurface(painter, QRectF(0.5, 0.5, size_ - 1, size_ - 1), CardSurfaceStyle{radius_, std::nullopt, std::nullopt, 1}, palette_,
                   appearance);
  // A badge smaller than the symbol's box fits the symbol inside its outline rather than cutting it.
  const double side = std::min(symbolSide(Typography::pointSize22), size_ - 2 * insetForSmallBadges);
  paintSymbol(painter, QRectF((size_ - side) / 2, (size_ - side) / 2, side, side), systemImage_,
              toQColor(palette_.textPrimary, appearance));
}

}  // namespace quorvex
