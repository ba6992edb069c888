// On/off switches: a capsule track (`accent` when on, `mutedFill` with a `border` outline when off)
// with a white knob at the end it is switched to, dimmed to 45 % while disabled. `ToggleSwitch` is the
// bare switch; `LabeledSwitch` is a settings row with its title at the leading edge and the switch at
// the trailing edge, the whole row taking the click. Both are checkable buttons: `toggled` reports a
// change, Space switches one that has focus.
//
//   auto* server = new LabeledSwitch(QStringLiteral("Enable MCP server"), Typography::settings15());
//   connect(server, &QAbstractButton::clicked, this, [](bool on) { ... });
#pragma once

#include "DesignSystemTokens/Metrics.h"

#include <QAbstractButton>
#include <QRectF>

class QPainter;

namespace quorvex {

/// Paints a switch's track and knob into `track`.
void paintSwitch(QPainter& painter, const QRectF& track, bool on, bool enabled);

class ToggleSwitch : public QAbstractButton {
 public:
  explicit ToggleSwitch(QWidget* parent = nullptr);
  /// 26 × 15.
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class LabeledSwitch : public QAbstractButton {
 public:
  LabeledSwitch(const QString& title, const FontDescriptor& font, QWidget* parent = nullptr);
  /// The title's width, 12, and a 32 × 18 switch; as high as the taller of the two.
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;
  /// Where the switch is drawn, at the trailing edge, centred vertically.
  [[nodiscard]] QRectF switchRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace quorvex
