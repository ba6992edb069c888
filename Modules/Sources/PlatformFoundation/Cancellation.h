// Cooperative cancellation (Swift task cancellation) over std::stop_source / std::stop_token.
//
// A CancelSource owns the request; CancelTokens observe it and are passed down to every blocking call.
// A cancelled operation throws CancellationError, which is distinct from every other error: catch it
// only to clean up and rethrow, never to report a failure.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <stop_token>
#include <utility>
#include <vector>

namespace quorvex {

/// Thrown by any operation that stopped because it was cancelled.
class CancellationError : public std::exception {
 public:
  const char* what() const noexcept override { return "CancellationError()"; }
};

/// True when the exception is a CancellationError.
[[nodiscard]] bool isCancellation(const std::exception_ptr& error) noexcept;

class CancelToken {
 public:
  /// A token that is never cancelled.
  CancelToken() = default;
  explicit CancelToken(std::stop_token token) : token_(std::move(token)) {}

  [[nodiscard]] bool isCancelled() const noexcept { return token_.stop_requested(); }
  /// Throws CancellationError when cancelled.
  void throwIfCancelled() const {
    if (isCancelled()) throw CancellationError();
  }
  [[nodiscard]] const std::stop_token& stopToken() const noexcept { return token_; }

 private:
  std::stop_token token_;
};

class CancelSource {
 public:
  CancelSource() = default;
  /// A source that is cancelled whenever `parent` is (and may also be cancelled on its own).
  explicit CancelSource(const CancelToken& parent);
  CancelSource(const CancelSource&) = delete;
  CancelSource& operator=(const CancelSource&) = delete;
  CancelSource(CancelSource&&) noexcept = default;
  CancelSource& operator=(CancelSource&&) noexcept = default;
  ~CancelSource();

  [[nodiscard]] CancelToken token() const { return CancelToken(source_.get_token()); }
  /// Requests cancellation; returns false when it had already been requested.
  bool cancel() noexcept { return source_.request_stop(); }
  [[nodiscard]] bool isCancelled() const noexcept { return source_.stop_requested(); }

 private:
  std::stop_source source_;
  std::unique_ptr<std::stop_callback<std::function<void()>>> parentLink_;
};

/// Runs a callback when the token is cancelled (at once, on this thread, if it already is), for as
/// long as the registration lives. The callback runs on the thread that cancels: keep it short.
class CancelRegistration {
 public:
  CancelRegistration() = default;
  CancelRegistration(const CancelToken& token, std::function<void()> callback);
  CancelRegistration(CancelRegistration&&) noexcept = default;
  CancelRegistration& operator=(CancelRegistration&&) noexcept = default;

 private:
  std::unique_ptr<std::stop_callback<std::function<void()>>> callback_;
};

}  // namespace quorvex
