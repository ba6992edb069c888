// The Diff tab's stand-ins for content: a centred placeholder (a large symbol, a title and a
// description, such as "No Changes") and an indeterminate progress indicator (a spinning arc that
// turns only while shown). Both custom painted in the standard palette; main thread only.
//
//   auto* empty = new ContentUnavailableView("No Changes", "equal.circle", "No changes between these refs.");
#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>

#include <string>

namespace quorvex {

class ContentUnavailableView : public QWidget {
 public:
  ContentUnavailableView(QString title, std::string symbol, QString description, QWidget* parent = nullptr);

  void setContent(QString title, std::string symbol, QString description);
  [[nodiscard]] const QString& title() const noexcept { return title_; }
  [[nodiscard]] const std::string& symbol() const noexcept { return symbol_; }
  [[nodiscard]] const QString& description() const noexcept { return description_; }

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString title_;
  std::string symbol_;
  QString description_;
};

class ProgressIndicatorView : public QWidget {
 public:
  explicit ProgressIndicatorView(QWidget* parent = nullptr);

  [[nodiscard]] bool isSpinning() const { return timer_.isActive(); }
  [[nodiscard]] QSize sizeHint() const override { return QSize(64, 64); }
  /// The part of the view a frame of the spinning ring repaints: the ring with its pen.
  [[nodiscard]] QRect spinnerRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  [[nodiscard]] QRectF ringRect() const;

  QTimer timer_;
  int angle_ = 0;
};

}  // namespace quorvex
