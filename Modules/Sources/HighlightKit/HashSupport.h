// Internal to HighlightKit: hashing of the module's values, field by field in declaration order.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>

namespace quorvex::detail {

inline void hashCombine(std::size_t& seed, std::size_t value) noexcept {
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

template <typename T>
void hashCombineValue(std::size_t& seed, const T& value) {
  hashCombine(seed, std::hash<T>{}(value));
}

/// An optional feeds a present/absent marker before its value.
template <typename T>
void hashCombineValue(std::size_t& seed, const std::optional<T>& value) {
  hashCombine(seed, value.has_value() ? 1U : 0U);
  if (value) hashCombine(seed, std::hash<T>{}(*value));
}

}  // namespace quorvex::detail
