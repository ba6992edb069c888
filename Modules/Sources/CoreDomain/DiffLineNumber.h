// DiffLineNumber: an optional line number in 8 bytes, for the millions of DiffLines a large diff
// holds (std::optional<std::int64_t> takes 16).
//
// It holds every std::int64_t but the smallest, which stands for "absent": a 1-based line number is
// never negative, so no line number the system builds or reads is lost. Made from that smallest value
// (directly or in an optional), it is absent. Its interface is std::optional's where line numbers are
// used: has_value, bool, *, value(), value_or, reset, comparisons with std::nullopt, numbers and
// optionals (absent equals only absent and orders before every number, as in std::optional), and it
// converts to and from std::optional<std::int64_t>.
//
//   DiffLineNumber line = 12;
//   if (line) use(*line);
//   std::optional<std::int64_t> same = line;
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>

namespace quorvex {

class DiffLineNumber {
 public:
  using value_type = std::int64_t;
  /// The one value the type cannot hold: it is read as absent.
  static constexpr value_type kAbsent = std::numeric_limits<value_type>::min();
  /// The largest line number it holds.
  static constexpr value_type kLargest = std::numeric_limits<value_type>::max();

  constexpr DiffLineNumber() noexcept = default;
  constexpr DiffLineNumber(std::nullopt_t) noexcept {}                       // NOLINT(google-explicit-constructor)
  constexpr DiffLineNumber(value_type value) noexcept : value_(value) {}     // NOLINT(google-explicit-constructor)
  constexpr DiffLineNumber(const std::optional<value_type>& value) noexcept  // NOLINT(google-explicit-constructor)
      : value_(value ? *value : kAbsent) {}

  [[nodiscard]] constexpr bool has_value() const noexcept { return value_ != kAbsent; }  // NOLINT(readability-identifier-naming)
  constexpr explicit operator bool() const noexcept { return has_value(); }
  /// The number; must be present.
  [[nodiscard]] constexpr value_type operator*() const noexcept { return value_; }
  /// The number; throws std::bad_optional_access when absent.
  [[nodiscard]] constexpr value_type value() const {
    if (!has_value()) throw std::bad_optional_access();
    return value_;
  }
  [[nodiscard]] constexpr value_type value_or(value_type fallback) const noexcept {  // NOLINT(readability-identifier-naming)
    return has_value() ? value_ : fallback;
  }
  constexpr void reset() noexcept { value_ = kAbsent; }

  [[nodiscard]] constexpr std::optional<value_type> asOptional() const noexcept {
    return has_value() ? std::optional<value_type>(value_) : std::nullopt;
  }
  constexpr operator std::optional<value_type>() const noexcept { return asOptional(); }  // NOLINT(google-explicit-constructor)

  friend constexpr bool operator==(DiffLineNumber a, DiffLineNumber b) noexcept { return a.value_ == b.value_; }
  friend constexpr bool operator==(DiffLineNumber a, std::nullopt_t) noexcept { return !a.has_value(); }
  friend constexpr bool operator==(DiffLineNumber a, value_type b) noexcept { return a.has_value() && a.value_ == b; }
  friend constexpr bool operator==(DiffLineNumber a, const std::optional<value_type>& b) noexcept {
    return a == DiffLineNumber(b);
  }
  // The absent value is the smallest, so ordering the stored values orders as std::optional does.
  // Numbers and std::nullopt compare through the conversions.
  friend constexpr bool operator<(DiffLineNumber a, DiffLineNumber b) noexcept { return a.value_ < b.value_; }
  friend constexpr bool operator>(DiffLineNumber a, DiffLineNumber b) noexcept { return a.value_ > b.value_; }
  friend constexpr bool operator<=(DiffLineNumber a, DiffLineNumber b) noexcept { return a.value_ <= b.value_; }
  friend constexpr bool operator>=(DiffLineNumber a, DiffLineNumber b) noexcept { return a.value_ >= b.value_; }

 private:
  value_type value_ = kAbsent;
};

static_assert(sizeof(DiffLineNumber) == 8);

}  // namespace quorvex

/// Agrees with std::hash<std::optional<std::int64_t>> of the same value.
template <>
struct std::hash<quorvex::DiffLineNumber> {
  std::size_t operator()(quorvex::DiffLineNumber v) const noexcept {
    return std::hash<std::optional<std::int64_t>>{}(v.asOptional());
  }
};
