// A line of a leading part and trailing actions that breaks in two when the width runs short: while
// the lead fits whole (at its size hint) beside the actions, both share one line (the lead takes the
// room left, both centred vertically); otherwise the actions move to a line of their own below the
// lead, at the trailing edge, so neither is cut; the lead alone on its line gives up room only when
// the whole width is too narrow for it. The actions are always laid at their size hint.
//
//   auto* line = new ActionsWrapLayout(32, 12);   // 32 between lead and actions, 12 between lines
//   line->setContentsMargins(28, 16, 28, 16);
//   line->addWidget(lead);
//   line->addWidget(actions);
#pragma once

#include <QLayout>

#include <vector>

namespace quorvex {

class ActionsWrapLayout : public QLayout {
 public:
  /// `gap` lies between the lead and the actions on one line, `lineSpacing` between the two lines.
  ActionsWrapLayout(int gap, int lineSpacing, QWidget* parent = nullptr);
  ~ActionsWrapLayout() override;

  /// The first item added is the lead, the second the actions; further items are not laid out.
  void addItem(QLayoutItem* item) override;
  [[nodiscard]] int count() const override;
  [[nodiscard]] QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSize() const override;
  [[nodiscard]] Qt::Orientations expandingDirections() const override;
  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override;
  void setGeometry(const QRect& rect) override;

  /// True when, `width` wide (margins included), the actions go below the lead.
  [[nodiscard]] bool wrapsAt(int width) const;
  /// Whether the last layout put the actions below the lead.
  [[nodiscard]] bool isWrapped() const noexcept { return wrapped_; }

 private:
  [[nodiscard]] QSize leadSize() const;
  [[nodiscard]] QSize actionsSize() const;
  [[nodiscard]] int leadMinimumWidth() const;
  [[nodiscard]] int horizontalMargins() const;
  [[nodiscard]] int verticalMargins() const;

  std::vector<QLayoutItem*> items_;
  int gap_;
  int lineSpacing_;
  bool wrapped_ = false;
};

}  // namespace quorvex
