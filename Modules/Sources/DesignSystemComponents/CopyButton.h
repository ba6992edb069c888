// The one control that copies a text to the clipboard, confirming each copy for two seconds.
//
// `CopyButton` draws one of two looks: a 22-point square with the "doc.on.doc" symbol (`icon`), or a
// 26-point-high button with symbol and title (`labeled`). A click calls the text function (so a button
// built once copies the latest text); an empty result changes nothing. Otherwise the text replaces
// the clipboard's contents (`Pasteboard::copy`) and the button shows "checkmark" (and "Copied!")
// until two seconds after the latest copy: a later copy restarts the confirmation, so an earlier
// one never cuts it short. Each change of the confirmation eases out over 0.15 seconds.
//
// Its colours come from the standard palette, never from a palette handed down to a screen; they
// follow the shared appearance. The accessibility label is the tooltip. Main thread only.
//
//   auto* copy = new CopyButton(CopyButton::Style::icon(), "Copy this finding", [f] { return f->text(); });
#pragma once

#include "DesignSystemTokens/Metrics.h"

#include <QAbstractButton>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QTimer;
class QVariantAnimation;

namespace quorvex {

/// The clipboard operation of the copy button.
namespace Pasteboard {
/// Replaces every format on the clipboard by the text as plain text.
void copy(const QString& text);
}  // namespace Pasteboard

class CopyButton : public QAbstractButton {
  Q_OBJECT

 public:
  /// `labeled` carries its title; two styles are equal when both are icons or both labelled alike.
  struct Style {
    std::optional<QString> title;

    [[nodiscard]] static Style icon() { return Style{}; }
    [[nodiscard]] static Style labeled(QString title) { return Style{std::move(title)}; }
    [[nodiscard]] bool isIcon() const noexcept { return !title.has_value(); }

    friend bool operator==(const Style&, const Style&) = default;
  };

  static constexpr std::chrono::milliseconds confirmationTime{2000};

  CopyButton(Style style, const QString& accessibilityLabel, std::function<QString()> text, QWidget* parent = nullptr);
  /// The same with another confirmation time, for tests.
  CopyButton(Style style, const QString& accessibilityLabel, std::function<QString()> text,
             std::chrono::milliseconds confirmation, QWidget* parent = nullptr);

  [[nodiscard]] const Style& style() const noexcept { return style_; }
  /// True from a copy until the confirmation ends.
  [[nodiscard]] bool flashed() const noexcept { return flashed_; }
  /// The symbol drawn now: "checkmark" while flashed, else "doc.on.doc".
  [[nodiscard]] const char* symbolName() const noexcept;
  /// The title drawn now: "Copied!" while flashed, else the style's; empty for the icon look.
  [[nodiscard]] QString currentTitle() const;

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

 signals:
  void flashedChanged(bool flashed);

 protected:
  void paintEvent(QPaintEvent* event) override;
  [[nodiscard]] bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

 private:
  void copyNow();
  void setFlashed(bool flashed);
  void paintSymbols(QPainter& painter, const QRectF& rect, const QColor& ink, FontWeight weight) const;

  Style style_;
  std::function<QString()> text_;
  bool flashed_ = false;
  /// 0 shows the resting look, 1 the confirmation; animated between.
  double progress_ = 0;
  QTimer* reset_;
  QVariantAnimation* animation_;
};

}  // namespace quorvex
