/*
 * Hashes an overview from its summary and its annotations in their stored order.
 */
#include "CoreDomain/ReviewOverviewSnapshot.h"

#include "PlatformFoundation/ValueHashing.h"

namespace quorvex {

std::size_t hashValue(const ReviewOverviewSnapshot& value) {
  return Hasher().add(value.summary).addAll(value.annotations).finish();
}

}  // namespace quorvex
