// OpenAIProvider: the Provider for every HTTP endpoint that speaks the OpenAI wire protocols (the
// official API, OpenRouter, any base URL the user configures). It lists the endpoint's models and
// streams chat answers through the Responses API (official and OpenRouter hosts) or chat completions
// (every other host, and after a 404 from Responses), with prompt-cache breakpoints where the host
// and model allow them, resends without a parameter the server rejected, and maps refusals to
// ProviderError.
//
//   auto provider = std::make_shared<OpenAIProvider>(apiKey, "https://openrouter.ai/api/v1", HttpSession::shared());
//   ChatStream chunks = provider->stream(request);       // returns at once
//   while (auto chunk = chunks.next()) consume(*chunk);  // rethrows the ProviderError that ended it
//
// The identity is the same for every endpoint ("openai", "OpenAI"); a configuration's own id and name
// live in its ProviderDescriptor. The value is immutable; copies share the prompt-caching failure
// cache. Calls may come from any thread, several at once. The API key is only ever sent in the
// Authorization header: it is never logged and never part of an error.
//
// The operations of the provider's parts are static members, grouped below: endpoint URLs and model
// listing, the streaming request, request bodies and prompt caching, error mapping and resends, and
// stream decoding.
#pragma once

#include "PlatformHTTP/HttpSession.h"
#include "ProviderKit/Provider.h"
#include "ProviderKit/ProviderError.h"
#include "ProviderKit/ServerSentEvents.h"
#include "ProviderOpenAI/OpenAIRequestBodies.h"
#include "ProviderOpenAI/OpenAIWireTypes.h"
#include "ProviderOpenAI/PromptCachingFailureCache.h"

#include <chrono>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

class OpenAIProvider final : public Provider {
 public:
  static constexpr std::string_view typeID = "openai";
  /// The idle limits of the model listing and chat requests, and of the key-information request.
  static constexpr std::chrono::seconds requestTimeout{180};
  static constexpr std::chrono::seconds keyInformationTimeout{20};
  /// Parameter-driven resends one stream may make.
  static constexpr int resendBudget = 3;
  /// The longest model list read (as decoded); a longer one is refused with
  /// ProviderError::invalidResponse("Model list larger than 32 MiB").
  static constexpr std::size_t maximumModelListBytes = std::size_t{32} << 20;
  /// Error bodies are kept to their first 64 KiB, which is what the resend rules and the error
  /// mapping read; the rest is not read.
  static constexpr std::size_t maximumErrorBodyBytes = std::size_t{64} * 1024;
  // A streamed answer's line is at most SSEDecoder::defaultMaximumLineBytes (16 MiB): a longer one ends the stream with
  // ProviderError::invalidResponse.

  /// `baseURL` is the configured base URL as text; every endpoint is derived from it.
  OpenAIProvider(std::string apiKey, std::string baseURL, std::shared_ptr<const HttpSession> session);

  /// The built-in OpenAI entry: id "openai", name "OpenAI", keyring account "openai", no models, no
  /// base URL.
  [[nodiscard]] static ProviderDescriptor defaultDescriptor();

  [[nodiscard]] std::string_view id() const noexcept override { return typeID; }
  /// "OpenAI".
  [[nodiscard]] std::string displayName() const override;
  /// One GET of the models URL; the models sorted by id. Throws ProviderError (cancellation included:
  /// ProviderError::cancelled()), or an error normalizedError passes through.
  [[nodiscard]] std::vector<ModelInfo> listModels(const CancelToken& token) const override;
  /// Returns at once; the request runs on a task of its own (see the .cpp for the attempt loop).
  [[nodiscard]] ChatStream stream(const ChatRequest& request) const override;

  [[nodiscard]] const std::string& baseURL() const noexcept { return baseURL_; }
  [[nodiscard]] const std::shared_ptr<const HttpSession>& session() const noexcept { return session_; }
  [[nodiscard]] const std::shared_ptr<PromptCachingFailureCache>& promptCachingFailures() const noexcept {
    return promptCachingFailures_;
  }

  // --- Endpoints and model listing ---------------------------------------------------------------

  /// The endpoint URLs of a base URL: unchanged when its path already ends with the endpoint, else
  /// the endpoint's path components appended by the last segment of the base path ("v1", "api",
  /// "openai", other, none). A text that is no URL is returned unchanged.
  [[nodiscard]] static std::string chatCompletionsURL(std::string_view baseURL);
  [[nodiscard]] static std::string responsesURL(std::string_view baseURL);
  [[nodiscard]] static std::string modelsURL(std::string_view baseURL);
  /// The base URL with path "/api/v1/key" and no query or fragment; nullopt when it is no URL.
  [[nodiscard]] static std::optional<std::string> keyInfoURL(std::string_view baseURL);
  /// The models of a models answer, sorted by id (stable); the empty list for an answer it cannot read.
  [[nodiscard]] static std::vector<ModelInfo> parseModels(std::string_view text, std::string_view providerID);
  /// A body's bytes as text, invalid UTF-8 replaced with U+FFFD.
  [[nodiscard]] static std::string readBodyText(std::string_view bytes);
  /// The error a caught error is reported as: CancellationError becomes ProviderError::cancelled(),
  /// HttpError becomes ProviderError::network with its description, a ProviderError and anything
  /// else stay as they are.
  [[nodiscard]] static std::exception_ptr normalizedError(std::exception_ptr error);

  // --- Streaming request -------------------------------------------------------------------------

  /// The chunks of a chat-completions or Responses answer read from a stream of byte chunks, by one
  /// task of their own (see OpenAIStreamDecoder for how they end). A failing byte stream ends them
  /// with its error unchanged.
  [[nodiscard]] static ChatStream chatChunkStream(Stream<std::string> bytes);
  [[nodiscard]] static ChatStream responsesChunkStream(Stream<std::string> bytes);
  /// The details to attach to a refusal: for a 429 from an OpenRouter host, the key information;
  /// nullopt otherwise or when it cannot be had. Throws only ProviderError::cancelled().
  [[nodiscard]] std::optional<ProviderRateLimitDetails> rateLimitDetails(int statusCode, const CancelToken& token) const;
  /// One GET of the key-information URL; nullopt unless the answer is a 200 with "data". Throws
  /// transport errors, CancellationError and JsonError for a 200 body that does not decode.
  [[nodiscard]] std::optional<ProviderRateLimitDetails> fetchKeyInformation(const CancelToken& token) const;

  // --- Request bodies and prompt caching ---------------------------------------------------------

  /// Trimmed, lowercased, leading "~" removed: the key of the failure cache.
  [[nodiscard]] static std::string normalizedModelID(std::string_view model);
  /// The URL's host, lowercased, is openrouter.ai or www.openrouter.ai.
  [[nodiscard]] static bool isOpenRouterHost(std::string_view url);
  /// OpenRouter only, for anthropic/*, google/gemini-* and exactly deepseek/deepseek-v3.2.
  [[nodiscard]] static bool supportsPromptCaching(std::string_view baseURL, std::string_view model);
  /// At most two: the first non-blank leading system message and the last non-blank user message
  /// before the first assistant or tool message.
  [[nodiscard]] static std::set<std::size_t> cacheBreakpointIndices(const std::vector<ChatMessage>& messages,
                                                                    bool enabled);
  [[nodiscard]] static OpenAIMessage makeChatMessage(const ChatMessage& message, bool cacheBreakpoint);
  [[nodiscard]] static std::vector<OpenAIResponsesInputItem> makeResponsesInputItems(const ChatMessage& message,
                                                                                    bool cacheBreakpoint);
  [[nodiscard]] static OpenAIRequestBody makeChatRequestBody(const ChatRequest& request, bool openRouterReasoning,
                                                             bool promptCaching, bool includeUsage);
  [[nodiscard]] static OpenAIResponsesRequestBody makeResponsesRequestBody(const ChatRequest& request,
                                                                           bool promptCaching);
  /// A tool's parameter schema; text that does not parse gives the empty object.
  [[nodiscard]] static JSONValue toolParameters(std::string_view parametersJSON);

  // --- Error mapping and resends -----------------------------------------------------------------

  /// The ProviderError of a refused answer.
  [[nodiscard]] static ProviderError mapHTTPError(int statusCode, std::string_view body, const HttpHeaders& headers,
                                                  std::optional<ProviderRateLimitDetails> details);
  /// Present when the body reports an invalid model: the model name as far as it can be cut out.
  [[nodiscard]] static std::optional<std::string> modelNotFoundName(std::string_view body);
  [[nodiscard]] static bool looksLikeHTML(std::string_view body);
  /// What a refused answer's body says, for the user: the message of {"error": {"message": …}},
  /// {"error": "…"} or {"message": …}; a sentence for an HTML page; else the body itself, trimmed.
  /// Absent for an empty body.
  /// At most `excerptCharacters` characters on one line (runs of blanks and line breaks made one
  /// space), "…" ending a longer one.
  [[nodiscard]] static std::optional<std::string> providerMessage(std::string_view body);
  /// The same message whole, as the body holds it.
  [[nodiscard]] static std::optional<std::string> wholeProviderMessage(std::string_view body);
  /// The most characters of a server's text quoted in an error.
  static constexpr std::size_t excerptCharacters = 300;
  /// `text` on one line, cut to `excerptCharacters` with "…"; only its start is read.
  [[nodiscard]] static std::string excerpt(std::string_view text);
  /// Why a server refused a request beyond its status: out of credit or quota (402, or a 429 or 403
  /// of "insufficient_quota"), a country or region it does not serve, or its moderation.
  enum class RefusalCause { none, quota, region, moderation };
  [[nodiscard]] static RefusalCause refusalCause(int statusCode, std::string_view body);
  /// A 400 or 422 whose "param" is the response format, or whose sentence names "response_format".
  [[nodiscard]] static bool rejectsResponseFormat(std::string_view body);
  /// The last "/"- or "."-separated segment of the "param" the body names.
  [[nodiscard]] static std::optional<std::string> rejectedParameter(std::string_view body);
  /// For a 400 or 422 rejecting the response format, "temperature" or the reasoning effort the
  /// request has: the request without it.
  [[nodiscard]] static std::optional<ChatRequest> retryWithoutParameter(int statusCode, std::string_view body,
                                                                        const ChatRequest& request);
  /// A 400 or 422 rejecting "stream_options" or "include_usage".
  [[nodiscard]] static bool shouldDropStreamOptions(int statusCode, std::string_view body);
  /// The "Retry-After" header as a number of seconds (a finite, non-negative decimal number written
  /// without blanks) or as an HTTP date (the seconds until then, zero once past); else the
  /// "retry-after-ms" header in milliseconds. A negative, infinite or NaN value gives none.
  [[nodiscard]] static std::optional<double> retryAfterSeconds(const HttpHeaders& headers);

  // --- Stream decoding ---------------------------------------------------------------------------

  /// The chunks of one chat-completions payload; none for a payload that does not decode.
  [[nodiscard]] static std::vector<ChatChunk> decodeChatChunk(std::string_view payload);
  /// The chunks of one Responses event (a chat-completions payload is accepted too).
  [[nodiscard]] static std::vector<ChatChunk> decodeResponsesEvent(std::string_view payload,
                                                                   const std::optional<std::string>& eventName);
  /// The tool call an output item stands for, with `index`; none unless it is a function call with a
  /// non-empty call id.
  [[nodiscard]] static std::optional<ToolCallChunk> functionCallChunk(
      const std::optional<OpenAIResponseStreamEvent::Item>& item, std::int64_t index);
  /// The failure a server reports inside a 200 stream, as serverError with the server's message: an
  /// "error" event, a response.failed event or a payload with an "error" object. nullopt for any
  /// other event.
  [[nodiscard]] static std::optional<ProviderError> streamFailure(const SSEEvent& event);

 private:
  void runStream(const ChatRequest& request, const ChannelFeed<ChatChunk>& feed, const CancelToken& token) const;
  [[nodiscard]] HttpRequest authorizedRequest(std::string method, std::string url,
                                              std::chrono::milliseconds timeout) const;
  /// The error with every copy of the API key in its server-given text replaced, for servers that
  /// echo the key they refused.
  [[nodiscard]] std::exception_ptr withoutAPIKey(std::exception_ptr error) const;

  std::string apiKey_;
  std::string baseURL_;
  std::shared_ptr<const HttpSession> session_;
  std::shared_ptr<PromptCachingFailureCache> promptCachingFailures_;
};

}  // namespace quorvex
