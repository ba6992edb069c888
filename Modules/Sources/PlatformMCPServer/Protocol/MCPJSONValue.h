// Any JSON value as the MCP wire layer sees it: integers and doubles are distinct cases (1 is not
// 1.0), objects are unordered maps, and an absent value (an empty optional) is not `null`.
#pragma once

#include "PlatformFoundation/Json.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvex {

class MCPJSONValue {
 public:
  using Array = std::vector<MCPJSONValue>;
  using Object = std::map<std::string, MCPJSONValue, std::less<>>;
  struct Null {
    friend bool operator==(Null, Null) = default;
  };
  /// Cases in declaration order: bool, integer, double, string, array, object, null.
  enum class Kind { boolean, integer, floating, string, array, object, null };

  MCPJSONValue() : value_(Null{}) {}
  static MCPJSONValue null() { return MCPJSONValue(); }
  static MCPJSONValue boolean(bool v) { return MCPJSONValue(std::in_place_type<bool>, v); }
  static MCPJSONValue integer(std::int64_t v) { return MCPJSONValue(std::in_place_type<std::int64_t>, v); }
  static MCPJSONValue floating(double v) { return MCPJSONValue(std::in_place_type<double>, v); }
  static MCPJSONValue string(std::string v) { return MCPJSONValue(std::in_place_type<std::string>, std::move(v)); }
  static MCPJSONValue array(Array v = {}) { return MCPJSONValue(std::in_place_type<Array>, std::move(v)); }
  static MCPJSONValue object(Object v = {}) { return MCPJSONValue(std::in_place_type<Object>, std::move(v)); }

  [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(value_.index()); }
  [[nodiscard]] bool isNull() const noexcept { return kind() == Kind::null; }

  [[nodiscard]] std::optional<bool> boolValue() const;
  /// The integer; a finite whole double within [-2^63, 2^63) as that integer; otherwise nothing.
  [[nodiscard]] std::optional<std::int64_t> int64Value() const;
  /// The double, or the integer converted.
  [[nodiscard]] std::optional<double> doubleValue() const;
  [[nodiscard]] const std::string* stringValue() const;
  [[nodiscard]] const Array* arrayValue() const;
  [[nodiscard]] const Object* objectValue() const;
  /// The member under `key`; nullptr unless this is an object holding it.
  [[nodiscard]] const MCPJSONValue* member(std::string_view key) const;

  /// Reads a parsed JSON value: null, bool, a whole number within the signed 64-bit range as integer,
  /// any other number as double, strings, arrays and objects by the same rule.
  [[nodiscard]] static MCPJSONValue fromJson(const Json& json);
  /// The value as PlatformFoundation JSON (object members in key order).
  [[nodiscard]] Json toJson() const;

  /// Case and payload; doubles compare numerically (so 0.0 equals -0.0).
  friend bool operator==(const MCPJSONValue& a, const MCPJSONValue& b) = default;

 private:
  using Storage = std::variant<bool, std::int64_t, double, std::string, Array, Object, Null>;
  // Built in place: moving a finished variant into value_ makes GCC 12 at -O2 warn that the moved
  // alternative may be uninitialized.
  template <class T, class V>
  MCPJSONValue(std::in_place_type_t<T> type, V&& v) : value_(type, std::forward<V>(v)) {}

  Storage value_;
};

/// Reads a whole-number double as an integer when it is finite and within [-2^63, 2^63).
[[nodiscard]] std::optional<std::int64_t> exactInt64(double d);

}  // namespace quorvex

template <>
struct std::hash<quorvex::MCPJSONValue> {
  std::size_t operator()(const quorvex::MCPJSONValue& value) const noexcept;
};
