// The values of the Agent Client Protocol's wire: JSON-RPC 2.0 over an agent's standard input and output,
// one JSON message per line. A JSON value model of its own (`ACPJSONValue`), request ids, the three
// message shapes and the error object, the classification of one decoded line, the encoders of outgoing
// messages, and the line splitter `ACPFrameBuffer`.
//
// All types are plain values with equality and hashing; none does input or output. Readers are total:
// a value of the wrong shape classifies as nothing, never an error.
//
//   ACPFrameBuffer frames;
//   frames.append(chunk);
//   for (auto& line : frames.drainFrames())
//     if (auto message = ACPInbound::classify(ACPJSONValue::parse(line))) dispatch(*message);
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvex {

/// A JSON value. Equality is structural: cases never equal one another (`integer` 1 is not `floating`
/// 1.0), doubles compare numerically, objects by key set and per-key value.
class ACPJSONValue {
 public:
  enum class Kind { boolean, integer, floating, string, array, object, null };
  using Array = std::vector<ACPJSONValue>;
  using Object = std::map<std::string, ACPJSONValue, std::less<>>;

  ACPJSONValue() : value_(nullptr) {}
  ACPJSONValue(std::nullptr_t) : value_(nullptr) {}
  ACPJSONValue(bool value) : value_(value) {}
  ACPJSONValue(std::int64_t value) : value_(value) {}
  ACPJSONValue(int value) : value_(static_cast<std::int64_t>(value)) {}
  ACPJSONValue(double value) : value_(value) {}
  ACPJSONValue(std::string value) : value_(std::move(value)) {}
  ACPJSONValue(const char* value) : value_(std::string(value)) {}
  ACPJSONValue(Array value) : value_(std::move(value)) {}
  ACPJSONValue(Object value) : value_(std::move(value)) {}

  /// Decodes one JSON document. A number that fits a signed 64-bit integer becomes `integer`, any other
  /// number `floating`. Throws JsonError (dataCorrupted) for text that is not JSON.
  [[nodiscard]] static ACPJSONValue parse(std::string_view text);
  /// Compact JSON, forward slashes unescaped, object members in the map's order. Throws JsonError for a
  /// non-finite double.
  [[nodiscard]] std::string encoded() const;

  [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(value_.index()); }
  [[nodiscard]] bool isObject() const noexcept { return kind() == Kind::object; }
  [[nodiscard]] bool isArray() const noexcept { return kind() == Kind::array; }
  [[nodiscard]] bool isNull() const noexcept { return kind() == Kind::null; }

  /// The payload when the value is of that case, else null.
  [[nodiscard]] const bool* boolValue() const noexcept { return std::get_if<bool>(&value_); }
  [[nodiscard]] const std::string* stringValue() const noexcept { return std::get_if<std::string>(&value_); }
  [[nodiscard]] const Array* arrayValue() const noexcept { return std::get_if<Array>(&value_); }
  [[nodiscard]] const Object* objectValue() const noexcept { return std::get_if<Object>(&value_); }
  [[nodiscard]] const double* doubleValue() const noexcept { return std::get_if<double>(&value_); }
  /// An `integer` unchanged; a `floating` only when finite, integral and in [-2^63, 2^63).
  [[nodiscard]] std::optional<std::int64_t> int64Value() const noexcept;

  /// The member of an object; null when this is no object or has no such member.
  [[nodiscard]] const ACPJSONValue* member(std::string_view key) const;
  /// The member when it is a string; null otherwise.
  [[nodiscard]] const std::string* stringMember(std::string_view key) const;

  friend bool operator==(const ACPJSONValue& a, const ACPJSONValue& b);

 private:
  std::variant<bool, std::int64_t, double, std::string, Array, Object, std::nullptr_t> value_;
};

[[nodiscard]] std::size_t hashValue(const ACPJSONValue& value);

/// A request id; a string id never equals an integer id.
struct ACPRequestID {
  std::variant<std::string, std::int64_t> value;

  [[nodiscard]] static ACPRequestID integer(std::int64_t number) { return ACPRequestID{number}; }
  [[nodiscard]] static ACPRequestID string(std::string text) { return ACPRequestID{std::move(text)}; }
  /// The "id" of a message object: a string, an integer, or a double that int64Value accepts.
  [[nodiscard]] static std::optional<ACPRequestID> read(const ACPJSONValue& message);
  [[nodiscard]] ACPJSONValue jsonValue() const;

  friend bool operator==(const ACPRequestID&, const ACPRequestID&) = default;
  friend auto operator<=>(const ACPRequestID&, const ACPRequestID&) = default;
};

/// A JSON-RPC error object.
struct ACPRPCError {
  std::int64_t code = 0;
  std::string message;
  std::optional<ACPJSONValue> data;

  /// An object with an integral "code" and a string "message"; "data" taken over when present.
  [[nodiscard]] static std::optional<ACPRPCError> parse(const ACPJSONValue& value);
  [[nodiscard]] ACPJSONValue jsonValue() const;

  friend bool operator==(const ACPRPCError&, const ACPRPCError&) = default;
};

struct ACPRequest {
  ACPRequestID id;
  std::string method;
  std::optional<ACPJSONValue> params;

  [[nodiscard]] ACPJSONValue jsonValue() const;
  friend bool operator==(const ACPRequest&, const ACPRequest&) = default;
};

struct ACPNotification {
  std::string method;
  std::optional<ACPJSONValue> params;

  [[nodiscard]] ACPJSONValue jsonValue() const;
  friend bool operator==(const ACPNotification&, const ACPNotification&) = default;
};

struct ACPResponse {
  ACPRequestID id;
  std::optional<ACPJSONValue> result;
  std::optional<ACPRPCError> error;

  [[nodiscard]] ACPJSONValue jsonValue() const;
  friend bool operator==(const ACPResponse&, const ACPResponse&) = default;
};

/// One message in either direction.
struct ACPInbound {
  std::variant<ACPRequest, ACPNotification, ACPResponse> message;

  /// A request (method and id), a notification (method, no usable id) or a response (id, no method)
  /// of a "jsonrpc" "2.0" object; nothing for anything else. A response's readable "error" wins over
  /// its "result"; a response with neither has an empty object as result.
  [[nodiscard]] static std::optional<ACPInbound> classify(const ACPJSONValue& value);
  [[nodiscard]] ACPJSONValue jsonValue() const;

  friend bool operator==(const ACPInbound&, const ACPInbound&) = default;
};

/// Cuts an agent's output into lines. Each byte is scanned for a line feed once; one carriage return
/// before the line feed is removed; empty lines give no frame. A line (complete, or still waiting for
/// its line feed) longer than `maxFrameBytes` is not delivered and sets `exceededLimit`: the peer is
/// broken or hostile and the connection must end.
class ACPFrameBuffer {
 public:
  static constexpr std::size_t defaultMaxFrameBytes = 64 * 1024 * 1024;

  explicit ACPFrameBuffer(std::size_t maxFrameBytes = defaultMaxFrameBytes) : maxFrameBytes_(maxFrameBytes) {}

  /// The bytes of an encoded message followed by one line feed.
  [[nodiscard]] static std::string frame(std::string_view encoded);

  void append(std::string_view bytes) { buffer_.append(bytes); }
  /// Every complete line now buffered, in order, without its line ending.
  [[nodiscard]] std::vector<std::string> drainFrames();
  [[nodiscard]] bool exceededLimit() const noexcept { return exceededLimit_; }
  [[nodiscard]] std::size_t bufferedBytes() const noexcept { return buffer_.size(); }
  [[nodiscard]] std::size_t maxFrameBytes() const noexcept { return maxFrameBytes_; }

 private:
  std::string buffer_;
  std::size_t scanned_ = 0;
  std::size_t maxFrameBytes_;
  bool exceededLimit_ = false;
};

}  // namespace quorvex

template <>
struct std::hash<quorvex::ACPJSONValue> {
  std::size_t operator()(const quorvex::ACPJSONValue& v) const { return quorvex::hashValue(v); }
};
template <>
struct std::hash<quorvex::ACPRequestID> {
  std::size_t operator()(const quorvex::ACPRequestID& v) const {
    return std::hash<std::variant<std::string, std::int64_t>>{}(v.value);
  }
};
