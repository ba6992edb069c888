/*
 * Holds the cached maps in a hash map and, beside it, a vector of the same keys in order of use.
 * The public operations reach both only through tasks on the state's serial executor, which is
 * what keeps the two in step. Each cached key stands exactly once in the vector; insert() and
 * removeAll() therefore change both containers within one task.
 */
#include "HighlightKit/HighlightCache.h"

#include "PlatformFoundation/Executors.h"
#include "PlatformFoundation/Hashing.h"
#include "PlatformFoundation/ValueHashing.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quorvex {

struct HighlightCache::State {
  std::unordered_map<Key, std::shared_ptr<const HighlightedLineMap>> entries;
  /// Least recently used first. A linear search suits the small capacities in use (64).
  std::vector<Key> order;
  int capacity;
  // Last: joined before the state it works on goes.
  SerialExecutor executor{"HighlightCache"};

  explicit State(int capacity) : capacity(capacity) {}

  void touch(const Key& key) {
    auto it = std::find(order.begin(), order.end(), key);
    if (it == order.end()) return;
    // Moved out first, because erase() shifts the later keys down and invalidates the iterator.
    Key moved = std::move(*it);
    order.erase(it);
    order.push_back(std::move(moved));
  }
};

HighlightCache::HighlightCache(int capacity) {
  if (capacity <= 0) {
    std::fputs("HighlightCache capacity must be greater than 0\n", stderr);
    std::abort();
  }
  state_ = std::make_unique<State>(capacity);
}

HighlightCache::~HighlightCache() = default;

std::string HighlightCache::sourceHash(std::string_view text) { return sha256Hex(text); }

int HighlightCache::count() {
  return state_->executor.run([this] { return static_cast<int>(state_->entries.size()); });
}

std::shared_ptr<const HighlightedLineMap> HighlightCache::value(const Key& key) {
  return state_->executor.run([&]() -> std::shared_ptr<const HighlightedLineMap> {
    auto it = state_->entries.find(key);
    if (it == state_->entries.end()) return nullptr;
    auto lines = it->second;
    state_->touch(key);
    return lines;
  });
}

void HighlightCache::insert(HighlightedLineMap lines, const Key& key) {
  insert(std::make_shared<const HighlightedLineMap>(std::move(lines)), key);
}

void HighlightCache::insert(std::shared_ptr<const HighlightedLineMap> lines, const Key& key) {
  state_->executor.run([&] {
    State& s = *state_;
    if (auto it = s.entries.find(key); it != s.entries.end()) {
      // Replacing in place leaves the number of entries unchanged, so this path returns before the
      // eviction below.
      it->second = std::move(lines);
      s.touch(key);
      return;
    }
    // Makes room before adding: with a capacity of 64 and 64 entries, one is evicted and the new
    // one brings the count back to 64.
    while (static_cast<int>(s.entries.size()) >= s.capacity) {
      if (s.order.empty()) break;
      // The map goes first, since the key is borrowed from the vector's front and ends with the
      // next line.
      s.entries.erase(s.order.front());
      s.order.erase(s.order.begin());
    }
    s.entries.emplace(key, std::move(lines));
    s.order.push_back(key);
  });
}

void HighlightCache::removeAll() {
  state_->executor.run([this] {
    state_->entries.clear();
    state_->order.clear();
  });
}

void HighlightCache::touch(const Key& key) {
  state_->executor.run([&] { state_->touch(key); });
}

}  // namespace quorvex

std::size_t std::hash<quorvex::HighlightCache::Key>::operator()(
    const quorvex::HighlightCache::Key& key) const noexcept {
  return quorvex::Hasher().add(key.sourceHash).add(quorvex::rawValue(key.language)).add(key.themeName).finish();
}
