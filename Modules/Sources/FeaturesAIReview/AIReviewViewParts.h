// Small widgets the AI review panels share: the 1-pixel rule, a symbol that can turn about its centre,
// the large progress ring of a waiting state and a borderless menu button.
#pragma once

#include "DesignSystemTokens/DynamicColor.h"
#include "DesignSystemTokens/Metrics.h"

#include <QToolButton>
#include <QWidget>

#include <string>

class QTimer;

namespace quorvex {

/// A full-width 1-pixel line in the palette's `border`.
class PanelRule : public QWidget {
 public:
  explicit PanelRule(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

/// A tinted symbol of `pointSize` in a square of symbolSide(pointSize), drawn turned by `rotation` degrees.
class TurningSymbol : public QWidget {
 public:
  TurningSymbol(std::string name, double pointSize, DynamicColor ink, FontWeight weight = FontWeight::regular,
                QWidget* parent = nullptr);
  void setRotation(double degrees);
  [[nodiscard]] double rotation() const noexcept { return rotation_; }
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string name_;
  double pointSize_;
  DynamicColor ink_;
  FontWeight weight_;
  double rotation_ = 0;
};

/// A 32-pixel open ring in `textSecondary` turning once a second while shown.
class LargeSpinner : public QWidget {
 public:
  explicit LargeSpinner(QWidget* parent = nullptr);
  [[nodiscard]] QSize sizeHint() const override { return {32, 32}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QTimer* clock_;
  double angle_ = 0;
};

/// A borderless button that opens its menu on press: its text in the button-text colour, then a
/// small "chevron.down" centred on the text's line, at the button's natural size.
class MenuTextButton : public QToolButton {
 public:
  explicit MenuTextButton(QWidget* parent = nullptr);
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }
  /// Where the chevron is drawn, in the button's coordinates.
  [[nodiscard]] QRectF chevronRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

/// The colour of a dynamic colour in the current appearance.
[[nodiscard]] QColor currentInk(const DynamicColor& color);

}  // namespace quorvex

namespace quorvex {

/// True when a popup, menu, dialog or a text field has the keyboard: an Escape or Return is theirs.
[[nodiscard]] bool keyBelongsElsewhere();

}  // namespace quorvex
