// The text shown or logged for a caught error.
//
//   catch (...) { message = "Could not load diff: " + errorDescription(std::current_exception()); }
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace quorvex {

/// what() of a std::exception; `fallback` for anything else and for a null pointer.
[[nodiscard]] std::string errorDescription(const std::exception_ptr& error, std::string_view fallback = "Unknown error");

}  // namespace quorvex
