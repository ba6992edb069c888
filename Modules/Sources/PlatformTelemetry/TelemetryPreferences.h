// Whether the user allows telemetry: one flag in the given settings, off unless stored as true. It is
// a preference only: this application collects and sends nothing, whatever the value.
#pragma once

#include "PlatformFoundation/SettingsStore.h"

#include <string_view>

namespace quorvex {

struct TelemetryPreferences {
  static constexpr std::string_view key = "telemetry.enabled";

  /// The stored flag; false when absent.
  [[nodiscard]] static bool isEnabled(const SettingsStore& settings);
  /// Stores the flag (false is stored, not removed).
  static void setEnabled(bool enabled, SettingsStore& settings);

  TelemetryPreferences() = delete;
};

}  // namespace quorvex
