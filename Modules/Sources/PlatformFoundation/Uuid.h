// 128-bit identifiers: random version 4, parsed in either case, printed upper case (Swift UUID).
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex {

class Uuid {
 public:
  /// The nil identifier, all zero.
  constexpr Uuid() = default;
  explicit constexpr Uuid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

  /// A fresh random version-4 identifier.
  [[nodiscard]] static Uuid random();
  /// Reads "E621E1F8-C36C-495A-93FC-0C247A3E6E5F" in either case; nullopt for any other form.
  [[nodiscard]] static std::optional<Uuid> parse(std::string_view text);

  /// Canonical upper-case text with hyphens.
  [[nodiscard]] std::string string() const;
  [[nodiscard]] const std::array<std::uint8_t, 16>& bytes() const noexcept { return bytes_; }
  [[nodiscard]] bool isNil() const noexcept;

  friend auto operator<=>(const Uuid&, const Uuid&) = default;
  friend bool operator==(const Uuid&, const Uuid&) = default;

 private:
  std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace quorvex

template <>
struct std::hash<quorvex::Uuid> {
  std::size_t operator()(const quorvex::Uuid& u) const noexcept;
};
