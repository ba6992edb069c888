/*
 * Paints a tinted disc with either a white glyph or, when none was given, a translucent dot in its
 * centre. The glyph is read from its path during painting and kept as an image, so later paints
 * reuse it until the pixel size needed changes.
 */
#include "DesignSystemComponents/BrandAvatar.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"

#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <cmath>

namespace quorvex {

namespace {

/// The glyph read at `pixels` for its longer side, every visible pixel turned white.
QImage whiteGlyph(const QString& path, double pixels) {
  QImageReader reader(path);
  QSize size = reader.size();
  // A reader that cannot tell the size up front gets a square shape, so the scaling below has a
  // ratio to work with.
  if (size.isEmpty()) {
    size = QSize(1, 1);
  }
  // The longer side gets the rounded-up pixel count: a 48 × 24 glyph at 14.4 pixels is read at 15
  // × 7.
  size.scale(QSize(static_cast<int>(std::ceil(pixels)), static_cast<int>(std::ceil(pixels))), Qt::KeepAspectRatio);
  reader.setScaledSize(size);
  QImage image = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) {
    return image;
  }
  QPainter p(&image);
  // SourceIn replaces the colour but keeps each pixel's alpha, so the glyph's soft edges survive.
  p.setCompositionMode(QPainter::CompositionMode_SourceIn);
  p.fillRect(image.rect(), Qt::white);
  return image;
}

}  // namespace

BrandAvatar::BrandAvatar(DynamicColor tint, std::optional<QString> glyph, Size size, QWidget* parent)
    : QWidget(parent), tint_(tint), glyph_(std::move(glyph)), size_(size) {
  setFixedSize(sizeHint());
}

QSize BrandAvatar::sizeHint() const {
  const int side = static_cast<int>(std::ceil(size_.diameter()));
  return {side, side};
}

void BrandAvatar::paintEvent(QPaintEvent*) {
  const double d = size_.diameter();
  const QPointF centre(d / 2, d / 2);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setPen(Qt::NoPen);
  painter.setBrush(toQColor(tint_, AppearanceSource::shared().appearance()));
  painter.drawEllipse(QRectF(0, 0, d, d));
  if (glyph_) {
    const double side = glyphSide(d);
    const double ratio = devicePixelRatioF();
    // Compared in device pixels, so a move to a screen with another ratio reads the glyph again. A
    // failed read is remembered too and is not retried at every paint.
    if (glyphPixels_ != side * ratio) {
      glyphImage_ = whiteGlyph(*glyph_, side * ratio);
      glyphPixels_ = side * ratio;
    }
    const QImage& image = glyphImage_;
    if (!image.isNull()) {
      // Converted back to logical pixels: 24 image pixels at ratio 2 are drawn 12 wide, one image
      // pixel to one device pixel.
      QSizeF drawn = QSizeF(image.size()) / ratio;
      painter.drawImage(QRectF(centre.x() - drawn.width() / 2, centre.y() - drawn.height() / 2, drawn.width(),
                               drawn.height()),
                        image);
    }
    // Returns even when the glyph could not be read; the disc then stays plain and gets no dot.
    return;
  }
  const double dot = dotDiameter(d);
  // An alpha of 204 out of 255 is 80 percent, so some of the tint shows through.
  painter.setBrush(QColor(255, 255, 255, 204));
  painter.drawEllipse(QRectF(centre.x() - dot / 2, centre.y() - dot / 2, dot, dot));
}

}  // namespace quorvex
