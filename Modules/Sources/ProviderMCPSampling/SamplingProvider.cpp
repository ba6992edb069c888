/*
 * Answers a chat request by asking a connected MCP client to sample its own model, then replays
 * the single reply as a stream. stream() checks the capability flag, and its task runs
 * samplingMessages(), the blocking createMessage() and chunks() in that order. The three helpers
 * are static and depend only on their arguments. The provider's own fields do not change after
 * construction, so one request leaves nothing behind in them for the next.
 */
#include "ProviderMCPSampling/SamplingProvider.h"

#include "PlatformFoundation/Cancellation.h"
#include "ProviderKit/ProviderError.h"
#include "ProviderKit/StreamTask.h"
#include "ProviderMCPSampling/SamplingProviderError.h"

#include <array>
#include <utility>

namespace quorvex {

SamplingProvider::SamplingProvider(std::shared_ptr<MCPSamplingChannel> samplingChannel, MCPConnectionID connectionID,
                                   bool clientSupportsSampling)
    : samplingChannel_(std::move(samplingChannel)),
      connectionID_(connectionID),
      clientSupportsSampling_(clientSupportsSampling) {}

const std::vector<ModelInfo>& SamplingProvider::models() {
  // Built once, on the first call, and kept until the program ends, so the returned reference
  // stays valid; listModels() hands out a copy.
  static const std::vector<ModelInfo> list{
      ModelInfo{.id = "mcp-sampling", .displayName = "MCP client model", .contextWindow = 0, .supportsTools = false}};
  return list;
}

std::string SamplingProvider::displayName() const { return "MCP Sampling"; }

std::vector<ModelInfo> SamplingProvider::listModels(const CancelToken&) const { return models(); }

ChatStream SamplingProvider::stream(const ChatRequest& request) const {
  if (!clientSupportsSampling_) {
    return failedStream<ChatChunk>(std::make_exception_ptr(SamplingProviderError::samplingCapabilityMissing()));
  }
  // Terminating the stream cancels the task's token, which ends the channel's wait.
  return startStreamTask<ChatChunk>([channel = samplingChannel_, connection = connectionID_, request](
                                        const ChannelFeed<ChatChunk>& feed, const CancelToken& token) {
    try {
      // Works on the captured copies of the channel pointer, connection id and request, so the
      // task needs neither the provider nor the caller's request to outlive stream(). Nothing is
      // pushed until the whole reply is here.
      const MCPSamplingResult result = channel->createMessage(samplingMessages(request), connection, token);
      for (auto& chunk : chunks(result.text, result.stopReason)) feed.push(std::move(chunk));
    } catch (const CancellationError&) {
      // Gives consumers the provider-wide form of cancellation instead of the platform's exception
      // type.
      throw ProviderError::cancelled();
    }
    // Every other error, the channel's own included, ends the stream unchanged.
  });
}

MCPSamplingCall SamplingProvider::samplingMessages(const ChatRequest& request) {
  MCPSamplingCall call;
  for (const auto& message : request.messages) {
    switch (message.role) {
      case ChatRole::system:
        // The separator goes only after text that is already there, so an empty first system
        // message leaves no leading blank line: "" then "A" gives "A". System messages lose their
        // place in the conversation: system "A", user "B", system "C" becomes the prompt "A\n\nC"
        // and the one message "B".
        if (!call.systemPrompt || call.systemPrompt->empty()) {
          call.systemPrompt = message.content;
        } else {
          *call.systemPrompt += "\n\n";
          *call.systemPrompt += message.content;
        }
        break;
      case ChatRole::assistant:
        call.messages.push_back({MCPSamplingMessage::Role::assistant, message.content});
        break;
      case ChatRole::user:
      case ChatRole::tool:
        // The sampling Role has only user and assistant, so a tool's result travels as user text.
        call.messages.push_back({MCPSamplingMessage::Role::user, message.content});
        break;
    }
  }
  // MCP requires maxTokens on sampling/createMessage; a request without one gets the default rather
  // than a call that strict clients refuse.
  call.maxTokens = request.maxTokens.value_or(defaultMaxTokens);
  call.temperature = request.temperature;
  return call;
}

FinishReason SamplingProvider::finishReason(const std::optional<std::string>& stopReason) {
  if (!stopReason) return FinishReason::stop;
  struct Row {
    std::string_view text;
    FinishReason reason;
  };
  // Several spellings share one reason, so "maxTokens", "max_tokens" and "length" all give length.
  // The match is exact: "MaxTokens" finds no row and ends as other.
  static constexpr std::array<Row, 12> rows{{
      {"endTurn", FinishReason::stop},
      {"stop", FinishReason::stop},
      {"stop_sequence", FinishReason::stop},
      {"stopSequence", FinishReason::stop},
      {"maxTokens", FinishReason::length},
      {"max_tokens", FinishReason::length},
      {"length", FinishReason::length},
      {"toolUse", FinishReason::toolCalls},
      {"tool_use", FinishReason::toolCalls},
      {"tool_calls", FinishReason::toolCalls},
      {"contentFilter", FinishReason::contentFilter},
      {"content_filter", FinishReason::contentFilter},
  }};
  // ASCII texts without letters that have canonically equivalent non-ASCII forms: bytes decide.
  for (const auto& row : rows) {
    if (row.text == *stopReason) return row.reason;
  }
  return FinishReason::other;
}

std::vector<ChatChunk> SamplingProvider::chunks(const std::string& text, const std::optional<std::string>& stopReason) {
  std::vector<ChatChunk> out;
  // An empty reply yields the finish chunk alone, so a consumer must not count on a text chunk.
  if (!text.empty()) out.push_back(ChatChunk::text(text));
  out.push_back(ChatChunk::finish(finishReason(stopReason)));
  return out;
}

}  // namespace quorvex
