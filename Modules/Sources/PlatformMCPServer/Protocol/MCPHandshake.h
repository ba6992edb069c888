// The MCP initialize handshake: the values exchanged, the per-connection state with its three
// phases, and the handling of "initialize".
#pragma once

#include "PlatformMCPServer/Protocol/MCPMessages.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quorvex {

struct MCPProtocolVersion {
  std::string rawValue;

  /// Answered when a client asks for a version that is not supported.
  static MCPProtocolVersion latest() { return {"2025-11-25"}; }
  /// The versions spoken; a client asking for one of them is answered in it.
  static const std::vector<MCPProtocolVersion>& supported();
  friend bool operator==(const MCPProtocolVersion&, const MCPProtocolVersion&) = default;
};

struct MCPServerInfo {
  std::string name;
  std::optional<std::string> title{};
  std::string version;

  /// {"name", "title" only when present, "version"}.
  [[nodiscard]] MCPJSONValue jsonValue() const;
  friend bool operator==(const MCPServerInfo&, const MCPServerInfo&) = default;
};

struct MCPClientInfo {
  std::string name;
  std::optional<std::string> title{};
  std::optional<std::string> version{};
  friend bool operator==(const MCPClientInfo&, const MCPClientInfo&) = default;
};

struct MCPClientCapabilities {
  /// The client offered to run sampling requests for the server.
  bool sampling = false;
  friend bool operator==(const MCPClientCapabilities&, const MCPClientCapabilities&) = default;
};

struct MCPServerCapabilities {
  struct ToolsCapability {
    std::optional<bool> listChanged{};
    friend bool operator==(const ToolsCapability&, const ToolsCapability&) = default;
  };
  struct ResourcesCapability {
    std::optional<bool> subscribe{};
    std::optional<bool> listChanged{};
    friend bool operator==(const ResourcesCapability&, const ResourcesCapability&) = default;
  };
  struct SamplingCapability {
    friend bool operator==(const SamplingCapability&, const SamplingCapability&) = default;
  };

  std::optional<ToolsCapability> tools{};
  std::optional<ResourcesCapability> resources{};
  std::optional<SamplingCapability> sampling{};

  /// What this server announces: tools, and resources with subscriptions.
  static MCPServerCapabilities server();
  /// Absent members left out; sampling as an empty object.
  [[nodiscard]] MCPJSONValue jsonValue() const;
  friend bool operator==(const MCPServerCapabilities&, const MCPServerCapabilities&) = default;
};

struct MCPInitializeParams {
  MCPProtocolVersion protocolVersion;
  MCPClientInfo client;
  MCPClientCapabilities capabilities;

  /// Nothing unless params are an object with a string "protocolVersion"; an odd "clientInfo" reads as
  /// a client named "unknown".
  [[nodiscard]] static std::optional<MCPInitializeParams> parse(const std::optional<MCPJSONValue>& params);
  friend bool operator==(const MCPInitializeParams&, const MCPInitializeParams&) = default;
};

struct MCPInitializeResult {
  MCPProtocolVersion protocolVersion;
  MCPServerCapabilities capabilities;
  MCPServerInfo serverInfo;
  std::string instructions;

  [[nodiscard]] MCPJSONValue jsonValue() const;
  friend bool operator==(const MCPInitializeResult&, const MCPInitializeResult&) = default;
};

/// The product's documentation page for MCP clients, named at the end of the instructions.
inline constexpr const char* mcpClientReferenceURL = "https://quorvex.app/docs/mcp-clients";

/// The text for the client's model that the initialize answer carries.
[[nodiscard]] const std::string& mcpServerInstructions();

struct MCPHandshakeState {
  struct Agreed {
    MCPClientInfo client;
    MCPProtocolVersion protocolVersion;
    MCPClientCapabilities capabilities;
    friend bool operator==(const Agreed&, const Agreed&) = default;
  };
  struct AwaitingInitializedNotification {
    Agreed agreed;
    friend bool operator==(const AwaitingInitializedNotification&, const AwaitingInitializedNotification&) = default;
  };
  struct Ready {
    Agreed agreed;
    friend bool operator==(const Ready&, const Ready&) = default;
  };
  struct AwaitingInitialize {
    friend bool operator==(const AwaitingInitialize&, const AwaitingInitialize&) = default;
  };
  using Phase = std::variant<AwaitingInitializedNotification, Ready, AwaitingInitialize>;

  struct Accepted {
    MCPInitializeResult result;
  };
  struct Malformed {
    MCPRPCError error;
  };
  struct Reentry {};
  using InitializeOutcome = std::variant<Accepted, Malformed, Reentry>;

  Phase phase = AwaitingInitialize{};

  /// Agrees a version and moves to awaiting "notifications/initialized"; a repeated call is Reentry
  /// and unreadable params are Malformed, both leaving the state as it was.
  InitializeOutcome handleInitialize(const std::optional<MCPJSONValue>& params, const MCPServerInfo& serverInfo,
                                     const MCPServerCapabilities& capabilities);
  /// "notifications/initialized": ready when awaiting it; otherwise nothing changes.
  void handleInitialized();
  /// The values agreed at initialize once the phase is ready.
  [[nodiscard]] const Agreed* ready() const;
  friend bool operator==(const MCPHandshakeState&, const MCPHandshakeState&) = default;
};

}  // namespace quorvex
