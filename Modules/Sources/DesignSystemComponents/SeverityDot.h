// A filled circle in the palette colour of a severity: 8 pixels beside findings (`body`), 6 in outlines
// (`outline`), or a custom diameter.
//
//   auto* dot = new SeverityDot(SeverityTone::warning, SeverityDot::Size::custom(7));
#pragma once

#include "DesignSystemTokens/Palette.h"
#include "DesignSystemTokens/Tones.h"

#include <QWidget>

namespace quorvex {

class SeverityDot : public QWidget {
 public:
  class Size {
   public:
    enum class Case { body, outline, custom };

    [[nodiscard]] static constexpr Size body() noexcept { return Size(Case::body, 8); }
    [[nodiscard]] static constexpr Size outline() noexcept { return Size(Case::outline, 6); }
    [[nodiscard]] static constexpr Size custom(double diameter) noexcept { return Size(Case::custom, diameter); }

    [[nodiscard]] constexpr Case kind() const noexcept { return case_; }
    [[nodiscard]] constexpr double diameter() const noexcept { return diameter_; }

   private:
    constexpr Size(Case c, double diameter) : case_(c), diameter_(diameter) {}
    Case case_;
    double diameter_;
  };

  SeverityDot(SeverityTone tone, Size size, const Palette& palette = Palette::standard(), QWidget* parent = nullptr);

  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  SeverityTone tone_;
  Size size_;
  Palette palette_;
};

}  // namespace quorvex
