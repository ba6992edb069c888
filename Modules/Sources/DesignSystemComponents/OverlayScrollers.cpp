/*
 * Replaces a scroll area's own bars with two floating widgets that paint a knob and drive the
 * hidden bars. setScrollerStyle puts a Sentinel on the content, which looks up the enclosing area
 * on a parent change or show and has applyStyle create or delete that area's OverlayController.
 * The controller owns the scrollers and realigns them with the viewport. A drag or page click
 * changes only the bar; the bar's valueChanged signal then feeds the visibility model and
 * repaints, so a scroll from elsewhere takes the same path.
 */
#include "DesignSystemComponents/OverlayScrollers.h"

#include "DesignSystemComponents/AppearanceSource.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace quorvex {
namespace {

constexpr const char* overlayControllerName = "quorvexOverlayScrollers";
constexpr const char* sentinelName = "quorvexScrollerStyleSentinel";

OverlayScrollerVisibility::TimePoint now() { return std::chrono::steady_clock::now(); }

// Owns the two scrollers of one area and keeps them along the viewport's edges.
class OverlayController : public QObject {
 public:
  explicit OverlayController(QAbstractScrollArea& area)
      : QObject(&area),
        vertical_(new OverlayScroller(area, Qt::Vertical)),
        horizontal_(new OverlayScroller(area, Qt::Horizontal)) {
    setObjectName(QString::fromLatin1(overlayControllerName));
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.viewport()->installEventFilter(this);
    reposition();
  }
  // The scrollers are children of the area, so deleting the controller alone would leave them
  // behind. The QPointers turn null if the area destroyed them first, and deleting null does
  // nothing.
  ~OverlayController() override {
    delete vertical_;
    delete horizontal_;
  }

  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize || event->type() == QEvent::Move) {
      reposition();
    }
    return false;
  }

 private:
  void reposition() {
    vertical_->reposition();
    horizontal_->reposition();
  }

  QPointer<OverlayScroller> vertical_;
  QPointer<OverlayScroller> horizontal_;
};

void applyStyle(QAbstractScrollArea& area, ScrollerStyle style) {
  auto* controller = area.findChild<OverlayController*>(QString::fromLatin1(overlayControllerName), Qt::FindDirectChildrenOnly);
  switch (style) {
    case ScrollerStyle::overlay:
      // An existing controller is kept, as apply runs on every show and would otherwise stack up
      // scrollers.
      if (!controller) {
        new OverlayController(area);
      }
      return;
    case ScrollerStyle::legacy:
      delete controller;
      area.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
      area.setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
      return;
  }
}

// The mark on a content widget: applies its style to the enclosing area now and after every move.
class Sentinel : public QObject {
 public:
  Sentinel(QWidget& content, ScrollerStyle style) : QObject(&content), content_(content), style_(style) {
    setObjectName(QString::fromLatin1(sentinelName));
    content.installEventFilter(this);
  }

  void setStyle(ScrollerStyle style) {
    style_ = style;
    apply();
  }

  void apply() {
    if (QAbstractScrollArea* area = enclosingScrollArea(&content_)) {
      applyStyle(*area, style_);
    }
  }

  bool eventFilter(QObject*, QEvent* event) override {
    // ParentChange reaches only the widget whose own parent changed; Show also catches an ancestor
    // having been placed in another area meanwhile.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
      apply();
    }
    return false;
  }

 private:
  QWidget& content_;
  ScrollerStyle style_;
};

}  // namespace

QAbstractScrollArea* enclosingScrollArea(QWidget* widget) {
  for (QWidget* child = widget; child && child->parentWidget(); child = child->parentWidget()) {
    // Only a widget inside the viewport counts; one beside it, such as a corner widget, does not.
    // A viewport passed in finds its own area.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(child->parentWidget()); area && area->viewport() == child) {
      return area;
    }
  }
  return nullptr;
}

ScrollerStyle scrollerStyle(const QAbstractScrollArea& area) {
  return area.findChild<QObject*>(QString::fromLatin1(overlayControllerName), Qt::FindDirectChildrenOnly)
             ? ScrollerStyle::overlay
             : ScrollerStyle::legacy;
}

void setScrollerStyle(QWidget* content, ScrollerStyle style) {
  if (!content) {
    return;
  }
  // A marked widget reuses its Sentinel; a second one would also answer events, and the two could
  // apply opposite styles.
  if (auto* sentinel = content->findChild<Sentinel*>(QString::fromLatin1(sentinelName), Qt::FindDirectChildrenOnly)) {
    sentinel->setStyle(style);
    return;
  }
  (new Sentinel(*content, style))->apply();
}

void overlayScrollers(QWidget* content) { setScrollerStyle(content, ScrollerStyle::overlay); }
void legacyScrollers(QWidget* content) { setScrollerStyle(content, ScrollerStyle::legacy); }

OverlayScroller::OverlayScroller(QAbstractScrollArea& area, Qt::Orientation orientation)
    : QWidget(&area),
      area_(area),
      bar_(*(orientation == Qt::Vertical ? area.verticalScrollBar() : area.horizontalScrollBar())),
      orientation_(orientation),
      hideTimer_(new QTimer(this)) {
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_TranslucentBackground);
  setMouseTracking(true);
  hideTimer_->setSingleShot(true);
  connect(hideTimer_, &QTimer::timeout, this, &OverlayScroller::refresh);
  auto scrolled = [this] {
    visibility_.setScrollable(bar_.maximum() > bar_.minimum());
    visibility_.scrolled(now());
    refresh();
  };
  connect(&bar_, &QScrollBar::valueChanged, this, scrolled);
  connect(&bar_, &QScrollBar::rangeChanged, this, scrolled);
  // Sets the flag without recording a scroll, so a new scroller stays hidden until something calls
  // for it.
  visibility_.setScrollable(bar_.maximum() > bar_.minimum());
  raise();
  refresh();
}

bool OverlayScroller::shown() const { return visibility_.visible(now()); }

void OverlayScroller::reposition() {
  const QRect viewport = area_.viewport()->geometry();
  if (orientation_ == Qt::Vertical) {
    // QRect::right() is left + width - 1, hence the + 1: a viewport 300 wide at 0 puts the
    // scroller's left edge at 289.
    setGeometry(viewport.right() + 1 - thickness, viewport.top(), thickness, viewport.height());
  } else {
    // Stops one thickness short so that the two scrollers do not overlap in the corner.
    setGeometry(viewport.left(), viewport.bottom() + 1 - thickness, std::max(viewport.width() - thickness, 0), thickness);
  }
  raise();
}

void OverlayScroller::refresh() {
  const auto time = now();
  update();
  hideTimer_->stop();
  // The wait is rounded up so that the timer does not wake just before the deadline; if it does
  // fire early, refresh finds the deadline still ahead and arms it again. A past deadline arms
  // nothing.
  if (const auto deadline = visibility_.hideDeadline(); deadline && *deadline > time) {
    hideTimer_->start(std::chrono::ceil<std::chrono::milliseconds>(*deadline - time));
  }
}

double OverlayScroller::trackLength() const { return orientation_ == Qt::Vertical ? height() : width(); }

double OverlayScroller::along(const QPointF& point) const { return orientation_ == Qt::Vertical ? point.y() : point.x(); }

QRectF OverlayScroller::knobRect() const {
  const double range = bar_.maximum() - bar_.minimum();
  const double length = trackLength();
  if (range <= 0 || length <= 0) {
    return {};
  }
  const double page = bar_.pageStep();
  // The knob takes the visible share of the content, at least 24 long unless the track is shorter.
  // With a track of 200, a range of 0 to 300 and a page of 100 it is 200 * 100 / 400 = 50, and
  // value 150 puts it at 150 * 150 / 300 = 75.
  const double knob = std::clamp(length * page / (range + page), std::min(24.0, length), length);
  const double offset = (length - knob) * (bar_.value() - bar_.minimum()) / range;
  // A thin knob at rest, wider while the pointer is over the scroller or dragging it.
  const double breadth = hovered_ || dragOffset_ ? 8 : 6;
  // Leaves 2 at the outer edge at either breadth, so the knob widens inward: inset 3 at rest, 1
  // when hovered.
  const double inset = thickness - breadth - 2;
  return orientation_ == Qt::Vertical ? QRectF(inset, offset + 2, breadth, knob - 4) : QRectF(offset + 2, inset, knob - 4, breadth);
}

void OverlayScroller::paintEvent(QPaintEvent*) {
  if (!shown()) {
    return;
  }
  const QRectF knob = knobRect();
  if (knob.isEmpty()) {
    return;
  }
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  const bool dark = AppearanceSource::shared().appearance() == Appearance::dark;
  QColor ink = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
  ink.setAlphaF(hovered_ || dragOffset_ ? 0.55f : 0.4f);
  const double radius = std::min(knob.width(), knob.height()) / 2;
  QPainterPath path;
  path.addRoundedRect(knob, radius, radius);
  painter.fillPath(path, ink);
}

void OverlayScroller::enterEvent(QEnterEvent*) {
  hovered_ = true;
  visibility_.pointerEntered();
  refresh();
}

void OverlayScroller::leaveEvent(QEvent*) {
  hovered_ = false;
  visibility_.pointerLeft(now());
  refresh();
}

void OverlayScroller::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !shown()) {
    event->ignore();
    return;
  }
  const QRectF knob = knobRect();
  const double at = along(event->position());
  const double start = orientation_ == Qt::Vertical ? knob.top() : knob.left();
  const double end = orientation_ == Qt::Vertical ? knob.bottom() : knob.right();
  if (at < start) {
    bar_.triggerAction(QAbstractSlider::SliderPageStepSub);
  } else if (at > end) {
    bar_.triggerAction(QAbstractSlider::SliderPageStepAdd);
  } else {
    // Remembers where on the knob it was grabbed, so the knob does not jump to the pointer on the
    // first move.
    dragOffset_ = at - start;
    visibility_.dragStarted();
  }
  refresh();
}

void OverlayScroller::mouseMoveEvent(QMouseEvent* event) {
  if (!dragOffset_) {
    return;
  }
  const QRectF knob = knobRect();
  // knobRect trims 2 from each end, so 4 is added back here and 2 taken off below. With the
  // numbers in knobRect, a knob grabbed 10 in and moved to 112 gives (112 - 10 - 2) / 150, and so
  // value 200.
  const double knobLength = (orientation_ == Qt::Vertical ? knob.height() : knob.width()) + 4;
  const double travel = trackLength() - knobLength;
  if (travel <= 0) {
    return;
  }
  const double fraction = std::clamp((along(event->position()) - *dragOffset_ - 2) / travel, 0.0, 1.0);
  bar_.setValue(bar_.minimum() + static_cast<int>(std::lround(fraction * (bar_.maximum() - bar_.minimum()))));
}

void OverlayScroller::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && dragOffset_) {
    dragOffset_.reset();
    visibility_.dragEnded(now());
    refresh();
  }
}

}  // namespace quorvex
