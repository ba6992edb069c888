/*
 * Copies a text on click and eases the button between its resting and confirming looks. Two values
 * carry the state: `flashed_` switches at once and decides title and symbol name, while
 * `progress_` follows it through the animation and drives symbol opacity, icon colours and
 * labelled width. A click runs `copyNow`, which fetches the text, fills the clipboard, calls
 * `setFlashed(true)` and starts the timer; the timer's end calls `setFlashed(false)`. Painting and
 * `sizeHint` only read this state.
 */
#include "DesignSystemComponents/CopyButton.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemComponents/PlainText.h"
#include "DesignSystemComponents/Symbols.h"
#include "DesignSystemTokens/Palette.h"

#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>

#include <cmath>
#include <utility>

namespace quorvex {
namespace {

constexpr double iconSide = 22;
constexpr double labeledHeight = 26;
constexpr double labeledPadding = 10;
constexpr double labeledSpacing = 6;

QFont titleFont() { return font(Typography::size12().withWeight(FontWeight::medium)); }

QColor mix(const QColor& from, const QColor& to, double t) {
  return QColor::fromRgbF(static_cast<float>(from.redF() + (to.redF() - from.redF()) * t),
                          static_cast<float>(from.greenF() + (to.greenF() - from.greenF()) * t),
                          static_cast<float>(from.blueF() + (to.blueF() - from.blueF()) * t),
                          static_cast<float>(from.alphaF() + (to.alphaF() - from.alphaF()) * t));
}

QPen outlinePen(const QColor& color) {
  QPen pen(color, 1);
  pen.setCapStyle(Qt::FlatCap);
  pen.setJoinStyle(Qt::MiterJoin);
  pen.setMiterLimit(10);
  return pen;
}

}  // namespace

void CopyButton::paintSymbols(QPainter& painter, const QRectF& rect, const QColor& ink, FontWeight weight) const {
  // Both symbols cross-fade while the confirmation eases in or out.
  for (const auto& [name, opacity] : {std::pair{"doc.on.doc", 1 - progress_}, std::pair{"checkmark", progress_}}) {
    // At rest one of the two opacities is 0, so a single symbol is painted.
    if (opacity <= 0) {
      continue;
    }
    QColor faded = ink;
    // Multiplied with the ink's own alpha, so a translucent ink stays translucent at full
    // progress.
    faded.setAlphaF(ink.alphaF() * static_cast<float>(opacity));
    paintSymbol(painter, rect, name, faded, weight);
  }
}

void Pasteboard::copy(const QString& text) { QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard); }

CopyButton::CopyButton(Style style, const QString& accessibilityLabel, std::function<QString()> text, QWidget* parent)
    : CopyButton(std::move(style), accessibilityLabel, std::move(text), confirmationTime, parent) {}

// The timer and the animation are children of the button, so they are destroyed with it and need
// no deletion here.
CopyButton::CopyButton(Style style, const QString& accessibilityLabel, std::function<QString()> text,
                       std::chrono::milliseconds confirmation, QWidget* parent)
    : QAbstractButton(parent),
      style_(std::move(style)),
      text_(std::move(text)),
      reset_(new QTimer(this)),
      animation_(new QVariantAnimation(this)) {
  setPlainToolTip(*this, accessibilityLabel);
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  reset_->setSingleShot(true);
  // Qt's default coarse timer may be off by about 5 %, which is 100 ms of a 2000 ms confirmation.
  reset_->setTimerType(Qt::PreciseTimer);
  reset_->setInterval(confirmation);
  connect(reset_, &QTimer::timeout, this, [this] { setFlashed(false); });
  animation_->setDuration(150);
  animation_->setEasingCurve(QEasingCurve::OutCubic);
  connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    progress_ = value.toDouble();
    if (!style_.isIcon()) {
      // `sizeHint` depends on `progress_`, so the layout must ask again on every animation step.
      // The icon look has a fixed size and skips this.
      updateGeometry();  // the width eases between the two titles' widths
    }
    update();
  });
  connect(this, &QAbstractButton::clicked, this, &CopyButton::copyNow);
}

const char* CopyButton::symbolName() const noexcept { return flashed_ ? "checkmark" : "doc.on.doc"; }

QString CopyButton::currentTitle() const {
  if (style_.isIcon()) {
    return {};
  }
  // `title` holds a value here because the icon look has already returned.
  return flashed_ ? QStringLiteral("Copied!") : *style_.title;
}

void CopyButton::copyNow() {
  // The function is asked at click time, not at construction; a missing function counts as an
  // empty text and leaves clipboard and confirmation alone.
  const QString text = text_ ? text_() : QString();
  if (text.isEmpty()) {
    return;
  }
  Pasteboard::copy(text);
  // During a running confirmation this call does nothing, so a second copy emits no signal and
  // replays no fade; only the timer below starts afresh.
  setFlashed(true);
  // Restarting replaces the pending reset: the confirmation lasts from the latest copy.
  reset_->start();
}

void CopyButton::setFlashed(bool flashed) {
  if (flashed_ == flashed) {
    return;
  }
  // Set before the signal goes out, so a slot that reads `flashed()` or `currentTitle()` sees the
  // new state.
  flashed_ = flashed;
  animation_->stop();
  // Starting from the present value keeps a reversal smooth: a copy made when the fade back has
  // reached 0.4 runs from 0.4 to 1 instead of jumping to 0.
  animation_->setStartValue(progress_);
  animation_->setEndValue(flashed ? 1.0 : 0.0);
  animation_->start();
  update();
  emit flashedChanged(flashed);
}

QSize CopyButton::sizeHint() const {
  if (style_.isIcon()) {
    return QSize(static_cast<int>(iconSide), static_cast<int>(iconSide));
  }
  const QFontMetricsF metrics(titleFont());
  const double resting = metrics.horizontalAdvance(*style_.title);
  const double confirming = metrics.horizontalAdvance(QStringLiteral("Copied!"));
  // Widths of 40 at rest and 60 confirming give 50 at progress 0.5.
  const double title = resting + (confirming - resting) * progress_;
  const double width = labeledPadding + symbolSide(Typography::pointSize11) + labeledSpacing + title + labeledPadding;
  return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(labeledHeight));
}

void CopyButton::paintEvent(QPaintEvent*) {
  const Palette& palette = Palette::standard();
  const Appearance appearance = AppearanceSource::shared().appearance();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  // Inset by half a pixel so that the 1-pixel outline, centred on the path, stays inside the
  // widget.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const QColor border = toQColor(palette.border, appearance);

  if (style_.isIcon()) {
    QPainterPath shape;
    shape.addRoundedRect(box, 4, 4);
    QColor fill = toQColor(palette.surfaceMuted, appearance);
    // The fill rises from 60 % of its own alpha at rest to all of it when confirmed.
    fill.setAlphaF(fill.alphaF() * static_cast<float>(0.6 + 0.4 * progress_));
    painter.fillPath(shape, fill);
    painter.strokePath(shape, outlinePen(border));
    const QColor ink = mix(toQColor(palette.textSecondary, appearance), toQColor(palette.success, appearance), progress_);
    const double side = symbolSide(Typography::pointSize11);
    paintSymbols(painter, QRectF(QRectF(rect()).center() - QPointF(side / 2, side / 2), QSizeF(side, side)), ink,
                 FontWeight::semibold);
    return;
  }

  QPainterPath shape;
  shape.addRoundedRect(box, 6, 6);
  painter.fillPath(shape, toQColor(palette.cardBackground, appearance));
  painter.strokePath(shape, outlinePen(border));
  const QColor ink = toQColor(palette.textPrimary, appearance);
  const double side = symbolSide(Typography::pointSize11);
  const QRectF symbol(labeledPadding, (height() - side) / 2, side, side);
  paintSymbols(painter, symbol, ink, FontWeight::medium);
  painter.setFont(titleFont());
  painter.setPen(ink);
  // The title fills what is left between symbol and right padding, plus one pixel. The text itself
  // changes at once with `flashed_`, while this width still eases.
  const QRectF title(symbol.right() + labeledSpacing, 0, width() - symbol.right() - labeledSpacing - labeledPadding + 1,
                     height());
  painter.drawText(title, Qt::AlignLeft | Qt::AlignVCenter, currentTitle());
}

}  // namespace quorvex
