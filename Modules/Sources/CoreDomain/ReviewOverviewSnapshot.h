// A review's overview as it is delivered to observers: its summary, when it has one, and its
// annotations in ascending order of creation. A plain value; equality and hashing over both fields.
#pragma once

#include "CoreDomain/Findings.h"
#include "CoreDomain/Review.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace quorvex {

struct ReviewOverviewSnapshot {
  /// Absent when the review has no summary.
  std::optional<ReviewSummary> summary;
  /// In ascending order of `createdAt`.
  std::vector<ReviewAnnotation> annotations;

  ReviewOverviewSnapshot(std::optional<ReviewSummary> summary, std::vector<ReviewAnnotation> annotations)
      : summary(std::move(summary)), annotations(std::move(annotations)) {}

  friend bool operator==(const ReviewOverviewSnapshot&, const ReviewOverviewSnapshot&) = default;
};

[[nodiscard]] std::size_t hashValue(const ReviewOverviewSnapshot& value);

}  // namespace quorvex

template <>
struct std::hash<quorvex::ReviewOverviewSnapshot> {
  std::size_t operator()(const quorvex::ReviewOverviewSnapshot& v) const { return quorvex::hashValue(v); }
};
