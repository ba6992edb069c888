#include "ReviewRunPresentation/ActionsWrapLayout.h"

#include <QWidget>

#include <algorithm>

namespace quorvex {

ActionsWrapLayout::ActionsWrapLayout(int gap, int lineSpacing, QWidget* parent)
    : QLayout(parent), gap_(gap), lineSpacing_(lineSpacing) {}

ActionsWrapLayout::~ActionsWrapLayout() {
  for (QLayoutItem* item : items_) delete item;
}

void ActionsWrapLayout::addItem(QLayoutItem* item) { items_.push_back(item); }

int ActionsWrapLayout::count() const { return static_cast<int>(items_.size()); }

QLayoutItem* ActionsWrapLayout::itemAt(int index) const {
  if (index < 0 || index >= count()) return nullptr;
  return items_[static_cast<std::size_t>(index)];
}

QLayoutItem* ActionsWrapLayout::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  QLayoutItem* item = items_[static_cast<std::size_t>(index)];
  items_.erase(items_.begin() + index);
  return item;
}

namespace {

bool shown(const QLayoutItem* item) { return item != nullptr && !item->isEmpty(); }

}  // namespace

QSize ActionsWrapLayout::leadSize() const {
  const QLayoutItem* lead = itemAt(0);
  return shown(lead) ? lead->sizeHint() : QSize();
}

QSize ActionsWrapLayout::actionsSize() const {
  const QLayoutItem* actions = itemAt(1);
  return shown(actions) ? actions->sizeHint() : QSize();
}

int ActionsWrapLayout::leadMinimumWidth() const {
  const QLayoutItem* lead = itemAt(0);
  return shown(lead) ? lead->minimumSize().width() : 0;
}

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
  if (actions <= 0 || !shown(itemAt(0))) return false;
  // A lead that would be cut beside the actions gets the line to itself.
  return width - horizontalMargins() < leadSize().width() + gap_ + actions;
}

QSize ActionsWrapLayout::sizeHint() const {
  const QSize lead = leadSize();
  const QSize actions = actionsSize();
  const int gap = actions.width() > 0 && lead.width() > 0 ? gap_ : 0;
  return {lead.width() + gap + actions.width() + horizontalMargins(),
          std::max(lead.height(), actions.height()) + verticalMargins()};
}

QSize ActionsWrapLayout::minimumSize() const {
  // The height that a width calls for comes from heightForWidth; the least is one line's.
  const QLayoutItem* lead = itemAt(0);
  const int leadHeight = shown(lead) ? lead->minimumSize().height() : 0;
  return {std::max(leadMinimumWidth(), actionsSize().width()) + horizontalMargins(),
          std::max(leadHeight, actionsSize().height()) + verticalMargins()};
}

Qt::Orientations ActionsWrapLayout::expandingDirections() const { return Qt::Horizontal; }

int ActionsWrapLayout::heightForWidth(int width) const {
  const QSize lead = leadSize();
  const QSize actions = actionsSize();
  if (wrapsAt(width)) return lead.height() + lineSpacing_ + actions.height() + verticalMargins();
  return std::max(lead.height(), actions.height()) + verticalMargins();
}

void ActionsWrapLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  const QRect inner = rect.marginsRemoved(contentsMargins());
  QLayoutItem* lead = itemAt(0);
  QLayoutItem* actions = itemAt(1);
  const QSize leadHint = leadSize();
  const QSize actionsHint = actionsSize();
  wrapped_ = wrapsAt(rect.width());
  if (wrapped_) {
    if (shown(lead)) lead->setGeometry(QRect(inner.left(), inner.top(), inner.width(), leadHint.height()));
    if (shown(actions)) {
      actions->setGeometry(QRect(inner.right() + 1 - actionsHint.width(), inner.top() + leadHint.height() + lineSpacing_,
                                 actionsHint.width(), actionsHint.height()));
    }
    return;
  }
  const int lineHeight = std::max(leadHint.height(), actionsHint.height());
  const int top = inner.top() + (inner.height() - lineHeight) / 2;
  const int actionsWidth = actionsHint.width();
  const int gap = actionsWidth > 0 && shown(lead) ? gap_ : 0;
  if (shown(lead)) {
    lead->setGeometry(QRect(inner.left(), top + (lineHeight - leadHint.height()) / 2,
                            std::max(inner.width() - gap - actionsWidth, 0), leadHint.height()));
  }
  if (shown(actions)) {
    actions->setGeometry(QRect(inner.right() + 1 - actionsWidth, top + (lineHeight - actionsHint.height()) / 2,
                               actionsWidth, actionsHint.height()));
  }
}

}  // namespace quorvex
