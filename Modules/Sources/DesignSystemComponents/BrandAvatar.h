// A tinted disc carrying a white glyph (a model vendor's logo) or, without one, a white dot at 80 %
// opacity. The glyph fits a square of 0.55 × the diameter keeping its aspect ratio and is drawn as a
// template: only its alpha counts. The dot is 0.22 × the diameter.
//
//   auto* avatar = new BrandAvatar(vendorTint, QStringLiteral(":/vendors/openai.svg"), BrandAvatar::Size::m());
#pragma once

#include "DesignSystemTokens/DynamicColor.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <optional>

namespace quorvex {

class BrandAvatar : public QWidget {
 public:
  /// The four fixed diameters (18, 24, 28, 32) or a custom one.
  class Size {
   public:
    enum class Case { s, m, l, xl, custom };

    [[nodiscard]] static constexpr Size s() noexcept { return Size(Case::s, 18); }
    [[nodiscard]] static constexpr Size m() noexcept { return Size(Case::m, 24); }
    [[nodiscard]] static constexpr Size l() noexcept { return Size(Case::l, 28); }
    [[nodiscard]] static constexpr Size xl() noexcept { return Size(Case::xl, 32); }
    [[nodiscard]] static constexpr Size custom(double diameter) noexcept { return Size(Case::custom, diameter); }

    [[nodiscard]] constexpr Case kind() const noexcept { return case_; }
    [[nodiscard]] constexpr double diameter() const noexcept { return diameter_; }

   private:
    constexpr Size(Case c, double diameter) : case_(c), diameter_(diameter) {}
    Case case_;
    double diameter_;
  };

  /// The side of the glyph's square and the dot's diameter for a disc diameter.
  [[nodiscard]] static constexpr double glyphSide(double diameter) noexcept { return diameter * 0.55; }
  [[nodiscard]] static constexpr double dotDiameter(double diameter) noexcept { return diameter * 0.4 * 0.55; }

  /// `glyph` is the path of an image Qt reads (an SVG or raster resource); absent draws the dot.
  BrandAvatar(DynamicColor tint, std::optional<QString> glyph, Size size, QWidget* parent = nullptr);

  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  DynamicColor tint_;
  std::optional<QString> glyph_;
  Size size_;
  /// The white glyph as last read, and the pixel side it was read at (a new device pixel ratio rereads).
  QImage glyphImage_;
  double glyphPixels_ = 0;
};

}  // namespace quorvex
