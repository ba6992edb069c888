// The text the settings panes show for an error, and the errors of the providers pane.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace quorvex {

/// The error's own description (what() of a std::exception); "Unknown error" for anything else.
[[nodiscard]] std::string describeError(const std::exception_ptr& error);

/// A provider that cannot be saved; what() is the text the pane shows.
class ProviderSettingsError : public std::runtime_error {
 public:
  enum class Case { invalidBaseURL, missingDisplayName };

  /// "Base URL is not valid: " followed by the text.
  [[nodiscard]] static ProviderSettingsError invalidBaseURL(const std::string& text);
  /// "Provider name is required."
  [[nodiscard]] static ProviderSettingsError missingDisplayName();

  [[nodiscard]] Case kind() const noexcept { return kind_; }

 private:
  ProviderSettingsError(Case kind, const std::string& description);
  Case kind_;
};

}  // namespace quorvex
