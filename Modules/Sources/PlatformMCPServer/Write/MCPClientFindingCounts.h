// How many comments and annotations MCP clients have appended to each review, bounded per review: a
// real review never meets the bound, and a client past it is refused with a sentence that says how
// many were kept.
//
//   counts.reserve(review.id);           // MCPWriteError::validation on "reviewId" past the bound
//   try { store(); } catch (...) { counts.release(review.id); throw; }
//
// Safe to call from several sessions at once.
#pragma once

#include "CoreDomain/Identifiers.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace quorvex {

class MCPClientFindingCounts {
 public:
  /// The most comments and annotations together that MCP clients may append to one review.
  static constexpr std::int64_t maxPerReview = 2000;

  /// Takes one place for an appended comment or annotation of the review. A review that holds
  /// maxPerReview of them already fails with field "reviewId", "Review <ID> already holds the 2,000
  /// comments and annotations an MCP client may append: the first 2,000 were kept and this one was
  /// not stored. Finalize the review."
  void reserve(const ReviewID& review);
  /// Gives back the place of a write that failed.
  void release(const ReviewID& review);

 private:
  std::mutex mutex_;
  std::map<std::string, std::int64_t> counts_;
};

}  // namespace quorvex
