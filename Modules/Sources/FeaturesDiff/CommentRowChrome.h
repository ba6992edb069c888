// The shared pieces of the comment threads' rows and of the composer: a panel with a fill and a
// 3-point bar down its leading edge, and the 18-point badge of a note type or a finding severity
// (a white symbol on a rounded square of the tint). Both paint in the shared appearance.
//
//   auto* panel = new TintedPanel(tint.withOpacity(0.08), tint);
//   auto* badge = new SymbolBadge("lightbulb", tint);
#pragma once

#include "DesignSystemTokens/DynamicColor.h"

#include <QWidget>

#include <string>

namespace quorvex {

class TintedPanel : public QWidget {
 public:
  static constexpr int barWidth = 3;

  TintedPanel(DynamicColor fill, DynamicColor bar, QWidget* parent = nullptr);

  [[nodiscard]] const DynamicColor& fill() const noexcept { return fill_; }
  [[nodiscard]] const DynamicColor& bar() const noexcept { return bar_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  DynamicColor fill_;
  DynamicColor bar_;
};

class SymbolBadge : public QWidget {
 public:
  static constexpr int side = 18;

  SymbolBadge(std::string symbol, DynamicColor tint, QWidget* parent = nullptr);

  [[nodiscard]] const std::string& symbol() const noexcept { return symbol_; }
  [[nodiscard]] QSize sizeHint() const override { return {side, side}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string symbol_;
  DynamicColor tint_;
};

}  // namespace quorvex

namespace quorvex {

/// Gives the widget's text (its WindowText and Text roles) this colour now and after every change of
/// the shared appearance.
void followInk(QWidget* widget, DynamicColor ink);

}  // namespace quorvex
