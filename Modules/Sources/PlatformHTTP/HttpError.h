// HttpError: the one error of the HTTP session, the transport failures of a request (the platform's
// URLError). A refused answer (any status) is not an HttpError: the session hands every answer to its
// caller. Cancellation is not one either: a cancelled request throws CancellationError.
//
// localizedDescription() is the platform's wording of the code, fit to show; what() adds libcurl's own
// text for the log. Neither ever holds a request header, so never an API key.
#pragma once

#include <exception>
#include <string>

namespace quorvex {

class HttpError : public std::exception {
 public:
  enum class Code {
    /// No data came for longer than the request's timeout interval.
    timedOut,
    cannotFindHost,
    cannotConnectToHost,
    /// The connection broke while the answer was being received (also a body cut short).
    networkConnectionLost,
    secureConnectionFailed,
    /// Not an http or https URL, or not a URL at all.
    unsupportedURL,
    /// The server's answer is not HTTP.
    badServerResponse,
    tooManyRedirects,
    /// A header name or value holds a line break or a NUL character; nothing was sent.
    invalidHeader,
    /// Any other failure of the transfer.
    other,
  };

  /// `detail` is libcurl's text for the log (no secrets).
  explicit HttpError(Code code, std::string detail = {});

  [[nodiscard]] Code code() const noexcept { return code_; }
  /// "The request timed out.", "The network connection was lost." …
  [[nodiscard]] const std::string& localizedDescription() const noexcept { return localizedDescription_; }
  [[nodiscard]] const std::string& detail() const noexcept { return detail_; }
  /// E.g. "HttpError(timedOut): The request timed out."
  [[nodiscard]] const char* what() const noexcept override { return description_.c_str(); }

  friend bool operator==(const HttpError& a, const HttpError& b) noexcept { return a.code_ == b.code_; }

 private:
  Code code_;
  std::string detail_;
  std::string localizedDescription_;
  std::string description_;
};

[[nodiscard]] const char* caseName(HttpError::Code code) noexcept;

}  // namespace quorvex
