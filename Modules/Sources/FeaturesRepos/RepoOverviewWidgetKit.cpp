/*
 * Small painted widgets that read their colours from the shared palette for the current
 * appearance. InkLabel copies its colour into a QPalette, so it has to follow the appearance
 * source and apply the colour again on a change, while the other widgets look theirs up on every
 * paint. ChipButton does the most work: its size hints and its painting both build on the same
 * fixed width, so the room a layout grants and the room the drawing uses agree. A change to a
 * chip's content must therefore reach the layout as well as the screen.
 */
#include "FeaturesRepos/RepoOverviewWidgetKit.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemComponents/Surfaces.h"
#include "DesignSystemComponents/Symbols.h"
#include "DesignSystemTokens/Palette.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quorvex::overview {
namespace {

constexpr double chipHeight = 24;
constexpr double chipPadding = 10;
constexpr double chipSpacing = 6;
constexpr double badgeSpacing = 4;

Appearance appearance() { return AppearanceSource::shared().appearance(); }

QFont chipTextFont(bool monospaced) {
  FontDescriptor base = monospaced ? Typography::code(12) : Typography::size12();
  return font(base.withWeight(FontWeight::medium));
}
QFont badgeFont() { return font(Typography::size12()); }

}  // namespace

InkLabel::InkLabel(const QString& text, const FontDescriptor& descriptor, DynamicColor ink, QWidget* parent)
    : QLabel(text, parent), ink_(ink) {
  setFont(quorvex::font(descriptor));
  // Markup in the text is shown as typed; QLabel would otherwise detect rich text by itself.
  setTextFormat(Qt::PlainText);
  // Inside a button a label would draw in ButtonText; the ink is set on WindowText.
  setForegroundRole(QPalette::WindowText);
  AppearanceSource::shared().follow(this, [this](Appearance) { applyInk(); });
}

void InkLabel::setInk(DynamicColor ink) {
  if (ink_ == ink) return;
  ink_ = ink;
  applyInk();
}

// Edits a copy of the label's present palette, so roles other than WindowText keep their colours.
void InkLabel::applyInk() {
  QPalette p = palette();
  p.setColor(QPalette::WindowText, toQColor(ink_, appearance()));
  setPalette(p);
}

SymbolMark::SymbolMark(std::string name, double pointSize, FontWeight weight, DynamicColor ink, QSize frame,
                       double offsetY, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), pointSize_(pointSize), weight_(weight), ink_(ink), offsetY_(offsetY) {
  setFixedSize(frame);
  // Mouse events pass to the widget beneath, so a mark placed on a button does not swallow its
  // clicks.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolMark::setOpacity(double opacity) {
  opacity_ = opacity;
  update();
}

void SymbolMark::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(opacity_);
  const double side = symbolSide(pointSize_);
  // Centres the symbol, then shifts it down. With a side of 12 in a 20 × 20 frame and an offset of
  // 1, the box starts at (4, 5).
  const QRectF box((width() - side) / 2, (height() - side) / 2 + offsetY_, side, side);
  paintSymbol(painter, box, name_, toQColor(ink_, appearance()), weight_);
}

ChipButton::ChipButton(Content content, QWidget* parent) : QAbstractButton(parent), content_(std::move(content)) {
  // The chip can be reached with Tab, but a click on it does not move the focus.
  setFocusPolicy(Qt::TabFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// New content can change the size hints, so the layout is told as well as the painter; equal
// content costs neither.
void ChipButton::setContent(Content content) {
  if (content_ == content) return;
  content_ = std::move(content);
  updateGeometry();
  update();
}

// A repaint is enough here: the thicker outline is drawn inwards, and the size hints do not depend
// on this flag.
void ChipButton::setShowsKeyboardFocus(bool shows) {
  if (showsKeyboardFocus_ == shows) return;
  showsKeyboardFocus_ = shows;
  update();
}

void ChipButton::setShrinkable(bool shrinkable) {
  shrinkable_ = shrinkable;
  // Preferred lets a layout go below sizeHint(), down to minimumSizeHint(); Fixed holds the chip
  // at sizeHint().
  setSizePolicy(shrinkable ? QSizePolicy::Preferred : QSizePolicy::Fixed, QSizePolicy::Fixed);
  updateGeometry();
}

// The text counts as one part and each optional piece present adds another, with a gap between
// neighbours. A leading symbol and a chevron make three parts, so the result is 20 of padding, two
// symbol sides and 2 × 6 of gaps. Both paintEvent() and the size hints rely on this sum, so a new
// piece has to be added here and drawn there.
double ChipButton::fixedWidth() const {
  double width = 2 * chipPadding;
  int parts = 1;
  if (content_.leadingSymbol) {
    width += symbolSide(Typography::pointSize8);
    ++parts;
  }
  if (content_.badge) {
    width += symbolSide(Typography::pointSize12) + badgeSpacing;
    ++parts;
  }
  if (content_.trailingChevron) {
    width += symbolSide(Typography::pointSize8);
    ++parts;
  }
  return width + (parts - 1) * chipSpacing;
}

QSize ChipButton::sizeHint() const {
  double width = fixedWidth() + QFontMetricsF(chipTextFont(content_.monospaced)).horizontalAdvance(content_.text);
  if (content_.badge) width += QFontMetricsF(badgeFont()).horizontalAdvance(*content_.badge);
  // Rounded up, because cutting off the fraction would leave the text slightly short of room.
  return {static_cast<int>(std::ceil(width)), static_cast<int>(chipHeight)};
}

QSize ChipButton::minimumSizeHint() const {
  if (!shrinkable_) return sizeHint();
  // Reserves at most 24 for the text, and less when the whole text is narrower. The badge's text
  // is not counted, so it can shrink to nothing.
  const double text = std::min(24.0, QFontMetricsF(chipTextFont(content_.monospaced)).horizontalAdvance(content_.text));
  return {static_cast<int>(std::ceil(fixedWidth() + text)), static_cast<int>(chipHeight)};
}

void ChipButton::paintEvent(QPaintEvent*) {
  const Palette& palette = Palette::standard();
  const Appearance a = appearance();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double strokeWidth = showsKeyboardFocus_ ? 1.5 : 1;
  // Half the stroke falls on each side of the path, so the path is inset by that half (0.75 for a
  // 1.5 stroke) to keep the outline inside the widget.
  const QRectF shape = QRectF(rect()).adjusted(strokeWidth / 2, strokeWidth / 2, -strokeWidth / 2, -strokeWidth / 2);
  QPainterPath path;
  path.addRoundedRect(shape, 6, 6);
  painter.fillPath(path, toQColor(palette.surfaceMuted, a));
  painter.setPen(outlinePen(toQColor(showsKeyboardFocus_ ? palette.textTertiary : palette.border, a), strokeWidth));
  painter.drawPath(path);

  // The text takes the room it needs first; the badge's text gets what is left.
  const QFont textFont = chipTextFont(content_.monospaced);
  const QFontMetricsF textMetrics(textFont);
  const QFontMetricsF badgeMetrics(badgeFont());
  // For example, a width of 200 with 60 fixed leaves 140; a text of 100 takes its full width, and
  // a badge text of 70 is cut to the remaining 40. The lower bound of 0 covers a chip narrower
  // than its fixed parts.
  double room = std::max(0.0, width() - fixedWidth());
  const double textWidth = std::min(room, textMetrics.horizontalAdvance(content_.text));
  room -= textWidth;
  const double badgeWidth = content_.badge ? std::min(room, badgeMetrics.horizontalAdvance(*content_.badge)) : 0;

  double x = chipPadding;
  const double mid = height() / 2.0;
  const QColor primary = toQColor(palette.textPrimary, a);
  // Draws at the running x and then moves x on, so calls must follow the order from left to right.
  auto symbolAt = [&](const std::string& name, double pointSize, const QColor& ink) {
    const double side = symbolSide(pointSize);
    paintSymbol(painter, QRectF(x, mid - side / 2, side, side), name, ink, FontWeight::semibold);
    x += side + chipSpacing;
  };
  if (content_.leadingSymbol) symbolAt(*content_.leadingSymbol, Typography::pointSize8, primary);
  painter.setFont(textFont);
  painter.setPen(primary);
  // The extra 1 and 0.5 absorb rounding, so a text that just fits is neither elided nor clipped. x
  // advances by the plain textWidth, which keeps the slack out of the spacing.
  painter.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter,
                   textMetrics.elidedText(content_.text, Qt::ElideRight, textWidth + 0.5));
  x += textWidth + chipSpacing;
  // Not drawn through symbolAt, because the badge's symbol is followed by the narrower
  // badgeSpacing.
  if (content_.badge) {
    const QColor secondary = toQColor(palette.textSecondary, a);
    const double side = symbolSide(Typography::pointSize12);
    paintSymbol(painter, QRectF(x, mid - side / 2, side, side), "arrow.up.right.square.fill", secondary);
    x += side + badgeSpacing;
    painter.setFont(badgeFont());
    painter.setPen(secondary);
    painter.drawText(QRectF(x, 0, badgeWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     badgeMetrics.elidedText(*content_.badge, Qt::ElideRight, badgeWidth + 0.5));
    x += badgeWidth + chipSpacing;
  }
  // By now x has passed the same parts and gaps that fixedWidth() adds up, so at the hinted width
  // the chevron ends about chipPadding from the right edge.
  if (content_.trailingChevron) symbolAt("chevron.down", Typography::pointSize8, toQColor(palette.textTertiary, a));
}

Hairline::Hairline(QWidget* parent) : QWidget(parent) {
  setFixedHeight(1);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Hairline::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), toQColor(Palette::standard().border, appearance()));
}

CardTile::CardTile(std::string symbol, double opacity, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), opacity_(opacity) {
  setFixedSize(36, 36);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CardTile::paintEvent(QPaintEvent*) {
  const Palette& palette = Palette::standard();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Set before anything is drawn, so the background and the symbol both fade.
  painter.setOpacity(opacity_);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), 8, 8);
  painter.fillPath(path, toQColor(palette.surfaceMuted, appearance()));
  const double side = symbolSide(Typography::pointSize14);
  paintSymbol(painter, QRectF((width() - side) / 2, (height() - side) / 2, side, side), symbol_,
              toQColor(palette.textSecondary, appearance()), FontWeight::semibold);
}

}  // namespace quorvex::overview
