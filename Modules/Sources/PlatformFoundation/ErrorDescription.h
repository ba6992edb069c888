// The text logged for a caught error (errorDescription: what(), which may be a case dump) and the
// sentence shown for it (userErrorMessage: the error's own user message).
//
//   catch (...) { log.error("diff failed: {}", errorDescription(std::current_exception())); }
//   catch (...) { shown = userErrorMessage(std::current_exception(), "The diff could not be loaded."); }
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace quorvex {

/// what() of a std::exception; `fallback` for anything else and for a null pointer.
[[nodiscard]] std::string errorDescription(const std::exception_ptr& error, std::string_view fallback = "Unknown error");

/// An error that can say in a sentence what failed and what to do; what() stays for the log.
class UserReadableError {
 public:
  virtual ~UserReadableError() = default;
  [[nodiscard]] virtual std::string userMessage() const = 0;
};

/// The user message of a UserReadableError; `fallback` for a null pointer, for anything that is no
/// std::exception and for the standard library's system and file-system errors (whose texts name
/// calls and paths); what() of any other std::exception.
[[nodiscard]] std::string userErrorMessage(const std::exception_ptr& error, std::string_view fallback);

}  // namespace quorvex
