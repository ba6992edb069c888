/*
 * Pure rules that map a reviewer's outcome, phase or position to a chip state, and a state, count
 * or time to what the chip shows.
 */
#include "ReviewRunPresentation/ReviewerChipRules.h"

#include "ReviewRunPresentation/LiveIndicatorRules.h"

namespace quorvex {

ReviewerChipState reviewerChipState(std::int64_t ordinal, std::optional<std::int64_t> runningIndex,
                                    const std::optional<ReviewerOutcome>& outcome,
                                    std::optional<ReviewActivityPhase> parallelPhase) {
  // Each listed case returns, so the parallel phase is read only without an outcome and the
  // running index only without both.
  if (outcome) {
    switch (outcome->which) {
      case ReviewerOutcome::Case::succeeded:
        return ReviewerChipState::succeeded;
      case ReviewerOutcome::Case::failed:
        return ReviewerChipState::failed;
      case ReviewerOutcome::Case::cancelled:
        return ReviewerChipState::cancelled;
    }
  }
  if (parallelPhase) {
    switch (*parallelPhase) {
      case ReviewActivityPhase::running:
        return ReviewerChipState::active;
      case ReviewActivityPhase::queued:
        return ReviewerChipState::queued;
      case ReviewActivityPhase::finished:
        return ReviewerChipState::complete;
    }
  }
  if (!runningIndex) return ReviewerChipState::complete;
  // Ordinals count from 1 and the running index from 0, hence the + 1: with index 2, ordinal 3 is
  // active, 4 is queued and 2 is complete.
  if (ordinal == *runningIndex + 1) return ReviewerChipState::active;
  if (ordinal > *runningIndex + 1) return ReviewerChipState::queued;
  return ReviewerChipState::complete;
}

bool isDimmed(ReviewerChipState state) noexcept {
  return state == ReviewerChipState::queued || state == ReviewerChipState::cancelled;
}

std::string findingsLabel(std::optional<std::int64_t> findingCount) {
  const std::int64_t n = findingCount.value_or(0);
  if (n == 0) return "No findings";
  if (n == 1) return "1 finding";
  return std::to_string(n) + " findings";
}

// Width and opacity rise together with the phase: phase 0 gives 1 and 0.2, phase 1 gives 1.6 and
// 0.55.
PulseLook activeRingLook(double t) {
  const double p = pulsePhase(t);
  return PulseLook{1 + 0.6 * p, 0.2 + 0.35 * p};
}

}  // namespace quorvex
