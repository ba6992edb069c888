/*
 * Paints a row of overlapping child avatars itself instead of letting Qt show them. The children
 * stay hidden and serve as sources: each paint renders them into images, clips those to circles
 * and draws them in the order they were added. Painting and the size hint share avatarOffset(), so
 * the space asked for matches what is drawn.
 */
#include "DesignSystemComponents/AvatarStack.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/Surfaces.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quorvex {

AvatarStack::AvatarStack(double diameter, const Palette& palette, QWidget* parent)
    : QWidget(parent), diameter_(diameter), palette_(palette) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void AvatarStack::addAvatar(QWidget* avatar) {
  avatar->setParent(this);
  // Hidden so that Qt does not also paint it as a child widget. No layout sizes it either, hence
  // the resize to its own hint, the size paintEvent() assumes.
  avatar->hide();
  avatar->resize(avatar->sizeHint());
  avatars_.push_back(avatar);
  updateGeometry();
  update();
}

double AvatarStack::avatarOffset(std::size_t index) const {
  // Each avatar brings its own width; the spacing between neighbours is −0.35 × diameter.
  double offset = 0;
  for (std::size_t i = 0; i < index && i < avatars_.size(); ++i) {
    // With a diameter of 24 and avatars 24 wide each step is 24 − 8.4 = 15.6, so three avatars
    // start at 0, 15.6 and 31.2. An index past the end gives the offset after the last one.
    offset += avatars_[i]->sizeHint().width() - diameter_ * 0.35;
  }
  return offset;
}

QSize AvatarStack::sizeHint() const {
  double width = 0;
  double height = 0;
  for (std::size_t i = 0; i < avatars_.size(); ++i) {
    const QSize size = avatars_[i]->sizeHint();
    // The maximum matters with mixed widths, since a narrow later avatar can end before an earlier
    // wide one. Three 24-pixel avatars need 31.2 + 24 = 55.2, rounded up to 56.
    width = std::max(width, avatarOffset(i) + size.width());
    height = std::max(height, static_cast<double>(size.height()));
  }
  return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

void AvatarStack::paintEvent(QPaintEvent*) {
  const Appearance appearance = AppearanceSource::shared().appearance();
  const QColor ring = toQColor(palette_.canvas, appearance);
  const double ratio = devicePixelRatioF();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  for (std::size_t i = 0; i < avatars_.size(); ++i) {
    QWidget* avatar = avatars_[i];
    const QSize size = avatar->sizeHint();
    // Drawn into a layer first so the circular clip is antialiased.
    QImage layer(size * ratio, QImage::Format_ARGB32_Premultiplied);
    // The layer has device pixels, but with the ratio set the calls below can work in logical ones
    // and stay sharp on high-density screens.
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    // Passing only DrawChildren leaves out the window background, which would otherwise fill the
    // transparent layer.
    avatar->render(&layer, QPoint(), QRegion(), QWidget::DrawChildren);
    {
      QPainter mask(&layer);
      mask.setRenderHint(QPainter::Antialiasing);
      // DestinationIn keeps the layer only where the ellipse is opaque; the brush's colour does
      // not matter, only its alpha. The block ends this painter before the layer is drawn.
      mask.setCompositionMode(QPainter::CompositionMode_DestinationIn);
      mask.setPen(Qt::NoPen);
      mask.setBrush(Qt::black);
      mask.drawEllipse(QRectF(0, 0, size.width(), size.height()));
    }
    const QRectF circle(avatarOffset(i), (height() - size.height()) / 2.0, size.width(), size.height());
    painter.drawImage(circle.topLeft(), layer);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(outlinePen(ring, 2));
    // Inset by half the 2-pixel pen, so the ring covers the circle's outer edge without reaching
    // beyond it.
    painter.drawEllipse(circle.adjusted(1, 1, -1, -1));
  }
}

}  // namespace quorvex
