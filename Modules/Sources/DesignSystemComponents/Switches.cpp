/*
 * Draws the switch graphic in one function that both button classes call with their checked and
 * enabled state. QAbstractButton holds that state and handles the input, so the classes here only
 * configure it, report sizes and paint. Colours are looked up in the standard palette during each
 * paint; an appearance change therefore needs only a repaint, which both constructors arrange.
 */
#include "DesignSystemComponents/Switches.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemTokens/Palette.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quorvex {
namespace {

constexpr double labeledTrackWidth = 32;
constexpr double labeledTrackHeight = 18;
constexpr double switchLabelSpacing = 12;

// Takes a pointer to a Palette member, so callers name a role and the colour for the current
// appearance is resolved here.
QColor ink(DynamicColor Palette::*role) {
  return toQColor(Palette::standard().*role, AppearanceSource::shared().appearance());
}

}  // namespace

void paintSwitch(QPainter& painter, const QRectF& track, bool on, bool enabled) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  if (!enabled) painter.setOpacity(0.45);
  // The half-pixel inset keeps the outer half of the 1-wide border inside `track`. Both states use
  // this shape, so the switch does not change size when toggled.
  const QRectF shape = track.adjusted(0.5, 0.5, -0.5, -0.5);
  const double radius = shape.height() / 2;
  painter.setPen(Qt::NoPen);
  painter.setBrush(on ? ink(&Palette::accent) : ink(&Palette::mutedFill));
  painter.drawRoundedRect(shape, radius, radius);
  if (!on) {
    painter.setPen(QPen(ink(&Palette::border), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(shape, radius, radius);
  }
  // Leaves 1.5 free around the knob. A 32 by 18 track at the origin gives a 31 by 17 shape and a
  // knob of 14, at x 2 when off and x 16 when on.
  const double knob = shape.height() - 3;
  const double x = on ? shape.right() - knob - 1.5 : shape.left() + 1.5;
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(Qt::white));
  painter.drawEllipse(QRectF(x, shape.top() + 1.5, knob, knob));
  painter.restore();
}

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  AppearanceSource::shared().follow(this, [this](Appearance) { update(); });
}

QSize ToggleSwitch::sizeHint() const { return QSize(26, 15); }

void ToggleSwitch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintSwitch(painter, QRectF(rect()), isChecked(), isEnabled());
}

LabeledSwitch::LabeledSwitch(const QString& title, const FontDescriptor& descriptor, QWidget* parent)
    : QAbstractButton(parent) {
  setText(title);
  setFont(quorvex::font(descriptor));
  setCheckable(true);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  AppearanceSource::shared().follow(this, [this](Appearance) { update(); });
}

QSize LabeledSwitch::sizeHint() const {
  const QFontMetricsF metrics(font());
  // The advance is rounded up before the conversion to int, which would otherwise cut the fraction
  // and elide the title. An advance of 100.3 gives 101 + 12 + 32 = 145, leaving paintEvent 101 for
  // the text.
  const double width = std::ceil(metrics.horizontalAdvance(text())) + switchLabelSpacing + labeledTrackWidth;
  const double height = std::max(std::ceil(metrics.height()), labeledTrackHeight);
  return QSize(static_cast<int>(width), static_cast<int>(height));
}

// Equal to the size hint, so a layout that respects minimum sizes does not squeeze the row until
// its title is elided.
QSize LabeledSwitch::minimumSizeHint() const { return sizeHint(); }

QRectF LabeledSwitch::switchRect() const {
  return QRectF(width() - labeledTrackWidth, (height() - labeledTrackHeight) / 2, labeledTrackWidth, labeledTrackHeight);
}

void LabeledSwitch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(font());
  // A disabled title changes to another colour role, while paintSwitch dims its own part through
  // opacity.
  painter.setPen(ink(isEnabled() ? &Palette::textPrimary : &Palette::textTertiary));
  // The bound at 0 covers a row narrower than the 44 that switch and spacing take, where the width
  // would turn negative.
  const QRectF title(0, 0, std::max(0.0, width() - labeledTrackWidth - switchLabelSpacing), height());
  painter.drawText(title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, title.width()));
  paintSwitch(painter, switchRect(), isChecked(), isEnabled());
}

}  // namespace quorvex
