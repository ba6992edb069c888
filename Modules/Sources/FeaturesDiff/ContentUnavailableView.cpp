/*
 * Draws the placeholder and the spinner shown where a diff would be. The placeholder measures its
 * wrapped texts at paint time and centres symbol, title and description as one block. The
 * spinner's timer, started and stopped by the show and hide events, advances an angle and requests
 * a repaint of the ring's square, and paintEvent draws the arc from that angle. Both resolve their
 * colours while painting.
 */
#include "FeaturesDiff/ContentUnavailableView.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemComponents/Symbols.h"
#include "DesignSystemTokens/Metrics.h"
#include "DesignSystemTokens/Palette.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

namespace quorvex {

namespace {

constexpr double symbolPoints = 36;
constexpr double titleGap = 12;
constexpr double descriptionGap = 6;
constexpr double sideInset = 24;

QFont titleFont() { return font(FontDescriptor{FontFamily::ui, 17, FontWeight::semibold}); }
QFont descriptionFont() { return font(Typography::size13()); }
QColor ink(const DynamicColor& color) { return toQColor(color, AppearanceSource::shared().appearance()); }

}  // namespace

ContentUnavailableView::ContentUnavailableView(QString title, std::string symbol, QString description, QWidget* parent)
    : QWidget(parent), title_(std::move(title)), symbol_(std::move(symbol)), description_(std::move(description)) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void ContentUnavailableView::setContent(QString title, std::string symbol, QString description) {
  title_ = std::move(title);
  symbol_ = std::move(symbol);
  description_ = std::move(description);
  // A repaint is enough here, because the size hints are constants that do not depend on the
  // content.
  update();
}

QSize ContentUnavailableView::sizeHint() const { return QSize(360, 200); }
QSize ContentUnavailableView::minimumSizeHint() const { return QSize(160, 140); }

void ContentUnavailableView::paintEvent(QPaintEvent*) {
  const Palette& palette = Palette::standard();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(rect(), ink(palette.canvas));
  // Never negative: in a view narrower than the two 24-point insets the text width becomes 0.
  const double width = std::max(0.0, this->width() - 2 * sideInset);
  const QFont title = titleFont();
  const QFont description = descriptionFont();
  // The height of 1e6 leaves wrapping unbounded, so the box reports the full text height. The
  // flags and width must match those of drawText below, or the text would wrap differently from
  // what was measured.
  const QRectF titleBox = QFontMetricsF(title).boundingRect(QRectF(0, 0, width, 1e6), Qt::AlignHCenter | Qt::TextWordWrap, title_);
  const QRectF descriptionBox =
      QFontMetricsF(description).boundingRect(QRectF(0, 0, width, 1e6), Qt::AlignHCenter | Qt::TextWordWrap, description_);
  const double side = symbolSide(symbolPoints);
  const double total = side + titleGap + titleBox.height() + descriptionGap + descriptionBox.height();
  // Centres the block, so a view 200 high with a block of 140 starts at 30. A block taller than
  // the view starts at 0, which keeps the symbol visible and lets the end run out below.
  double y = std::max(0.0, (height() - total) / 2);
  const QColor secondary = ink(palette.textSecondary);
  paintSymbol(painter, QRectF((this->width() - side) / 2, y, side, side), symbol_, ink(palette.textTertiary));
  y += side + titleGap;
  painter.setFont(title);
  painter.setPen(ink(palette.textPrimary));
  painter.drawText(QRectF(sideInset, y, width, titleBox.height()), Qt::AlignHCenter | Qt::TextWordWrap, title_);
  y += titleBox.height() + descriptionGap;
  painter.setFont(description);
  painter.setPen(secondary);
  painter.drawText(QRectF(sideInset, y, width, descriptionBox.height()), Qt::AlignHCenter | Qt::TextWordWrap, description_);
}

namespace {

constexpr double ringSide = 28;
constexpr double ringPenWidth = 3;

}  // namespace

ProgressIndicatorView::ProgressIndicatorView(QWidget* parent) : QWidget(parent), timer_(this) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  // The view fills all of itself: what lies behind it is not painted first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // At 6 degrees per tick a turn takes 60 ticks, about 0.96 seconds at 16 ms each.
  timer_.setInterval(16);
  connect(&timer_, &QTimer::timeout, this, [this] {
    angle_ = (angle_ + 6) % 360;
    // Only the ring moves: a frame repaints its square (with the pen's width and antialiasing)
    // rather than the whole view, which may fill the window while a large diff loads.
    update(spinnerRect());
  });
}

QRectF ProgressIndicatorView::ringRect() const {
  return QRectF((width() - ringSide) / 2, (height() - ringSide) / 2, ringSide, ringSide);
}

QRect ProgressIndicatorView::spinnerRect() const {
  // Half the pen lies outside the ring, and one more point covers antialiasing: 3 / 2 + 1 = 2.5.
  // In a 64 by 64 view the ring starts at 18, the grown square spans 15.5 to 48.5, and
  // toAlignedRect widens it to whole pixels, 15 to 49.
  const double margin = ringPenWidth / 2 + 1;
  return ringRect().adjusted(-margin, -margin, margin, margin).toAlignedRect();
}

void ProgressIndicatorView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  timer_.start();
}

void ProgressIndicatorView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  timer_.stop();
}

void ProgressIndicatorView::paintEvent(QPaintEvent*) {
  const Palette& palette = Palette::standard();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Required by WA_OpaquePaintEvent: without this fill the previous frame's arc would stay
  // visible. On a timer tick it is clipped to the spinner's square.
  painter.fillRect(rect(), ink(palette.canvas));
  const QRectF ring = ringRect();
  QPen track(ink(palette.border), ringPenWidth);
  painter.setPen(track);
  painter.drawEllipse(ring);
  QPen arc(ink(palette.textSecondary), ringPenWidth);
  arc.setCapStyle(Qt::RoundCap);
  painter.setPen(arc);
  // Qt counts arc angles in sixteenths of a degree, counter-clockwise. Negating the growing angle
  // therefore turns the quarter arc clockwise.
  painter.drawArc(ring, -angle_ * 16, 90 * 16);
}

}  // namespace quorvex
