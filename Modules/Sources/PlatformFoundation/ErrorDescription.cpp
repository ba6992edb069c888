#include "PlatformFoundation/ErrorDescription.h"

namespace quorvex {

std::string errorDescription(const std::exception_ptr& error, std::string_view fallback) {
  if (!error) return std::string(fallback);
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return std::string(fallback);
  }
}

}  // namespace quorvex
