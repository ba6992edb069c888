/*
 * Turns errors into text for the settings panes. The two factories pair a Case with its message
 * through the private constructor, so kind() and what() agree, while describeError hands its
 * pointer on to errorDescription.
 */
#include "FeaturesSettings/SettingsErrors.h"
#include "PlatformFoundation/ErrorDescription.h"

namespace quorvex {

std::string describeError(const std::exception_ptr& error) {
  return errorDescription(error);
}

ProviderSettingsError::ProviderSettingsError(Case kind, const std::string& description)
    : std::runtime_error(description), kind_(kind) {}

ProviderSettingsError ProviderSettingsError::invalidBaseURL(const std::string& text) {
  return ProviderSettingsError(Case::invalidBaseURL, "Base URL is not valid: " + text);
}

ProviderSettingsError ProviderSettingsError::missingDisplayName() {
  return ProviderSettingsError(Case::missingDisplayName, "Provider name is required.");
}

}  // namespace quorvex
