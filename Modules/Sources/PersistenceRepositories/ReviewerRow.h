// The row form of one entry of a review's reviewer roster (table `reviewers`, keyed by `review_id`
// and `reviewer_id`). Only provider, model and vendor are read back; the position orders the roster.
#pragma once

#include "CoreDomain/Identifiers.h"
#include "CoreDomain/Reviewer.h"
#include "PersistenceDatabase/DatabaseAccess.h"
#include "PlatformFoundation/Time.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvex {

struct ReviewerRow {
  static constexpr std::string_view databaseTableName = "reviewers";
  static constexpr std::string_view selection =
      "review_id, reviewer_id, provider_id, model, vendor_id, order_index, created_at";

  std::string reviewId;
  /// `providerId` + "/" + `model`.
  std::string reviewerId;
  std::string providerId;
  std::string model;
  std::string vendorId;
  std::int64_t orderIndex = 0;
  Timestamp createdAt;

  [[nodiscard]] static ReviewerRow fromDomain(const Reviewer& reviewer, const ReviewID& reviewId,
                                              std::int64_t orderIndex, Timestamp createdAt);
  /// The vendor text is taken as it is, known or not.
  [[nodiscard]] Reviewer toDomain() const;
  [[nodiscard]] static ReviewerRow decode(const Row& row);
  [[nodiscard]] StatementArguments arguments() const;
};

}  // namespace quorvex
