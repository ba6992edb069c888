// Shows a secondary control in the top-right corner of its content only while the pointer is over the
// two. The overlay starts hidden; entering shows it and leaving hides it, each change fading its opacity
// with an ease-out curve over 0.12 s. While hidden the overlay takes no clicks (they reach the content
// beneath); it stops taking them as soon as the pointer leaves, before the fade ends.
//
//   auto* card = new HoverRevealOverlay(findingCard, new CopyButton(...));
#pragma once

#include <QWidget>

class QGraphicsOpacityEffect;
class QPropertyAnimation;

namespace quorvex {

class HoverRevealOverlay : public QWidget {
 public:
  /// Takes ownership of both widgets. The content fills the widget; the overlay keeps its size hint.
  HoverRevealOverlay(QWidget* content, QWidget* overlay, QWidget* parent = nullptr);

  [[nodiscard]] bool isHovering() const noexcept { return hovering_; }
  /// The overlay's opacity now (0 hidden, 1 shown, between while fading).
  [[nodiscard]] double overlayOpacity() const;

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;
  /// The content's: a card whose text wraps is as tall as its text at the width it is given.
  [[nodiscard]] bool hasHeightForWidth() const override;
  [[nodiscard]] int heightForWidth(int width) const override;

 protected:
  /// A change of the content's size (its layout asks this widget, which holds it without a layout)
  /// reaches the layout that holds this widget.
  bool event(QEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void setHovering(bool hovering);
  void placeOverlay();

  QWidget* content_;
  QWidget* overlay_;
  QGraphicsOpacityEffect* opacity_;
  QPropertyAnimation* fade_;
  bool hovering_ = false;
};

}  // namespace quorvex
