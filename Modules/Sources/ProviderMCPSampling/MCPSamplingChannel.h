// The MCP server's sampling channel as the sampling provider sees it: `MCPSamplingChannel` sends one
// server-to-client "sampling/createMessage" request to a client connection and returns the client's
// reply. The MCP server's sampling dispatcher implements it; the values below are its request and
// reply, with their wire forms.
//
// Wire form of a call (the request's params), members in this order, each optional one only when set:
//   {"messages": [{"role": "user", "content": {"type": "text", "text": "…"}}, …],
//    "systemPrompt": "…", "maxTokens": 4096, "temperature": 0.2}
// Wire form of a reply (the result): "role" ("user" or "assistant", required); "content", either an
// object whose "text" string is the text (empty when absent) or a plain string; "stopReason"
// (string, optional).
#pragma once

#include "PlatformFoundation/Cancellation.h"
#include "PlatformFoundation/Json.h"
#include "PlatformFoundation/Uuid.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

/// One client connection of the MCP server.
struct MCPConnectionID {
  Uuid rawValue;

  explicit MCPConnectionID(const Uuid& rawValue) : rawValue(rawValue) {}
  friend bool operator==(const MCPConnectionID&, const MCPConnectionID&) = default;
};

struct MCPSamplingMessage {
  enum class Role { user, assistant };

  Role role = Role::user;
  std::string text{};

  friend bool operator==(const MCPSamplingMessage& a, const MCPSamplingMessage& b);
};

template <>
struct JsonEnumNames<MCPSamplingMessage::Role> {
  static constexpr std::array names{"user", "assistant"};
};

/// One "sampling/createMessage" request.
struct MCPSamplingCall {
  std::vector<MCPSamplingMessage> messages{};
  std::optional<std::string> systemPrompt{};
  std::optional<std::int64_t> maxTokens{};
  std::optional<double> temperature{};

  friend bool operator==(const MCPSamplingCall& a, const MCPSamplingCall& b);
};

/// The client's reply.
struct MCPSamplingResult {
  MCPSamplingMessage::Role role = MCPSamplingMessage::Role::assistant;
  std::string text{};
  std::optional<std::string> stopReason{};

  friend bool operator==(const MCPSamplingResult& a, const MCPSamplingResult& b);
};

/// Encodes the call as the request's params (form above).
template <>
struct JsonCoding<MCPSamplingCall> {
  static MCPSamplingCall decode(const Json& value, std::string_view path);
  static Json encode(const MCPSamplingCall& call);
};

/// Reads a result object (form above); throws JsonError when it is not one.
template <>
struct JsonCoding<MCPSamplingResult> {
  static MCPSamplingResult decode(const Json& value, std::string_view path);
  static Json encode(const MCPSamplingResult& result);
};

/// Sends sampling requests to MCP client connections.
///
/// createMessage blocks until the client answers; it may be called from any thread, also for several
/// requests at once (serialising them on the connection is the implementation's business). It throws
/// the implementation's own error when no open connection has the id, when the client answers with a
/// JSON-RPC error, when the reply cannot be read as a sampling result, or when the connection closes
/// while the request waits. Cancelling `cancel` ends the wait with CancellationError and forgets the
/// request; a reply that comes later is ignored.
class MCPSamplingChannel {
 public:
  virtual ~MCPSamplingChannel() = default;

  [[nodiscard]] virtual MCPSamplingResult createMessage(const MCPSamplingCall& call, const MCPConnectionID& connection,
                                                        const CancelToken& cancel) = 0;

 protected:
  MCPSamplingChannel() = default;
  MCPSamplingChannel(const MCPSamplingChannel&) = default;
  MCPSamplingChannel& operator=(const MCPSamplingChannel&) = default;
};

}  // namespace quorvex

template <>
struct std::hash<quorvex::MCPConnectionID> {
  std::size_t operator()(const quorvex::MCPConnectionID& id) const noexcept { return std::hash<quorvex::Uuid>{}(id.rawValue); }
};
