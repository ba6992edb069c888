// The runner's logger (category "ReviewEngine.Runner"), created on first use, and the small texts its
// lines share. Private to the module.
#pragma once

#include "PlatformFoundation/Logger.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quorvex::runnerlog {

[[nodiscard]] const Logger& logger();

/// The display name, or "solo" for a pass without a reviewer.
[[nodiscard]] inline std::string reviewerLabel(const std::optional<std::string>& displayName) {
  return displayName.value_or("solo");
}

/// The decimal text, or "-" when absent.
[[nodiscard]] inline std::string countOrDash(const std::optional<std::int64_t>& value) {
  return value ? std::to_string(*value) : std::string("-");
}

/// The description of an exception for the log.
[[nodiscard]] std::string describe(const std::exception_ptr& error);

}  // namespace quorvex::runnerlog
