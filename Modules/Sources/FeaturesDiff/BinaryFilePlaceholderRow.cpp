/*
 * Measures and paints a single line made of symbol, path and caption. sizeHint() and paintEvent()
 * use the same fonts, padding and gaps, so at the hinted width the path fits uncut; below it only
 * the path is shortened until no room is left for it.
 */
#include "FeaturesDiff/BinaryFilePlaceholderRow.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemComponents/Symbols.h"
#include "DesignSystemTokens/Metrics.h"
#include "DesignSystemTokens/Palette.h"
#include "FeaturesDiff/DiffFileListRules.h"
#include "PlatformFoundation/PathText.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quorvex {

namespace {

constexpr double padding = 12;
constexpr double spacing = 8;

QFont pathFont() { return font(FontDescriptor{FontFamily::code, Typography::pointSize13, FontWeight::semibold}); }
QFont captionFont() { return font(Typography::size11()); }
double symbolWidth() { return symbolSide(Typography::pointSize13); }

}  // namespace

BinaryFilePlaceholderRow::BinaryFilePlaceholderRow(const DiffFile& file, QWidget* parent)
    : QWidget(parent),
      path_(QString::fromStdString(visiblePath(file.path))),
      caption_(QString::fromStdString(binaryFileCaption(file.status))) {
  // The height stays at the hint, while the width takes what the list offers.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize BinaryFilePlaceholderRow::sizeHint() const {
  // The tallest of the three parts sets the line height.
  const double line = std::max({QFontMetricsF(pathFont()).height(), QFontMetricsF(captionFont()).height(), symbolWidth()});
  // Example: symbol 16, path 100.4 and caption 80.3 give 24 + 16 + 8 + 100.4 + 8 + 80.3 = 236.7,
  // rounded up to 237 so that no fraction of a glyph is lost.
  const double width = 2 * padding + symbolWidth() + spacing + QFontMetricsF(pathFont()).horizontalAdvance(path_) +
                       spacing + QFontMetricsF(captionFont()).horizontalAdvance(caption_);
  return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(2 * padding + line)));
}

// The row may become narrower than its text, because painting shortens the path.
QSize BinaryFilePlaceholderRow::minimumSizeHint() const { return QSize(120, sizeHint().height()); }

void BinaryFilePlaceholderRow::paintEvent(QPaintEvent*) {
  // Read at each paint, so a repaint after an appearance change picks up the new colours.
  const Appearance appearance = AppearanceSource::shared().appearance();
  const QColor secondary = toQColor(SystemColors::standard().secondaryLabel, appearance);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(rect(), toQColor(Palette::standard().subtleFill, appearance));
  const QRectF content = QRectF(rect()).adjusted(padding, padding, -padding, -padding);
  const double side = symbolWidth();
  paintSymbol(painter, QRectF(content.left(), content.center().y() - side / 2, side, side), "doc.fill", secondary);

  const QFont caption = captionFont();
  const double captionWidth = QFontMetricsF(caption).horizontalAdvance(caption_);
  const double pathLeft = content.left() + side + spacing;
  // The caption's width is reserved first. Example: in a row 200 wide with symbol 16 and caption
  // 80, the content ends at 188 and the path starts at 36, leaving 188 - 36 - 8 - 80 = 64. In a
  // row 120 wide the result would be -16, which is raised to 0.
  const double pathWidth = std::max(0.0, content.right() - pathLeft - spacing - captionWidth);
  const QFont path = pathFont();
  painter.setFont(path);
  painter.setPen(toQColor(Palette::standard().textPrimary, appearance));
  // Cutting in the middle keeps the start of the path and the file name's end visible.
  const QString shownPath = QFontMetricsF(path).elidedText(path_, Qt::ElideMiddle, pathWidth);
  painter.drawText(QRectF(pathLeft, content.top(), pathWidth, content.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   shownPath);
  // Measured from the shortened text, so the caption follows the path directly and does not stick
  // to the right edge. A shown path 60 wide starting at 36 puts it at 104.
  const double captionLeft = pathLeft + QFontMetricsF(path).horizontalAdvance(shownPath) + spacing;
  painter.setFont(caption);
  painter.setPen(secondary);
  painter.drawText(QRectF(captionLeft, content.top(), std::max(0.0, content.right() - captionLeft), content.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, caption_);
}

}  // namespace quorvex
