/*
 * Decides from timed events whether an overlay scroller shows. Hover and drag are flags that hold
 * it open; a scroll, or the end of either flag, sets a shared expiry through holdUntil. visible
 * and hideDeadline combine that expiry with the flags and with whether the content can scroll.
 */
#include "DesignSystemComponents/OverlayScrollerVisibility.h"

namespace quorvex {

void OverlayScrollerVisibility::setScrollable(bool scrollable) noexcept { scrollable_ = scrollable; }

void OverlayScrollerVisibility::holdUntil(TimePoint until) noexcept {
  // The expiry only moves later, so an event with an earlier time cannot shorten a stay already
  // granted.
  if (!shownUntil_ || *shownUntil_ < until) {
    shownUntil_ = until;
  }
}

void OverlayScrollerVisibility::scrolled(TimePoint now) noexcept { holdUntil(now + hideDelay_); }

void OverlayScrollerVisibility::pointerEntered() noexcept { hovered_ = true; }

void OverlayScrollerVisibility::pointerLeft(TimePoint now) noexcept {
  if (hovered_) {
    hovered_ = false;
    holdUntil(now + hideDelay_);
  }
}

void OverlayScrollerVisibility::dragStarted() noexcept { dragging_ = true; }

void OverlayScrollerVisibility::dragEnded(TimePoint now) noexcept {
  if (dragging_) {
    dragging_ = false;
    holdUntil(now + hideDelay_);
  }
}

bool OverlayScrollerVisibility::visible(TimePoint now) const noexcept {
  if (!scrollable_) {
    return false;
  }
  return hovered_ || dragging_ || (shownUntil_ && now < *shownUntil_);
}

std::optional<OverlayScrollerVisibility::TimePoint> OverlayScrollerVisibility::hideDeadline() const noexcept {
  if (!scrollable_ || hovered_ || dragging_) {
    return std::nullopt;
  }
  return shownUntil_;
}

}  // namespace quorvex
