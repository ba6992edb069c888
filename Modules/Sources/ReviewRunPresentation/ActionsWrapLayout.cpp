/*
 * Places a lead item and an actions item on one line when both fit, and otherwise gives the lead
 * the full width with the actions on a line below. Roles follow the order of adding: index 0 is
 * the lead, index 1 the actions, and the optional separator comes third. wrapsAt alone decides the
 * break, and both heightForWidth and setGeometry ask it, so the height reported for a width
 * matches the arrangement drawn at that width.
 */
#include "ReviewRunPresentation/ActionsWrapLayout.h"

#include <QWidget>

#include <algorithm>

namespace quorvex {

ActionsWrapLayout::ActionsWrapLayout(int gap, int lineSpacing, QWidget* parent)
    : QLayout(parent), gap_(gap), lineSpacing_(lineSpacing) {}

// The layout owns its items, as Qt requires of a QLayout. Deleting a widget's item does not delete
// the widget.
ActionsWrapLayout::~ActionsWrapLayout() {
  for (QLayoutItem* item : items_) delete item;
}

void ActionsWrapLayout::addItem(QLayoutItem* item) { items_.push_back(item); }

int ActionsWrapLayout::count() const { return static_cast<int>(items_.size()); }

QLayoutItem* ActionsWrapLayout::itemAt(int index) const {
  // Qt walks a layout by raising the index until it gets null, so an index past the end must
  // return null.
  if (index < 0 || index >= count()) return nullptr;
  return items_[static_cast<std::size_t>(index)];
}

// Ownership of the item passes to the caller. Items after it move down one index, and with that
// change roles.
QLayoutItem* ActionsWrapLayout::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  QLayoutItem* item = items_[static_cast<std::size_t>(index)];
  items_.erase(items_.begin() + index);
  if (index == 2) separator_ = nullptr;
  return item;
}

void ActionsWrapLayout::setWrappedAlignment(Qt::AlignmentFlag edge, int indent) {
  wrappedEdge_ = edge;
  indent_ = indent;
  invalidate();
}

void ActionsWrapLayout::setPacked(bool packed) {
  packed_ = packed;
  invalidate();
}

void ActionsWrapLayout::setActionsYield(bool yield) {
  actionsYield_ = yield;
  invalidate();
}

void ActionsWrapLayout::setSeparator(QWidget* separator) {
  separator_ = separator;
  // addWidget appends through addItem, so the lead and the actions must already be in the layout
  // for the separator to land at index 2.
  addWidget(separator);
}

namespace {

// An item whose widget is hidden reports itself empty, so hiding the lead or the actions frees its
// room.
bool shown(const QLayoutItem* item) { return item != nullptr && !item->isEmpty(); }

}  // namespace

QSize ActionsWrapLayout::leadSize() const {
  const QLayoutItem* lead = itemAt(0);
  return shown(lead) ? lead->sizeHint() : QSize();
}

int ActionsWrapLayout::leadHeight(int width) const {
  const QLayoutItem* lead = itemAt(0);
  if (!shown(lead)) return 0;
  return lead->hasHeightForWidth() ? lead->heightForWidth(width) : lead->sizeHint().height();
}

QSize ActionsWrapLayout::actionsSize() const {
  const QLayoutItem* actions = itemAt(1);
  return shown(actions) ? actions->sizeHint() : QSize();
}

int ActionsWrapLayout::between() const {
  // The separator counts whether it is shown or not: its own hiding must not move the break.
  return separator_ != nullptr ? 2 * gap_ + separator_->sizeHint().width() : gap_;
}

int ActionsWrapLayout::leadMinimumWidth() const {
  const QLayoutItem* lead = itemAt(0);
  return shown(lead) ? lead->minimumSize().width() : 0;
}

int ActionsWrapLayout::wrappedIndent() const { return wrappedEdge_ == Qt::AlignLeading ? indent_ : 0; }

int ActionsWrapLayout::horizontalMargins() const {
  const QMargins m = contentsMargins();
  return m.left() + m.right();
}

int ActionsWrapLayout::verticalMargins() const {
  const QMargins m = contentsMargins();
  return m.top() + m.bottom();
}

bool ActionsWrapLayout::wrapsAt(int width) const {
  const int actions = actionsSize().width();
  // Absent actions give an invalid size of width -1, hence the test for less than 1. With either
  // item absent there is nothing to break apart.
  if (actions <= 0 || !shown(itemAt(0))) return false;
  // A lead that would be cut beside the actions gets the line to itself.
  return width - horizontalMargins() < leadSize().width() + between() + actions;
}

QSize ActionsWrapLayout::sizeHint() const {
  const QSize lead = leadSize();
  const QSize actions = actionsSize();
  const int gap = actions.width() > 0 && lead.width() > 0 ? between() : 0;
  return {lead.width() + gap + actions.width() + horizontalMargins(),
          std::max(lead.height(), actions.height()) + verticalMargins()};
}

QSize ActionsWrapLayout::minimumSize() const {
  // The height that a width calls for comes from heightForWidth; the least is one line's.
  const QLayoutItem* lead = itemAt(0);
  const int leadHeight = shown(lead) ? lead->minimumSize().height() : 0;
  const QLayoutItem* actionsItem = itemAt(1);
  // The least width is that of the wrapped form: the wider of the two items, not their sum.
  // Yielding actions count with their own minimum, others with their full hint.
  const int actions = actionsYield_ && shown(actionsItem) ? actionsItem->minimumSize().width() : actionsSize().width();
  return {std::max(leadMinimumWidth(), actions > 0 ? wrappedIndent() + actions : 0) + horizontalMargins(),
          std::max(leadHeight, actionsSize().height()) + verticalMargins()};
}

Qt::Orientations ActionsWrapLayout::expandingDirections() const { return Qt::Horizontal; }

int ActionsWrapLayout::heightForWidth(int width) const {
  const QSize actions = actionsSize();
  const int inner = width - horizontalMargins();
  if (wrapsAt(width)) return leadHeight(inner) + lineSpacing_ + actions.height() + verticalMargins();
  // The lead's height is asked for at the width left beside the actions, since a lead with height
  // for width may grow taller there.
  const int leadWidth = actions.width() > 0 ? std::max(inner - between() - actions.width(), 0) : inner;
  return std::max(leadHeight(leadWidth), actions.height()) + verticalMargins();
}

void ActionsWrapLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  const QRect inner = rect.marginsRemoved(contentsMargins());
  QLayoutItem* lead = itemAt(0);
  QLayoutItem* actions = itemAt(1);
  const QSize actionsHint = actionsSize();
  wrapped_ = wrapsAt(rect.width());
  // The separator shows only between two items on the same line.
  if (separator_ != nullptr) separator_->setVisible(!wrapped_ && shown(lead) && shown(actions));
  if (wrapped_) {
    const int leadHigh = leadHeight(inner.width());
    if (shown(lead)) lead->setGeometry(QRect(inner.left(), inner.top(), inner.width(), leadHigh));
    if (shown(actions)) {
      int width = actionsHint.width();
      if (actionsYield_) {
        // Yielding actions shrink to the line but not below their minimum: a hint of 300 in an
        // inner width of 200 with an indent of 20 gives 180.
        width = std::max(actions->minimumSize().width(), std::min(width, inner.width() - wrappedIndent()));
      }
      // QRect::right() is left + width - 1, so the 1 makes the actions end flush with the edge.
      const int left = wrappedEdge_ == Qt::AlignLeading ? inner.left() + indent_ : inner.right() + 1 - width;
      actions->setGeometry(QRect(left, inner.top() + leadHigh + lineSpacing_, width, actionsHint.height()));
    }
    return;
  }
  const int actionsWidth = actionsHint.width();
  const int gap = actionsWidth > 0 && shown(lead) ? between() : 0;
  const int roomLeft = std::max(inner.width() - gap - actionsWidth, 0);
  // In an inner width of 400 with a lead of 100, a gap of 8 and actions of 80, a packed lead stays
  // 100 wide and the actions start at 108. Unpacked, the lead takes 312 and the actions start at
  // 320.
  const int leadWidth = packed_ ? std::min(leadSize().width(), roomLeft) : roomLeft;
  const int leadHigh = leadHeight(leadWidth);
  const int lineHeight = std::max(leadHigh, actionsHint.height());
  // The line is centred in the height given, then each item is centred within the line.
  const int top = inner.top() + (inner.height() - lineHeight) / 2;
  if (shown(lead)) lead->setGeometry(QRect(inner.left(), top + (lineHeight - leadHigh) / 2, leadWidth, leadHigh));
  if (shown(actions)) {
    const int left = packed_ ? inner.left() + leadWidth + gap : inner.right() + 1 - actionsWidth;
    actions->setGeometry(QRect(left, top + (lineHeight - actionsHint.height()) / 2, actionsWidth, actionsHint.height()));
  }
  if (separator_ != nullptr && shown(lead) && shown(actions)) {
    const QSize dot = separator_->sizeHint();
    // One gap after the lead puts the separator midway, because between reserves a gap on either
    // side of it.
    separator_->setGeometry(QRect(inner.left() + leadWidth + gap_, top + (lineHeight - dot.height()) / 2, dot.width(),
                                  dot.height()));
  }
}

}  // namespace quorvex
