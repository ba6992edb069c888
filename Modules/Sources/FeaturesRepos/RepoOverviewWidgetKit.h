// The small drawing pieces the overview page, its commits section and its rows share: a label in a
// palette colour that follows the appearance, a symbol in a fixed frame, the header chip button, the
// card's hairline and tile.
#pragma once

#include "DesignSystemTokens/DynamicColor.h"
#include "DesignSystemTokens/Metrics.h"

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

#include <optional>
#include <string>

namespace quorvex::overview {

/// A QLabel drawn in a palette colour, re-coloured when the appearance changes.
class InkLabel : public QLabel {
 public:
  InkLabel(const QString& text, const FontDescriptor& font, DynamicColor ink, QWidget* parent = nullptr);
  void setInk(DynamicColor ink);

 private:
  void applyInk();
  DynamicColor ink_;
};

/// One symbol centred in a fixed frame, `offsetY` pixels down.
class SymbolMark : public QWidget {
 public:
  SymbolMark(std::string name, double pointSize, FontWeight weight, DynamicColor ink, QSize frame,
             double offsetY = 0, QWidget* parent = nullptr);
  void setOpacity(double opacity);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string name_;
  double pointSize_;
  FontWeight weight_;
  DynamicColor ink_;
  double offsetY_;
  double opacity_ = 1;
};

/// The 24-high chip of the commits header: an optional leading symbol (8 pt semibold), a text
/// (12 pt medium, monospaced for a branch name), an optional worktree badge and an optional trailing
/// chevron, on `surfaceMuted` with a `border` outline; `textTertiary` at 1.5 while it shows keyboard
/// focus.
class ChipButton : public QAbstractButton {
 public:
  struct Content {
    std::optional<std::string> leadingSymbol;
    QString text;
    bool monospaced = false;
    /// The worktree folder shown after the text, with its symbol.
    std::optional<QString> badge;
    bool trailingChevron = false;

    friend bool operator==(const Content&, const Content&) = default;
  };

  explicit ChipButton(Content content, QWidget* parent = nullptr);
  void setContent(Content content);
  [[nodiscard]] const Content& content() const noexcept { return content_; }
  void setShowsKeyboardFocus(bool shows);
  [[nodiscard]] bool showsKeyboardFocus() const noexcept { return showsKeyboardFocus_; }
  /// A shrinkable chip gives up width when its row is short of room, cutting its text (and then its
  /// badge) at the end. Default is false: the chip keeps its full width.
  void setShrinkable(bool shrinkable);

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  /// The width of everything but the text and the badge's text.
  [[nodiscard]] double fixedWidth() const;

  Content content_;
  bool showsKeyboardFocus_ = false;
  bool shrinkable_ = false;
};

/// A full-width rule 1 high in `border`.
class Hairline : public QWidget {
 public:
  explicit Hairline(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

/// The 36 × 36 tile of a card: `surfaceMuted`, radius 8, a 14 pt semibold symbol in `textSecondary`.
class CardTile : public QWidget {
 public:
  explicit CardTile(std::string symbol, double opacity = 1, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string symbol_;
  double opacity_;
};

}  // namespace quorvex::overview
