// Cooperative cancellation over std::stop_source / std::stop_token.
#include "PlatformFoundation/Cancellation.h"

#include <utility>

namespace quorvex {

bool isCancellation(const std::exception_ptr& error) noexcept {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const CancellationError&) {
    return true;
  } catch (...) {
    return false;
  }
}

CancelSource::CancelSource(const CancelToken& parent) {
  if (!parent.stopToken().stop_possible()) return;
  // The link holds its own handle on our stop state, not `this`: a CancelSource may be moved while
  // the parent is being cancelled on another thread.
  parentLink_ = std::make_unique<std::stop_callback<std::function<void()>>>(
      parent.stopToken(), std::function<void()>([source = source_]() mutable { source.request_stop(); }));
}

// The parent link goes first (it is declared last), so no parent cancellation arrives half-way.
CancelSource::~CancelSource() = default;

CancelRegistration::CancelRegistration(const CancelToken& token, std::function<void()> callback) {
  if (!callback || !token.stopToken().stop_possible()) return;
  callback_ = std::make_unique<std::stop_callback<std::function<void()>>>(token.stopToken(), std::move(callback));
}

}  // namespace quorvex
