// The two custom button looks: a neutral card-like button (`textPrimary` on a `cardBackground` card with
// a 1-pixel `border` outline, radius 8, dimmed to 65 % while pressed) and the tinted primary action
// (`selectionInk` on `tint`, radius 8, no outline, 85 % while pressed). The pressed opacity applies to
// the whole button at once. Neither adds padding around its label: a button's contents margins are its
// label's padding (none by default), so an unpadded button hugs its text. No own look for hover, focus
// or the disabled state. A button may carry a symbol before or after its title, in the title's ink; the
// symbol and the title are centred together.
//
//   auto* start = new PrimaryFillButton(QStringLiteral("Start Review"));
//   start->setContentsMargins(12, 6, 12, 6);
//   open->setSymbol(FillButton::Symbol{"arrow.right", 13, FontWeight::regular, 8, FillButton::Symbol::Place::trailing});
#pragma once

#include "DesignSystemTokens/Metrics.h"
#include "DesignSystemTokens/Palette.h"

#include <QAbstractButton>

#include <optional>
#include <string>

namespace quorvex {

class FillButton : public QAbstractButton {
 public:
  enum class Look { bordered, primary };

  /// A system symbol beside the title, drawn in a square of symbolSide(pointSize), `spacing` pixels
  /// from the title.
  struct Symbol {
    enum class Place { leading, trailing };
    std::string name;
    double pointSize = 13;
    FontWeight weight = FontWeight::regular;
    double spacing = 8;
    Place place = Place::leading;
  };

  FillButton(Look look, const QString& text, const Palette& palette = Palette::standard(), QWidget* parent = nullptr);

  /// 0.65 (bordered) or 0.85 (primary) while pressed, else 1.
  [[nodiscard]] double currentOpacity() const noexcept;

  /// No symbol by default.
  void setSymbol(std::optional<Symbol> symbol);
  [[nodiscard]] const std::optional<Symbol>& symbol() const noexcept { return symbol_; }

  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Look look_;
  Palette palette_;
  std::optional<Symbol> symbol_;
};

class BorderedFillButton : public FillButton {
 public:
  explicit BorderedFillButton(const QString& text, const Palette& palette = Palette::standard(),
                              QWidget* parent = nullptr)
      : FillButton(Look::bordered, text, palette, parent) {}
};

class PrimaryFillButton : public FillButton {
 public:
  explicit PrimaryFillButton(const QString& text, const Palette& palette = Palette::standard(),
                             QWidget* parent = nullptr)
      : FillButton(Look::primary, text, palette, parent) {}
};

}  // namespace quorvex
