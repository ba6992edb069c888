// The state of a panel reviewer's chip in the run banner, and what each state shows.
#pragma once

#include "CoreReviewEngine/ReviewEngineValues.h"
#include "CoreStreaming/ReviewActivity.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quorvex {

enum class ReviewerChipState { complete, active, queued, succeeded, failed, cancelled };

/// An outcome wins. Without one: in a parallel run (`parallelPhase` present) the reviewer's activity
/// decides (running: active, queued: queued, finished: complete); otherwise the running index does:
/// none gives complete, ordinal == index + 1 active, a later ordinal queued, an earlier one complete.
[[nodiscard]] ReviewerChipState reviewerChipState(std::int64_t ordinal, std::optional<std::int64_t> runningIndex,
                                                  const std::optional<ReviewerOutcome>& outcome,
                                                  std::optional<ReviewActivityPhase> parallelPhase = std::nullopt);

/// Queued and cancelled chips are dimmed to 0.55.
[[nodiscard]] bool isDimmed(ReviewerChipState state) noexcept;

/// "No findings" (none or 0), "1 finding", "N findings" (no grouping).
[[nodiscard]] std::string findingsLabel(std::optional<std::int64_t> findingCount);

/// The breathing ring of the active chip at time t (seconds since the reference date).
struct PulseLook {
  double lineWidth = 1;
  double opacity = 1;

  friend bool operator==(const PulseLook&, const PulseLook&) = default;
};
[[nodiscard]] PulseLook activeRingLook(double t);

}  // namespace quorvex
