// The two custom button looks: a neutral card-like button (`textPrimary` on a `cardBackground` card with
// a 1-pixel `border` outline, radius 8, dimmed to 65 % while pressed) and the tinted primary action
// (`selectionInk` on `tint`, radius 8, no outline, 85 % while pressed). The pressed opacity applies to
// the whole button at once. Neither adds padding around its label: a button's contents margins are its
// label's padding (none by default), so an unpadded button hugs its text. No own look for hover, focus
// or the disabled state.
//
//   auto* start = new PrimaryFillButton(QStringLiteral("Start Review"));
//   start->setContentsMargins(12, 6, 12, 6);
#pragma once

#include "DesignSystemTokens/Palette.h"

#include <QAbstractButton>

namespace quorvex {

class FillButton : public QAbstractButton {
 public:
  enum class Look { bordered, primary };

  FillButton(Look look, const QString& text, const Palette& palette = Palette::standard(), QWidget* parent = nullptr);

  /// 0.65 (bordered) or 0.85 (primary) while pressed, else 1.
  [[nodiscard]] double currentOpacity() const noexcept;

  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Look look_;
  Palette palette_;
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
