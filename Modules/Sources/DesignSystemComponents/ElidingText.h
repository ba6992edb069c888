// What a widget that cuts its one line of text to its width (with "…") draws and what it holds, so
// that a check of a screen can tell a text cut short from one drawn whole. A widget that elides
// implements it beside QWidget.
//
//   class ElidedText : public QWidget, public ElidingText { … };
//   if (const auto* text = dynamic_cast<const ElidingText*>(&widget)) elided = text->drawnText() != text->wholeText();
#pragma once

#include <QString>

namespace quorvex {

class ElidingText {
 public:
  virtual ~ElidingText() = default;
  /// The text it holds.
  [[nodiscard]] virtual QString wholeText() const = 0;
  /// The text as drawn at its current width.
  [[nodiscard]] virtual QString drawnText() const = 0;

 protected:
  ElidingText() = default;
  ElidingText(const ElidingText&) = default;
  ElidingText& operator=(const ElidingText&) = default;
};

}  // namespace quorvex
