// The values an HTTP exchange is made of: the request to send (`HttpRequest`), the head of the answer
// (`HttpResponse`, its status and header fields) and the header map (`HttpHeaders`), looked up ignoring
// case because HTTP/2 answers carry lower-case names.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvex {

/// Header fields in arrival order; names compare ignoring ASCII case.
class HttpHeaders {
 public:
  using Field = std::pair<std::string, std::string>;

  HttpHeaders() = default;
  HttpHeaders(std::initializer_list<Field> fields);

  /// Adds a field. A second field of the same name is joined to the first with ", ", as the platform
  /// folds repeated fields into one value.
  void add(std::string_view name, std::string_view value);
  /// The value under `name`, any case; nullopt when absent.
  [[nodiscard]] std::optional<std::string> value(std::string_view name) const;
  [[nodiscard]] const std::vector<Field>& fields() const noexcept { return fields_; }
  [[nodiscard]] bool empty() const noexcept { return fields_.empty(); }
  void clear() noexcept { fields_.clear(); }

 private:
  std::vector<Field> fields_;
};

struct HttpRequest {
  /// "GET", "POST", …
  std::string method = "GET";
  /// An http or https URL; any other scheme is refused (HttpError::unsupportedURL).
  std::string url;
  /// Sent in this order. Names and values may not hold CR, LF or NUL.
  std::vector<HttpHeaders::Field> headerFields;
  /// Sent when not empty.
  std::string body;
  /// The longest the request may wait for data (while connecting, sending or receiving) before it
  /// fails with HttpError::timedOut. An idle limit, not a total one: a long answer that keeps
  /// arriving is never cut off. Default: 60 s.
  std::chrono::milliseconds timeoutInterval{60'000};
};

/// The head of the final answer (after any redirects the session followed).
struct HttpResponse {
  int statusCode = 0;
  HttpHeaders headers;
};

}  // namespace quorvex
