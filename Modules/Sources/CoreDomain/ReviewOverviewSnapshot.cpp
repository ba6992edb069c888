#include "CoreDomain/ReviewOverviewSnapshot.h"

#include "CoreDomain/ValueSupport.h"

namespace quorvex {

std::size_t hashValue(const ReviewOverviewSnapshot& value) {
  return domain::Hasher().add(value.summary).addAll(value.annotations).finish();
}

}  // namespace quorvex
