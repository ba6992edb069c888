// A one-line text for pictures of components, drawn in a palette role of the shared appearance at
// paint time (QLabel's colours come from the Qt palette, which the appearance does not change).
#pragma once

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemTokens/Palette.h"

#include <QFontMetrics>
#include <QPainter>
#include <QWidget>

namespace quorvex::testing {

class InkLabel : public QWidget {
 public:
  explicit InkLabel(QString text, Palette::Role role = Palette::Role::textPrimary, double size = 13)
      : text_(std::move(text)), role_(role) {
    setFont(quorvex::font(FontDescriptor{FontFamily::ui, size, FontWeight::regular}));
  }

  QSize sizeHint() const override {
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(text_) + 2, metrics.height() + 2);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(toQColor(Palette::standard().color(role_), AppearanceSource::shared().appearance()));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text_);
  }

 private:
  QString text_;
  Palette::Role role_;
};

}  // namespace quorvex::testing
