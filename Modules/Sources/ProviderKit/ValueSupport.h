// Private helpers of the provider values: text equality by canonical equivalence (as the rest of the
// system compares text) and a field-by-field hasher that agrees with it. Shared by the provider
// modules; not part of any module's interface.
#pragma once

#include "PlatformFoundation/Text.h"

#include <concepts>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::providerkit {

[[nodiscard]] inline bool textEqual(std::string_view a, std::string_view b) {
  return a == b || text::canonicallyEqual(a, b);
}

// The overloads for other field shapes are templates matched exactly, so that a plain string never
// converts to them.
template <typename T>
  requires std::same_as<T, std::optional<std::string>>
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

/// Feeds values in order; optionals as a presence marker then the value, lists as their count then
/// their elements.
class Hasher {
 public:
  template <typename T>
  Hasher& add(const T& value) {
    mix(std::hash<T>{}(value));
    return *this;
  }
  template <typename T>
  Hasher& add(const std::optional<T>& value) {
    mix(value ? 1U : 0U);
    if (value) add(*value);
    return *this;
  }
  template <typename T>
  Hasher& add(const std::vector<T>& values) {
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
    mix(value ? 1U : 0U);
    if (value) addText(*value);
    return *this;
  }
  template <typename T>
    requires std::same_as<T, std::vector<std::string>>
  Hasher& addText(const T& values) {
    mix(values.size());
    for (const auto& v : values) addText(v);
    return *this;
  }
  template <typename T>
    requires std::same_as<T, std::optional<std::vector<std::string>>>
  Hasher& addText(const T& values) {
    mix(values ? 1U : 0U);
    if (values) addText(*values);
    return *this;
  }
  [[nodiscard]] std::size_t finish() const noexcept { return seed_; }

 private:
  void mix(std::size_t value) noexcept { seed_ ^= value + 0x9e3779b97f4a7c15ULL + (seed_ << 12) + (seed_ >> 4); }

  std::size_t seed_ = 0;
};

}  // namespace quorvex::providerkit
