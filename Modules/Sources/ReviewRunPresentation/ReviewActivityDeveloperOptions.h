// The developer option that lets the review activity views show raw reasoning text: a settings boolean,
// false unless a developer sets it. Screens read it once per window and hand it to the timeline's
// `showRawThoughts`.
#pragma once

#include "PlatformFoundation/SettingsStore.h"

#include <string_view>

namespace quorvex {

// The key the developer settings pane writes.
inline constexpr std::string_view showRawReviewThoughtsKey = "dev.showRawReviewThoughts";

/// The stored option; false when absent or stored with another type.
[[nodiscard]] inline bool showRawReviewThoughts(const SettingsStore& settings) {
  return settings.boolValue(showRawReviewThoughtsKey).value_or(false);
}

}  // namespace quorvex
