// A line of a leading part and trailing actions that breaks in two when the width runs short: while
// the lead fits whole (at its size hint) beside the actions, both share one line (the lead takes the
// room left, both centred vertically); otherwise the actions move to a line of their own below the
// lead, at the trailing edge (or at the leading edge, indented), so neither is cut; the lead alone on
// its line gives up room only when the whole width is too narrow for it. The actions are always laid
// at their size hint. Packed, the lead keeps its size hint on a shared line and the actions follow it,
// the rest of the line left empty. A separator, when set, stands between the two while they share a
// line and is hidden while they do not. A lead whose height follows its width (another such line) gets the height
// for the width it is given.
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
  /// `gap` lies between the lead and the actions on one line (and on each side of a separator),
  /// `lineSpacing` between the two lines.
  ActionsWrapLayout(int gap, int lineSpacing, QWidget* parent = nullptr);
  ~ActionsWrapLayout() override;

  /// The first item added is the lead, the second the actions; further items are not laid out.
  void addItem(QLayoutItem* item) override;
  [[nodiscard]] int count() const override;
  [[nodiscard]] QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;

  /// Where the actions stand on a line of their own: Qt::AlignTrailing (the default) or
  /// Qt::AlignLeading, `indent` in from the leading edge.
  void setWrappedAlignment(Qt::AlignmentFlag edge, int indent = 0);
  /// On one line, the lead keeps its size hint and the actions follow it (instead of standing at the
  /// trailing edge, the lead taking the room left).
  void setPacked(bool packed);
  /// On a line of their own, the actions give up room down to their minimum width when the line is
  /// narrower than their size hint (instead of keeping their size hint).
  void setActionsYield(bool yield);
  /// The widget between the lead and the actions while they share a line, hidden while they do not.
  /// Call after adding the lead and the actions.
  void setSeparator(QWidget* separator);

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
  /// The lead's height at `width`: its height for that width when it has one.
  [[nodiscard]] int leadHeight(int width) const;
  [[nodiscard]] QSize actionsSize() const;
  /// What the lead and the actions are apart on one line: the gap, or a separator and a gap each side.
  [[nodiscard]] int between() const;
  [[nodiscard]] int leadMinimumWidth() const;
  [[nodiscard]] int wrappedIndent() const;
  [[nodiscard]] int horizontalMargins() const;
  [[nodiscard]] int verticalMargins() const;

  std::vector<QLayoutItem*> items_;
  int gap_;
  int lineSpacing_;
  Qt::AlignmentFlag wrappedEdge_ = Qt::AlignTrailing;
  int indent_ = 0;
  bool packed_ = false;
  bool actionsYield_ = false;
  QWidget* separator_ = nullptr;
  bool wrapped_ = false;
};

}  // namespace quorvex
