// The streaming request of OpenAIProvider: one ChatRequest sent, the 200 answer decoded as it
// arrives, a refusal answered by a fallback, a resend or a ProviderError.
#include "ProviderOpenAI/OpenAIProvider.h"
#include "ProviderOpenAI/OpenAIStreamDecoder.h"

#include "PlatformFoundation/Text.h"
#include "PlatformHTTP/URL.h"
#include "ProviderKit/StreamTask.h"

#include <utility>

namespace quorvex {

namespace {

constexpr std::string_view officialAPIHost = "api.openai.com";

// Receives one attempt's answer: a 200 is decoded and its chunks are yielded while it arrives; any
// other status has its body kept for the resend rules and the error mapping.
class AttemptReceiver final : public HttpResponseReceiver {
 public:
  AttemptReceiver(OpenAIStreamDecoder::Protocol protocol, const ChannelFeed<ChatChunk>& feed)
      : protocol_(protocol), feed_(feed) {}

  void didReceiveResponse(const HttpResponse& response) override {
    response_ = response;
    if (response.statusCode == 200) decoder_.emplace(protocol_);
  }

  bool didReceiveData(std::string_view bytes) override {
    if (!decoder_) {
      // An error text is kept to its first 64 KiB; reading more would only fill memory.
      const std::size_t room = OpenAIProvider::maximumErrorBodyBytes - body_.size();
      body_.append(bytes.substr(0, room));
      return bytes.size() < room;
    }
    bool more = true;
    try {
      more = decoder_->feed(bytes, chunks_);
    } catch (...) {
      // What came before the server's failure is still delivered, in order, before the error.
      (void)yield();
      throw;
    }
    if (!yield()) return false;  // the consumer has gone; reading on would be wasted
    return more;
  }

  /// The 200 answer's bytes have ended (or "[DONE]" came): its last chunks, or the cut-off error.
  void finishStream() {
    try {
      decoder_->finish(chunks_);
    } catch (...) {
      (void)yield();
      throw;
    }
    (void)yield();
  }

  [[nodiscard]] bool answerComplete() const noexcept { return decoder_ && decoder_->answerComplete(); }
  [[nodiscard]] const HttpResponse& response() const noexcept { return response_; }
  [[nodiscard]] const std::string& body() const noexcept { return body_; }

 private:
  bool yield() {
    bool delivered = true;
    for (auto& chunk : chunks_) delivered = feed_.push(std::move(chunk)) && delivered;
    chunks_.clear();
    return delivered;
  }

  OpenAIStreamDecoder::Protocol protocol_;
  const ChannelFeed<ChatChunk>& feed_;
  HttpResponse response_;
  std::optional<OpenAIStreamDecoder> decoder_;
  std::vector<ChatChunk> chunks_;
  std::string body_;
};

ChatStream chunkStream(Stream<std::string> bytes, OpenAIStreamDecoder::Protocol protocol) {
  auto source = std::make_shared<Stream<std::string>>(std::move(bytes));
  return startStreamTask<ChatChunk>([source, protocol](const ChannelFeed<ChatChunk>& feed, const CancelToken& token) {
    // Owned here, so that the byte stream is let go (and terminated) as soon as the reading ends.
    Stream<std::string> input = std::move(*source);
    OpenAIStreamDecoder decoder(protocol);
    std::vector<ChatChunk> chunks;
    auto yield = [&] {
      for (auto& chunk : chunks) feed.push(std::move(chunk));
      chunks.clear();
    };
    try {
      while (auto piece = input.next(token)) {
        const bool more = decoder.feed(*piece, chunks);
        yield();
        if (!more) return;
      }
      decoder.finish(chunks);
    } catch (...) {
      yield();
      throw;
    }
    yield();
  });
}

}  // namespace

ChatStream OpenAIProvider::chatChunkStream(Stream<std::string> bytes) {
  return chunkStream(std::move(bytes), OpenAIStreamDecoder::Protocol::chatCompletions);
}

ChatStream OpenAIProvider::responsesChunkStream(Stream<std::string> bytes) {
  return chunkStream(std::move(bytes), OpenAIStreamDecoder::Protocol::responses);
}

ChatStream OpenAIProvider::stream(const ChatRequest& request) const {
  return startStreamTask<ChatChunk>(
      [self = *this, request](const ChannelFeed<ChatChunk>& feed, const CancelToken& token) {
        try {
          self.runStream(request, feed, token);
        } catch (...) {
          std::rethrow_exception(self.withoutAPIKey(normalizedError(std::current_exception())));
        }
      });
}

// The attempt loop. Each pass builds the request and its body from the attempt state, sends it and
// either streams the 200 answer to the end, or reads the refusal and changes the state for a resend:
// at most one fallback from Responses to chat completions (404), three parameter resends, and one
// resend without cache breakpoints, so at most six requests in all.
void OpenAIProvider::runStream(const ChatRequest& initialRequest, const ChannelFeed<ChatChunk>& feed,
                               const CancelToken& token) const {
  ChatRequest request = initialRequest;
  const bool openRouter = isOpenRouterHost(baseURL_);
  std::optional<std::string> host;
  if (auto url = URLComponents::parse(baseURL_)) host = url->decodedHost();
  bool useResponses = host && (text::lowercased(*host) == officialAPIHost || openRouter);
  bool includeUsage = !openRouter;
  const std::string modelKey = normalizedModelID(request.model);
  bool cachingRejected = promptCachingFailures_->contains(modelKey);
  int budget = resendBudget;

  for (;;) {
    token.throwIfCancelled();
    const bool promptCaching = request.promptCachingPolicy != PromptCachingPolicy::disabled && !cachingRejected &&
                               supportsPromptCaching(baseURL_, request.model);
    const auto protocol =
        useResponses ? OpenAIStreamDecoder::Protocol::responses : OpenAIStreamDecoder::Protocol::chatCompletions;

    HttpRequest http = authorizedRequest(
        "POST", useResponses ? responsesURL(baseURL_) : chatCompletionsURL(baseURL_), requestTimeout);
    http.headerFields.insert(http.headerFields.begin(),
                             {{"Content-Type", "application/json"}, {"Accept", "text/event-stream"}});
    http.body = useResponses
                    ? writeJson(makeResponsesRequestBody(request, promptCaching).toJson())
                    : writeJson(makeChatRequestBody(request, openRouter, promptCaching, includeUsage).toJson());

    AttemptReceiver receiver(protocol, feed);
    try {
      session_->send(http, receiver, token);
    } catch (const HttpError&) {
      // A connection that breaks after the answer was complete (a Responses stream has no "[DONE]")
      // has lost nothing.
      if (!receiver.answerComplete()) throw;
    }
    const int status = receiver.response().statusCode;
    if (status <= 0) throw ProviderError::invalidResponse("Non-HTTP response from OpenAI");
    if (status == 200) {
      receiver.finishStream();
      return;
    }

    const std::string body = readBodyText(receiver.body());
    if (useResponses && status == 404) {
      useResponses = false;
      continue;
    }
    if (budget > 0) {
      if (auto retry = retryWithoutParameter(status, body, request)) {
        request = std::move(*retry);
        --budget;
        continue;
      }
      if (includeUsage && shouldDropStreamOptions(status, body)) {
        includeUsage = false;
        --budget;
        continue;
      }
    }
    if (!cachingRejected && (status == 400 || status == 422) &&
        rejectedParameter(body) == std::optional<std::string>("cache_control")) {
      promptCachingFailures_->insert(modelKey);
      cachingRejected = true;
      continue;
    }
    auto details = rateLimitDetails(status, token);
    throw mapHTTPError(status, body, receiver.response().headers, std::move(details));
  }
}

std::optional<ProviderRateLimitDetails> OpenAIProvider::rateLimitDetails(int statusCode,
                                                                         const CancelToken& token) const {
  if (statusCode != 429 || !isOpenRouterHost(baseURL_)) return std::nullopt;
  try {
    return fetchKeyInformation(token);
  } catch (const CancellationError&) {
    throw ProviderError::cancelled();
  } catch (...) {
    // The details are a courtesy: whatever keeps them from us leaves the error without them.
    if (token.isCancelled()) throw ProviderError::cancelled();
    return std::nullopt;
  }
}

std::optional<ProviderRateLimitDetails> OpenAIProvider::fetchKeyInformation(const CancelToken& token) const {
  const auto url = keyInfoURL(baseURL_);
  if (!url) return std::nullopt;
  HttpRequest request = authorizedRequest("GET", *url, keyInformationTimeout);
  request.headerFields.insert(request.headerFields.begin(), {"Accept", "application/json"});
  const HttpSession::LoadedResponse loaded = session_->load(request, token);
  if (loaded.response.statusCode != 200) return std::nullopt;
  const OpenRouterKeyResponse response = OpenRouterKeyResponse::decode(parseJson(loaded.body));
  if (!response.data) return std::nullopt;
  const auto& data = *response.data;
  ProviderRateLimitDetails details;
  details.limit = data.limit;
  details.limitReset = data.limit_reset;
  details.limitRemaining = data.limit_remaining;
  details.includeBYOKInLimit = data.include_byok_in_limit;
  details.usage = data.usage;
  details.usageDaily = data.usage_daily;
  details.usageWeekly = data.usage_weekly;
  details.usageMonthly = data.usage_monthly;
  details.byokUsage = data.byok_usage;
  details.byokUsageDaily = data.byok_usage_daily;
  details.byokUsageWeekly = data.byok_usage_weekly;
  details.byokUsageMonthly = data.byok_usage_monthly;
  details.isFreeTier = data.is_free_tier;
  return details;
}

}  // namespace quorvex
