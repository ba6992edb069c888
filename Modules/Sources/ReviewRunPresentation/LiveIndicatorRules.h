// The clock of the live indicators: every value is a function of the frame time t, in seconds since
// the reference date (2001-01-01 UTC), so all indicators on screen turn and pulse in step.
#pragma once

#include "PlatformFoundation/Time.h"

namespace quorvex {

/// The spinner's rotation in degrees: a full clockwise turn every second.
[[nodiscard]] double spinnerAngle(double t);
/// (sin(2πt / 1.6) + 1) / 2, between 0 and 1 with a period of 1.6 seconds.
[[nodiscard]] double pulsePhase(double t);
/// The pulse outline's width (1 to 1.8) and opacity (0.3 to 0.7).
[[nodiscard]] double pulseLineWidth(double t);
[[nodiscard]] double pulseOpacity(double t);
/// The time of a frame drawn now.
[[nodiscard]] double frameTime();

}  // namespace quorvex
