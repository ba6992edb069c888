/*
 * Lays a sidebar and content side by side with a divider that can be dragged. An invisible band
 * over the divider catches the mouse, and eventFilter turns press, move and release into a
 * provisional width in dragWidth_, which layoutPanes prefers to the one from widths_. Only the
 * release hands the width to widths_ to be persisted, so a drag in progress stores nothing.
 */
#include "DesignSystemComponents/ResizableSplit.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemTokens/Palette.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace quorvex {

ResizableSplit::ResizableSplit(SettingsStore& store, const std::string& storageKey, SplitWidthLimits limits,
                               QWidget* sidebar, QWidget* content, QWidget* parent)
    : QWidget(parent),
      widths_(store, storageKey, limits),
      sidebar_(sidebar),
      content_(content),
      band_(new QWidget(this)) {
  sidebar_->setParent(this);
  content_->setParent(this);
  band_->setObjectName(QStringLiteral("dividerBand"));
  band_->setCursor(Qt::SplitHCursor);
  band_->setAttribute(Qt::WA_NoSystemBackground);
  band_->installEventFilter(this);
  band_->raise();
  setMinimumSize(0, 0);
}

void ResizableSplit::setLimits(const SplitWidthLimits& limits) {
  if (widths_.updateLimits(limits)) {
    layoutPanes();
  }
}

QSize ResizableSplit::sizeHint() const {
  const SplitWidthLimits& l = widths_.limits();
  return QSize(static_cast<int>(std::ceil(widths_.preferredSidebarWidth() + dividerThickness + l.minContentWidth)), 480);
}

void ResizableSplit::layoutPanes() {
  PaneFrames frames = widths_.paneFrames(width(), height(), dividerThickness);
  // During a drag the provisional width replaces the one from widths_, and the content takes what
  // is left, never less than 0.
  if (dragWidth_) {
    frames.sidebar.width = *dragWidth_;
    frames.content.x = *dragWidth_ + dividerThickness;
    frames.content.width = std::max(width() - *dragWidth_ - dividerThickness, 0.0);
  }
  auto toRect = [](const PaneRect& r) {
    return QRect(static_cast<int>(std::lround(r.x)), static_cast<int>(std::lround(r.y)),
                 static_cast<int>(std::lround(r.width)), static_cast<int>(std::lround(r.height)));
  };
  sidebar_->setGeometry(toRect(frames.sidebar));
  content_->setGeometry(toRect(frames.content));
  // The band is centred on the divider line and raised again after each layout, so that neither
  // pane covers it and takes its mouse events.
  const double centre = frames.sidebar.width + dividerThickness / 2.0;
  band_->setGeometry(static_cast<int>(std::lround(centre - dividerBandWidth / 2.0)), 0, dividerBandWidth, height());
  band_->raise();
  update();
}

void ResizableSplit::resizeEvent(QResizeEvent*) { layoutPanes(); }

void ResizableSplit::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(QRect(sidebar_->geometry().right() + 1, 0, dividerThickness, height()),
                   toQColor(Palette::standard().border, AppearanceSource::shared().appearance()));
}

bool ResizableSplit::eventFilter(QObject* watched, QEvent* event) {
  if (watched != band_) {
    return QWidget::eventFilter(watched, event);
  }
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) {
        return false;
      }
      const double x = band_->mapTo(this, mouse->position()).x();
      dragWidth_ = sidebar_->width();
      // The distance from the sidebar's width to the pointer is kept through the drag: grabbed at
      // 243 with a sidebar of 240 it is 3, so moving to 303 asks for 300 and the divider does not
      // jump.
      dragGrabOffset_ = x - *dragWidth_;
      return true;
    }
    case QEvent::MouseMove: {
      if (!dragWidth_) {
        return false;
      }
      // Measured in the split's coordinates, as the band itself moves during the drag.
      const double x = band_->mapTo(this, static_cast<QMouseEvent*>(event)->position()).x();
      dragWidth_ = widths_.constrainDividerPosition(x - dragGrabOffset_, width(), dividerThickness);
      layoutPanes();
      return true;
    }
    case QEvent::MouseButtonRelease: {
      if (!dragWidth_ || static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) {
        return false;
      }
      // The drop: the only moment the width is written.
      const double dropped = *dragWidth_;
      // Cleared before layoutPanes, which would otherwise go on using the drag width instead of
      // the one from widths_.
      dragWidth_.reset();
      widths_.persistSidebarWidth(dropped);
      layoutPanes();
      return true;
    }
    case QEvent::Paint:
      return true;  // the band is invisible; the split draws the line under it
    default:
      return false;
  }
}

}  // namespace quorvex
