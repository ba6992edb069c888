/*
 * Translates between the newline-separated bytes exchanged with an agent and typed JSON-RPC
 * messages. Inbound, drainFrames() cuts the buffer into lines, ACPJSONValue::parse() makes a value
 * of a line, and ACPInbound::classify() decides whether that is a request, a notification or a
 * response. Outbound, jsonValue() builds the object, encoded() writes its text and frame() ends it
 * with a newline. The JSON library's own type stays inside fromJson() and toJson(), so the message
 * code works on ACPJSONValue alone. The frame buffer is the one part that carries state from call
 * to call.
 */
#include "ProviderACP/ACPWire.h"

#include "PlatformFoundation/Json.h"
#include "PlatformFoundation/ValueHashing.h"

#include <cmath>
#include <limits>

namespace quorvex {
namespace {

// Copies the library's tree recursively into ACPJSONValue, which has a single integer type where
// the library has a signed and an unsigned one.
ACPJSONValue fromJson(const Json& json) {
  switch (json.type()) {
    case Json::value_t::null:
      return ACPJSONValue(nullptr);
    case Json::value_t::boolean:
      return ACPJSONValue(json.get<bool>());
    case Json::value_t::number_integer:
      return ACPJSONValue(json.get<std::int64_t>());
    case Json::value_t::number_unsigned: {
      auto number = json.get<std::uint64_t>();
      // The parser reports non-negative integers as unsigned, so ordinary ids and codes pass here.
      // Up to 9223372036854775807 they stay exact integers; from 9223372036854775808 on they
      // become doubles and may lose their low digits.
      if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return ACPJSONValue(static_cast<std::int64_t>(number));
      }
      return ACPJSONValue(static_cast<double>(number));
    }
    case Json::value_t::number_float:
      return ACPJSONValue(json.get<double>());
    case Json::value_t::string:
      return ACPJSONValue(json.get<std::string>());
    case Json::value_t::array: {
      ACPJSONValue::Array array;
      array.reserve(json.size());
      for (const auto& element : json) array.push_back(fromJson(element));
      return ACPJSONValue(std::move(array));
    }
    case Json::value_t::object: {
      ACPJSONValue::Object object;
      for (const auto& [key, element] : json.items()) object.insert_or_assign(key, fromJson(element));
      return ACPJSONValue(std::move(object));
    }
    default:
      // Reached by the library's types that JSON text has no form for, such as binary.
      throw JsonError(JsonError::Kind::dataCorrupted, "", "Unrecognised JSON value");
  }
}

// The inverse of fromJson(). The dereferences rely on kind() naming the alternative actually held,
// so a new kind needs its own case here and in hashValue().
Json toJson(const ACPJSONValue& value) {
  switch (value.kind()) {
    case ACPJSONValue::Kind::boolean:
      return Json(*value.boolValue());
    case ACPJSONValue::Kind::integer:
      return Json(*value.int64Value());
    case ACPJSONValue::Kind::floating:
      return Json(*value.doubleValue());
    case ACPJSONValue::Kind::string:
      return Json(*value.stringValue());
    case ACPJSONValue::Kind::array: {
      Json array = Json::array();
      for (const auto& element : *value.arrayValue()) array.push_back(toJson(element));
      return array;
    }
    case ACPJSONValue::Kind::object: {
      Json object = Json::object();
      for (const auto& [key, element] : *value.objectValue()) object[key] = toJson(element);
      return object;
    }
    case ACPJSONValue::Kind::null:
      return Json(nullptr);
  }
  return Json(nullptr);
}

ACPJSONValue::Object envelope() { return ACPJSONValue::Object{{"jsonrpc", ACPJSONValue("2.0")}}; }

}  // namespace

ACPJSONValue ACPJSONValue::parse(std::string_view text) { return fromJson(parseJson(text)); }

std::string ACPJSONValue::encoded() const { return writeJson(toJson(*this)); }

// Accepts a double too when it is a whole number, because a peer may write 3 as 3.0: 3.0 gives 3,
// while 3.5, NaN and infinity give nothing.
std::optional<std::int64_t> ACPJSONValue::int64Value() const noexcept {
  if (const auto* integer = std::get_if<std::int64_t>(&value_)) return *integer;
  const auto* real = std::get_if<double>(&value_);
  if (real == nullptr || !std::isfinite(*real) || std::trunc(*real) != *real) return std::nullopt;
  // 2^63 itself is exactly representable and out of range; -2^63 is in range.
  constexpr double limit = 9223372036854775808.0;
  // Has to run before the cast, since converting an out-of-range double to an integer is undefined
  // behaviour. The upper test uses >= because the limit itself no longer fits.
  if (*real < -limit || *real >= limit) return std::nullopt;
  return static_cast<std::int64_t>(*real);
}

// Gives null both for a missing key and for a value that is not an object, so callers can look up
// members without checking the kind. A member that is present but null gives a non-null pointer.
// The pointer refers into the object's map and must not outlive it.
const ACPJSONValue* ACPJSONValue::member(std::string_view key) const {
  const auto* object = objectValue();
  if (object == nullptr) return nullptr;
  auto found = object->find(key);
  return found == object->end() ? nullptr : &found->second;
}

const std::string* ACPJSONValue::stringMember(std::string_view key) const {
  const auto* value = member(key);
  return value == nullptr ? nullptr : value->stringValue();
}

bool operator==(const ACPJSONValue& a, const ACPJSONValue& b) {
  // std::variant compares doubles with ==, so 0.0 equals -0.0 and objects compare as sorted maps.
  return a.value_ == b.value_;
}

// Keeps equal values on equal hashes. Starting from the kind separates integer 1 from floating
// 1.0, which operator== also treats as different. Members are visited in the map's sorted order,
// so the order in which they were inserted has no effect.
std::size_t hashValue(const ACPJSONValue& value) {
  std::size_t seed = static_cast<std::size_t>(value.kind());
  switch (value.kind()) {
    case ACPJSONValue::Kind::boolean:
      hashCombine(seed, *value.boolValue() ? 1 : 0);
      break;
    case ACPJSONValue::Kind::integer:
      hashCombine(seed, std::hash<std::int64_t>{}(*value.int64Value()));
      break;
    case ACPJSONValue::Kind::floating: {
      double number = *value.doubleValue();
      if (number == 0.0) number = 0.0;  // -0.0 equals 0.0, so it must hash alike
      hashCombine(seed, std::hash<double>{}(number));
      break;
    }
    case ACPJSONValue::Kind::string:
      hashCombine(seed, std::hash<std::string>{}(*value.stringValue()));
      break;
    case ACPJSONValue::Kind::array:
      hashCombine(seed, value.arrayValue()->size());
      for (const auto& element : *value.arrayValue()) hashCombine(seed, hashValue(element));
      break;
    case ACPJSONValue::Kind::object:
      hashCombine(seed, value.objectValue()->size());
      for (const auto& [key, element] : *value.objectValue()) {
        hashCombine(seed, std::hash<std::string>{}(key));
        hashCombine(seed, hashValue(element));
      }
      break;
    case ACPJSONValue::Kind::null:
      break;
  }
  return seed;
}

// A string id stays a string, so "7" and 7 are different ids, while 7.0 is read as 7. Null,
// fractional and other ids give nothing, the same as no id at all.
std::optional<ACPRequestID> ACPRequestID::read(const ACPJSONValue& message) {
  const auto* id = message.member("id");
  if (id == nullptr) return std::nullopt;
  if (const auto* text = id->stringValue()) return ACPRequestID::string(*text);
  if (id->kind() == ACPJSONValue::Kind::integer || id->kind() == ACPJSONValue::Kind::floating) {
    if (auto number = id->int64Value()) return ACPRequestID::integer(*number);
  }
  return std::nullopt;
}

// Writes the id back in the type it was read with, because the peer matches a response to its
// request by that value.
ACPJSONValue ACPRequestID::jsonValue() const {
  if (const auto* text = std::get_if<std::string>(&value)) return ACPJSONValue(*text);
  return ACPJSONValue(std::get<std::int64_t>(value));
}

// Needs a whole-number code and a string message; lacking either, the value is not taken as an
// error. The data member is optional and is copied whatever its kind.
std::optional<ACPRPCError> ACPRPCError::parse(const ACPJSONValue& value) {
  const auto* code = value.member("code");
  const auto* message = value.stringMember("message");
  if (code == nullptr || message == nullptr) return std::nullopt;
  auto number = code->int64Value();
  if (!number) return std::nullopt;
  ACPRPCError error{*number, *message, std::nullopt};
  if (const auto* data = value.member("data")) error.data = *data;
  return error;
}

ACPJSONValue ACPRPCError::jsonValue() const {
  ACPJSONValue::Object object{{"code", ACPJSONValue(code)}, {"message", ACPJSONValue(message)}};
  if (data) object.emplace("data", *data);
  return ACPJSONValue(std::move(object));
}

ACPJSONValue ACPRequest::jsonValue() const {
  auto object = envelope();
  object.emplace("id", id.jsonValue());
  object.emplace("method", ACPJSONValue(method));
  if (params) object.emplace("params", *params);
  return ACPJSONValue(std::move(object));
}

ACPJSONValue ACPNotification::jsonValue() const {
  auto object = envelope();
  object.emplace("method", ACPJSONValue(method));
  if (params) object.emplace("params", *params);
  return ACPJSONValue(std::move(object));
}

// JSON-RPC wants exactly one of result and error in a response. Both are written when set, so
// whoever fills the struct has to keep to one, as classify() does.
ACPJSONValue ACPResponse::jsonValue() const {
  auto object = envelope();
  object.emplace("id", id.jsonValue());
  if (result) object.emplace("result", *result);
  if (error) object.emplace("error", error->jsonValue());
  return ACPJSONValue(std::move(object));
}

// The order of the tests decides the type: a method makes it a request or a notification depending
// on the id, and without a method an id makes it a response. A message with neither, or without
// version "2.0", gives nothing.
std::optional<ACPInbound> ACPInbound::classify(const ACPJSONValue& value) {
  const auto* version = value.stringMember("jsonrpc");
  if (version == nullptr || *version != "2.0") return std::nullopt;
  auto id = ACPRequestID::read(value);
  if (const auto* method = value.stringMember("method")) {
    std::optional<ACPJSONValue> params;
    if (const auto* member = value.member("params")) params = *member;
    if (id) return ACPInbound{ACPRequest{*id, *method, std::move(params)}};
    return ACPInbound{ACPNotification{*method, std::move(params)}};
  }
  if (!id) return std::nullopt;
  if (const auto* errorMember = value.member("error")) {
    // An error member counts only when it parses, so a reply with "error": null beside a result
    // still goes on to its result.
    if (auto error = ACPRPCError::parse(*errorMember)) return ACPInbound{ACPResponse{*id, std::nullopt, *error}};
  }
  const auto* result = value.member("result");
  // A reply without a result gets an empty object, so result is set on this path; an explicit null
  // result stays null.
  return ACPInbound{ACPResponse{*id, result ? *result : ACPJSONValue(ACPJSONValue::Object{}), std::nullopt}};
}

ACPJSONValue ACPInbound::jsonValue() const {
  return std::visit([](const auto& m) { return m.jsonValue(); }, message);
}

// The text must hold no raw newline, or the receiver would cut it into two frames.
std::string ACPFrameBuffer::frame(std::string_view encoded) {
  std::string bytes;
  bytes.reserve(encoded.size() + 1);
  bytes.append(encoded);
  bytes.push_back('\n');
  return bytes;
}

// Returns the complete lines and keeps an unfinished tail for the next call. With "ab\r\ncd"
// buffered it returns "ab" and keeps "cd" with scanned_ at 2; once "ef\n" arrives, the search
// resumes at index 2 and returns "cdef". Blank lines are skipped.
std::vector<std::string> ACPFrameBuffer::drainFrames() {
  std::vector<std::string> frames;
  if (scanned_ >= buffer_.size()) return frames;
  // Starts at 0 and not at scanned_, because the bytes already searched are the beginning of the
  // current line.
  std::size_t lineStart = 0;
  for (std::size_t p = buffer_.find('\n', scanned_); p != std::string::npos; p = buffer_.find('\n', p + 1)) {
    std::size_t end = p;
    // The lineStart < p test keeps the look-back inside the current line and stops it from reading
    // before the buffer when a newline comes first.
    if (lineStart < p && buffer_[p - 1] == '\r') end = p - 1;
    if (lineStart < end) {
      // The length leaves out the line ending, and a line of exactly maxFrameBytes_ passes. A
      // longer one is dropped and flagged, while the lines after it are still returned.
      if (end - lineStart > maxFrameBytes_) {
        exceededLimit_ = true;
      } else {
        frames.emplace_back(buffer_, lineStart, end - lineStart);
      }
    }
    lineStart = p + 1;
  }
  // Erases once after the loop, so the remaining bytes move a single time however many lines were
  // found. scanned_ must be set after this, from the shortened buffer.
  if (lineStart > 0) buffer_.erase(0, lineStart);
  scanned_ = buffer_.size();
  // Flags an oversized line before its newline arrives, so a peer that never ends its line is
  // still noticed. The flag is not cleared here.
  if (buffer_.size() > maxFrameBytes_) exceededLimit_ = true;
  return frames;
}

}  // namespace quorvex
