// Private helpers of the engine's values: text equality by canonical equivalence and a hasher that
// agrees with it (fields fed in order; optionals as a presence marker and the value; lists as their
// count and their elements). Not part of the module's interface.
#pragma once

#include "PlatformFoundation/Text.h"

#include <concepts>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::engine {

[[nodiscard]] inline bool textEqual(std::string_view a, std::string_view b) { return text::canonicallyEqual(a, b); }
template <typename T>
  requires std::same_as<T, std::optional<std::string>>
[[nodiscard]] bool textEqual(const T& a, const T& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a.has_value() || text::canonicallyEqual(*a, *b);
}

class Hasher {
 public:
  template <typename T>
  Hasher& add(const T& value) {
    mix(std::hash<T>{}(value));
    return *this;
  }
  template <typename T>
  Hasher& add(const std::optional<T>& value) {
    mix(value.has_value() ? 1U : 0U);
    if (value) add(*value);
    return *this;
  }
  template <typename T>
  Hasher& addAll(const std::vector<T>& values) {
    mix(values.size());
    for (const auto& v : values) add(v);
    return *this;
  }
  Hasher& addText(std::string_view value) {
    mix(text::canonicalHash(value));
    return *this;
  }
  template <typename T>
    requires std::same_as<T, std::optional<std::string>>
  Hasher& addText(const T& value) {
    mix(value.has_value() ? 1U : 0U);
    if (value) addText(*value);
    return *this;
  }
  Hasher& addRaw(std::size_t value) {
    mix(value);
    return *this;
  }
  [[nodiscard]] std::size_t finish() const noexcept { return seed_; }

 private:
  void mix(std::size_t value) noexcept { seed_ ^= value + 0x9e3779b97f4a7c15ULL + (seed_ << 12) + (seed_ >> 4); }
  std::size_t seed_ = 0;
};

}  // namespace quorvex::engine
