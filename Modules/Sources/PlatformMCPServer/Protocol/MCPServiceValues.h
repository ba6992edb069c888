// The values that cross the tool and resource contracts: a tool call and its result, a resource read,
// its content and its listing entry, with the JSON forms the dispatcher answers with. The sampling
// values are those of ProviderMCPSampling's channel.
#pragma once

#include "PlatformMCPServer/Protocol/MCPJSONValue.h"
#include "ProviderMCPSampling/MCPSamplingChannel.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvex {

struct MCPToolCall {
  std::string name;
  /// The "arguments" member exactly as sent, JSON null included; absent when there was none.
  std::optional<MCPJSONValue> arguments{};

  /// Nothing unless params are an object with a string "name".
  [[nodiscard]] static std::optional<MCPToolCall> fromParams(const std::optional<MCPJSONValue>& params);
  friend bool operator==(const MCPToolCall&, const MCPToolCall&) = default;
};

struct MCPToolContent {
  std::string text;

  /// {"type": "text", "text": …}
  [[nodiscard]] MCPJSONValue jsonValue() const;
  friend bool operator==(const MCPToolContent&, const MCPToolContent&) = default;
};

struct MCPToolResult {
  std::vector<MCPToolContent> content{};
  bool isError = false;

  [[nodiscard]] static MCPToolResult text(std::string text, bool isError = false);
  /// {"content": […], "isError": …}, "isError" always present.
  [[nodiscard]] MCPJSONValue jsonValue() const;
  friend bool operator==(const MCPToolResult&, const MCPToolResult&) = default;
};

struct MCPResourceRead {
  std::string uri;

  /// Nothing unless params are an object with a string "uri".
  [[nodiscard]] static std::optional<MCPResourceRead> fromParams(const std::optional<MCPJSONValue>& params);
  friend bool operator==(const MCPResourceRead&, const MCPResourceRead&) = default;
};

struct MCPResourceContent {
  std::string uri;
  std::optional<std::string> mimeType{};
  std::optional<std::string> text{};

  [[nodiscard]] MCPJSONValue jsonValue() const;
  friend bool operator==(const MCPResourceContent&, const MCPResourceContent&) = default;
};

struct MCPResourceListing {
  std::string uri;
  std::string name;
  std::optional<std::string> description{};
  std::optional<std::string> mimeType{};

  [[nodiscard]] MCPJSONValue jsonValue() const;
  friend bool operator==(const MCPResourceListing&, const MCPResourceListing&) = default;
};

/// One tool as listed to clients.
struct MCPToolDescriptor {
  std::string name;
  std::optional<std::string> title{};
  std::optional<std::string> description{};
  std::optional<MCPJSONValue> inputSchema{};

  [[nodiscard]] MCPJSONValue jsonValue() const;
  friend bool operator==(const MCPToolDescriptor&, const MCPToolDescriptor&) = default;
};

}  // namespace quorvex
