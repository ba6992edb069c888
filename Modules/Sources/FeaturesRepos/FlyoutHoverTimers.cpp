/*
 * Turns hover changes into open and close requests through two single-shot timers. Entering the
 * tile or the flyout stops a pending close, so the pointer can cross between them. Both callbacks
 * are called unchecked and must be set.
 */
#include "FeaturesRepos/FlyoutHoverTimers.h"

#include <utility>

namespace quorvex {

FlyoutHoverTimers::FlyoutHoverTimers(std::function<bool()> isPresented, std::function<void(bool)> request,
                                     QObject* parent)
    : QObject(parent), isPresented_(std::move(isPresented)), request_(std::move(request)) {
  open_.setObjectName("flyoutOpen");
  close_.setObjectName("flyoutClose");
  open_.setSingleShot(true);
  close_.setSingleShot(true);
  open_.setInterval(openDelay);
  close_.setInterval(closeDelay);
  connect(&open_, &QTimer::timeout, this, [this] { request_(true); });
  connect(&close_, &QTimer::timeout, this, [this] { request_(false); });
}

void FlyoutHoverTimers::anchorHoverChanged(bool inside) {
  if (inside) {
    close_.stop();
    if (isPresented_()) {
      open_.stop();
      return;
    }
    open_.start();  // restarts a pending wait
    return;
  }
  // Dropping the wait means that passing over the tile for 300 ms opens nothing.
  open_.stop();
  scheduleClose();
}

void FlyoutHoverTimers::flyoutHoverChanged(bool inside) {
  if (inside) {
    close_.stop();
  } else {
    scheduleClose();
  }
}

void FlyoutHoverTimers::scheduleClose() {
  // With nothing open there is nothing to close, so no request is sent.
  if (!isPresented_()) return;
  close_.start();
}

void FlyoutHoverTimers::cancel() {
  open_.stop();
  close_.stop();
}

}  // namespace quorvex
