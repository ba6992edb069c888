#include "PersistenceRepositories/ReviewerRow.h"

namespace quorvex {

ReviewerRow ReviewerRow::fromDomain(const Reviewer& reviewer, const ReviewID& reviewId, std::int64_t orderIndex,
                                    Timestamp createdAt) {
  return ReviewerRow{reviewId.description(), reviewer.id().rawValue, reviewer.providerId, reviewer.model,
                     reviewer.vendor.rawValue, orderIndex, createdAt};
}

// reviewerId is not used here, so a change to that column alone would not alter the reviewer that
// is read.
Reviewer ReviewerRow::toDomain() const { return Reviewer(providerId, model, VendorID(vendorId)); }

ReviewerRow ReviewerRow::decode(const Row& row) {
  return ReviewerRow{row.get<std::string>(0), row.get<std::string>(1),  row.get<std::string>(2),
                     row.get<std::string>(3), row.get<std::string>(4),  row.get<std::int64_t>(5),
                     row.get<Timestamp>(6)};
}

StatementArguments ReviewerRow::arguments() const {
  return {reviewId, reviewerId, providerId, model, vendorId, orderIndex, createdAt};
}

}  // namespace quorvex
