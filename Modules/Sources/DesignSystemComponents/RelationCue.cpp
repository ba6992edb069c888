/*
 * Paints an arrow symbol and a caption that shortens when room is scarce. sizeHint,
 * minimumSizeHint, shownLabel and paintEvent all work from captionFont and the same frame and gap,
 * 16 in total; changing one alone would make the text elide too early or run over.
 */
#include "DesignSystemComponents/RelationCue.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemComponents/Symbols.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quorvex {

namespace {

constexpr double symbolFrame = 12;
constexpr double spacing = 4;

QFont captionFont() { return quorvex::font(Typography::code(11)); }

}  // namespace

RelationCue::RelationCue(QString label, const Palette& palette, QWidget* parent)
    : QWidget(parent), label_(std::move(label)), palette_(palette) {
  // As wide as its caption, or narrower where a row has too little room.
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  // Starts at the hint, so a cue placed without a layout shows its whole caption.
  resize(sizeHint());
}

QSize RelationCue::minimumSizeHint() const {
  const QFontMetricsF metrics(captionFont());
  // Room for one letter and an ellipsis. The smaller of this and the full hint is used, so a very
  // short caption does not get a minimum above its own size.
  const double least = symbolFrame + spacing + metrics.horizontalAdvance(QStringLiteral("M\u2026"));
  return {std::min(sizeHint().width(), static_cast<int>(std::ceil(least))), sizeHint().height()};
}

QString RelationCue::shownLabel() const {
  return QFontMetricsF(captionFont()).elidedText(label_, Qt::ElideRight, width() - symbolFrame - spacing);
}

QSize RelationCue::sizeHint() const {
  const QFontMetricsF metrics(captionFont());
  const double width = symbolFrame + spacing + metrics.horizontalAdvance(label_);
  const double height = std::max(symbolFrame, metrics.height());
  // Rounded up, since a lost fraction would elide a caption at its own hint: 40.3 of text gives
  // 56.3, so 57.
  return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

void RelationCue::paintEvent(QPaintEvent*) {
  const QColor ink = toQColor(palette_.textTertiary, AppearanceSource::shared().appearance());
  QPainter painter(this);
  const double top = (height() - symbolFrame) / 2;
  // An 11-pixel symbol centred in its 12-pixel frame.
  const double side = std::min(symbolFrame, symbolSide(Typography::pointSize11));
  paintSymbol(painter, QRectF((symbolFrame - side) / 2, top + (symbolFrame - side) / 2, side, side),
              "arrow.turn.down.right", ink);
  painter.setFont(captionFont());
  painter.setPen(ink);
  painter.drawText(QRectF(symbolFrame + spacing, 0, width() - symbolFrame - spacing, height()),
                   Qt::AlignLeft | Qt::AlignVCenter, shownLabel());
}

}  // namespace quorvex
