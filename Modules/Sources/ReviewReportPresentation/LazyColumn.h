// A column of report rows that are built as they come near the visible part of the scroll area the
// column is shown in. A row not built yet holds the height of the rows built so far on average (or
// its own guess); once built it takes its real height, and the widgets around the column follow its new
// height in the same turn, so no card is drawn cut off around it; a row built above the visible area moves
// the scroll position by what it grew, so what is on screen stays put. Building stops after a few
// milliseconds and goes on in the next turn of the event loop, so no turn waits on many rows; the
// first screen, too, is built over a few turns once the column is shown at its width. Outside a
// scroll area every row is built once the column is shown. Main thread only.
//
//   auto* rows = new LazyColumn;
//   rows->addWidget(makeRule());                                       // built now
//   rows->addLazy([=] { return new FindingThread(...); }, 160);        // built near the screen
#pragma once

#include <QPointer>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <vector>

class QAbstractScrollArea;

namespace quorvex {

class LazyColumn : public QWidget {
 public:
  explicit LazyColumn(QWidget* parent = nullptr);

  void addWidget(QWidget* widget);
  void addLazy(std::function<QWidget*()> make, int estimatedHeight);

  [[nodiscard]] std::size_t count() const noexcept { return items_.size(); }
  /// The rows built so far, in order.
  [[nodiscard]] std::vector<QWidget*> builtWidgets() const;
  /// Every row is built.
  [[nodiscard]] bool isComplete() const noexcept { return builtLazy_ == lazyCount_; }
  /// Builds every row now.
  void buildAll();

 protected:
  bool event(QEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  struct Item {
    std::function<QWidget*()> make;
    int estimate = 0;
    QWidget* widget = nullptr;
    int height = 0;
    bool lazy = false;
  };
  void build(Item& item);
  [[nodiscard]] int measured(QWidget* widget) const;
  [[nodiscard]] int guess(const Item& item) const;
  void remeasure();
  void updateWindow();
  void scheduleUpdate();
  /// Whether the layouts around take the new height in this call (from a handler of the column's own)
  /// or once the event loop runs again (from a layout pass of an ancestor, still under way).
  enum class Settle { now, later };
  void restack(Settle settle = Settle::now);
  void settleAncestors();
  void append();
  QAbstractScrollArea* scrollArea();

  std::vector<Item> items_;
  QPointer<QAbstractScrollArea> area_;
  bool looked_ = false;
  bool updatePending_ = false;
  bool restacking_ = false;
  bool settling_ = false;
  int builtHeight_ = 0;
  std::size_t builtLazy_ = 0;
  std::size_t lazyCount_ = 0;
};

}  // namespace quorvex
