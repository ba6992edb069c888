// A system symbol at 22 pixels in palette `textPrimary`, centred on a square card (`surface` fill, 1-pixel
// `border` outline, corner radius `radius`). On a card too small for it the symbol is scaled down to fit
// inside the outline.
//
//   auto* badge = new IconBadge("sparkles", 56, 14);
#pragma once

#include "DesignSystemTokens/Palette.h"

#include <QWidget>

#include <string>

namespace quorvex {

class IconBadge : public QWidget {
 public:
  IconBadge(std::string systemImage, double size, double radius, const Palette& palette = Palette::standard(),
            QWidget* parent = nullptr);

  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string systemImage_;
  double size_;
  double radius_;
  Palette palette_;
};

}  // namespace quorvex
