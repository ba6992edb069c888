// The small pieces the report's views are built from: labels in a palette role and a fixed font,
// filled rules and dots, a symbol, a rounded card frame, and the hover-revealed copy button of a card.
// Colours follow the shared appearance. Main thread only.
#pragma once

#include "DesignSystemComponents/ElidingText.h"
#include "DesignSystemTokens/Metrics.h"
#include "DesignSystemTokens/Palette.h"

#include <QLabel>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QBoxLayout;
class QGraphicsOpacityEffect;
class QHBoxLayout;
class QTextLayout;
class QVariantAnimation;
class QVBoxLayout;

namespace quorvex {

class CopyButton;

[[nodiscard]] FontDescriptor uiFont(double size, FontWeight weight = FontWeight::regular);
[[nodiscard]] FontDescriptor codeFont(double size, FontWeight weight = FontWeight::regular);

/// A plain-text label in `ink`; `wraps` lets it break into lines.
[[nodiscard]] QLabel* makeReportLabel(const QString& text, const FontDescriptor& font, Palette::Role ink,
                                      bool wraps = false);

/// A label of wrapping text that also breaks inside a word too long for its width (a title of one long
/// token), so it never asks for more width than its column has.
class WrappingLabel : public QLabel {
 public:
  WrappingLabel(const QString& text, const FontDescriptor& font, Palette::Role ink);
  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override;
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  /// The text's lines at `width`, laid out from the top left; their height.
  int layOut(QTextLayout& layout, int width) const;
};

/// A label that keeps to one line and elides its text (in the middle, at the head or at the tail) to
/// the width it is given.
class ElidedLabel : public QWidget, public ElidingText {
 public:
  ElidedLabel(QString text, const FontDescriptor& font, Palette::Role ink, Qt::TextElideMode mode);
  [[nodiscard]] const QString& text() const noexcept { return text_; }
  [[nodiscard]] QString shownText() const;
  [[nodiscard]] QString wholeText() const override { return text_; }
  [[nodiscard]] QString drawnText() const override { return shownText(); }
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  Palette::Role ink_;
  Qt::TextElideMode mode_;
};

/// A rectangle filled with a role: a rule (fixed height or width) or a rail (radius 1).
class FilledShape : public QWidget {
 public:
  enum class Shape { rectangle, rail, circle, capsule };
  FilledShape(Shape shape, Palette::Role fill, QSize size);
  void setFill(Palette::Role fill);
  [[nodiscard]] Palette::Role fill() const noexcept { return fill_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Shape shape_;
  Palette::Role fill_;
};

/// A full-width 1-point rule in `border`.
[[nodiscard]] FilledShape* makeRule();
/// A 3-point dot in `inlineSeparator`.
[[nodiscard]] FilledShape* makeSeparatorDot();

/// A system symbol of `pointSize` in a role, in a square of the symbol's side.
class SymbolView : public QWidget {
 public:
  SymbolView(std::string name, double pointSize, Palette::Role ink, FontWeight weight = FontWeight::regular);
  [[nodiscard]] const std::string& name() const noexcept { return name_; }
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string name_;
  double pointSize_;
  Palette::Role ink_;
  FontWeight weight_;
};

/// A rounded rectangle behind its children: filled with `fill`, stroked 1 point in `border`.
class CardFrame : public QWidget {
 public:
  CardFrame(double radius, Palette::Role fill);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double radius_;
  Palette::Role fill_;
};

/// A widget that knows whether the pointer is over it and shows its copy button only then: opaque
/// and clickable while hovered, invisible and letting clicks through otherwise, fading over 0.12 s.
/// An optional click action makes the whole card a plain button.
class HoverCard : public QWidget {
 public:
  explicit HoverCard(QWidget* parent = nullptr);

  [[nodiscard]] bool isHovering() const noexcept { return hovering_; }
  /// The copy button this card reveals; the card does not own it (its layout does).
  void revealOnHover(CopyButton* button);
  [[nodiscard]] CopyButton* copyButton() const noexcept { return copy_; }
  /// Clicking anywhere on the card (outside its copy button) calls `action`; none by default. A
  /// click on its Markdown text counts too, unless it lands on a link or ends a text selection.
  /// Call after the card's content is built.
  void setClickAction(std::function<void()> action);
  [[nodiscard]] bool isClickable() const noexcept { return static_cast<bool>(click_); }
  /// The card's own drawing, behind its children; none by default.
  void setBackground(std::optional<Palette::Role> fill, double radius);

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void setHovering(bool hovering);

  bool hovering_ = false;
  bool pressed_ = false;
  CopyButton* copy_ = nullptr;
  QGraphicsOpacityEffect* opacity_ = nullptr;
  QVariantAnimation* fade_ = nullptr;
  std::function<void()> click_;
  std::optional<Palette::Role> fill_;
  double radius_ = 0;
};

[[nodiscard]] QVBoxLayout* reportColumn(QWidget* owner, int spacing, QMargins margins = {});
[[nodiscard]] QHBoxLayout* reportRow(QWidget* owner, int spacing, QMargins margins = {});

}  // namespace quorvex
