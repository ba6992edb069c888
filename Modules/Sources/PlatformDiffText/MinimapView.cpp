/*
 * Draws change and comment marks into a cached image and copies that image on each paint. Setters
 * and resizing only mark the image stale; the next paintEvent calls render(), so several changes
 * before a paint cost one render. render() turns the marks into shapes, writes the bars into two
 * lanes of pixel rows, fills the runs of equal colour, and draws the dots last so that they lie
 * over the bars.
 */
#include "PlatformDiffText/MinimapView.h"

#include "PlatformDiffText/DiffTextStyle.h"

#include <QPainter>
#include <QPaintEvent>

#include <algorithm>
#include <cmath>
#include <optional>

namespace quorvex {
namespace {

// The bars are drawn per pixel row in two lanes (the left and right halves of the 6 pt bar), later
// marks over earlier ones, and each run of one colour is filled once: a file with a hundred thousand
// changed lines costs a few thousand fills, not one per mark.
struct Lane {
  // Left edge of the lane; each element of rows is one logical pixel row from the top, empty where
  // nothing is drawn.
  double x = 0;
  std::vector<std::optional<MinimapColor>> rows;
};

// Rows of green, green, empty, red become two fills, one 2 high at row 0 and one 1 high at row 3;
// the empty run is skipped.
void paintLane(QPainter& painter, const Lane& lane, const MinimapView::Colors& colors) {
  const int count = static_cast<int>(lane.rows.size());
  for (int start = 0; start < count;) {
    const auto colour = lane.rows[static_cast<std::size_t>(start)];
    int end = start + 1;
    while (end < count && lane.rows[static_cast<std::size_t>(end)] == colour) ++end;
    if (colour) painter.fillRect(QRectF(lane.x, start, MinimapMetrics::barWidth / 2, end - start), colors.color(*colour));
    start = end;
  }
}

}  // namespace

MinimapView::Colors MinimapView::Colors::standard(Appearance appearance) {
  const SystemColors& s = SystemColors::standard();
  return Colors{toQColor(s.green, appearance),  toQColor(s.red, appearance),    toQColor(s.blue, appearance),
                toQColor(s.indigo, appearance), toQColor(s.orange, appearance), toQColor(s.red, appearance),
                toQColor(s.accent, appearance)};
}

const QColor& MinimapView::Colors::color(MinimapColor which) const noexcept {
  switch (which) {
    case MinimapColor::added: return added;
    case MinimapColor::removed: return removed;
    case MinimapColor::commentInfo: return commentInfo;
    case MinimapColor::commentSuggestion: return commentSuggestion;
    case MinimapColor::commentWarning: return commentWarning;
    case MinimapColor::commentError: return commentError;
    case MinimapColor::commentDefault: return commentDefault;
  }
  // Reached only by a value outside the cases above.
  return commentDefault;
}

MinimapView::MinimapView(QWidget* parent) : QWidget(parent), colors_(Colors::standard(Appearance::light)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // The image is transparent between marks, so the parent's pixels must show through instead of a
  // background fill.
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
}

void MinimapView::invalidate() {
  imageValid_ = false;
  update();
}

void MinimapView::setMarks(std::vector<ChangeMark> marks) {
  if (marks == marks_) return;
  marks_ = std::move(marks);
  invalidate();
}

void MinimapView::setDocumentHeight(double height) {
  if (height == documentHeight_) return;
  documentHeight_ = height;
  invalidate();
}

void MinimapView::setColors(const Colors& colors) {
  if (colors == colors_) return;
  colors_ = colors;
  invalidate();
}

void MinimapView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // No update() is needed, because Qt repaints a widget after a resize.
  imageValid_ = false;
}

void MinimapView::render() {
  ++renderCount_;
  // Set before the early return below, so that a strip without shapes keeps its transparent image
  // and is not rendered again on every paint.
  imageValid_ = true;
  const qreal ratio = devicePixelRatioF();
  // Sized in device pixels, while the ratio set next keeps the drawing coordinates logical: a 12
  // by 600 strip at ratio 2 gets a 24 by 1200 image. The fill is required because a new QImage
  // holds undefined pixels.
  image_ = QImage((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
  image_.setDevicePixelRatio(ratio);
  image_.fill(Qt::transparent);
  const double h = height();
  const auto shapes = minimapShapes(marks_, documentHeight_, Rect{0, 0, static_cast<double>(width()), h});
  if (shapes.empty()) return;
  const auto rows = static_cast<std::size_t>(std::ceil(h));
  const double barX = width() - MinimapMetrics::barWidth;
  Lane left{barX, std::vector<std::optional<MinimapColor>>(rows)};
  Lane right{barX + MinimapMetrics::barWidth / 2, std::vector<std::optional<MinimapColor>>(rows)};
  std::vector<const MinimapShape*> dots;
  for (const auto& shape : shapes) {
    if (shape.isDot) {
      dots.push_back(&shape);
      continue;
    }
    const auto first = static_cast<std::size_t>(std::clamp(std::lround(shape.rect.y), 0L, static_cast<long>(rows)));
    auto last = static_cast<std::size_t>(std::clamp(std::lround(shape.rect.maxY()), 0L, static_cast<long>(rows)));
    // Gives a thin bar one full row: y 40.2 to 40.4 rounds to 40 and 40, and last becomes 41. The
    // inner minimum keeps last within the lane.
    last = std::max(last, std::min(first + 1, rows));
    // With a bar from x 6 to 12 the lanes meet at 9. A shape from 6 to 9 fills only the left lane,
    // one from 9 to 12 only the right, and one from 6 to 12 both.
    const bool inLeft = shape.rect.x < right.x;
    const bool inRight = shape.rect.maxX() > right.x;
    for (std::size_t r = first; r < last; ++r) {
      if (inLeft) left.rows[r] = shape.color;
      if (inRight) right.rows[r] = shape.color;
    }
  }
  QPainter painter(&image_);
  paintLane(painter, left, colors_);
  paintLane(painter, right, colors_);
  // Switched on after the lanes, whose edges lie on whole rows, and needed only for the round
  // dots.
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  for (const MinimapShape* dot : dots) {
    painter.setBrush(colors_.color(dot->color));
    painter.drawEllipse(QRectF(dot->rect.x, dot->rect.y, dot->rect.width, dot->rect.height));
  }
}

void MinimapView::paintEvent(QPaintEvent* /*event*/) {
  if (!imageValid_) render();
  QPainter painter(this);
  painter.drawImage(QPointF(0, 0), image_);
}

}  // namespace quorvex
