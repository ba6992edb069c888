// The two animated marks of work in progress, driven by the display clock (not by model changes):
// `LiveSpinner`, a 13 × 13 open ring (70 %) turning once a second, and `LivePulse`, the inner outline
// of a circle or a rounded square whose stroke breathes every 1.6 seconds. Both draw in palette
// `runningIndicator` and repaint about 60 times a second while shown.
#pragma once

#include <QWidget>

class QTimer;

namespace quorvex {

/// Repaints its owner every frame while the owner is visible.
class FrameClock : public QObject {
 public:
  explicit FrameClock(QWidget* owner);
  [[nodiscard]] bool isRunning() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QTimer* timer_;
};

class LiveSpinner : public QWidget {
 public:
  explicit LiveSpinner(QWidget* parent = nullptr);
  [[nodiscard]] QSize sizeHint() const override { return {13, 13}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class LivePulse : public QWidget {
 public:
  enum class Shape { circle, roundedSquare };

  /// Takes the size its parent gives it; `cornerRadius` is for the rounded square.
  explicit LivePulse(Shape shape, double cornerRadius = 6, QWidget* parent = nullptr);
  [[nodiscard]] Shape shape() const noexcept { return shape_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Shape shape_;
  double cornerRadius_;
};

}  // namespace quorvex
