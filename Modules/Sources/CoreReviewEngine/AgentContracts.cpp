#include "CoreReviewEngine/AgentContracts.h"

#include <utility>

namespace quorvex {

AgentReviewConnectionFactoryError::AgentReviewConnectionFactoryError(Case kind, ReviewerID reviewer)
    : std::runtime_error("unknownReviewer(" + reviewer.rawValue + ")"), kind_(kind), reviewer_(std::move(reviewer)) {}

AgentReviewConnectionFactoryError AgentReviewConnectionFactoryError::unknownReviewer(ReviewerID reviewer) {
  return AgentReviewConnectionFactoryError(Case::unknownReviewer, std::move(reviewer));
}

}  // namespace quorvex
