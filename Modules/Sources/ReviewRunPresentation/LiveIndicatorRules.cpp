/*
 * Stateless curves from a time to angle, width and opacity; the last two share one phase, so the
 * stroke is widest when most opaque.
 */
#include "ReviewRunPresentation/LiveIndicatorRules.h"

#include <cmath>
#include <numbers>

namespace quorvex {

double spinnerAngle(double t) { return std::fmod(t, 1.0) * 360.0; }

double pulsePhase(double t) { return (std::sin(2 * t * std::numbers::pi / 1.6) + 1) / 2; }

double pulseLineWidth(double t) { return 1 + 0.8 * pulsePhase(t); }

double pulseOpacity(double t) { return 0.3 + 0.4 * pulsePhase(t); }

double frameTime() { return secondsSinceReferenceDate(now()); }

}  // namespace quorvex
