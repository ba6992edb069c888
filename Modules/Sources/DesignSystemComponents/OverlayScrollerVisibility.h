// When an overlay scroller is shown: the timing rules of thin scrollers that float over the content.
//
// A scroller is shown while its content can scroll and something calls for it: a scroll (a change of
// the position or of the range), the pointer over the scroller, or a knob drag. Once the last of these
// ends it stays for `hideDelay` and then hides; a new scroll within that time restarts the delay.
// Content that fits shows no scroller whatever happens. The model keeps no clock: callers pass the
// time of each event, ask `visible(now)` and arm a timer for `hideDeadline()`.
//
//   OverlayScrollerVisibility v;
//   v.setScrollable(true);
//   v.scrolled(now);            // visible(now) == true
//   v.visible(now + 2s);        // false: the delay has passed
#pragma once

#include <chrono>
#include <optional>

namespace quorvex {

class OverlayScrollerVisibility {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::milliseconds;

  /// How long a scroller stays after the last scroll, hover or drag ends.
  static constexpr Duration defaultHideDelay{1000};

  explicit OverlayScrollerVisibility(Duration hideDelay = defaultHideDelay) noexcept : hideDelay_(hideDelay) {}

  /// Whether the content is larger than its viewport along this scroller. Default is false.
  void setScrollable(bool scrollable) noexcept;
  void scrolled(TimePoint now) noexcept;
  void pointerEntered() noexcept;
  void pointerLeft(TimePoint now) noexcept;
  void dragStarted() noexcept;
  void dragEnded(TimePoint now) noexcept;

  [[nodiscard]] bool visible(TimePoint now) const noexcept;
  /// When the scroller hides if nothing else happens (in the past once it has hidden); absent while
  /// hovered or dragged, while the content fits, and before anything has shown it.
  [[nodiscard]] std::optional<TimePoint> hideDeadline() const noexcept;

 private:
  void holdUntil(TimePoint until) noexcept;

  Duration hideDelay_;
  bool scrollable_ = false;
  bool hovered_ = false;
  bool dragging_ = false;
  std::optional<TimePoint> shownUntil_;
};

}  // namespace quorvex
