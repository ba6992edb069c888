/*
 * Places items in rows across the width it is given, in the order they were added. rowsAt chooses
 * the row sizes for a width; heightForWidth, minimumSize and setGeometry all go through it, so the
 * height announced for a width matches the rows later placed there. sizeHint skips that choice and
 * asks for up to three columns at full preferred width. The layout owns the items in items_, while
 * rows_ holds the result of the last setGeometry and stays as it was when items come or go.
 */
#include "ReviewRunPresentation/ChipGridLayout.h"

#include "ReviewRunPresentation/RunBannerRules.h"

#include <QWidget>

#include <algorithm>

namespace quorvex {

namespace {

constexpr std::size_t mostInARow = 3;

}  // namespace

ChipGridLayout::ChipGridLayout(int spacing, QWidget* parent) : QLayout(parent), spacing_(spacing) {
  setContentsMargins(0, 0, 0, 0);
}

ChipGridLayout::~ChipGridLayout() {
  // QLayout leaves a subclass's items to the subclass; deleting a widget's item does not delete
  // the widget.
  for (QLayoutItem* item : items_) delete item;
}

void ChipGridLayout::addItem(QLayoutItem* item) { items_.push_back(item); }

int ChipGridLayout::count() const { return static_cast<int>(items_.size()); }

QLayoutItem* ChipGridLayout::itemAt(int index) const {
  return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

// Ownership of the item passes to the caller. Null past the end stops the usual loop that takes
// index 0 until nothing is left.
QLayoutItem* ChipGridLayout::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  QLayoutItem* item = items_[static_cast<std::size_t>(index)];
  items_.erase(items_.begin() + index);
  invalidate();
  return item;
}

bool ChipGridLayout::replace(QWidget* old, QWidget* replacement) {
  for (QLayoutItem*& item : items_) {
    if (item->widget() != old) continue;
    addChildWidget(replacement);
    // Only the wrapper goes: the old widget is neither hidden nor deleted here, which is left to
    // the caller.
    delete item;
    item = new QWidgetItem(replacement);
    invalidate();
    return true;
  }
  return false;
}

int ChipGridLayout::widestMinimum() const {
  int widest = 0;
  for (const QLayoutItem* item : items_) widest = std::max(widest, item->minimumSize().width());
  return widest;
}

int ChipGridLayout::widestPreferred() const {
  int widest = 0;
  for (const QLayoutItem* item : items_) widest = std::max(widest, item->sizeHint().width());
  return widest;
}

std::vector<std::size_t> ChipGridLayout::rowsAt(int width) const {
  const QMargins margins = contentsMargins();
  const int room = width - margins.left() - margins.right();
  // Chips share a row only where each draws its names whole: a reviewer cut to "NC Lo…" beside another
  // cut alike could not be told apart. One to a row, a chip narrower than its names elides them.
  const int least = widestPreferred();
  // With three items 100 wide, spacing 8 and room 300, three across need 316 and fail; a first row
  // of two needs 208 and is taken. With no item or one, the loop is skipped.
  for (std::size_t columns = std::min(mostInARow, items_.size()); columns > 1; --columns) {
    const std::vector<std::size_t> rows = chipRowSizes(items_.size(), columns);
    // The first row stands for the widest, so chipRowSizes must not put a longer one after it.
    const int widest = static_cast<int>(rows.front());
    if (widest * least + (widest - 1) * spacing_ <= room) return rows;
  }
  return chipRowSizes(items_.size(), 1);
}

int ChipGridLayout::height(const std::vector<std::size_t>& rows) const {
  int total = 0;
  std::size_t next = 0;
  for (std::size_t count : rows) {
    int tallest = 0;
    for (std::size_t k = 0; k < count && next < items_.size(); ++k, ++next) {
      tallest = std::max(tallest, items_[next]->sizeHint().height());
    }
    total += tallest;
  }
  if (!rows.empty()) total += static_cast<int>(rows.size() - 1) * spacing_;
  const QMargins margins = contentsMargins();
  return total + margins.top() + margins.bottom();
}

int ChipGridLayout::heightForWidth(int width) const { return height(rowsAt(width)); }

QSize ChipGridLayout::sizeHint() const {
  const std::vector<std::size_t> rows = chipRowSizes(items_.size(), mostInARow);
  int widest = 0;
  for (const QLayoutItem* item : items_) widest = std::max(widest, item->sizeHint().width());
  const int columns = rows.empty() ? 0 : static_cast<int>(rows.front());
  const QMargins margins = contentsMargins();
  // Without items columns is 0, and the max keeps a spacing from being subtracted.
  const int width = columns * widest + std::max(0, columns - 1) * spacing_ + margins.left() + margins.right();
  return {width, height(rows)};
}

QSize ChipGridLayout::minimumSize() const {
  const QMargins margins = contentsMargins();
  const int width = widestMinimum() + margins.left() + margins.right();
  return {width, heightForWidth(width)};
}

void ChipGridLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  rows_ = rowsAt(rect.width());
  const QRect inner = rect.marginsRemoved(contentsMargins());
  int y = inner.top();
  std::size_t next = 0;
  for (std::size_t count : rows_) {
    const int columns = static_cast<int>(count);
    // For an inner width of 300, three columns and spacing 8, share is (300 - 16) / 3 = 94; the
    // third starts at 204 and gets 96.
    const int share = (inner.width() - (columns - 1) * spacing_) / std::max(1, columns);
    int tallest = 0;
    for (std::size_t k = 0; k < count && next + k < items_.size(); ++k) {
      tallest = std::max(tallest, items_[next + k]->sizeHint().height());
    }
    int x = inner.left();
    for (int k = 0; k < columns && next < items_.size(); ++k, ++next) {
      // The last chip of a row takes what the division left over.
      const int width = k + 1 == columns ? inner.right() + 1 - x : share;
      items_[next]->setGeometry(QRect(x, y, width, tallest));
      x += width + spacing_;
    }
    y += tallest + spacing_;
  }
}

}  // namespace quorvex
