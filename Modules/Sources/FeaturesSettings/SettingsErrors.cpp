#include "FeaturesSettings/SettingsErrors.h"

namespace quorvex {

std::string describeError(const std::exception_ptr& error) {
  if (!error) return "Unknown error";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error";
  }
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
