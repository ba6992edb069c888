/*
 * Copies a kept image of the bar while a key of its appearance stays equal, and paints through
 * QScrollBar otherwise. paintEvent asks keyAt for the present key, then reuses the shown picture,
 * takes the one prepareAt drew ahead, or has pictureOf draw a new one. The shown and the prepared
 * picture are each stored with their key, and a null picture means that the bar in that state must
 * be painted directly.
 */
#include "PlatformDiffText/PictureScrollBar.h"

#include <QGuiApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>

namespace quorvex {

PictureScrollBar::PictureScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {}

QStyleOptionSlider PictureScrollBar::option(std::optional<int> value) const {
  QStyleOptionSlider option;
  initStyleOption(&option);
  if (value) {
    option.sliderPosition = std::clamp(*value, option.minimum, option.maximum);
    option.sliderValue = option.sliderPosition;
  }
  return option;
}

// None means that no picture may be used. The rectangles are in whole pixels, so neighbouring
// values of a long range can share a key. The two ends have flags of their own, since values 0 and
// 1 may give the same slider rectangle.
std::optional<PictureScrollBar::Key> PictureScrollBar::keyAt(std::optional<int> value) const {
  if (underMouse() || isSliderDown() || QGuiApplication::mouseButtons() != Qt::NoButton) return std::nullopt;
  const QStyleOptionSlider option = this->option(value);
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

QImage PictureScrollBar::drawnOver(const QStyleOptionSlider& option, const QColor& ground) const {
  const qreal ratio = devicePixelRatioF();
  QImage image((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(ground);
  // As QScrollBar paints itself with no part hovered or pressed (pictures are used only then), with
  // the pen, background and font a painter on the widget starts with.
  QStyleOptionSlider drawn = option;
  drawn.subControls = QStyle::SC_All;
  drawn.activeSubControls = QStyle::SC_None;
  QPainter painter(&image);
  painter.setPen(QPen(palette().brush(foregroundRole()), 1));
  painter.setBackground(palette().brush(backgroundRole()));
  painter.setFont(font());
  style()->drawComplexControl(QStyle::CC_ScrollBar, &drawn, &painter, this);
  return image;
}

QImage PictureScrollBar::pictureOf(const QStyleOptionSlider& option, const Key& key) {
  ++pictureCount_;
  QImage picture = drawnOver(option, Qt::black);
  // Kept only when the background shows through nowhere, which a second drawing over white tells once
  // for each ground rather than in every frame that moves the slider.
  const Ground ground{key.size, key.ratio, key.style, key.palette, key.state, key.direction, key.orientation};
  // A pixel that lets the ground through differs between the two drawings. The answer is kept for
  // the latest ground alone, so going back to an earlier size or palette checks again.
  if (!opaque_ || opaque_->first != ground) opaque_.emplace(ground, picture == drawnOver(option, Qt::white));
  return opaque_->second ? picture : QImage();
}

void PictureScrollBar::prepareAt(int value) {
  const auto key = keyAt(value);
  // A state already shown or already prepared costs no drawing; another one replaces what was
  // prepared before.
  if (!key || key == key_ || key == nextKey_) return;
  nextKey_ = key;
  nextPicture_ = pictureOf(option(value), *key);
}

void PictureScrollBar::paintEvent(QPaintEvent* event) {
  paintedFromPicture_ = false;
  const auto key = keyAt(std::nullopt);
  if (!key) {
    QScrollBar::paintEvent(event);
    return;
  }
  if (key != key_) {
    // Stored even when the picture comes out null, so that later paints in this state go straight
    // to QScrollBar without drawing trial pictures again.
    key_ = key;
    if (key == nextKey_) {
      picture_ = std::move(nextPicture_);
      // The image has been moved out, so its key must go too, or a later match would take an empty
      // slot.
      nextKey_.reset();
    } else {
      picture_ = pictureOf(option(std::nullopt), *key);
    }
  }
  if (picture_.isNull()) {
    QScrollBar::paintEvent(event);
    return;
  }
  QPainter painter(this);
  painter.drawImage(QPointF(0, 0), picture_);
  paintedFromPicture_ = true;
}

}  // namespace quorvex
