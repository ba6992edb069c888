// Thin scrollers that float over scrolling content instead of taking room beside it.
//
// `overlayScrollers(content)` marks a widget: the scroll area it sits in (the nearest
// QAbstractScrollArea whose viewport holds it) hides its own scroll bars and shows an
// `OverlayScroller` over the viewport's right and bottom edges instead, following
// OverlayScrollerVisibility (shown on scroll, hover and drag, hidden a second later). The style is
// applied at once if the widget is already in a scroll area, and again whenever it moves to another
// parent or window; a widget in no scroll area is left alone. `legacyScrollers(content)` gives the
// area back its ordinary, always-visible scroll bars. Nothing restores the previous style when the
// widget leaves. Main thread only.
//
//   overlayScrollers(list);   // list is the widget of a QScrollArea
#pragma once

#include "DesignSystemComponents/OverlayScrollerVisibility.h"

#include <QPointer>
#include <QWidget>

class QAbstractScrollArea;
class QScrollBar;
class QTimer;

namespace quorvex {

enum class ScrollerStyle { legacy, overlay };

void overlayScrollers(QWidget* content);
void legacyScrollers(QWidget* content);
/// Both of the above; the mark is kept on the widget and re-applied on every move.
void setScrollerStyle(QWidget* content, ScrollerStyle style);

/// The scroll area whose viewport holds `widget`, or null.
[[nodiscard]] QAbstractScrollArea* enclosingScrollArea(QWidget* widget);
/// The style a scroll area shows now.
[[nodiscard]] ScrollerStyle scrollerStyle(const QAbstractScrollArea& area);

/// One floating scroller, drawn over a scroll area's viewport and driving the area's own (hidden)
/// scroll bar of its orientation.
class OverlayScroller : public QWidget {
  Q_OBJECT

 public:
  static constexpr int thickness = 11;

  OverlayScroller(QAbstractScrollArea& area, Qt::Orientation orientation);

  [[nodiscard]] Qt::Orientation orientation() const noexcept { return orientation_; }
  [[nodiscard]] bool shown() const;
  /// The knob's rectangle in the scroller's coordinates (empty when nothing scrolls).
  [[nodiscard]] QRectF knobRect() const;
  /// Places the scroller along the viewport's edge.
  void reposition();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void refresh();
  [[nodiscard]] double along(const QPointF& point) const;
  [[nodiscard]] double trackLength() const;

  QAbstractScrollArea& area_;
  QScrollBar& bar_;
  Qt::Orientation orientation_;
  OverlayScrollerVisibility visibility_;
  QTimer* hideTimer_;
  bool hovered_ = false;
  std::optional<double> dragOffset_;
};

}  // namespace quorvex
