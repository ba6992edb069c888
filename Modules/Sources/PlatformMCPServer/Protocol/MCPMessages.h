// JSON-RPC 2.0 as the MCP server speaks it: request ids, the message shapes, the error object with
// its standard codes, and the codec that reads one line into a message (or a batch, or a verdict on
// why it is none) and writes outgoing messages as compact JSON with "/" unescaped.
#pragma once

#include "PlatformMCPServer/Protocol/MCPJSONValue.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvex {

/// A string id and an integer id are never equal ("7" is not 7). A number that is no 64-bit integer
/// (a fraction, or too big) is kept as a double, and a null id as null, so that the reply echoes it.
struct MCPRequestID {
  std::variant<std::string, std::int64_t, double, std::nullptr_t> value;

  static MCPRequestID string(std::string s) { return {std::move(s)}; }
  static MCPRequestID integer(std::int64_t i) { return {i}; }
  static MCPRequestID floating(double d) { return {d}; }
  static MCPRequestID null() { return {nullptr}; }
  [[nodiscard]] MCPJSONValue jsonValue() const;
  friend bool operator==(const MCPRequestID&, const MCPRequestID&) = default;
};

namespace MCPRPCErrorCode {
inline constexpr std::int64_t parseError = -32700;
inline constexpr std::int64_t invalidRequest = -32600;
inline constexpr std::int64_t methodNotFound = -32601;
inline constexpr std::int64_t invalidParams = -32602;
inline constexpr std::int64_t internalError = -32603;
}  // namespace MCPRPCErrorCode

/// A JSON-RPC error object; "data" only when present.
struct MCPRPCError {
  std::int64_t code = 0;
  std::string message{};
  std::optional<MCPJSONValue> data{};

  static MCPRPCError invalidRequest(std::string message);
  static MCPRPCError methodNotFound(std::string_view method);
  static MCPRPCError invalidParams(std::string message);
  static MCPRPCError internalError(std::string message);
  /// Data {"quorvexCode": appCode} with `extra` merged over it (an extra "quorvexCode" wins).
  static MCPRPCError withAppCode(std::int64_t code, std::string message, std::string appCode,
                                 const MCPJSONValue::Object& extra = {});

  friend bool operator==(const MCPRPCError&, const MCPRPCError&) = default;
};

struct MCPRequest {
  MCPRequestID id;
  std::string method;
  std::optional<MCPJSONValue> params{};
  friend bool operator==(const MCPRequest&, const MCPRequest&) = default;
};

struct MCPNotification {
  std::string method;
  std::optional<MCPJSONValue> params{};
  friend bool operator==(const MCPNotification&, const MCPNotification&) = default;
};

struct MCPResponse {
  MCPRequestID id;
  std::optional<MCPJSONValue> result{};
  std::optional<MCPRPCError> error{};

  static MCPResponse success(MCPRequestID id, MCPJSONValue result) { return {std::move(id), std::move(result), {}}; }
  static MCPResponse failure(MCPRequestID id, MCPRPCError error) { return {std::move(id), {}, std::move(error)}; }
  friend bool operator==(const MCPResponse&, const MCPResponse&) = default;
};

/// What a client sends: a request, a notification, or its answer to a request of the server.
using MCPInbound = std::variant<MCPRequest, MCPNotification, MCPResponse>;

/// An error that answers a line whose id could not be read (written with "id": null).
struct MCPErrorWithoutID {
  MCPRPCError error;
  friend bool operator==(const MCPErrorWithoutID&, const MCPErrorWithoutID&) = default;
};

/// What the server sends.
using MCPOutbound = std::variant<MCPResponse, MCPErrorWithoutID, MCPRequest, MCPNotification>;

namespace MCPCodec {

/// The verdict on one line.
struct Single {
  MCPInbound message;
  friend bool operator==(const Single&, const Single&) = default;
};
struct Batch {
  std::vector<MCPInbound> messages;
  friend bool operator==(const Batch&, const Batch&) = default;
};
struct InvalidEnvelope {
  std::optional<MCPRequestID> id;
  friend bool operator==(const InvalidEnvelope&, const InvalidEnvelope&) = default;
};
struct ParseError {
  friend bool operator==(const ParseError&, const ParseError&) = default;
};
using Decoded = std::variant<Single, Batch, InvalidEnvelope, ParseError>;

/// Parses the bytes of one line (without its line feed) and classifies the value; bytes that are not
/// UTF-8 are a parse error.
[[nodiscard]] Decoded decode(std::string_view line);
[[nodiscard]] Decoded classify(const MCPJSONValue& value);
/// A valid message object, or nothing.
[[nodiscard]] std::optional<MCPInbound> parseInbound(const MCPJSONValue& value);
/// Member "id" of an object: a string, a number (an integer when it is a whole one in range) or null;
/// nothing when it is absent or of another type.
[[nodiscard]] std::optional<MCPRequestID> requestID(const MCPJSONValue& value);
[[nodiscard]] std::optional<MCPRPCError> parseRPCError(const MCPJSONValue& value);

[[nodiscard]] MCPJSONValue outboundObject(const MCPOutbound& message);
[[nodiscard]] MCPJSONValue responseObject(const MCPResponse& response);
[[nodiscard]] MCPJSONValue errorObject(const MCPRPCError& error);
/// Compact UTF-8 JSON, "/" unescaped; nothing when the value holds a non-finite double.
[[nodiscard]] std::optional<std::string> serialize(const MCPJSONValue& value);

/// The replies to lines that do not decode to messages.
[[nodiscard]] MCPOutbound replyToParseError();
[[nodiscard]] MCPOutbound replyToInvalidEnvelope(const std::optional<MCPRequestID>& id);

}  // namespace MCPCodec

}  // namespace quorvex
