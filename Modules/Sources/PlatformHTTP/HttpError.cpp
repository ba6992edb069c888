/*
 * Turns a transport failure code into the texts an HttpError carries. The constructor looks up a
 * sentence and a case name for the code and joins them, with the optional detail, into the string
 * that what() returns. All texts are therefore built once, at construction, and the accessors only
 * hand out stored strings.
 */
#include "PlatformHTTP/HttpError.h"

#include <utility>

namespace quorvex {

namespace {

// The platform's texts for the same conditions, so that screens read alike everywhere.
const char* platformDescription(HttpError::Code code) {
  switch (code) {
    case HttpError::Code::timedOut:
      return "The request timed out.";
    case HttpError::Code::cannotFindHost:
      return "A server with the specified hostname could not be found.";
    case HttpError::Code::cannotConnectToHost:
      return "Could not connect to the server.";
    case HttpError::Code::networkConnectionLost:
      return "The network connection was lost.";
    case HttpError::Code::secureConnectionFailed:
      return "An SSL error has occurred and a secure connection to the server cannot be made.";
    case HttpError::Code::unsupportedURL:
      return "unsupported URL";
    case HttpError::Code::badServerResponse:
      return "The server returned a response that could not be read.";
    case HttpError::Code::tooManyRedirects:
      return "too many HTTP redirects";
    case HttpError::Code::invalidHeader:
      return "The request has a header that cannot be sent.";
    case HttpError::Code::other:
      return "The operation couldn\u2019t be completed.";
  }
  // Reached only by a value outside the enumeration. The switch has no default, so a compiler can
  // warn when a new code has no text yet.
  return "";
}

}  // namespace

// The names are string literals, so the pointer stays valid for the whole run and nobody frees it.
const char* caseName(HttpError::Code code) noexcept {
  switch (code) {
    case HttpError::Code::timedOut:
      return "timedOut";
    case HttpError::Code::cannotFindHost:
      return "cannotFindHost";
    case HttpError::Code::cannotConnectToHost:
      return "cannotConnectToHost";
    case HttpError::Code::networkConnectionLost:
      return "networkConnectionLost";
    case HttpError::Code::secureConnectionFailed:
      return "secureConnectionFailed";
    case HttpError::Code::unsupportedURL:
      return "unsupportedURL";
    case HttpError::Code::badServerResponse:
      return "badServerResponse";
    case HttpError::Code::tooManyRedirects:
      return "tooManyRedirects";
    case HttpError::Code::invalidHeader:
      return "invalidHeader";
    case HttpError::Code::other:
      return "other";
  }
  return "";
}

HttpError::HttpError(Code code, std::string detail)
    : code_(code), detail_(std::move(detail)), localizedDescription_(platformDescription(code)) {
  // With timedOut and the detail "idle" this gives "HttpError(timedOut): The request timed out.
  // [idle]"; an empty detail leaves the brackets out.
  description_ = std::string("HttpError(") + caseName(code) + "): " + localizedDescription_;
  if (!detail_.empty()) description_ += " [" + detail_ + "]";
}

}  // namespace quorvex
