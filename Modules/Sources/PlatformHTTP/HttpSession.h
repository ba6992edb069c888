// HttpSession: sends HTTP requests over libcurl, the platform's URL session. One transfer per call,
// run on the calling thread, which it blocks until the answer has been read or the transfer failed.
//
//   struct Printer : HttpResponseReceiver {
//     void didReceiveResponse(const HttpResponse& r) override { status = r.statusCode; }
//     bool didReceiveData(std::string_view bytes) override { std::cout << bytes; return true; }
//     int status = 0;
//   };
//   Printer printer;
//   HttpSession::shared()->send(request, printer, token);  // throws HttpError or CancellationError
//
// Promises:
//  - The receiver hears, on the calling thread, didReceiveResponse once (the head of the final answer,
//    whatever its status), then didReceiveData for each piece of the body as it arrives. Returning
//    false from didReceiveData stops reading: send() then returns normally. An exception the receiver
//    throws stops the transfer and leaves send() unchanged.
//  - The pieces are the body decoded: a gzip or deflate body comes inflated, piece by piece, so a
//    receiver that counts what it keeps and stops at its limit is bounded however small the body was
//    on the wire (load() does so).
//  - Only http and https are spoken, on redirects too: any other scheme fails with unsupportedURL
//    before anything is read or sent (a file: URL is never opened).
//  - Redirects are followed up to `maximumRedirects`. Credentials never travel to another origin: the
//    Authorization header is dropped when a redirect leads to another host, port or scheme.
//  - `timeoutInterval` is an idle limit (see HttpRequest); a stream that keeps sending lives on.
//  - Cancelling `token` ends the transfer at once (the thread is woken), with CancellationError.
//  - Transport failures are HttpError; a refused answer (404, 500 …) is an answer, not an error.
// The session holds no state between calls (no connection is reused) and may be used from any number
// of threads at once.
#pragma once

#include "PlatformFoundation/Cancellation.h"
#include "PlatformHTTP/HttpError.h"
#include "PlatformHTTP/HttpMessages.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

class HttpResponseReceiver {
 public:
  virtual ~HttpResponseReceiver() = default;
  /// The head of the final answer; called once, before any data.
  virtual void didReceiveResponse(const HttpResponse& response) = 0;
  /// The next bytes of the body. Return false to stop reading (not an error).
  virtual bool didReceiveData(std::string_view bytes) = 0;
};

class HttpSession {
 public:
  struct Configuration {
    /// Caps every request's timeout interval (tests use it to reach a timeout in a second).
    /// Default: no cap.
    std::chrono::milliseconds maximumIdleTimeout = std::chrono::milliseconds::max();
    /// Host name overrides in libcurl's "host:port:address" form, so that tests can send a request
    /// for a named host to a local server. Default: none.
    std::vector<std::string> resolveOverrides;
    /// Redirects followed before tooManyRedirects. Default 10.
    long maximumRedirects = 10;
  };

  /// The process-wide session with the default configuration.
  [[nodiscard]] static const std::shared_ptr<const HttpSession>& shared();

  HttpSession();
  explicit HttpSession(Configuration configuration);

  [[nodiscard]] const Configuration& configuration() const noexcept { return configuration_; }

  /// Sends the request and streams the answer to `receiver` (promises above). Throws HttpError,
  /// CancellationError, or what the receiver threw.
  void send(const HttpRequest& request, HttpResponseReceiver& receiver, const CancelToken& token = {}) const;

  /// The most of an error answer's body worth keeping: its first MiB. Enough for any error text; a
  /// longer body is cut there and the rest is not read.
  static constexpr std::size_t maximumErrorBodyBytes = std::size_t{1} << 20;

  /// How much of a body load() keeps, in bytes as delivered: after libcurl's content decoding (gzip,
  /// deflate …), so a small compressed body cannot grow past the limit.
  struct BodyLimits {
    /// Of an answer with a 2xx status. Default 32 MiB.
    std::size_t success = std::size_t{32} << 20;
    /// Of an answer with any other status. Default maximumErrorBodyBytes.
    std::size_t failure = maximumErrorBodyBytes;
  };

  struct LoadedResponse {
    HttpResponse response;
    /// The body, as received (bytes, not checked as UTF-8), up to the limit.
    std::string body;
    /// The body was longer than the limit: `body` holds its first bytes up to the limit and the
    /// transfer stopped there.
    bool truncated = false;
  };
  /// Sends the request and reads the answer into memory, up to `limits` (the defaults without).
  [[nodiscard]] LoadedResponse load(const HttpRequest& request, const CancelToken& token = {}) const;
  [[nodiscard]] LoadedResponse load(const HttpRequest& request, const CancelToken& token, BodyLimits limits) const;

 private:
  Configuration configuration_;
};

}  // namespace quorvex
