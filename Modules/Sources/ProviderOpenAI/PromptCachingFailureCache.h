// The models whose server refused prompt-cache breakpoints ("cache_control"), remembered per
// OpenAIProvider: every copy of one provider shares one cache, and its later streams for such a model
// go without breakpoints. Entries are only added, never removed, and nothing is persisted.
//
// Thread-safe: each operation holds the lock for one set operation and calls nothing else meanwhile.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace quorvex {

class PromptCachingFailureCache {
 public:
  /// Whether the normalised model id was recorded.
  [[nodiscard]] bool contains(std::string_view normalizedModelID) const {
    std::lock_guard guard(lock_);
    return modelIDs_.find(normalizedModelID) != modelIDs_.end();
  }
  void insert(std::string normalizedModelID) {
    std::lock_guard guard(lock_);
    modelIDs_.insert(std::move(normalizedModelID));
  }

 private:
  mutable std::mutex lock_;
  std::set<std::string, std::less<>> modelIDs_;
};

}  // namespace quorvex
