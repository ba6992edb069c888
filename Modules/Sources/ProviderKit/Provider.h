// The model-provider contracts: `Provider` (names itself, lists its models, answers a chat request
// with a stream of chunks) and `ProviderFactory` (makes providers from an id, an API key and a base
// URL). Callers hold both as these abstract classes and never name an implementation.
//
//   std::shared_ptr<Provider> provider = factory.makeProvider("openai", key, std::nullopt);
//   Stream<ChatChunk> chunks = provider->stream(request);   // returns at once; the call runs meanwhile
//   while (auto chunk = chunks.next(token)) consume(*chunk);  // rethrows the error that ended it
//
// What every `stream` guarantees, and what its callers rely on:
//  - It returns at once. The stream buffers without limit: the producer never waits for the consumer.
//  - The work runs in one task started with the stream (startStreamTask, StreamTask.h); nothing is
//    sent before that.
//  - When the stream is terminated (the consumer cancels it or destroys it), that task's CancelToken
//    is cancelled.
//  - Chunks arrive in the order the endpoint produced them; the stream ends after the last chunk or
//    with the error that stopped the work. A failure is never reported as a chunk.
//  - The error is a ProviderError wherever the implementation classifies it; other errors pass
//    through unchanged, so a consumer accepts any error. A cancelled request ends with
//    ProviderError::cancelled(), except in ConcurrencyLimiter while it waits for a permit, which
//    ends with a plain CancellationError.
//
// Implementations are immutable after construction and are called from any thread, also for several
// requests at once.
#pragma once

#include "PlatformFoundation/Cancellation.h"
#include "PlatformFoundation/Channel.h"
#include "ProviderKit/ChatTypes.h"
#include "ProviderKit/ProviderDescriptor.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

/// The stream of one provider answer.
using ChatStream = Stream<ChatChunk>;

class Provider {
 public:
  virtual ~Provider() = default;

  /// A constant of the implementing type, not of an instance ("openai", "mcp-sampling",
  /// "concurrency-limiter"); implementations also expose it as `static constexpr typeID`.
  [[nodiscard]] virtual std::string_view id() const noexcept = 0;
  /// The instance's name for people ("OpenAI", "MCP Sampling").
  [[nodiscard]] virtual std::string displayName() const = 0;
  /// The models the provider offers. Blocks; throws ProviderError (or another error passed through),
  /// CancellationError or ProviderError::cancelled() when `token` is cancelled, as the implementation says.
  [[nodiscard]] virtual std::vector<ModelInfo> listModels(const CancelToken& token) const = 0;
  /// Starts the request and returns its chunk stream at once (guarantees above).
  [[nodiscard]] virtual ChatStream stream(const ChatRequest& request) const = 0;

 protected:
  Provider() = default;
  Provider(const Provider&) = default;
  Provider& operator=(const Provider&) = default;
};

class ProviderFactory {
 public:
  virtual ~ProviderFactory() = default;

  /// A provider for the id (a ProviderID raw value), the API key and an optional absolute base URL;
  /// nullptr when the factory does not know the id.
  [[nodiscard]] virtual std::shared_ptr<Provider> makeProvider(std::string_view id, const std::string& apiKey,
                                                               const std::optional<std::string>& baseURL) const = 0;

 protected:
  ProviderFactory() = default;
  ProviderFactory(const ProviderFactory&) = default;
  ProviderFactory& operator=(const ProviderFactory&) = default;
};

}  // namespace quorvex
