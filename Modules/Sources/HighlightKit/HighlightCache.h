// A small least-recently-used cache of highlighted files: the coloured lines of a text, keyed by the
// text's SHA-256, its language and the theme's name.
//
// Contract:
//  - Operations may be called from any thread; they run one at a time on the cache's own serial
//    executor, so each (with its eviction) is atomic with respect to the others. They block the
//    caller until done and cannot fail.
//  - A hit marks the key most recently used; a miss changes nothing. Inserting a new key into a full
//    cache first evicts the least recently used one; re-inserting a key replaces its value, marks it
//    most recently used and evicts nothing.
//  - Values are shared, immutable line maps (line number from 1 to coloured line); a hit hands out
//    the stored map without copying it.
//  - Hash collisions are not handled: equal digests, languages and themes share an entry.
//
//   auto key = HighlightCache::Key{HighlightCache::sourceHash(joinedHeadLines), language, theme.name};
//   if (auto lines = cache.value(key)) ...; else cache.insert(std::move(lineMap), key);
#pragma once

#include "HighlightKit/HighlightedText.h"
#include "HighlightKit/HighlighterLanguage.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace quorvex {

/// The coloured lines of one file by 1-based line number.
using HighlightedLineMap = std::map<int, AttributedText>;

class HighlightCache {
 public:
  struct Key {
    /// Lower-case hexadecimal SHA-256 of the text (sourceHash), 64 characters.
    std::string sourceHash;
    HighlighterLanguage language = HighlighterLanguage::astro;
    std::string themeName;

    /// Exact comparison of all three fields.
    friend bool operator==(const Key&, const Key&) = default;
  };

  /// `capacity` must be at least 1; a smaller one stops the process (the application passes 64).
  explicit HighlightCache(int capacity);
  ~HighlightCache();
  HighlightCache(const HighlightCache&) = delete;
  HighlightCache& operator=(const HighlightCache&) = delete;

  /// The SHA-256 (FIPS 180-4) of the text's UTF-8 bytes as 64 lower-case hex digits.
  [[nodiscard]] static std::string sourceHash(std::string_view text);

  [[nodiscard]] int count();
  [[nodiscard]] std::shared_ptr<const HighlightedLineMap> value(const Key& key);
  void insert(HighlightedLineMap lines, const Key& key);
  void insert(std::shared_ptr<const HighlightedLineMap> lines, const Key& key);
  void removeAll();
  /// Marks a cached key most recently used; does nothing for a key that is not cached.
  void touch(const Key& key);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace quorvex

/// Over the source hash, the language's raw value and the theme name, in that order.
template <>
struct std::hash<quorvex::HighlightCache::Key> {
  std::size_t operator()(const quorvex::HighlightCache::Key& key) const noexcept;
};
