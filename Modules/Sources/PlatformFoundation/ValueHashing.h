// Value equality and hashing for records whose text fields compare as the rest of the system compares
// text: by canonical equivalence (text::canonicallyEqual), so "é" precomposed equals "e" + combining
// acute. Promises: textEqual is canonical equivalence for a string, an optional string or view (absent equals
// only absent) and lists of strings (same length, pairwise equal); textHash and Hasher::addText agree
// with it. A Hasher mixes values in the order they are fed, so equal records must feed equal fields in
// the same order; optionals go in as a presence marker followed by the value, lists as their count
// followed by their elements. Hashes live only in memory (they may differ between builds): never store
// or send them. Meant for the implementation files of value types; a header includes it only for what
// it must define inline (a template's hash, a std::hash specialisation).
#pragma once

#include "PlatformFoundation/Text.h"

#include <chrono>
#include <concepts>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

/// The mixing step every hash here uses; for hand-written hashes of values with many parts.
inline void hashCombine(std::size_t& seed, std::size_t value) noexcept {
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 12) + (seed >> 4);
}

[[nodiscard]] inline bool textEqual(std::string_view a, std::string_view b) { return text::canonicallyEqual(a, b); }

// The overloads for the other field shapes are templates matched exactly, so that a plain string never
// converts to them.
template <typename T>
  requires std::same_as<T, std::optional<std::string>> || std::same_as<T, std::optional<std::string_view>>
[[nodiscard]] bool textEqual(const T& a, const T& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || textEqual(*a, *b);
}

template <typename T>
  requires std::same_as<T, std::vector<std::string>>
[[nodiscard]] bool textEqual(const T& a, const T& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!textEqual(a[i], b[i])) return false;
  }
  return true;
}

template <typename T>
  requires std::same_as<T, std::optional<std::vector<std::string>>>
[[nodiscard]] bool textEqual(const T& a, const T& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || textEqual(*a, *b);
}

/// Agrees with textEqual(std::string_view, std::string_view).
[[nodiscard]] inline std::size_t textHash(std::string_view value) { return text::canonicalHash(value); }

/// Field-by-field hasher: add() hashes a value by std::hash (bytes, for strings), addText() by canonical
/// equivalence.
class Hasher {
 public:
  template <typename T>
  Hasher& add(const T& value) {
    hashCombine(seed_, std::hash<T>{}(value));
    return *this;
  }
  template <typename T>
  Hasher& add(const std::optional<T>& value) {
    hashCombine(seed_, value ? 1U : 0U);
    if (value) add(*value);
    return *this;
  }
  template <typename T>
  Hasher& add(const std::vector<T>& values) {
    hashCombine(seed_, values.size());
    for (const auto& v : values) add(v);
    return *this;
  }
  /// The same as add() of the list; reads better where a list field is fed.
  template <typename T>
  Hasher& addAll(const std::vector<T>& values) {
    return add(values);
  }
  template <typename Clock, typename Duration>
  Hasher& add(const std::chrono::time_point<Clock, Duration>& value) {
    hashCombine(seed_, std::hash<typename Duration::rep>{}(value.time_since_epoch().count()));
    return *this;
  }
  Hasher& addText(std::string_view value) {
    hashCombine(seed_, textHash(value));
    return *this;
  }
  template <typename T>
    requires std::same_as<T, std::optional<std::string>> || std::same_as<T, std::optional<std::string_view>>
  Hasher& addText(const T& value) {
    hashCombine(seed_, value ? 1U : 0U);
    if (value) addText(*value);
    return *this;
  }
  template <typename T>
    requires std::same_as<T, std::vector<std::string>>
  Hasher& addText(const T& values) {
    hashCombine(seed_, values.size());
    for (const auto& v : values) addText(v);
    return *this;
  }
  template <typename T>
    requires std::same_as<T, std::optional<std::vector<std::string>>>
  Hasher& addText(const T& values) {
    hashCombine(seed_, values ? 1U : 0U);
    if (values) addText(*values);
    return *this;
  }
  /// Mixes an already computed hash (of a nested value, say) as it is.
  Hasher& addRaw(std::size_t value) {
    hashCombine(seed_, value);
    return *this;
  }
  [[nodiscard]] std::size_t finish() const noexcept { return seed_; }

 private:
  std::size_t seed_ = 0;
};

}  // namespace quorvex
