// What a screen hands over while a review run is in progress; its absence means no run is.
//
//   ReviewRunDisplayState running{"[OpenAI] GPT-5", startedAt, 0, [controller] { controller->cancel(); }};
#pragma once

#include "CoreStreaming/ReviewActivity.h"
#include "PlatformFoundation/Time.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvex {

struct ReviewRunDisplayState {
  /// What runs: a provider run's model label, or "External agent".
  std::string model;
  /// The origin of the elapsed-time clock.
  Timestamp startedAt;
  /// The 0-based roster position of the reviewer at work; none when no single reviewer is current.
  std::optional<std::int64_t> currentReviewerIndex;
  /// Cancels the run; empty when the run cannot be cancelled from the banner.
  std::function<void()> onCancel;
  /// In a parallel run, the phase of every reviewer with activity (the activity model's
  /// reviewerActivity()); the chips then follow it instead of the current index. Empty otherwise.
  std::vector<ReviewerActivity> reviewerActivity{};
};

}  // namespace quorvex
