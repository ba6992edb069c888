/*
 * Converts between the parser's JSON tree and the value type the protocol code works on, and gives
 * typed reads and a hash for that type. On the way in, fromJson rebuilds the tree recursively and
 * settles the number case once, so 1 and 1.0 in the input end up as the same integer. On the way
 * out, toJson visits the stored alternative and recurses in the same way. The readers don't throw
 * on a wrong type but give an empty optional or a null pointer, and the codec builds its checks on
 * that.
 */
#include "PlatformMCPServer/Protocol/MCPJSONValue.h"

#include "PlatformFoundation/ValueHashing.h"

#include <cmath>
#include <limits>

namespace quorvex {

std::optional<std::int64_t> exactInt64(double d) {
  constexpr double upper = 9223372036854775808.0;  // 2^63, exact as a double
  // The negated range test also turns away NaN, for which both comparisons are false. It must come
  // before the cast, since casting an out-of-range double is undefined behaviour. The upper bound
  // is excluded because 2^63 is one more than the largest int64. So 3.0 gives 3, while 3.5 and
  // 2^63 give nothing.
  if (!(d >= -upper && d < upper) || d != std::trunc(d)) return std::nullopt;
  return static_cast<std::int64_t>(d);
}

std::optional<bool> MCPJSONValue::boolValue() const {
  if (const auto* b = std::get_if<bool>(&value_)) return *b;
  return std::nullopt;
}

std::optional<std::int64_t> MCPJSONValue::int64Value() const {
  if (const auto* i = std::get_if<std::int64_t>(&value_)) return *i;
  if (const auto* d = std::get_if<double>(&value_)) return exactInt64(*d);
  return std::nullopt;
}

std::optional<double> MCPJSONValue::doubleValue() const {
  if (const auto* d = std::get_if<double>(&value_)) return *d;
  // Integers beyond 2^53 may round here: 9007199254740993 comes back as 9007199254740992.
  if (const auto* i = std::get_if<std::int64_t>(&value_)) return static_cast<double>(*i);
  return std::nullopt;
}

// These three return pointers into this value, so they dangle once it is destroyed or assigned
// another case.
const std::string* MCPJSONValue::stringValue() const { return std::get_if<std::string>(&value_); }
const MCPJSONValue::Array* MCPJSONValue::arrayValue() const { return std::get_if<Array>(&value_); }
const MCPJSONValue::Object* MCPJSONValue::objectValue() const { return std::get_if<Object>(&value_); }

const MCPJSONValue* MCPJSONValue::member(std::string_view key) const {
  const auto* object = objectValue();
  if (object == nullptr) return nullptr;
  auto it = object->find(key);
  return it == object->end() ? nullptr : &it->second;
}

MCPJSONValue MCPJSONValue::fromJson(const Json& json) {
  switch (json.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return null();
    case Json::value_t::boolean:
      return boolean(json.get<bool>());
    case Json::value_t::number_integer:
      return integer(json.get<std::int64_t>());
    case Json::value_t::number_unsigned: {
      const auto u = json.get<std::uint64_t>();
      // Above 2^63 - 1 the number no longer fits the integer case and is kept as a double, which
      // may lose low digits.
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return integer(static_cast<std::int64_t>(u));
      return floating(static_cast<double>(u));
    }
    case Json::value_t::number_float: {
      const double d = json.get<double>();
      if (auto i = exactInt64(d)) return integer(*i);
      return floating(d);
    }
    case Json::value_t::string:
      return string(json.get<std::string>());
    case Json::value_t::binary:
      return array();
    case Json::value_t::array: {
      Array out;
      out.reserve(json.size());
      for (const auto& element : json) out.push_back(fromJson(element));
      return array(std::move(out));
    }
    case Json::value_t::object: {
      Object out;
      for (auto it = json.begin(); it != json.end(); ++it) out.insert_or_assign(it.key(), fromJson(it.value()));
      return object(std::move(out));
    }
  }
  return null();
}

Json MCPJSONValue::toJson() const {
  struct Visitor {
    Json operator()(bool b) const { return Json(b); }
    Json operator()(std::int64_t i) const { return Json(i); }
    Json operator()(double d) const { return Json(d); }
    Json operator()(const std::string& s) const { return Json(s); }
    Json operator()(const Array& a) const {
      Json out = Json::array();
      for (const auto& element : a) out.push_back(element.toJson());
      return out;
    }
    Json operator()(const Object& o) const {
      Json out = Json::object();
      for (const auto& [key, element] : o) out[key] = element.toJson();
      return out;
    }
    Json operator()(Null) const { return Json(nullptr); }
  };
  return std::visit(Visitor{}, value_);
}

}  // namespace quorvex

std::size_t std::hash<quorvex::MCPJSONValue>::operator()(const quorvex::MCPJSONValue& value) const noexcept {
  using quorvex::MCPJSONValue;
  // Starting from the kind keeps values apart that equality also keeps apart, such as integer 1
  // and floating 1.0, or an empty array and an empty object.
  std::size_t seed = static_cast<std::size_t>(value.kind());
  switch (value.kind()) {
    case MCPJSONValue::Kind::boolean:
      quorvex::hashCombine(seed, *value.boolValue() ? 1 : 0);
      break;
    case MCPJSONValue::Kind::integer:
      quorvex::hashCombine(seed, std::hash<std::int64_t>{}(*value.int64Value()));
      break;
    case MCPJSONValue::Kind::floating: {
      const double d = *value.doubleValue();
      // 0.0 and -0.0 compare equal, so they must hash alike; both take the constant 0.
      quorvex::hashCombine(seed, d == 0.0 ? 0 : std::hash<double>{}(d));
      break;
    }
    case MCPJSONValue::Kind::string:
      quorvex::hashCombine(seed, std::hash<std::string>{}(*value.stringValue()));
      break;
    case MCPJSONValue::Kind::array:
      for (const auto& element : *value.arrayValue()) quorvex::hashCombine(seed, (*this)(element));
      break;
    case MCPJSONValue::Kind::object:
      // The map iterates in key order, so equal objects feed their members in the same sequence
      // whatever order they were inserted in.
      for (const auto& [key, element] : *value.objectValue()) {
        quorvex::hashCombine(seed, std::hash<std::string>{}(key));
        quorvex::hashCombine(seed, (*this)(element));
      }
      break;
    case MCPJSONValue::Kind::null:
      break;
  }
  return seed;
}
