// JSON with Swift Codable semantics over nlohmann-json.
//
// The system's stored and wire JSON forms were defined by Swift's JSONEncoder/JSONDecoder, so:
//  - decoding is strict about types: a string is never read as a number, a number never as a bool,
//    an integer member rejects 1.5 and values out of range; a wrong type fails;
//  - a missing required member fails; a missing or null optional member is absent;
//  - unknown members are ignored; an unknown enumeration case fails;
//  - encoding leaves absent optionals out (never null) and keeps members in the order written
//    unless sortKeys is asked for;
//  - invalid UTF-8 in text to parse or in strings to write is replaced with U+FFFD, never thrown.
//
// Usage:
//   Json j = parseJson(text);                       // throws JsonError (dataCorrupted)
//   JsonObjectReader r(j, "review");                // throws typeMismatch unless j is an object
//   auto id   = r.required<std::string>("id");
//   auto line = r.optional<std::int64_t>("line");
//   JsonObjectWriter w; w.set("id", id); w.setOptional("line", line); Json out = w.take();
//   std::string text = writeJson(out, {.escapeSlashes = true});
//
// Types decode through JsonCoding<T> (specialise it for a type of yours, or for an enum define
// JsonEnumNames<T>). Built in: bool, the integer types, double, std::string, std::vector<T>,
// std::optional<T>, std::map<std::string, T>, and Json itself.
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace quorvex {

/// Members keep insertion order, as the encoder wrote them.
using Json = nlohmann::ordered_json;

/// A decoding failure, worded like Swift's DecodingError cases.
class JsonError : public std::runtime_error {
 public:
  enum class Kind {
    keyNotFound,    ///< a required member is missing
    valueNotFound,  ///< a required member is null
    typeMismatch,   ///< a member has the wrong JSON type, or a number does not fit
    dataCorrupted,  ///< not JSON at all, or an unknown enumeration case / invalid value
  };

  /// what() reads "<kind> at <path>: <detail>", e.g.
  /// `keyNotFound at findings[2].line: No value associated with key "line".`
  JsonError(Kind kind, std::string path, std::string detail);

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  /// Dotted coding path of the failing member ("findings[2].line"); empty at the root.
  [[nodiscard]] const std::string& path() const noexcept { return path_; }
  [[nodiscard]] const std::string& detail() const noexcept { return detail_; }

 private:
  Kind kind_;
  std::string path_;
  std::string detail_;
};

struct JsonWriteOptions {
  bool sortKeys = false;       ///< members in byte order of their keys, recursively (default: as written)
  bool escapeSlashes = false;  ///< "/" written as "\/", as Swift's JSONEncoder does by default
  bool pretty = false;         ///< two-space indentation, one value per line, Swift's `"key" : value` form
};

/// Parses one JSON value (any type at the top level; whitespace around it only); invalid UTF-8 is
/// replaced first. Throws JsonError(dataCorrupted) on bad syntax, numbers beyond a double's range and
/// nesting deeper than 512 arrays/objects (Swift's limit).
[[nodiscard]] Json parseJson(std::string_view text);
/// Parses, returning nullopt instead of throwing.
[[nodiscard]] std::optional<Json> tryParseJson(std::string_view text);
/// Writes JSON text as Swift's JSONEncoder does: compact unless pretty, non-ASCII text raw, numbers
/// in their shortest round-trip form with whole doubles written without ".0". Invalid UTF-8 inside
/// strings is replaced with U+FFFD. A NaN or infinite number cannot be written: JsonError(dataCorrupted).
[[nodiscard]] std::string writeJson(const Json& value, const JsonWriteOptions& options = {});

/// Coding paths: jsonPathJoin("findings[2]", "line") is "findings[2].line", jsonPathJoin("", "id")
/// is "id"; jsonPathIndex("findings", 2) is "findings[2]".
[[nodiscard]] std::string jsonPathJoin(std::string_view path, std::string_view key);
[[nodiscard]] std::string jsonPathIndex(std::string_view path, std::size_t index);
/// "null", "bool", "number", "string", "array" or "object".
[[nodiscard]] const char* jsonTypeName(const Json& value);

/// Case names of an enumeration, in declaration order: specialise with
///   template <> struct JsonEnumNames<Severity> { static constexpr std::array names{"info", "warning"}; };
/// where names[i] is the name of the case whose underlying value is i.
template <typename E>
struct JsonEnumNames;

template <typename E>
concept JsonNamedEnum = std::is_enum_v<E> && requires { JsonEnumNames<E>::names; };

/// Case name of an enumeration value.
template <JsonNamedEnum E>
[[nodiscard]] std::string_view enumName(E value) {
  const auto& names = JsonEnumNames<E>::names;
  auto index = static_cast<std::size_t>(value);
  return index < names.size() ? std::string_view(names[index]) : std::string_view();
}

/// Enumeration value of a case name; nullopt for unknown names.
template <JsonNamedEnum E>
[[nodiscard]] std::optional<E> enumFromName(std::string_view name) {
  const auto& names = JsonEnumNames<E>::names;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (name == names[i]) return static_cast<E>(i);
  }
  return std::nullopt;
}

/// Encoding and strict decoding of one type. `path` is the coding path for error messages.
template <typename T, typename Enable = void>
struct JsonCoding;

template <typename T>
[[nodiscard]] T decodeJson(const Json& value, std::string_view path = {}) {
  return JsonCoding<T>::decode(value, path);
}

template <typename T>
[[nodiscard]] Json encodeJson(const T& value) {
  return JsonCoding<T>::encode(value);
}

/// Parses text and decodes it as T; all failures are JsonError.
template <typename T>
[[nodiscard]] T decodeJsonText(std::string_view text) {
  return decodeJson<T>(parseJson(text));
}

/// Encodes T and writes it as text.
template <typename T>
[[nodiscard]] std::string encodeJsonText(const T& value, const JsonWriteOptions& options = {}) {
  return writeJson(encodeJson(value), options);
}

namespace detail {
[[noreturn]] void throwTypeMismatch(std::string_view path, std::string_view expected, const Json& actual);
[[noreturn]] void throwNumberOutOfRange(std::string_view path, std::string_view type);
/// As above, naming the number that did not fit.
[[noreturn]] void throwNumberOutOfRange(std::string_view path, std::string_view type, const Json& actual);
[[noreturn]] void throwUnknownCase(std::string_view path, std::string_view name);

/// Swift's name of an integer type, for messages.
template <typename I>
constexpr std::string_view integerTypeName() {
  if constexpr (std::is_signed_v<I>) {
    if constexpr (sizeof(I) == 1) return "Int8";
    else if constexpr (sizeof(I) == 2) return "Int16";
    else if constexpr (sizeof(I) == 4) return "Int32";
    else return "Int";
  } else {
    if constexpr (sizeof(I) == 1) return "UInt8";
    else if constexpr (sizeof(I) == 2) return "UInt16";
    else if constexpr (sizeof(I) == 4) return "UInt32";
    else return "UInt";
  }
}

constexpr double powerOfTwo(int exponent) {
  double r = 1.0;
  for (int i = 0; i < exponent; ++i) r *= 2.0;
  return r;
}
}  // namespace detail

template <>
struct JsonCoding<Json> {
  static Json decode(const Json& v, std::string_view) { return v; }
  static Json encode(const Json& v) { return v; }
};

template <>
struct JsonCoding<bool> {
  static bool decode(const Json& v, std::string_view path) {
    if (!v.is_boolean()) detail::throwTypeMismatch(path, "Bool", v);
    return v.get<bool>();
  }
  static Json encode(bool v) { return Json(v); }
};

template <typename I>
struct JsonCoding<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
  static I decode(const Json& v, std::string_view path) {
    constexpr std::string_view type = detail::integerTypeName<I>();
    // The parser stores non-negative integers as unsigned and negative ones as signed; values we
    // built ourselves may be either, so both are range-checked.
    if (v.is_number_unsigned()) {
      auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) detail::throwNumberOutOfRange(path, type, v);
      return static_cast<I>(u);
    }
    if (v.is_number_integer()) {
      auto s = v.get<std::int64_t>();
      if constexpr (std::is_signed_v<I>) {
        if (s < static_cast<std::int64_t>(std::numeric_limits<I>::min()) ||
            s > static_cast<std::int64_t>(std::numeric_limits<I>::max()))
          detail::throwNumberOutOfRange(path, type, v);
      } else {
        if (s < 0 || static_cast<std::uint64_t>(s) > static_cast<std::uint64_t>(std::numeric_limits<I>::max()))
          detail::throwNumberOutOfRange(path, type, v);
      }
      return static_cast<I>(s);
    }
    if (v.is_number_float()) {
      // Swift reads a whole number written with a fraction or an exponent (2.0, 1e2, -0.0) as that
      // integer but rejects 2.5 and anything out of range. The bounds are powers of two, exact as
      // doubles: [-2^digits, 2^digits) for signed types, [0, 2^digits) for unsigned ones. Written
      // so that NaN fails the range test.
      const double d = v.get<double>();
      constexpr double upper = detail::powerOfTwo(std::numeric_limits<I>::digits);
      constexpr double lower = std::is_signed_v<I> ? -upper : 0.0;
      if (!(d >= lower && d < upper) || d != std::trunc(d))
        detail::throwNumberOutOfRange(path, type, v);
      return static_cast<I>(d);
    }
    detail::throwTypeMismatch(path, type, v);
  }
  static Json encode(I v) { return Json(v); }
};

template <typename F>
struct JsonCoding<F, std::enable_if_t<std::is_floating_point_v<F>>> {
  static F decode(const Json& v, std::string_view path) {
    constexpr std::string_view type = std::is_same_v<F, float> ? "Float" : "Double";
    if (!v.is_number()) detail::throwTypeMismatch(path, type, v);
    const double d = v.get<double>();
    if constexpr (sizeof(F) < sizeof(double)) {
      if (!(std::fabs(d) <= static_cast<double>(std::numeric_limits<F>::max())))
        detail::throwNumberOutOfRange(path, type, v);
    }
    return static_cast<F>(d);
  }
  static Json encode(F v) { return Json(v); }
};

template <>
struct JsonCoding<std::string> {
  static std::string decode(const Json& v, std::string_view path) {
    if (!v.is_string()) detail::throwTypeMismatch(path, "String", v);
    return v.get<std::string>();
  }
  static Json encode(const std::string& v) { return Json(v); }
};

template <JsonNamedEnum E>
struct JsonCoding<E> {
  static E decode(const Json& v, std::string_view path) {
    if (!v.is_string()) detail::throwTypeMismatch(path, "String", v);
    const auto& name = v.get_ref<const std::string&>();
    auto value = enumFromName<E>(name);
    if (!value) detail::throwUnknownCase(path, name);
    return *value;
  }
  static Json encode(E v) { return Json(std::string(enumName(v))); }
};

template <typename T>
struct JsonCoding<std::vector<T>> {
  static std::vector<T> decode(const Json& v, std::string_view path) {
    if (!v.is_array()) detail::throwTypeMismatch(path, "Array", v);
    std::vector<T> out;
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) out.push_back(JsonCoding<T>::decode(v[i], jsonPathIndex(path, i)));
    return out;
  }
  static Json encode(const std::vector<T>& v) {
    Json out = Json::array();
    for (const auto& e : v) out.push_back(JsonCoding<T>::encode(e));
    return out;
  }
};

template <typename T>
struct JsonCoding<std::map<std::string, T>> {
  static std::map<std::string, T> decode(const Json& v, std::string_view path) {
    if (!v.is_object()) detail::throwTypeMismatch(path, "Dictionary", v);
    std::map<std::string, T> out;
    for (auto it = v.begin(); it != v.end(); ++it)
      out.emplace(it.key(), JsonCoding<T>::decode(it.value(), jsonPathJoin(path, it.key())));
    return out;
  }
  static Json encode(const std::map<std::string, T>& v) {
    Json out = Json::object();
    for (const auto& [k, e] : v) out[k] = JsonCoding<T>::encode(e);
    return out;
  }
};

/// Reads the members of one JSON object with Codable rules.
class JsonObjectReader {
 public:
  /// Throws JsonError(typeMismatch) unless `object` is a JSON object.
  explicit JsonObjectReader(const Json& object, std::string path = {});
  /// The reader keeps a reference to its object: a temporary would be gone before the first read.
  JsonObjectReader(Json&& object, std::string path = {}) = delete;

  [[nodiscard]] bool contains(std::string_view key) const;
  /// Present and not null.
  [[nodiscard]] bool hasValue(std::string_view key) const;
  /// The member, or nullptr when missing.
  [[nodiscard]] const Json* find(std::string_view key) const;

  /// A required member: missing is keyNotFound, null is valueNotFound, wrong type typeMismatch.
  template <typename T>
  [[nodiscard]] T required(std::string_view key) const {
    const Json* v = find(key);
    if (v == nullptr) throwKeyNotFound(key);
    if (v->is_null()) throwValueNotFound(key);
    return JsonCoding<T>::decode(*v, jsonPathJoin(path_, key));
  }

  /// An optional member: missing or null is absent; a present value of the wrong type fails.
  template <typename T>
  [[nodiscard]] std::optional<T> optional(std::string_view key) const {
    const Json* v = find(key);
    if (v == nullptr || v->is_null()) return std::nullopt;
    return JsonCoding<T>::decode(*v, jsonPathJoin(path_, key));
  }

  /// A member with a default when missing or null (Swift `decodeIfPresent(...) ?? value`).
  template <typename T>
  [[nodiscard]] T value(std::string_view key, T fallback) const {
    auto v = optional<T>(key);
    return v ? std::move(*v) : std::move(fallback);
  }

  /// A nested object reader for a required member.
  [[nodiscard]] JsonObjectReader object(std::string_view key) const;

  [[nodiscard]] const std::string& path() const noexcept { return path_; }
  [[nodiscard]] std::string pathOf(std::string_view key) const { return jsonPathJoin(path_, key); }
  [[nodiscard]] const Json& json() const noexcept { return *object_; }

 private:
  [[noreturn]] void throwKeyNotFound(std::string_view key) const;
  [[noreturn]] void throwValueNotFound(std::string_view key) const;

  const Json* object_;
  std::string path_;
};

/// Builds one JSON object, members in the order set.
class JsonObjectWriter {
 public:
  template <typename T>
  JsonObjectWriter& set(std::string_view key, const T& value) {
    object_[std::string(key)] = JsonCoding<T>::encode(value);
    return *this;
  }
  /// Leaves the member out when absent.
  template <typename T>
  JsonObjectWriter& setOptional(std::string_view key, const std::optional<T>& value) {
    if (value) set(key, *value);
    return *this;
  }
  /// A literal text ("set(\"kind\", \"file\")").
  JsonObjectWriter& set(std::string_view key, const char* value) {
    object_[std::string(key)] = Json(std::string(value));
    return *this;
  }
  JsonObjectWriter& setJson(std::string_view key, Json value) {
    object_[std::string(key)] = std::move(value);
    return *this;
  }
  [[nodiscard]] Json take() { return std::move(object_); }

 private:
  Json object_ = Json::object();
};

template <typename T>
struct JsonCoding<std::optional<T>> {
  // Only meaningful at the top level or inside arrays; members use optional()/setOptional().
  static std::optional<T> decode(const Json& v, std::string_view path) {
    if (v.is_null()) return std::nullopt;
    return JsonCoding<T>::decode(v, path);
  }
  static Json encode(const std::optional<T>& v) { return v ? JsonCoding<T>::encode(*v) : Json(nullptr); }
};

}  // namespace quorvex
