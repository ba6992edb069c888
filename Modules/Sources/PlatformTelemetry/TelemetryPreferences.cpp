/*
 * Reads and writes one boolean through the caller's settings store, keeping no copy of its own.
 */
#include "PlatformTelemetry/TelemetryPreferences.h"

namespace quorvex {

bool TelemetryPreferences::isEnabled(const SettingsStore& settings) { return settings.boolValue(key).value_or(false); }

void TelemetryPreferences::setEnabled(bool enabled, SettingsStore& settings) { settings.setBool(key, enabled); }

}  // namespace quorvex
