// Gzip for tests of HTTP clients: a body to send with "Content-Encoding: gzip", such as a small one
// that inflates to far more.
#pragma once

#include <string>
#include <string_view>

namespace quorvex::testing {

/// `bytes` in the gzip format (best compression).
[[nodiscard]] std::string gzipped(std::string_view bytes);

}  // namespace quorvex::testing
