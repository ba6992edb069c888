/*
 * Both functions rethrow the stored exception to learn its type, so the order of the handlers
 * decides which text is returned.
 */
#include "PlatformFoundation/ErrorDescription.h"

#include <system_error>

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

std::string userErrorMessage(const std::exception_ptr& error, std::string_view fallback) {
  if (!error) return std::string(fallback);
  try {
    std::rethrow_exception(error);
  } catch (const UserReadableError& e) {
    return e.userMessage();
  } catch (const std::system_error&) {
    // Must precede the std::exception handler, which would also match and return what(). An error
    // that is also a UserReadableError was already caught above and keeps its message.
    return std::string(fallback);
  } catch (const std::exception& e) {
    if (const auto* readable = dynamic_cast<const UserReadableError*>(&e)) return readable->userMessage();
    return e.what();
  } catch (...) {
    return std::string(fallback);
  }
}

}  // namespace quorvex
