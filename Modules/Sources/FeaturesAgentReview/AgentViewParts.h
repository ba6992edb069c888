// Small pieces the agent review views are drawn with: labels in a token font and ink that follow the
// appearance, a tinted symbol in a fixed frame, a hairline divider and the small switch of the settings
// rows. Main thread only.
#pragma once

#include "DesignSystemTokens/Metrics.h"
#include "DesignSystemTokens/Palette.h"

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

#include <string>
#include <string_view>

namespace quorvex {

/// The role's colour in the current appearance.
[[nodiscard]] QColor inkOf(Palette::Role role);

/// A label in `font` and the role's ink, following the appearance; plain text.
QLabel* makeLabel(const QString& text, const FontDescriptor& font, Palette::Role ink, QWidget* parent = nullptr);
/// Gives an existing label the font and ink.
void styleLabel(QLabel* label, const FontDescriptor& font, Palette::Role ink);

/// A symbol of `pointSize` tinted in the role's ink, centred in a frame `frameWidth` wide.
class SymbolView : public QWidget {
 public:
  SymbolView(std::string symbol, double pointSize, Palette::Role ink, double frameWidth, QWidget* parent = nullptr);
  void setSymbol(std::string symbol);
  [[nodiscard]] const std::string& symbol() const noexcept { return symbol_; }
  /// Turns the drawing about its centre (degrees).
  void setRotation(double degrees);
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string symbol_;
  double pointSize_;
  Palette::Role ink_;
  double frameWidth_;
  double rotation_ = 0;
};

/// A one-pixel line in palette `border`, horizontal.
class Divider : public QWidget {
 public:
  explicit Divider(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

/// A small on/off switch (checkable button), drawn as a capsule with a knob; dimmed while disabled.
class ToggleSwitch : public QAbstractButton {
 public:
  explicit ToggleSwitch(QWidget* parent = nullptr);
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace quorvex
