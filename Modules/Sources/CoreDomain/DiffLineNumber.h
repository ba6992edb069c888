// DiffLineNumber: an optional line number in 4 bytes, for the millions of DiffLines a large diff
// holds (std::optional<std::int64_t> takes 16).
//
// It holds the std::int32_t values but the smallest, which stands for "absent". That covers every line
// the Git service reports: libgit2 numbers lines with an int, and it treats files over 512 MB (the
// default max_size of its diff options) as binary, so a diffed text file has at most 2^29 lines.
// DiffLine's JSON decoding rejects a number outside the range; given directly, it reads as absent. Its
// interface is std::optional<std::int64_t>'s where line numbers are used: has_value, bool, *, value(),
// value_or, reset, comparisons with std::nullopt, numbers and optionals (absent equals only absent and
// orders before every number, as in std::optional), and it converts to and from that optional.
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
  /// The range it holds; outside it, a number reads as absent.
  static constexpr value_type kSmallest = std::numeric_limits<std::int32_t>::min() + 1;
  static constexpr value_type kLargest = std::numeric_limits<std::int32_t>::max();

  constexpr DiffLineNumber() noexcept = default;
  constexpr DiffLineNumber(std::nullopt_t) noexcept {}  // NOLINT(google-explicit-constructor)
  constexpr DiffLineNumber(value_type value) noexcept   // NOLINT(google-explicit-constructor)
      : value_(value >= kSmallest && value <= kLargest ? static_cast<std::int32_t>(value) : kAbsent) {}
  constexpr DiffLineNumber(const std::optional<value_type>& value) noexcept  // NOLINT(google-explicit-constructor)
      : DiffLineNumber(value ? DiffLineNumber(*value) : DiffLineNumber()) {}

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
    return b ? a == *b : !a.has_value();
  }
  // The absent value is the smallest, so ordering the stored values orders as std::optional does.
  friend constexpr bool operator<(DiffLineNumber a, DiffLineNumber b) noexcept { return a.value_ < b.value_; }
  friend constexpr bool operator>(DiffLineNumber a, DiffLineNumber b) noexcept { return a.value_ > b.value_; }
  friend constexpr bool operator<=(DiffLineNumber a, DiffLineNumber b) noexcept { return a.value_ <= b.value_; }
  friend constexpr bool operator>=(DiffLineNumber a, DiffLineNumber b) noexcept { return a.value_ >= b.value_; }
  // Numbers compare as they are, also outside the range held.
  friend constexpr bool operator<(DiffLineNumber a, value_type b) noexcept { return a.asOptional() < b; }
  friend constexpr bool operator>(DiffLineNumber a, value_type b) noexcept { return a.asOptional() > b; }
  friend constexpr bool operator<=(DiffLineNumber a, value_type b) noexcept { return a.asOptional() <= b; }
  friend constexpr bool operator>=(DiffLineNumber a, value_type b) noexcept { return a.asOptional() >= b; }
  friend constexpr bool operator<(value_type a, DiffLineNumber b) noexcept { return a < b.asOptional(); }
  friend constexpr bool operator>(value_type a, DiffLineNumber b) noexcept { return a > b.asOptional(); }
  friend constexpr bool operator<=(value_type a, DiffLineNumber b) noexcept { return a <= b.asOptional(); }
  friend constexpr bool operator>=(value_type a, DiffLineNumber b) noexcept { return a >= b.asOptional(); }

 private:
  static constexpr std::int32_t kAbsent = std::numeric_limits<std::int32_t>::min();
  std::int32_t value_ = kAbsent;
};

static_assert(sizeof(DiffLineNumber) == 4);

}  // namespace quorvex

/// Agrees with std::hash<std::optional<std::int64_t>> of the same value.
template <>
struct std::hash<quorvex::DiffLineNumber> {
  std::size_t operator()(quorvex::DiffLineNumber v) const noexcept {
    return std::hash<std::optional<std::int64_t>>{}(v.asOptional());
  }
};
