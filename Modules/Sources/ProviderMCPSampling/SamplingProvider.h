// SamplingProvider: the Provider that reaches the model of a connected MCP client through MCP
// sampling. Each chat request becomes one "sampling/createMessage" call on that client's connection;
// the single reply becomes a short chunk stream (at most one text chunk, then one finish chunk). No
// tools are offered, no usage is reported, and it is not wrapped in a concurrency limiter.
//
//   auto provider = std::make_shared<SamplingProvider>(dispatcher, connectionID, clientSupportsSampling);
//   ChatStream chunks = provider->stream(request);
//
// Errors of a stream: samplingCapabilityMissing (at once, without contacting the client) when the
// client did not declare sampling; the channel's own errors unchanged; a CancellationError becomes
// ProviderError::cancelled(). Terminating the stream does not interrupt a request the channel is
// already waiting on: the task ends when the client answers or the connection is lost, and what it
// then produces is dropped.
#pragma once

#include "ProviderKit/Provider.h"
#include "ProviderMCPSampling/MCPSamplingChannel.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

class SamplingProvider final : public Provider {
 public:
  static constexpr std::string_view typeID = "mcp-sampling";
  /// Sent as "maxTokens" when the request sets none: the field is required by MCP's
  /// sampling/createMessage, and strict clients refuse a request without it.
  static constexpr std::int64_t defaultMaxTokens = 4096;

  SamplingProvider(std::shared_ptr<MCPSamplingChannel> samplingChannel, MCPConnectionID connectionID,
                   bool clientSupportsSampling);

  /// The one model: id "mcp-sampling", "MCP client model", context window 0, no tools.
  [[nodiscard]] static const std::vector<ModelInfo>& models();

  [[nodiscard]] std::string_view id() const noexcept override { return typeID; }
  /// "MCP Sampling".
  [[nodiscard]] std::string displayName() const override;
  /// models(), at once; never fails and does not contact the client.
  [[nodiscard]] std::vector<ModelInfo> listModels(const CancelToken& token) const override;
  [[nodiscard]] ChatStream stream(const ChatRequest& request) const override;

  /// The call for a request: system messages joined (with a blank line) into the system prompt,
  /// assistant messages as assistant, user and tool messages as user; the request's maxTokens (else
  /// defaultMaxTokens) and temperature. Names, tool call ids and tool calls are dropped, and so is
  /// everything else of the request.
  [[nodiscard]] static MCPSamplingCall samplingMessages(const ChatRequest& request);
  /// A stop reason as a FinishReason (absent: stop; unknown text: other). Case-sensitive.
  [[nodiscard]] static FinishReason finishReason(const std::optional<std::string>& stopReason);
  /// A text chunk with the whole text when it is not empty, then always one finish chunk.
  [[nodiscard]] static std::vector<ChatChunk> chunks(const std::string& text,
                                                     const std::optional<std::string>& stopReason);

  [[nodiscard]] const std::shared_ptr<MCPSamplingChannel>& samplingChannel() const noexcept { return samplingChannel_; }
  [[nodiscard]] const MCPConnectionID& connectionID() const noexcept { return connectionID_; }
  [[nodiscard]] bool clientSupportsSampling() const noexcept { return clientSupportsSampling_; }

 private:
  const std::shared_ptr<MCPSamplingChannel> samplingChannel_;
  const MCPConnectionID connectionID_;
  const bool clientSupportsSampling_;
};

}  // namespace quorvex
