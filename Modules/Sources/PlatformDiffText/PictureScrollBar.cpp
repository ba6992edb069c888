#include "PlatformDiffText/PictureScrollBar.h"

#include <QGuiApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

namespace quorvex {

PictureScrollBar::PictureScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {}

std::optional<PictureScrollBar::Key> PictureScrollBar::keyNow() const {
  if (underMouse() || isSliderDown() || QGuiApplication::mouseButtons() != Qt::NoButton) return std::nullopt;
  QStyleOptionSlider option;
  initStyleOption(&option);
  QStyle* current = style();
  if (current->styleHint(QStyle::SH_ScrollBar_Transient, &option, this) != 0) return std::nullopt;
  const auto rect = [&](QStyle::SubControl control) {
    return current->subControlRect(QStyle::CC_ScrollBar, &option, control, this);
  };
  return Key{size(),
             devicePixelRatioF(),
             current,
             static_cast<qint64>(option.palette.cacheKey()),
             static_cast<int>(option.state),
             static_cast<int>(option.direction),
             static_cast<int>(option.orientation),
             option.upsideDown,
             option.minimum == option.maximum,
             option.sliderPosition == option.minimum,
             option.sliderPosition == option.maximum,
             rect(QStyle::SC_ScrollBarSlider),
             rect(QStyle::SC_ScrollBarGroove),
             rect(QStyle::SC_ScrollBarAddLine),
             rect(QStyle::SC_ScrollBarSubLine)};
}

QImage PictureScrollBar::drawnOver(const QColor& ground) const {
  const qreal ratio = devicePixelRatioF();
  QImage image((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(ground);
  // As QScrollBar paints itself with no part hovered or pressed (pictures are used only then), with
  // the pen, background and font a painter on the widget starts with.
  QStyleOptionSlider option;
  initStyleOption(&option);
  option.subControls = QStyle::SC_All;
  option.activeSubControls = QStyle::SC_None;
  QPainter painter(&image);
  painter.setPen(QPen(palette().brush(foregroundRole()), 1));
  painter.setBackground(palette().brush(backgroundRole()));
  painter.setFont(font());
  style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
  return image;
}

void PictureScrollBar::paintEvent(QPaintEvent* event) {
  const auto key = keyNow();
  if (!key) {
    QScrollBar::paintEvent(event);
    return;
  }
  if (key != key_) {
    key_ = key;
    ++pictureCount_;
    picture_ = drawnOver(Qt::black);
    // Kept only when the background shows through nowhere.
    if (picture_ != drawnOver(Qt::white)) picture_ = QImage();
  }
  if (picture_.isNull()) {
    QScrollBar::paintEvent(event);
    return;
  }
  QPainter painter(this);
  painter.drawImage(QPointF(0, 0), picture_);
}

}  // namespace quorvex
