// The main window's own chrome inside its content: a compact icon button for the title-bar rows and
// the backdrop behind the columns. The window manager draws the title bar and its buttons, so there
// are no custom window buttons and no double-click rule here.
#pragma once

#include "DesignSystemTokens/Palette.h"

#include <QAbstractButton>
#include <QWidget>

#include <string>

namespace quorvex {

/// The colour of `color` in the current appearance.
[[nodiscard]] QColor ink(const DynamicColor& color);

/// A 28 × 28 icon button: the symbol in 13 pt, textSecondary (textQuaternary when disabled), a rounded
/// surfaceMuted background while the pointer is over it and it is enabled; never takes focus. The
/// label is its accessible name and tooltip.
class ChromeToolbarButton : public QAbstractButton {
 public:
  ChromeToolbarButton(const QString& label, std::string symbolName, QWidget* parent = nullptr);

  [[nodiscard]] bool isHovered() const noexcept { return hovered_; }
  [[nodiscard]] const std::string& symbolName() const noexcept { return symbol_; }
  [[nodiscard]] QSize sizeHint() const override { return {28, 28}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  std::string symbol_;
  bool hovered_ = false;
};

/// The window's backdrop: the sidebar's muted surface, over which the detail column's canvas lies.
class WindowBackdrop : public QWidget {
 public:
  explicit WindowBackdrop(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace quorvex
