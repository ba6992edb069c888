/*
 * Counts appended findings per review in a mutex-guarded map keyed by the text of the review ID. A
 * caller reserves a place before it stores a finding and releases it only when that store fails.
 */
#include "PlatformMCPServer/Write/MCPClientFindingCounts.h"

#include "PlatformMCPServer/Write/MCPWriteError.h"

#include <cstddef>

namespace quorvex {

namespace {

// 2000 as "2,000".
std::string groupedClientFindingCount(std::int64_t count) {
  std::string digits = std::to_string(count);
  // Walks leftward from the last three digits, so earlier inserts never shift later positions:
  // 1234567 becomes 1234,567 and then 1,234,567. The index is signed because short numbers start
  // at zero or below and must skip the loop.
  for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(static_cast<std::size_t>(at), ",");
  }
  return digits;
}

}  // namespace

void MCPClientFindingCounts::reserve(const ReviewID& review) {
  const std::string key = review.description();
  std::lock_guard lock(mutex_);
  std::int64_t& count = counts_[key];
  // Check and increment share one lock, so two sessions cannot both take the last place: at 1999
  // one call passes and the next is refused.
  if (count >= maxPerReview) {
    const std::string kept = groupedClientFindingCount(maxPerReview);
    throw MCPWriteError::validation("reviewId", "Review " + key + " already holds the " + kept +
                                                    " comments and annotations an MCP client may append: the first " +
                                                    kept + " were kept and this one was not stored. Finalize the review.");
  }
  ++count;
}

void MCPClientFindingCounts::release(const ReviewID& review) {
  std::lock_guard lock(mutex_);
  auto found = counts_.find(review.description());
  if (found != counts_.end() && found->second > 0) --found->second;
}

}  // namespace quorvex
