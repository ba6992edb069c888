// One reviewer of a panel in the run banner: ordinal, vendor avatar, maker name, gateway tag and model
// slug, and on the right a status by outcome (findings label, "Didn’t run", or the failure reason in
// `danger` with the full reason as tooltip). The chip's state decides its border, the breathing ring
// of the reviewer at work and the dimming of queued and cancelled reviewers; a change of state fades
// over 0.2 seconds.
#pragma once

#include "CoreReviewEngine/ReviewEngineValues.h"
#include "ReviewPresentation/ReviewerSlot.h"
#include "ReviewRunPresentation/ReviewerChipRules.h"

#include <QWidget>

#include <cstdint>
#include <optional>

class QGraphicsOpacityEffect;
class QVariantAnimation;

namespace quorvex {

class FrameClock;

struct ReviewerChipInput {
  ReviewerSlot slot;
  std::optional<std::int64_t> runningIndex;
  std::optional<ReviewerOutcome> outcome;
  std::optional<std::int64_t> findingCount;
  /// The reviewer's activity in a parallel run in progress.
  std::optional<ReviewActivityPhase> parallelPhase;
  friend bool operator==(const ReviewerChipInput&, const ReviewerChipInput&) = default;
};

class ReviewerChip : public QWidget {
 public:
  explicit ReviewerChip(ReviewerChipInput input, QWidget* parent = nullptr);

  [[nodiscard]] ReviewerChipState state() const noexcept { return state_; }
  [[nodiscard]] const ReviewerChipInput& input() const noexcept { return input_; }
  [[nodiscard]] std::string identity() const { return input_.slot.id(); }
  /// The status text on the right (empty when none).
  [[nodiscard]] QString statusText() const;
  [[nodiscard]] double targetOpacity() const noexcept { return isDimmed(state_) ? 0.55 : 1.0; }
  /// The opacity drawn now (it differs from the target while a change of state fades in).
  [[nodiscard]] double currentOpacity() const;
  /// Fades from the opacity the same reviewer's chip had before its state changed, easing out over
  /// 0.2 seconds.
  void fadeFrom(double previousOpacity);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ReviewerChipInput input_;
  ReviewerChipState state_;
  QString status_;
  QGraphicsOpacityEffect* opacity_;
  QVariantAnimation* fade_ = nullptr;
};

}  // namespace quorvex
