#include "ReviewReportPresentation/LazyColumn.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>

namespace quorvex {

namespace {

// How far beyond the visible area rows are built, and how long one turn may build.
constexpr int margin = 400;
constexpr qint64 budgetMs = 6;

}  // namespace

LazyColumn::LazyColumn(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setFixedHeight(0);
}

void LazyColumn::addWidget(QWidget* widget) {
  items_.push_back(Item{nullptr, 0, nullptr, 0});
  items_.back().widget = widget;
  widget->setParent(this);
  widget->show();
  items_.back().height = measured(widget);
  append();
}

void LazyColumn::addLazy(std::function<QWidget*()> make, int estimatedHeight) {
  // Built once shown: a row built before the column has its width measures at a width it never gets.
  items_.push_back(Item{std::move(make), estimatedHeight, nullptr, 0});
  items_.back().height = guess(items_.back());
  ++lazyCount_;
  scheduleUpdate();
  append();
}

void LazyColumn::append() {
  // The rows above are in place: only the new one is placed (a card adds its rows one by one).
  Item& item = items_.back();
  const int y = height();
  if (item.widget) item.widget->setGeometry(0, y, width(), item.height);
  setFixedHeight(y + item.height);
}

std::vector<QWidget*> LazyColumn::builtWidgets() const {
  std::vector<QWidget*> out;
  for (const auto& item : items_) {
    if (item.widget) out.push_back(item.widget);
  }
  return out;
}

int LazyColumn::measured(QWidget* widget) const {
  const int w = std::max(1, width());
  return widget->hasHeightForWidth() ? widget->heightForWidth(w) : widget->sizeHint().height();
}

int LazyColumn::guess(const Item& item) const {
  return builtLazy_ > 0 ? builtHeight_ / static_cast<int>(builtLazy_) : item.estimate;
}

void LazyColumn::remeasure() {
  builtHeight_ = 0;
  builtLazy_ = 0;
  for (auto& item : items_) {
    if (!item.widget) continue;
    item.height = measured(item.widget);
    if (item.lazy) {
      builtHeight_ += item.height;
      ++builtLazy_;
    }
  }
}

void LazyColumn::build(Item& item) {
  item.widget = item.make();
  item.make = nullptr;
  item.widget->setParent(this);
  item.widget->show();
  item.lazy = true;
  item.height = measured(item.widget);
  builtHeight_ += item.height;
  ++builtLazy_;
}

void LazyColumn::buildAll() {
  for (auto& item : items_) {
    if (!item.widget) build(item);
  }
  restack();
}

QAbstractScrollArea* LazyColumn::scrollArea() {
  if (!looked_) {
    looked_ = true;
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
      auto* area = qobject_cast<QAbstractScrollArea*>(w->parentWidget());
      if (area && area->viewport() == w) {
        area_ = area;
        connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { scheduleUpdate(); });
        break;
      }
    }
  }
  return area_;
}

void LazyColumn::scheduleUpdate() {
  if (updatePending_) return;
  updatePending_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        updatePending_ = false;
        updateWindow();
      },
      Qt::QueuedConnection);
}

void LazyColumn::updateWindow() {
  if (!isVisible()) return;
  QAbstractScrollArea* area = scrollArea();
  if (!area) {
    buildAll();
    return;
  }
  QWidget* viewport = area->viewport();
  const int top = mapTo(viewport, QPoint(0, 0)).y();
  const int from = -top - margin;
  const int to = viewport->height() - top + margin;
  QElapsedTimer clock;
  clock.start();
  int y = 0;
  int grewAbove = 0;
  bool more = false;
  for (auto& item : items_) {
    const int itemTop = y;
    y += item.height;
    if (item.widget || y <= from || itemTop >= to) continue;
    if (clock.elapsed() >= budgetMs) {
      more = true;
      break;
    }
    const int before = item.height;
    build(item);
    // A row above the visible area pushes what is on screen down by what it grew.
    if (itemTop + before <= -top) grewAbove += item.height - before;
    y += item.height - before;
  }
  restack();
  if (grewAbove != 0) {
    // The scroll range follows the new height only once the layouts above have run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->value() + grewAbove);
  }
  if (more) scheduleUpdate();
}

void LazyColumn::restack(Settle settle) {
  restacking_ = true;
  int y = 0;
  for (auto& item : items_) {
    if (!item.widget) item.height = guess(item);
    if (item.widget) item.widget->setGeometry(0, y, width(), item.height);
    y += item.height;
  }
  const bool grew = y != height();
  setFixedHeight(y);
  restacking_ = false;
  if (!grew || !isVisible()) return;
  if (settle == Settle::now) {
    settleAncestors();
  } else {
    QMetaObject::invokeMethod(this, [this] { settleAncestors(); }, Qt::QueuedConnection);
  }
}

void LazyColumn::settleAncestors() {
  // The card and the columns around it take the new height in this turn, not in later ones: a card
  // is never drawn at the height of its guesses around rows already built. Each pass lays out one
  // level (requests posted during a pass wait for the next), so there is one pass per ancestor.
  if (settling_) return;
  settling_ = true;
  int levels = 1;
  for (QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget()) ++levels;
  for (int i = 0; i < levels; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  settling_ = false;
}

bool LazyColumn::event(QEvent* event) {
  if (event->type() == QEvent::LayoutRequest && !restacking_) {
    // A built row changed its size hint.
    remeasure();
    restack();
  }
  return QWidget::event(event);
}

void LazyColumn::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  scheduleUpdate();
}

void LazyColumn::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (event->oldSize().width() != width()) {
    // A new width comes from the parent's layout while it places its widgets: the layouts around are
    // settled once that pass has ended, not inside it, where they would be run again half-way through
    // and left at the heights they had before.
    remeasure();
    restack(Settle::later);
  }
  scheduleUpdate();
}

void LazyColumn::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  scheduleUpdate();
}

}  // namespace quorvex
