// Small pieces the run views share: labels in a design-system font and palette colour that follow the
// appearance, a tinted symbol of a fixed size, the gateway-tag capsule and the separator dot.
#pragma once

#include "DesignSystemComponents/ElidingText.h"
#include "DesignSystemTokens/DynamicColor.h"
#include "DesignSystemTokens/Metrics.h"

#include <QLabel>
#include <QString>
#include <QWidget>

#include <string>

namespace quorvex {

/// Plain text in a design-system font and a palette colour, recoloured whenever the appearance changes.
class RunLabel : public QLabel {
 public:
  RunLabel(const QString& text, const FontDescriptor& font, DynamicColor ink, QWidget* parent = nullptr);

  void setInk(DynamicColor ink);
  [[nodiscard]] const DynamicColor& ink() const noexcept { return ink_; }

 private:
  void applyInk(Appearance appearance);
  DynamicColor ink_;
};

/// A symbol of `pointSize` drawn in `ink`, in a square of symbolSide(pointSize) (or `side` when given).
class RunSymbol : public QWidget {
 public:
  RunSymbol(std::string name, double pointSize, DynamicColor ink, FontWeight weight = FontWeight::regular,
            QWidget* parent = nullptr);

  void setSymbol(std::string name, DynamicColor ink);
  [[nodiscard]] const std::string& name() const noexcept { return name_; }
  [[nodiscard]] const DynamicColor& ink() const noexcept { return ink_; }
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string name_;
  double pointSize_;
  DynamicColor ink_;
  FontWeight weight_;
};

/// The gateway tag: 10-point medium monospaced `textTertiary` text on a `surfaceMuted` capsule, padded 6
/// by 1, never narrower than its text.
class GatewayTag : public QWidget {
 public:
  explicit GatewayTag(const QString& text, QWidget* parent = nullptr);
  [[nodiscard]] const QString& text() const noexcept { return text_; }
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
};

/// One line of text cut in the middle (or at the tail) when it gets less room than it needs; the full
/// text is its tooltip when cut.
class ElidedText : public QWidget, public ElidingText {
 public:
  ElidedText(const QString& text, const FontDescriptor& font, DynamicColor ink, Qt::TextElideMode mode,
             QWidget* parent = nullptr);
  [[nodiscard]] const QString& text() const noexcept { return text_; }
  void setText(const QString& text);
  /// The text as drawn at the current width.
  [[nodiscard]] QString shownText() const;
  [[nodiscard]] QString wholeText() const override { return text_; }
  [[nodiscard]] QString drawnText() const override { return shownText(); }
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QString text_;
  QFont font_;
  DynamicColor ink_;
  Qt::TextElideMode mode_;
};

/// A filled 3 × 3 circle in `inlineSeparator`.
class SeparatorDot : public QWidget {
 public:
  explicit SeparatorDot(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

[[nodiscard]] inline QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace quorvex
