// Small pieces the Self Review tab is drawn with: a one-line text in a palette colour, elided at its end
// when narrower than the text; a rounded chip; the round type badge; and a borderless symbol
// button. Colours are resolved at paint time, so they follow the shared appearance. Main thread only.
#pragma once

#include "DesignSystemTokens/DynamicColor.h"
#include "DesignSystemTokens/Metrics.h"

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include <string>

class QLabel;

namespace quorvex::selfreview {

/// One line of text in `font` and `ink` below a top inset (for lining up baselines); its size hint is
/// the whole text, its minimum a few characters, and a narrower line ends in "…".
class InkText : public QWidget {
 public:
  InkText(QString text, const FontDescriptor& font, DynamicColor ink, QWidget* parent = nullptr);

  [[nodiscard]] const QString& text() const noexcept { return text_; }
  void setText(QString text);
  /// The distance from the widget's top to the text's baseline.
  [[nodiscard]] double baseline() const;
  /// Space above the text; 0 by default.
  void setTopInset(double inset);

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  DynamicColor ink_;
  double topInset_ = 0;
};

/// A text on a rounded block: 11-pixel text in `textSecondary`, padded 6 × 1, on `surfaceMuted`
/// with radius 4.
class Chip : public QWidget {
 public:
  explicit Chip(QString text, QWidget* parent = nullptr);

  [[nodiscard]] const QString& text() const noexcept { return text_; }
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
};

/// A 28-pixel circle in `accentSoft` at 45 % with a 12-pixel semibold symbol in `accentInk`.
class TypeBadge : public QWidget {
 public:
  explicit TypeBadge(std::string symbol, QWidget* parent = nullptr);

  [[nodiscard]] const std::string& symbol() const noexcept { return symbol_; }
  [[nodiscard]] QSize sizeHint() const override { return {28, 28}; }
  [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string symbol_;
};

/// A borderless 26 × 26 button showing a 12-pixel symbol in `textTertiary`; the whole square takes
/// clicks. The help text is its tooltip.
class SymbolButton : public QAbstractButton {
 public:
  SymbolButton(std::string symbol, const QString& help, QWidget* parent = nullptr);

  [[nodiscard]] const std::string& symbol() const noexcept { return symbol_; }
  [[nodiscard]] QSize sizeHint() const override { return {26, 26}; }
  [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  [[nodiscard]] bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

 private:
  std::string symbol_;
};

/// Gives a label's text (and its selection's text) `ink`, following the shared appearance.
void followInk(QLabel* label, DynamicColor ink);

}  // namespace quorvex::selfreview
