/*
 * Paints a code excerpt as a Qt widget. The constructor turns the snippet lines into rows once,
 * each with its number, text and colour ranges. layOut then builds a QTextLayout per row for a
 * given box width, and both heightForWidth and paintEvent go through it, so measuring and drawing
 * share the same line breaks. Rows and lines_ stay parallel by index, which paintEvent relies on
 * when it looks up the commented lines. The rows and the remembered width are mutable because Qt's
 * size queries are const.
 */
#include "ReviewPresentation/DiffSnippetView.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemComponents/Surfaces.h"
#include "DesignSystemTokens/Palette.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace quorvex {

namespace {

constexpr double boxPadding = 6;
constexpr double rowPadding = 1;
constexpr double numberSpacing = 8;
// Wrapped text keeps clear of the outline.
constexpr double trailingInset = 8;
constexpr double radius = 6;
constexpr double dimmedOpacity = 0.7;

QFont textFont() { return font(Typography::code(12)); }
QFont numberFont() { return font(Typography::code(11)); }

// Scales the colour's own alpha instead of replacing it: an alpha of 0.5 faded by 0.4 becomes 0.2.
QColor faded(QColor colour, double opacity) {
  colour.setAlphaF(static_cast<float>(colour.alphaF() * opacity));
  return colour;
}

QString fromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// One drawn line, at the same index as its SnippetLine. The layout is null until layOut first
// runs, so anything that draws a row must call layOut before.
struct DiffSnippetView::Row {
  QString number;
  QString text;
  QList<QTextLayout::FormatRange> colours;
  bool highlighted = false;
  std::unique_ptr<QTextLayout> layout;
  /// Height of the row's content (text or number, whichever is taller), without the row's padding.
  double contentHeight = 0;
};

DiffSnippetView::DiffSnippetView(std::vector<SnippetLine> lines,
                                 std::shared_ptr<const HighlightedLineMap> highlightedByLine, QWidget* parent)
    : QWidget(parent),
      lines_(std::move(lines)),
      highlightedByLine_(std::move(highlightedByLine)),
      gutterWidth_(gutterWidth(lines_)) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);

  rows_.resize(lines_.size());
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    Row& row = rows_[i];
    row.number = QString::number(lines_[i].number);
    if (const AttributedText* entry = highlightFor(lines_[i])) {
      row.highlighted = true;
      for (const auto& run : entry->runs()) {
        // Run offsets and lengths are applied to the UTF-8 text, so each run is cut out there and
        // converted on its own.
        const QString piece = fromUtf8(std::string_view(entry->text()).substr(run.offset, run.length));
        if (run.highlightForegroundColor) {
          const HighlightColor& c = *run.highlightForegroundColor;
          QTextCharFormat format;
          format.setForeground(QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green),
                                                static_cast<float>(c.blue), static_cast<float>(c.opacity)));
          // QTextLayout counts in UTF-16 units, so the range is measured on the converted strings,
          // before the piece is appended. A run holding only "é" is two bytes long but gives a
          // range of length 1.
          row.colours.append(QTextLayout::FormatRange{static_cast<int>(row.text.size()),
                                                      static_cast<int>(piece.size()), format});
        }
        row.text += piece;
      }
    } else {
      row.text = fromUtf8(lines_[i].text);
    }
    if (row.text.isEmpty()) row.text = QStringLiteral(" ");
  }
}

// Defined here because destroying rows_ needs the complete Row and QTextLayout types, which the
// header only declares.
DiffSnippetView::~DiffSnippetView() = default;

// The last line stands for all of them because snippet lines come in ascending order. A last
// number of 99 gives 2 × 8 + 12 = 28, and 100 gives 36.
double DiffSnippetView::gutterWidth(const std::vector<SnippetLine>& lines) {
  const std::int64_t last = lines.empty() ? 0 : lines.back().number;
  const auto digits = static_cast<double>(std::to_string(last < 0 ? -last : last).size());
  return std::max(digits, 2.0) * 8 + 12;
}

// The result points into the shared map, which highlightedByLine_ keeps alive for as long as the
// view exists.
const AttributedText* DiffSnippetView::highlightFor(const SnippetLine& line) const {
  if (!highlightedByLine_ || highlightedByLine_->empty()) return nullptr;
  // The map is looked up by int; without this check a larger line number could be narrowed to the
  // key of a different line.
  if (line.number < std::numeric_limits<int>::min() || line.number > std::numeric_limits<int>::max()) return nullptr;
  const auto entry = highlightedByLine_->find(static_cast<int>(line.number));
  return entry == highlightedByLine_->end() ? nullptr : &entry->second;
}

QString DiffSnippetView::shownText(std::size_t index) const { return index < rows_.size() ? rows_[index].text : QString(); }

bool DiffSnippetView::showsHighlight(std::size_t index) const {
  return index < rows_.size() && rows_[index].highlighted;
}

// A box of 300 with a gutter of 28 leaves 300 - 28 - 8 - 8 = 256 for text. The floor of 1 keeps
// the wrap width positive when the box is narrower than its fixed parts.
double DiffSnippetView::textWidth(double boxWidth) const {
  return std::max(1.0, boxWidth - gutterWidth_ - numberSpacing - trailingInset);
}

void DiffSnippetView::layOut(double width) const {
  // Only one width is remembered, so a size hint taken at another width makes the next paint lay
  // out again. The exact comparison works because callers pass whole pixel widths.
  if (width == laidOutWidth_) return;
  laidOutWidth_ = width;
  const QFont text = textFont();
  const double numberHeight = QFontMetricsF(numberFont()).height();
  QTextOption option(Qt::AlignLeft);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  // Tab stops are set as a distance, so the four columns are measured in the code font.
  option.setTabStopDistance(QFontMetricsF(text).horizontalAdvance(QLatin1Char(' ')) * 4);
  const double lineWidth = textWidth(width);
  for (Row& row : rows_) {
    row.layout = std::make_unique<QTextLayout>(row.text, text);
    row.layout->setTextOption(option);
    row.layout->setFormats(row.colours);
    row.layout->beginLayout();
    double y = 0;
    for (QTextLine line = row.layout->createLine(); line.isValid(); line = row.layout->createLine()) {
      // The width decides how much text the line takes, so it must be set before the height is
      // read and before the next line is created. QTextLayout does not stack lines by itself; y
      // does that.
      line.setLineWidth(lineWidth);
      line.setPosition(QPointF(0, y));
      y += line.height();
    }
    row.layout->endLayout();
    row.contentHeight = std::max(y, numberHeight);
  }
}

int DiffSnippetView::heightForWidth(int width) const {
  layOut(width);
  double height = 2 * boxPadding;
  for (const Row& row : rows_) height += row.contentHeight + 2 * rowPadding;
  // Rounded up so that a fractional height does not cut off the last row. Three rows with content
  // 15 high need 12 + 3 × (15 + 2) = 63.
  return static_cast<int>(std::ceil(height));
}

QSize DiffSnippetView::sizeHint() const {
  const QFontMetricsF metrics(textFont());
  double widest = 0;
  for (const Row& row : rows_) widest = std::max(widest, metrics.horizontalAdvance(row.text));
  // Wide enough for the longest line without wrapping; the height is then taken at that same
  // width.
  const int width = static_cast<int>(std::ceil(gutterWidth_ + numberSpacing + widest + trailingInset));
  return {width, heightForWidth(width)};
}

QSize DiffSnippetView::minimumSizeHint() const {
  const int width = static_cast<int>(std::ceil(gutterWidth_ + numberSpacing + 40 + trailingInset));
  // The unwrapped height: the layout asks heightForWidth for the height at the width it gives.
  return {width, sizeHint().height()};
}

void DiffSnippetView::paintEvent(QPaintEvent*) {
  const Palette& palette = Palette::standard();
  const Appearance appearance = AppearanceSource::shared().appearance();
  // A paint can come at a width that was never measured, and the loop below dereferences every
  // row's layout.
  layOut(width());

  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  QPainterPath box;
  // The half-pixel inset keeps the one-pixel outline, which is centred on this path, within the
  // widget's edges.
  box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  painter.fillPath(box, faded(toQColor(palette.surfaceMuted, appearance), 0.4));

  painter.save();
  // Clipping keeps the full-width bands inside the rounded corners. It is undone before the
  // outline is stroked, or the outer half of the stroke would be lost.
  painter.setClipPath(box);
  const QColor bandFill = faded(toQColor(palette.accentSoft, appearance), 0.18);
  const QColor numberInk = toQColor(palette.textTertiary, appearance);
  const QColor anchorInk = toQColor(palette.textPrimary, appearance);
  const QColor contextInk = toQColor(palette.textSecondary, appearance);
  const double textX = gutterWidth_ + numberSpacing;
  double y = boxPadding;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const Row& row = rows_[i];
    const bool anchor = lines_[i].isAnchor;
    const double rowHeight = row.contentHeight + 2 * rowPadding;
    if (anchor) painter.fillRect(QRectF(0, y, width(), rowHeight), bandFill);
    const QRectF content(0, y + rowPadding, width(), row.contentHeight);

    // Numbers keep full opacity on context rows too; only their text is dimmed.
    painter.setOpacity(1.0);
    painter.setFont(numberFont());
    painter.setPen(numberInk);
    painter.drawText(QRectF(0, content.top(), gutterWidth_, content.height()), Qt::AlignRight | Qt::AlignVCenter,
                     row.number);

    // Uncoloured runs of a highlighted line take the primary text colour, as plain anchor lines do.
    painter.setOpacity(anchor ? 1.0 : dimmedOpacity);
    painter.setPen(row.highlighted || anchor ? anchorInk : contextInk);
    // Centres the text when the number is the taller of the two; otherwise the offset is zero.
    const double textHeight = row.layout->boundingRect().height();
    row.layout->draw(&painter, QPointF(textX, content.top() + (content.height() - textHeight) / 2));
    y += rowHeight;
  }
  painter.restore();

  painter.setOpacity(1.0);
  painter.strokePath(box, outlinePen(toQColor(palette.border, appearance), 1));
}

}  // namespace quorvex
