// The timing of the collapsed sidebar's hover flyout: resting on the tile for 0.4 s asks for the flyout
// to open; leaving both the tile and the flyout for 0.25 s asks for it to close; coming back in time
// cancels the close. The open state belongs to the owner: the timers only ask through `request`.
#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace quorvex {

class FlyoutHoverTimers : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds openDelay{400};
  static constexpr std::chrono::milliseconds closeDelay{250};

  /// `isPresented` reads the owner's open state; `request` asks it to open (true) or close (false).
  FlyoutHoverTimers(std::function<bool()> isPresented, std::function<void(bool)> request, QObject* parent = nullptr);

  void anchorHoverChanged(bool inside);
  void flyoutHoverChanged(bool inside);
  /// Cancels both pending requests (the entry went away).
  void cancel();

  [[nodiscard]] bool isOpenPending() const { return open_.isActive(); }
  [[nodiscard]] bool isClosePending() const { return close_.isActive(); }

 private:
  void scheduleClose();

  std::function<bool()> isPresented_;
  std::function<void(bool)> request_;
  // Children named "flyoutOpen" and "flyoutClose", so tests can find and fire them.
  QTimer open_{this};
  QTimer close_{this};
};

}  // namespace quorvex
